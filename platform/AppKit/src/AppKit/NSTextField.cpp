/*
 * Shows a line or a wrapped block of text and lets the user edit it as a single line. Text, caret
 * and selection live in edit_ as byte offsets into UTF-8; mouse and key handlers change it and
 * mark the view for redraw. Drawing then takes one of two paths: the field holding the keyboard
 * scrolls to keep its caret in sight, while others show their text from the start. Drawing and
 * click handling share textOriginX and scroll_, so a click is measured against the text where it
 * was last drawn.
 */
#include <AppKit/NSTextField.h>
#include <AppKit/NSWindow.h>
#include <CoreFoundation/KXCLocale.h>

#include "AppKitPrivate.h"
#include "ControlDrawing.h"

#include <AppKit/NSBezierPath.h>
#include <AppKit/NSGraphicsContext.h>

#include <cmath>
#include <cstdlib>
#include <sstream>

std::shared_ptr<NSView> NSTextField::initWithFrame(NSRect frame) {
  if (!NSControl::initWithFrame(frame)) return nullptr;
  // The measuring and drawing code dereferences font_ without a test, so it needs a value from the
  // start.
  font_ = NSFont::systemFontOfSize(12);
  return selfAs<NSView>();
}

void NSTextField::setStringValue(const std::string& value) {
  // Setting the same text again leaves the caret and selection alone and causes no redraw.
  if (edit_.text() == value) return;
  edit_.setText(value);
  setNeedsDisplay(YES);
}

void NSTextField::setIntValue(int value) { setStringValue(std::to_string(value)); }

// Reads the leading decimal number and ignores the rest: "12 px" gives 12, and empty or
// non-numeric text gives 0.
int NSTextField::intValue() const { return static_cast<int>(std::strtol(edit_.text().c_str(), nullptr, 10)); }

double NSTextField::doubleValue() const { return KXStringToDouble(edit_.text().c_str(), nullptr); }

// The stream's default format keeps six significant digits, so 3.14159265 is shown, and read back,
// as 3.14159.
void NSTextField::setDoubleValue(double value) {
  std::ostringstream out;
  out << value;
  setStringValue(out.str());
}

