// Objects that receive mouse and key events. The default implementations pass the event on
// to the next responder (a view's superview, then its window), and drop it at the end.
#pragma once

#include <AppKit/NSEvent.h>
#include <Foundation/NSObject.h>

class NSResponder : public NSObject {
  KX_CLASS_NAME(NSResponder)

 public:
  virtual NSResponder* nextResponder() const { return nullptr; }
  virtual BOOL acceptsFirstResponder() { return NO; }
  virtual BOOL becomeFirstResponder() { return YES; }
  virtual BOOL resignFirstResponder() { return YES; }

  virtual void mouseDown(NSEvent* event);
  virtual void mouseDragged(NSEvent* event);
  virtual void mouseUp(NSEvent* event);
  virtual void rightMouseDown(NSEvent* event);
  virtual void mouseMoved(NSEvent* event);
  virtual void scrollWheel(NSEvent* event);
  virtual void keyDown(NSEvent* event);
  virtual void keyUp(NSEvent* event);
};
