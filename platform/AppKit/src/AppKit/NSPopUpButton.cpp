/*
 * Implements a button that shows the selected title and opens a menu of titles to choose from. The
 * menu is no window of its own: mouseDown lays out the item rectangles, draws them as an overlay
 * on the button's window and runs its own event loop until a choice or a cancel. Drawing and hit
 * testing share those rectangles, kept in window pixels with y down. Choices by the user pass
 * through kxUserSelectItem, which sends the action; selecting from code does not.
 */
#include <AppKit/NSPopUpButton.h>
#include <AppKit/NSWindow.h>

#include "AppKitPrivate.h"
#include "ControlDrawing.h"
#include "Tracking.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr CGFloat kItemHeight = 22;
}

std::shared_ptr<NSView> NSPopUpButton::initWithFrame(NSRect frame) {
  if (!NSControl::initWithFrame(frame)) return nullptr;
  return selfAs<NSView>();
}

void NSPopUpButton::addItemWithTitle(const std::string& title) {
  // Titles are unique, as in a menu: adding an existing one moves it to the end.
  const NSInteger existing = indexOfItemWithTitle(title);
  // The selection follows its title when indexes shift. In A, B, C with C selected, adding A again
  // gives B, C, A and moves the selection from 2 to 1. If the moved title was itself selected, the
  // first item becomes selected below.
  if (existing >= 0) {
    items_.erase(items_.begin() + existing);
    if (selected_ == existing)
      selected_ = -1;
    else if (selected_ > existing)
      --selected_;
  }
  items_.push_back(title);
  if (selected_ < 0) selected_ = 0;
  setNeedsDisplay(YES);
}

void NSPopUpButton::addItemsWithTitles(const std::vector<std::string>& titles) {
  for (const auto& t : titles) addItemWithTitle(t);
}

void NSPopUpButton::removeAllItems() {
  items_.clear();
  selected_ = -1;
  setNeedsDisplay(YES);
}

std::string NSPopUpButton::itemTitleAtIndex(NSInteger index) const {
  if (index < 0 || index >= numberOfItems()) return {};
  return items_[static_cast<size_t>(index)];
}

NSInteger NSPopUpButton::indexOfItemWithTitle(const std::string& title) const {
  auto it = std::find(items_.begin(), items_.end(), title);
  return it == items_.end() ? -1 : static_cast<NSInteger>(it - items_.begin());
}

void NSPopUpButton::selectItemAtIndex(NSInteger index) {
  // -1 is allowed and clears the selection. Other out-of-range indexes are ignored and leave it as
  // it was.
  if (index < -1 || index >= numberOfItems() || index == selected_) return;
  selected_ = index;
  setNeedsDisplay(YES);
}

void NSPopUpButton::selectItemWithTitle(const std::string& title) {
  const NSInteger index = indexOfItemWithTitle(title);
  if (index >= 0) selectItemAtIndex(index);
}

// Up and down choose the item above or below in the focused pop-up without opening it.
void NSPopUpButton::keyDown(NSEvent* event) {
  const unsigned short key = event->keyCode();
  if (!enabled_ || (key != KXKeyCodeUp && key != KXKeyCodeDown)) return NSControl::keyDown(event);
  // A negative result means that the selection does not move, and then no action is sent.
  if (const long index = kx::indexAfterArrow(key, selected_, numberOfItems()); index >= 0)
    kxUserSelectItem(index);
}

// The action goes out even when the user picks the item that is already selected.
void NSPopUpButton::kxUserSelectItem(NSInteger index) {
  if (!enabled_ || index < 0 || index >= numberOfItems()) return;
  selectItemAtIndex(index);
  sendAction();
}

std::vector<NSRect> NSPopUpButton::kxMenuItemPixelRects() const { return menuRects_; }