void NSTextField::setEditable(BOOL flag) {
  editable_ = flag;
  // Making a field editable also gives it a bezel and a background; turning editing off leaves
  // both as they are.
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

void NSTextField::setLineBreakMode(NSLineBreakMode mode) {
  lineBreakMode_ = mode;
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

// Converts the start and end offsets to a location and length: 2 and 5 become {2, 3}.
// kxSetSelectedRange does the reverse.
NSRange NSTextField::kxSelectedRange() const {
  return NSMakeRange(edit_.selectionStart(), edit_.selectionEnd() - edit_.selectionStart());
}

void NSTextField::kxSetSelectedRange(NSRange range) {
  edit_.select(range.location, NSMaxRange(range));
  setNeedsDisplay(YES);
}

void NSTextField::selectText(const id&) {
  // If the keyboard is refused the selection stays as it was. A field without a window still gets
  // its text selected.
  if (window() && !window()->makeFirstResponder(this)) return;
  edit_.selectAll();
  setNeedsDisplay(YES);
}

// A field that takes the keyboard starts with its whole text selected, so that what is typed
// replaces it; a click then puts the caret where it was.
BOOL NSTextField::becomeFirstResponder() {
  edit_.selectAll();
  setNeedsDisplay(YES);
  return YES;
}

BOOL NSTextField::resignFirstResponder() {
  // Text scrolled sideways during editing goes back to its beginning.
  scroll_ = 0;
  setNeedsDisplay(YES);
  return YES;
}

namespace {
// Space kept at each side of the text inside a bezel; without one the methods below use 1. They
// must agree, or clicks and line counts would not match what is drawn.
constexpr CGFloat kBezelInset = 5;
}

// The height comes from the font's ascent and descent, so measuring an empty string is enough.
CGFloat NSTextField::kxLineHeight() const { return KXTextSize("", *font_).height; }

size_t NSTextField::kxLineCount() const {
  if (lineBreakMode_ != NSLineBreakByWordWrapping) return 1;
  const CGFloat inset = bezeled_ ? kBezelInset : 1;
  return KXWrapText(edit_.text(), *font_, std::fmax(0, bounds_.size.width - 2 * inset)).size();
}

// In a bezeled field 100 wide the room is 90, so text 30 wide starts at 35 when centred and at 65
// when right-aligned. Text wider than the room is placed as if left-aligned, because scrolling
// counts from the left edge.
CGFloat NSTextField::textOriginX(CGFloat textWidth) const {
  const CGFloat inset = bezeled_ ? kBezelInset : 1;
  const CGFloat room = std::fmax(0, bounds_.size.width - 2 * inset);
  if (textWidth > room || alignment_ == NSLeftTextAlignment || alignment_ == NSNaturalTextAlignment ||
      alignment_ == NSJustifiedTextAlignment)
    return inset - scroll_;
  if (alignment_ == NSCenterTextAlignment) return inset + (room - textWidth) / 2;
  return inset + room - textWidth;
}

// Measures the text up to each character boundary. With boundaries at 5, 12 and 20, an x of 15
// picks the one at 12; on a tie the earlier one stays, since the comparison is strict.
size_t NSTextField::offsetAtX(CGFloat x) const {
  const std::string& text = edit_.text();
  const CGFloat origin = textOriginX(KXTextSize(text, *font_).width);
  // The boundary whose position is nearest to x.
  size_t best = 0;
  CGFloat bestDistance = std::fabs(x - origin);
  for (size_t at = 1; at <= text.size(); ++at) {
    // Skips UTF-8 continuation bytes, so the caret cannot land inside a character.
    if (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
    const CGFloat d = std::fabs(x - (origin + KXTextSize(text.substr(0, at), *font_).width));
    if (d < bestDistance) best = at, bestDistance = d;
  }
  return best;
}

void NSTextField::mouseDown(NSEvent* event) {
  if (!editable_ || !enabled_) {
    NSControl::mouseDown(event);
    return;
  }
  // Focus comes first: becomeFirstResponder selects everything and would overwrite the caret set
  // below.
  if (window() && !window()->makeFirstResponder(this)) return;
  const size_t at = offsetAtX(convertPoint(event->locationInWindow(), nullptr).x);
  // Shift keeps the far end of the selection as its anchor. With 3 to 6 selected, a click at 8
  // gives 3 to 8, and a click at 1 selects from 6 back to 1.
  if (event->modifierFlags() & NSShiftKeyMask)
    edit_.select(edit_.selectionStart() < at ? edit_.selectionStart() : edit_.selectionEnd(), at);
  else
    edit_.select(at, at);
  setNeedsDisplay(YES);
}

void NSTextField::keyDown(NSEvent* event) {
  const unsigned short code = event->keyCode();
  // Tab goes to the superclass before the editable test, so it is passed on from a read-only field
  // too. Other keys stop at the next line in such a field.
  if (code == KXKeyCodeTab) return NSControl::keyDown(event);
  if (!editable_ || !enabled_) return;
  const std::string& chars = event->characters();
  const bool shift = (event->modifierFlags() & NSShiftKeyMask) != 0;
  const bool command = (event->modifierFlags() & (NSControlKeyMask | NSCommandKeyMask)) != 0;
  if (code == KXKeyCodeReturn || chars == "\r" || chars == "\n") {
    sendAction();
    return;
  }
  if (code == KXKeyCodeDelete || chars == "\x7f" || chars == "\b")
    edit_.deleteBackward();
  else if (code == KXKeyCodeForwardDelete)
    edit_.deleteForward();
  else if (code == KXKeyCodeLeft)
    edit_.moveLeft(shift);
  else if (code == KXKeyCodeRight)
    edit_.moveRight(shift);
  else if (code == KXKeyCodeHome || code == KXKeyCodeUp)
    edit_.moveToStart(shift);
  else if (code == KXKeyCodeEnd || code == KXKeyCodeDown)
    edit_.moveToEnd(shift);
  else if (command && event->charactersIgnoringModifiers() == "a")
    edit_.selectAll();
  else {
    bool printable = !chars.empty() && !command;
    // Bytes of 0x80 and above pass, so UTF-8 input counts as text; a single control byte refuses
    // the whole string.
    for (unsigned char c : chars) printable = printable && (c >= 0x20 && c != 0x7f);
    // Other keys (Escape, control characters) are not text: they go on up the chain.
    if (!printable) return NSControl::keyDown(event);
    edit_.insert(chars);
  }
  setNeedsDisplay(YES);
}

void NSTextField::drawRect(NSRect) {
  drawFrame();
  const CGFloat inset = bezeled_ ? kBezelInset : 1;
  const CGFloat room = std::fmax(0, bounds_.size.width - 2 * inset);
  // Disabled wins over a colour that was set, which wins over the theme's.
  const NSColor color = !enabled_ ? KXTheme::textDisabled() : textColor_ ? *textColor_ : KXTheme::text();
  if (isEditing())
    drawEditedText(inset, room, color);
  else
    drawShownText(inset, room, color);
}

void NSTextField::drawFrame() const {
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
}

void NSTextField::drawShownText(CGFloat inset, CGFloat room, const NSColor& color) {
  scroll_ = 0;
  const std::string& text = edit_.text();
  const CGFloat height = bounds_.size.height;
  if (lineBreakMode_ != NSLineBreakByWordWrapping) {
    KXDrawText(text, NSMakeRect(inset, 0, room, height), *font_, color, alignment_);
    return;
  }
  // Lines run downwards from the top edge by lowering y: with height 40 and lines of 14 they sit
  // at 26, 12 and -2, the last one partly cut off.
  const CGFloat line = kxLineHeight();
  CGFloat top = height;
  for (const std::string& part : KXWrapText(text, *font_, room)) {
    KXDrawText(part, NSMakeRect(inset, top - line, room, line), *font_, color, alignment_);
    top -= line;
  }
}

void NSTextField::drawEditedText(CGFloat inset, CGFloat room, const NSColor& color) {
  const std::string& text = edit_.text();
  const CGFloat height = bounds_.size.height;
  const CGFloat width = KXTextSize(text, *font_).width;
  auto widthTo = [&](size_t at) { return KXTextSize(text.substr(0, at), *font_).width; };
  // Keep the caret in sight: scroll just enough, and never past the text's end.
  if (width > room) {
    // With room 100, text 150 wide and the caret at 120, scroll_ goes from 0 to 22, which puts the
    // caret at 98. The spare 2 units leave space for a caret at the very end, where scroll_
    // reaches its limit of 52.
    const CGFloat caret = widthTo(edit_.caret());
    if (caret - scroll_ > room - 2) scroll_ = caret - room + 2;
    if (caret - scroll_ < 0) scroll_ = caret;
    scroll_ = std::fmax(0, std::fmin(scroll_, width - room + 2));
  } else {
    scroll_ = 0;
  }
  // Has to follow the scroll update, because textOriginX reads scroll_.
  const CGFloat origin = textOriginX(width);
  NSGraphicsContext::saveGraphicsState();
  NSBezierPath::bezierPathWithRect(NSMakeRect(inset - 1, 0, room + 2, height))->addClip();
  const CGFloat h = font_->pointSize() + 3;
  if (edit_.hasSelection()) {
    const CGFloat x0 = origin + widthTo(edit_.selectionStart());
    const CGFloat x1 = origin + widthTo(edit_.selectionEnd());
    KXTheme::accent().colorWithAlphaComponent(0.28)->setFill();
    NSBezierPath::fillRect(NSMakeRect(x0, (height - h) / 2 - 1, x1 - x0, h + 2));
  }
  // The origin already accounts for alignment, so the text is drawn left-aligned. The rectangle
  // spans the full text because KXDrawText clips to it.
  KXDrawText(text, NSMakeRect(origin, 0, std::fmax(width, room) + 2, height), *font_, color,
             NSLeftTextAlignment);
  if (!edit_.hasSelection()) {
    // The caret.
    const CGFloat x = std::floor(origin + widthTo(edit_.caret())) + 1.5;
    KXTheme::accent().setStroke();
    NSBezierPath::strokeLineFromPoint({x, (height - h) / 2}, {x, (height + h) / 2});
  }
  NSGraphicsContext::restoreGraphicsState();
}
