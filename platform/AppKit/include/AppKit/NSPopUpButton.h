// A pop-up button: a list of item titles, one selected. A click opens the menu over the
// window; the menu is tracked in NSEventTrackingRunLoopMode, and choosing another item sends
// the action once it is selected.
#pragma once

#include <AppKit/NSControl.h>

#include <string>
#include <vector>

class NSPopUpButton : public NSControl {
  KX_CLASS_NAME(NSPopUpButton)

 public:
  std::shared_ptr<NSView> initWithFrame(NSRect frame) override;

  void addItemWithTitle(const std::string& title);
  void addItemsWithTitles(const std::vector<std::string>& titles);
  void removeAllItems();
  NSInteger numberOfItems() const { return static_cast<NSInteger>(items_.size()); }
  std::vector<std::string> itemTitles() const { return items_; }
  std::string itemTitleAtIndex(NSInteger index) const;
  NSInteger indexOfItemWithTitle(const std::string& title) const;
  NSInteger indexOfSelectedItem() const { return selected_; }
  std::string titleOfSelectedItem() const { return itemTitleAtIndex(selected_); }
  // -selectItemAtIndex: — -1 selects nothing; an index outside the list changes nothing.
  void selectItemAtIndex(NSInteger index);
  void selectItemWithTitle(const std::string& title);

  int intValue() const override { return static_cast<int>(selected_); }
  void setIntValue(int value) override { selectItemAtIndex(value); }
  double doubleValue() const override { return static_cast<double>(selected_); }
  void setDoubleValue(double value) override { selectItemAtIndex(static_cast<NSInteger>(value)); }
  std::string stringValue() const override { return titleOfSelectedItem(); }

  // Ours: what a user's choice of `index` in the menu does.
  void kxUserSelectItem(NSInteger index);
  // Where the open menu's items are, in window pixels (top-left origin); empty when shut.
  std::vector<NSRect> kxMenuItemPixelRects() const;

  void drawRect(NSRect dirtyRect) override;
  void mouseDown(NSEvent* event) override;
  BOOL kxTakesKeys() const override { return YES; }
  void keyDown(NSEvent* event) override;
  BOOL isFlipped() const override { return YES; }

 private:
  void layoutMenu();
  void drawMenu(void* cairo) const;
  NSInteger menuItemAtWindowPoint(NSPoint windowPoint) const;

  std::vector<std::string> items_;
  NSInteger selected_ = -1;
  std::vector<NSRect> menuRects_;  // pixels, top-left origin
  NSInteger highlighted_ = -1;
};