void NSPopUpButton::layoutMenu() {
  menuRects_.clear();
  NSWindow* w = window();
  if (!w || items_.empty()) return;
  const CGFloat H = w->contentSize().height;
  const NSRect button = kxTransformTo(w->contentView(), H).apply(bounds_);
  CGFloat width = button.size.width;
  // The extra 40 covers the 28 that drawMenu takes from the text width, for the check mark column
  // and right margin, and leaves 12 to spare.
  for (const auto& t : items_) width = std::fmax(width, KXTextSize(t, *font_).width + 40);
  const CGFloat total = kItemHeight * static_cast<CGFloat>(items_.size());
  // Puts the selected item over the button, centred on it. With the button at y 100, 24 high, and
  // item 2 selected, top is 100 - 44 + 1 = 57, so that item covers 101 to 123.
  CGFloat top = button.origin.y - kItemHeight * static_cast<CGFloat>(std::max<NSInteger>(selected_, 0)) -
                (kItemHeight - button.size.height) / 2;
  // The fmax keeps the upper bound from going below 0, which std::clamp does not allow. A menu
  // taller than the window starts at its top edge.
  top = std::clamp(std::round(top), 0.0, std::fmax(0, H - total));
  for (size_t i = 0; i < items_.size(); ++i)
    menuRects_.push_back(
        NSMakeRect(std::round(button.origin.x), top + kItemHeight * i, std::round(width), kItemHeight));
}

NSInteger NSPopUpButton::menuItemAtWindowPoint(NSPoint p) const {
  NSWindow* w = window();
  if (!w) return -1;
  // Window points count up from the bottom, the menu rectangles down from the top: in a window 300
  // high, y 280 becomes 20.
  const NSPoint pixel{p.x, w->contentSize().height - p.y};
  for (size_t i = 0; i < menuRects_.size(); ++i)
    if (NSPointInRect(pixel, menuRects_[i])) return static_cast<NSInteger>(i);
  return -1;
}

void NSPopUpButton::drawMenu(void* cairo) const {
  if (menuRects_.empty()) return;
  auto* cr = static_cast<cairo_t*>(cairo);
  NSRect all = menuRects_.front();
  for (const auto& r : menuRects_) all = NSUnionRect(all, r);
  // The overlay is drawn in window pixels (y down): a flipped context.
  KXGraphicsContextScope scope(NSGraphicsContext::graphicsContextWithCairo(cr, true));
  // The shadow goes first, shifted 1 right and 2 down, so that the white panel covers all but its
  // edge.
  kx::fillRoundedRect(NSMakeRect(all.origin.x + 1, all.origin.y + 2, all.size.width, all.size.height), 5,
                      NSColor(0, 0, 0, 0.18));
  kx::fillRoundedRect(all, 5, NSColor(1, 1, 1, 1));
  kx::strokeRoundedRect(all, 5, KXTheme::border());
  for (size_t i = 0; i < menuRects_.size(); ++i) {
    // Rectangle i belongs to title i, in the order layoutMenu created them.
    const NSRect r = menuRects_[i];
    const bool hot = static_cast<NSInteger>(i) == highlighted_;
    if (hot)
      kx::fillRoundedRect(NSMakeRect(r.origin.x + 2, r.origin.y + 1, r.size.width - 4, r.size.height - 2), 3,
                          KXTheme::accent());
    const NSColor text = hot ? NSColor(1, 1, 1, 1) : KXTheme::text();
    if (static_cast<NSInteger>(i) == selected_)
      kx::drawCheckMark(NSMakeRect(r.origin.x + 5, r.origin.y + 4, 14, 14), text);
    KXDrawText(items_[i], NSMakeRect(r.origin.x + 24, r.origin.y, r.size.width - 28, r.size.height), *font_,
               text, NSLeftTextAlignment);
  }
}

