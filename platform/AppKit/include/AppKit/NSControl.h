// Controls: views with a value, a tag, and an action sent to a target when the user changes
// the value. Programmatic setters (setIntValue:, setState:, selectCellAtRow:column:, ...)
// never send the action; a user's change sends it once the new value is in place. A disabled
// control ignores the mouse and the keyboard and draws dimmed.
#pragma once

#include <AppKit/NSColor.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSText.h>
#include <AppKit/NSView.h>

#include <memory>
#include <string>

class NSControl : public NSView {
  KX_CLASS_NAME(NSControl)

 public:
  std::shared_ptr<NSView> initWithFrame(NSRect frame) override;

  NSInteger tag() const override { return NSView::tag(); }
  void setTag(NSInteger tag) override { NSView::setTag(tag); }

  // The target is not retained (weak); nil sends to nobody.
  void setTarget(const id& target) { target_ = target; }
  id target() const { return target_.lock(); }
  void setAction(SEL action) { action_ = std::move(action); }
  const SEL& action() const { return action_; }
  // -sendAction:to: — sends `action` to `target` with this control as the argument. NO when
  // either is missing.
  BOOL sendAction(const SEL& action, const id& target);
  // Sends the control's own action to its target (what a user's change does).
  BOOL sendAction() { return sendAction(action_, target()); }

  // The controls that take keys (buttons, sliders, matrices, pop-ups, editable fields) can be
  // reached with Tab while enabled and shown.
  BOOL canBecomeKeyView() const override {
    return kxTakesKeys() && enabled_ && !isHiddenOrHasHiddenAncestor();
  }
  virtual BOOL kxTakesKeys() const { return NO; }

  virtual BOOL isEnabled() const { return enabled_; }
  virtual void setEnabled(BOOL flag);

  // Values: each control keeps one value and shows it; these convert.
  virtual int intValue() const;
  virtual void setIntValue(int value);
  virtual double doubleValue() const;
  virtual void setDoubleValue(double value);
  float floatValue() const { return static_cast<float>(doubleValue()); }
  void setFloatValue(float value) { setDoubleValue(value); }
  virtual std::string stringValue() const;
  virtual void setStringValue(const std::string& value);
  // -takeIntValueFrom: and friends are not needed.

  void setFont(std::shared_ptr<NSFont> font);
  const NSFont& font() const { return *font_; }
  void setAlignment(NSTextAlignment alignment);
  NSTextAlignment alignment() const { return alignment_; }

  // -performClick: — does what a user's click does (also for tests): the control's value
  // changes as for a click and the action is sent. Disabled controls ignore it.
  virtual void performClick(const id& sender) {}

 protected:
  std::weak_ptr<NSObject> target_;
  SEL action_;
  BOOL enabled_ = YES;
  double value_ = 0;
  std::shared_ptr<NSFont> font_ = NSFont::systemFontOfSize(12);
  NSTextAlignment alignment_ = NSLeftTextAlignment;
};

// The look shared by all controls: flat, light, one accent colour.
namespace KXTheme {
const NSColor& accent();  // selection, knobs, "on"
const NSColor& face();    // button face
const NSColor& facePressed();
const NSColor& border();
const NSColor& text();
const NSColor& textDisabled();
const NSColor& fieldBackground();
const NSColor& windowBackground();
}  // namespace KXTheme
