/*
 * A single column of radio buttons, one per title, of which at most one is selected. Mouse and
 * arrow keys both go through kxUserSelectRow, which selects and then sends the action. Drawing and
 * hit testing share rectOfRow, so what is clicked matches what is shown. The code here keeps
 * selected_ at -1 or at a valid row.
 */
#include <AppKit/NSMatrix.h>

#include "AppKitPrivate.h"
#include "ControlDrawing.h"
#include "Tracking.h"

#include <cmath>

std::shared_ptr<NSView> NSMatrix::initWithFrame(NSRect frame) {
  if (!NSControl::initWithFrame(frame)) return nullptr;
  return selfAs<NSView>();
}

void NSMatrix::setRowTitles(const std::vector<std::string>& titles) {
  titles_ = titles;
  // A selection that is still in range survives new titles; otherwise it goes to the first row.
  // With row 4 selected, a change to three titles selects row 0.
  if (titles_.empty())
    selected_ = -1;
  else if (selected_ < 0 || selected_ >= numberOfRows())
    selected_ = 0;
  setNeedsDisplay(YES);
}

// Selection from code: it redraws but sends no action. Row -1 clears the selection, and any column
// but 0 is ignored.
void NSMatrix::selectCellAtRow(NSInteger row, NSInteger column) {
  if (row == -1) {
    if (selected_ != -1) setNeedsDisplay(YES);
    selected_ = -1;
    return;
  }
  if (column != 0 || row < 0 || row >= numberOfRows() || row == selected_) return;
  selected_ = row;
  setNeedsDisplay(YES);
}

std::string NSMatrix::titleOfRow(NSInteger row) const {
  if (row < 0 || row >= numberOfRows()) return {};
  return titles_[static_cast<size_t>(row)];
}

// Both edges are floored, and a row's height is their difference, so neighbours meet without gaps.
// Four rows in a height of 50 have edges 0, 12, 25, 37 and 50, hence heights 12, 13, 12 and 13.
NSRect NSMatrix::rectOfRow(NSInteger row) const {
  if (row < 0 || row >= numberOfRows()) return NSZeroRect;
  const CGFloat h = bounds_.size.height / static_cast<CGFloat>(numberOfRows());
  return NSMakeRect(0, std::floor(row * h), bounds_.size.width,
                    std::floor((row + 1) * h) - std::floor(row * h));
}

NSInteger NSMatrix::rowAtPoint(NSPoint p) const {
  if (titles_.empty() || !NSPointInRect(p, bounds_)) return -1;
  for (NSInteger row = 0; row < numberOfRows(); ++row)
    if (NSPointInRect(p, rectOfRow(row))) return row;
  return -1;
}

void NSMatrix::kxUserSelectRow(NSInteger row) {
  if (!enabled_ || row < 0 || row >= numberOfRows()) return;
  selectCellAtRow(row, 0);
  // A radio matrix sends its action for every click on a row, as Cocoa's does.
  sendAction();
}

// Up and down select the row above or below in the focused matrix; the ends stay put.
void NSMatrix::keyDown(NSEvent* event) {
  const unsigned short key = event->keyCode();
  if (!enabled_ || (key != KXKeyCodeUp && key != KXKeyCodeDown)) return NSControl::keyDown(event);
  if (const long row = kx::indexAfterArrow(key, selected_, numberOfRows()); row >= 0) kxUserSelectRow(row);
}

void NSMatrix::mouseDown(NSEvent* event) {
  if (!enabled_) return;
  // The action may drop the last outside reference to the matrix, so one is held until the method
  // returns.
  auto keep = selfAs<NSMatrix>();
  NSPoint p = convertPoint(event->locationInWindow(), nullptr);
  // Only the last point matters: pressing on one row and releasing on another picks the second. A
  // release outside gives row -1, which kxUserSelectRow ignores.
  while (auto next = kx::nextTrackingEvent()) {
    p = convertPoint(next->locationInWindow(), nullptr);
    if (next->type() == NSLeftMouseUp) break;
  }
  kxUserSelectRow(rowAtPoint(p));
}

void NSMatrix::drawRect(NSRect) {
  for (NSInteger row = 0; row < numberOfRows(); ++row) {
    const NSRect r = rectOfRow(row);
    const CGFloat side = 14;
    const NSRect circle = NSMakeRect(1, r.origin.y + std::floor((r.size.height - side) / 2), side, side);
    const bool on = row == selected_;
    if (on) {
      kx::fillOval(circle, kx::dimmed(KXTheme::accent(), enabled_));
      // The dot is 5 wide with 4.5 on either side, which fills the 14-point circle exactly.
      kx::fillOval(NSMakeRect(circle.origin.x + 4.5, circle.origin.y + 4.5, 5, 5), NSColor(1, 1, 1, 1));
    } else {
      kx::fillOval(circle, kx::dimmed(KXTheme::fieldBackground(), enabled_));
      kx::strokeOval(circle, kx::dimmed(KXTheme::border(), enabled_));
    }
    KXDrawText(titles_[static_cast<size_t>(row)],
               NSMakeRect(side + 7, r.origin.y, r.size.width - side - 7, r.size.height), *font_,
               enabled_ ? KXTheme::text() : KXTheme::textDisabled(), NSLeftTextAlignment);
  }
}
