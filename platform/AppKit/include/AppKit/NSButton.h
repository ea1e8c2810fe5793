// Buttons: push (momentary), on/off toggles and switches (check boxes). A click on a toggle
// or a switch flips the state first and then sends the action.
#pragma once

#include <AppKit/NSControl.h>

enum NSButtonType : int {
  NSMomentaryLightButton = 0,
  NSPushOnPushOffButton = 1,
  NSToggleButton = 2,
  NSSwitchButton = 3,
  NSRadioButton = 4,
  NSMomentaryChangeButton = 5,
  NSOnOffButton = 6,
  NSMomentaryPushInButton = 7,
};

enum : NSInteger { NSMixedState = -1, NSOffState = 0, NSOnState = 1 };

class NSButton : public NSControl {
  KX_CLASS_NAME(NSButton)

 public:
  std::shared_ptr<NSView> initWithFrame(NSRect frame) override;

  void setButtonType(NSButtonType type);
  NSButtonType buttonType() const { return type_; }
  void setTitle(const std::string& title);
  const std::string& title() const { return title_; }
  // Toggles and switches keep a state; push buttons stay off.
  NSInteger state() const { return state_; }
  void setState(NSInteger state);
  // The state as the value.
  int intValue() const override { return static_cast<int>(state_); }
  void setIntValue(int value) override { setState(value); }
  double doubleValue() const override { return static_cast<double>(state_); }
  void setDoubleValue(double value) override { setState(static_cast<NSInteger>(value)); }
  std::string stringValue() const override { return title_; }
  void setStringValue(const std::string& value) override { setTitle(value); }
  // -setKeyEquivalent: — the key that presses the button wherever the focus is in its window:
  // "\r" (Return) makes it the default button, drawn in the accent colour; "\x1b" (Escape)
  // suits Cancel. Taken only without Control, Option or Command held.
  void setKeyEquivalent(const std::string& key) {
    keyEquivalent_ = key;
    setNeedsDisplay(YES);
  }
  const std::string& keyEquivalent() const { return keyEquivalent_; }

  void performClick(const id& sender) override;
  void drawRect(NSRect dirtyRect) override;
  void mouseDown(NSEvent* event) override;
  BOOL kxTakesKeys() const override { return YES; }
  void keyDown(NSEvent* event) override;
  BOOL performKeyEquivalent(NSEvent* event) override;
  BOOL isFlipped() const override { return YES; }

 private:
  bool keepsState() const;
  void userClicked();

  NSButtonType type_ = NSMomentaryPushInButton;
  std::string title_;
  NSInteger state_ = NSOffState;
  bool pressed_ = false;
  std::string keyEquivalent_;
};
