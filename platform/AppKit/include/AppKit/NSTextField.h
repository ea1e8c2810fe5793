// Text fields: labels (not editable, no border, no background) and editable fields. An
// editable field takes the keyboard once clicked: typed characters are appended at the end,
// backspace deletes the last character (UTF-8 aware), Return sends the action.
#pragma once

#include <AppKit/NSControl.h>

class NSTextField : public NSControl {
  KX_CLASS_NAME(NSTextField)

 public:
  std::shared_ptr<NSView> initWithFrame(NSRect frame) override;

  std::string stringValue() const override { return text_; }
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

  BOOL acceptsFirstResponder() override { return editable_ && enabled_; }
  BOOL becomeFirstResponder() override;
  BOOL resignFirstResponder() override;
  void mouseDown(NSEvent* event) override;
  void keyDown(NSEvent* event) override;
  BOOL kxTakesKeys() const override { return editable_; }
  void drawRect(NSRect dirtyRect) override;

 private:
  bool isEditing() const;

  std::string text_;
  BOOL editable_ = NO;
  BOOL selectable_ = NO;
  BOOL bezeled_ = NO;
  BOOL drawsBackground_ = NO;
  std::shared_ptr<NSColor> background_;
  std::shared_ptr<NSColor> textColor_;
};
