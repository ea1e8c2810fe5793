// A matrix of one column of radio cells: exactly one row is selected (or none, -1, before
// the first selection). A click on a row selects it and sends the action if the row changed.
#pragma once

#include <AppKit/NSControl.h>

#include <string>
#include <vector>

class NSMatrix : public NSControl {
  KX_CLASS_NAME(NSMatrix)

 public:
  std::shared_ptr<NSView> initWithFrame(NSRect frame) override;

  // One row per title; the selection is kept when it is still a row, else row 0.
  void setRowTitles(const std::vector<std::string>& titles);
  const std::vector<std::string>& rowTitles() const { return titles_; }
  NSInteger numberOfRows() const { return static_cast<NSInteger>(titles_.size()); }
  NSInteger numberOfColumns() const { return 1; }
  NSInteger selectedRow() const { return selected_; }
  NSInteger selectedColumn() const { return selected_ < 0 ? -1 : 0; }
  // -selectCellAtRow:column: — row -1 clears the selection; other rows outside the matrix,
  // or a column other than 0, change nothing.
  void selectCellAtRow(NSInteger row, NSInteger column);
  // -cellAtRow:column: is replaced by the row's title.
  std::string titleOfRow(NSInteger row) const;
  // The row (top row 0) under a point in the matrix's coordinates, or -1.
  NSInteger rowAtPoint(NSPoint point) const;
  NSRect rectOfRow(NSInteger row) const;

  int intValue() const override { return static_cast<int>(selected_); }
  void setIntValue(int value) override { selectCellAtRow(value, 0); }
  double doubleValue() const override { return static_cast<double>(selected_); }
  void setDoubleValue(double value) override { selectCellAtRow(static_cast<NSInteger>(value), 0); }
  std::string stringValue() const override { return titleOfRow(selected_); }

  void performClick(const id& sender) override {}
  // Ours: what a user's click on `row` does.
  void kxUserSelectRow(NSInteger row);

  void drawRect(NSRect dirtyRect) override;
  void mouseDown(NSEvent* event) override;
  BOOL kxTakesKeys() const override { return YES; }
  void keyDown(NSEvent* event) override;
  BOOL isFlipped() const override { return YES; }

 private:
  std::vector<std::string> titles_;
  NSInteger selected_ = -1;
};
