// A minimal alert: a message, informative text and buttons (OK unless others are added, the
// first at the right), run as a modal window in NSModalPanelRunLoopMode. Return presses the
// first button and Escape a button titled "Cancel". Scripted answers (KXAlertScript) are
// taken after the modal loop's first pass; a headless run without one answers the first
// button after logging the message.
#pragma once

#include <Foundation/NSObject.h>

#include <memory>
#include <string>
#include <vector>

enum : NSInteger {
  NSAlertFirstButtonReturn = 1000,
  NSAlertSecondButtonReturn = 1001,
  NSAlertThirdButtonReturn = 1002,
};

class NSAlert : public NSObject {
  KX_CLASS_NAME(NSAlert)

 public:
  // [[NSAlert alloc] init]
  static std::shared_ptr<NSAlert> alert();
  void setMessageText(const std::string& text) { message_ = text; }
  const std::string& messageText() const { return message_; }
  void setInformativeText(const std::string& text) { informative_ = text; }
  const std::string& informativeText() const { return informative_; }
  void addButtonWithTitle(const std::string& title) { buttons_.push_back(title); }
  // NSAlertFirstButtonReturn + the index of the button pressed.
  NSInteger runModal();

 private:
  std::string message_;
  std::string informative_;
  std::vector<std::string> buttons_;
};

// Ours: answers for alerts in scripted runs and tests, and what the alerts said.
struct KXAlertScript {
  // The next alert answers `response` (NSAlertFirstButtonReturn + button index).
  static void enqueue(NSInteger response);
  static void clear();
  // Message and informative text of every alert run so far, "message\ninformative".
  static std::vector<std::string> shownAlerts();
};
