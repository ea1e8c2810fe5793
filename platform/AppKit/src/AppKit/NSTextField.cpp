/*
 * Shows a line of text and, when editable, edits it at its end: typed characters are appended and
 * delete takes the last one off. Being edited is not stored here but read from the window's first
 * responder, so the focus hooks just ask for a redraw, which then shows or drops the caret and the
 * accent border. The text is the single store; the number accessors parse it or format into it.
 */
#include <AppKit/NSTextField.h>
#include <AppKit/NSWindow.h>

#include "AppKitPrivate.h"
#include "ControlDrawing.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

std::shared_ptr<NSView> NSTextField::initWithFrame(NSRect frame) {
  if (!NSControl::initWithFrame(frame)) return nullptr;
  font_ = NSFont::systemFontOfSize(12);
  return selfAs<NSView>();
}

void NSTextField::setStringValue(const std::string& value) {
  if (text_ == value) return;
  text_ = value;
  setNeedsDisplay(YES);
}

void NSTextField::setIntValue(int value) { setStringValue(std::to_string(value)); }

// Reads the number the text begins with: "12 px" gives 12, and text with no leading number gives
// 0.
int NSTextField::intValue() const { return static_cast<int>(std::strtol(text_.c_str(), nullptr, 10)); }

double NSTextField::doubleValue() const { return std::strtod(text_.c_str(), nullptr); }

void NSTextField::setDoubleValue(double value) {
  // The stream's default of six significant digits applies, so 3.14159265 is stored as "3.14159".
  std::ostringstream out;
  out << value;
  setStringValue(out.str());
}

void NSTextField::setEditable(BOOL flag) {
  editable_ = flag;
  // Turning editing on brings the bezel and background with it; turning it off leaves both as they
  // are.
  if (flag) {
    bezeled_ = YES;
    drawsBackground_ = YES;
  }
  setNeedsDisplay(YES);
}

void NSTextField::setBezeled(BOOL flag) {
  bezeled_ = flag;
  setNeedsDisplay(YES);
}

void NSTextField::setDrawsBackground(BOOL flag) {
  drawsBackground_ = flag;
  setNeedsDisplay(YES);
}

void NSTextField::setBackgroundColor(std::shared_ptr<NSColor> color) {
  background_ = std::move(color);
  setNeedsDisplay(YES);
}

void NSTextField::setTextColor(std::shared_ptr<NSColor> color) {
  textColor_ = std::move(color);
  setNeedsDisplay(YES);
}

bool NSTextField::isEditing() const { return window() && window()->firstResponder() == this; }

BOOL NSTextField::becomeFirstResponder() {
  // The window records the new first responder after this returns, so the field is just marked
  // here and isEditing is asked later, when it draws.
  setNeedsDisplay(YES);
  return YES;
}

BOOL NSTextField::resignFirstResponder() {
  setNeedsDisplay(YES);
  return YES;
}

void NSTextField::mouseDown(NSEvent* event) {
  if (!editable_ || !enabled_) {
    NSControl::mouseDown(event);
    return;
  }
  if (window()) window()->makeFirstResponder(this);
}

void NSTextField::keyDown(NSEvent* event) {
  // Tab is passed on even by a field that cannot be edited, so that the focus can still move.
  if (event->keyCode() == KXKeyCodeTab) return NSControl::keyDown(event);
  if (!editable_ || !enabled_) return;
  const std::string& chars = event->characters();
  if (event->keyCode() == KXKeyCodeDelete || chars == "\x7f" || chars == "\b") {
    // Remove the last UTF-8 character: its continuation bytes, then its lead byte.
    while (!text_.empty() && (static_cast<unsigned char>(text_.back()) & 0xC0) == 0x80) text_.pop_back();
    // For "é", bytes C3 A9, the loop took A9 and this takes C3; for a plain letter the loop took
    // nothing.
    if (!text_.empty()) text_.pop_back();
    setNeedsDisplay(YES);
    return;
  }
  if (event->keyCode() == KXKeyCodeReturn || chars == "\r" || chars == "\n") {
    sendAction();
    return;
  }
  // These keys are dropped before their characters, if they carry any, could reach the text.
  if (event->keyCode() == KXKeyCodeEscape || event->keyCode() == KXKeyCodeLeft ||
      event->keyCode() == KXKeyCodeRight)
    return;
  bool printable = !chars.empty();
  // Tested byte by byte: one control character refuses the whole string, while bytes from 0x80 up
  // pass, which lets multi-byte UTF-8 in.
  for (unsigned char c : chars) printable = printable && (c >= 0x20 && c != 0x7f);
  if (!printable) return;
  text_ += chars;
  setNeedsDisplay(YES);
}

void NSTextField::drawRect(NSRect) {
  const NSRect b = bounds_;
  if (drawsBackground_ || bezeled_) {
    const NSColor fill = background_ ? *background_ : KXTheme::fieldBackground();
    if (bezeled_)
      kx::fillRoundedRect(b, 3, kx::dimmed(fill, enabled_));
    else {
      fill.setFill();
      NSRectFill(b);
    }
  }
  if (bezeled_)
    kx::strokeRoundedRect(b, 3, isEditing() ? KXTheme::accent() : kx::dimmed(KXTheme::border(), enabled_));
  const CGFloat inset = bezeled_ ? 5 : 1;
  const NSColor color = !enabled_ ? KXTheme::textDisabled() : textColor_ ? *textColor_ : KXTheme::text();
  // A field narrower than its two insets gets a text width of zero, not a negative one.
  const NSRect textRect = NSMakeRect(inset, 0, std::fmax(0, b.size.width - 2 * inset), b.size.height);
  KXDrawText(text_, textRect, *font_, color, alignment_);
  if (isEditing()) {
    // The caret after the last character.
    const NSSize size = KXTextSize(text_, *font_);
    CGFloat x = inset + size.width;
    // Centred text ends half the free space short of the right side: with an inset of 5, a text
    // area of 90 and text 30 wide, that is 5 + (90 + 30) / 2 = 65.
    if (alignment_ == NSCenterTextAlignment) x = inset + (textRect.size.width + size.width) / 2;
    if (alignment_ == NSRightTextAlignment) x = inset + textRect.size.width;
    // The half puts a line one unit wide exactly over one pixel column: 65 becomes 66.5, covering
    // 66 to 67.
    x = std::floor(x) + 1.5;
    KXTheme::accent().setStroke();
    const CGFloat h = font_->pointSize() + 3;
    NSBezierPath::strokeLineFromPoint({x, (b.size.height - h) / 2}, {x, (b.size.height + h) / 2});
  }
}