void NSPopUpButton::mouseDown(NSEvent* event) {
  NSWindow* w = window();
  if (!enabled_ || !w || items_.empty()) return;
  // Events handled in the loop, or the action at the end, may release the button or its window.
  // Both are used after the loop, so both are held here.
  auto keep = selfAs<NSPopUpButton>();
  auto windowKeep = w->selfAs<NSWindow>();
  layoutMenu();
  highlighted_ = menuItemAtWindowPoint(event->locationInWindow());
  // The overlay captures a plain `this`, so it has to be removed before the method returns.
  w->kxSetOverlay([this](void* cr) { drawMenu(cr); });
  w->displayIfNeeded();
  // Press, drag to an item and release chooses it; a click that releases over the button
  // leaves the menu open for a second click. From the keyboard, Up and Down move the
  // highlight, Return or Space chooses the highlighted item, and Escape closes the menu
  // without a choice.
  bool released = false;
  bool moved = false;
  NSInteger chosen = -1;
  auto highlight = [&](NSInteger item) {
    if (item == highlighted_) return;
    highlighted_ = item;
    w->kxSetOverlay([this](void* cr) { drawMenu(cr); });
    w->displayIfNeeded();
  };
  const NSUInteger mask = NSLeftMouseDraggedMask | NSLeftMouseUpMask | NSLeftMouseDownMask | NSKeyDownMask;
  while (true) {
    auto next = kx::nextTrackingEvent(mask);
    // No event means that tracking has ended; `chosen` is still -1, so the menu closes without a
    // change.
    if (!next) break;
    if (next->type() == NSKeyDown) {
      const unsigned short key = next->keyCode();
      if (key == KXKeyCodeEscape) break;
      if (key == KXKeyCodeReturn || next->characters() == " ") {
        // This may be -1 if nothing is highlighted, and then the menu closes without a choice.
        chosen = highlighted_;
        break;
      }
      // With no highlight, the arrows start from the selected item.
      const long from = highlighted_ >= 0 ? highlighted_ : selected_;
      if (const long item = kx::indexAfterArrow(key, from, numberOfItems()); item >= 0) highlight(item);
      continue;
    }
    const NSInteger item = menuItemAtWindowPoint(next->locationInWindow());
    highlight(item);
    if (next->type() == NSLeftMouseDragged) {
      moved = true;
    } else if (next->type() == NSLeftMouseDown) {
      if (item < 0) break;  // a click outside closes the menu
    } else if (next->type() == NSLeftMouseUp) {
      const bool overButton = NSPointInRect(convertPoint(next->locationInWindow(), nullptr), bounds_);
      // Only the first release over the button, with no drag before it, keeps the menu open. Once
      // `released` is set, the next release takes the item under the pointer, even where that item
      // lies over the button.
      if (!released && !moved && overButton) {
        released = true;
        continue;
      }
      chosen = item;
      break;
    }
  }
  // The menu is taken down before the selection is reported, so the action runs with the overlay
  // gone and can itself change the items.
  highlighted_ = -1;
  menuRects_.clear();
  w->kxSetOverlay(nullptr);
  if (chosen >= 0) kxUserSelectItem(chosen);
  setNeedsDisplay(YES);
}

void NSPopUpButton::drawRect(NSRect) {
  const NSRect b = bounds_;
  kx::fillRoundedRect(NSMakeRect(0.5, 0.5, b.size.width - 1, b.size.height - 1), 4,
                      kx::dimmed(KXTheme::face(), enabled_));
  kx::strokeRoundedRect(NSMakeRect(0, 0, b.size.width, b.size.height), 4,
                        kx::dimmed(KXTheme::border(), enabled_));
  const NSColor text = enabled_ ? KXTheme::text() : KXTheme::textDisabled();
  // The text starts at 8 and stops 20 short of the right edge, clear of the chevrons, which begin
  // 15.5 from it.
  KXDrawText(titleOfSelectedItem(), NSMakeRect(8, 0, b.size.width - 28, b.size.height), *font_, text,
             NSLeftTextAlignment);
  // Up and down chevrons on the right.
  const CGFloat cx = b.size.width - 12, cy = b.size.height / 2;
  auto path = NSBezierPath::bezierPath();
  // Each chevron is a separate subpath, so one stroke draws both without a line joining them.
  path->moveToPoint({cx - 3.5, cy - 2});
  path->lineToPoint({cx, cy - 5.5});
  path->lineToPoint({cx + 3.5, cy - 2});
  path->moveToPoint({cx - 3.5, cy + 2});
  path->lineToPoint({cx, cy + 5.5});
  path->lineToPoint({cx + 3.5, cy + 2});
  path->setLineWidth(1.5);
  kx::dimmed(KXTheme::accent(), enabled_).setStroke();
  path->stroke();
}
