// Text fields: labels (not editable, no border, no background) and editable fields. An
// editable field takes the keyboard when clicked (the caret goes where the click was) or
// reached with Tab (its whole text is selected). Typing replaces the selection; Backspace and
// Delete remove it or one character; Left, Right, Home and End move the caret, with Shift
// extending the selection; Control-A selects all; Return sends the action. Text longer than
// the field scrolls to keep the caret in sight.
#pragma once

#include <AppKit/KXTextEditing.h>
#include <AppKit/NSControl.h>
#include <Foundation/NSRange.h>

class NSTextField : public NSControl {
  KX_CLASS_NAME(NSTextField)

 public:
  std::shared_ptr<NSView> initWithFrame(NSRect frame) override;

  std::string stringValue() const override { return edit_.text(); }
  void setStringValue(const std::string& value) override;
  // "%d" of the value.
  void setIntValue(int value) override;
  int intValue() const override;
  double doubleValue() const override;
  void setDoubleValue(double value) override;

  void setEditable(BOOL flag);
  BOOL isEditable() const { return editable_; }
  void setSelectable(BOOL flag) { selectable_ = flag; }
  void setBezeled(BOOL flag);
  BOOL isBezeled() const { return bezeled_; }
  void setBordered(BOOL flag) { setBezeled(flag); }
  void setDrawsBackground(BOOL flag);
  void setBackgroundColor(std::shared_ptr<NSColor> color);
  void setTextColor(std::shared_ptr<NSColor> color);
  // nil: the theme's text colour.
  const std::shared_ptr<NSColor>& textColor() const { return textColor_; }
  // Clipping by default; a wrapping label shows its text on as many lines as its height holds.
  void setLineBreakMode(NSLineBreakMode mode);
  NSLineBreakMode lineBreakMode() const { return lineBreakMode_; }
  // Ours: the lines a wrapping label's text takes at its width (one for a clipping one), and
  // the height of one line.
  size_t kxLineCount() const;
  CGFloat kxLineHeight() const;

  // -selectText: — takes the keyboard and selects the whole text.
  void selectText(const id& sender);
  // Ours: the selection, in bytes of the UTF-8 text (whole characters only); a length of 0 is
  // the caret alone. Setting the string value puts the caret at its end.
  NSRange kxSelectedRange() const;
  void kxSetSelectedRange(NSRange range);

  BOOL acceptsFirstResponder() override { return editable_ && enabled_; }
  BOOL becomeFirstResponder() override;
  BOOL resignFirstResponder() override;
  void mouseDown(NSEvent* event) override;
  void keyDown(NSEvent* event) override;
  BOOL kxTakesKeys() const override { return editable_; }
  void drawRect(NSRect dirtyRect) override;

 private:
  bool isEditing() const;
  // drawRect's steps: the bezel or background, then the text as shown or as being edited.
  void drawFrame() const;
  void drawShownText(CGFloat inset, CGFloat room, const NSColor& color);
  void drawEditedText(CGFloat inset, CGFloat room, const NSColor& color);
  // Where the text starts in the field, and the byte offset nearest to x (view coordinates).
  CGFloat textOriginX(CGFloat textWidth) const;
  size_t offsetAtX(CGFloat x) const;

  kx::TextEditing edit_;
  // How far the text is shifted left so that the caret stays in sight.
  CGFloat scroll_ = 0;
  BOOL editable_ = NO;
  BOOL selectable_ = NO;
  BOOL bezeled_ = NO;
  BOOL drawsBackground_ = NO;
  NSLineBreakMode lineBreakMode_ = NSLineBreakByClipping;
  std::shared_ptr<NSColor> background_;
  std::shared_ptr<NSColor> textColor_;
};
