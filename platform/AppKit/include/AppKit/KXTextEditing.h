// Ours: the editing of one line of UTF-8 text (what an editable NSTextField keeps): a caret
// and a selection that always fall between whole characters, and what the keys do to them.
#pragma once

#include <cstddef>
#include <string>

namespace kx {

class TextEditing {
 public:
  const std::string& text() const { return text_; }
  // New text: the caret goes to its end, nothing selected.
  void setText(const std::string& text);
  // The selection [start, end) in bytes; start == end is the caret alone.
  size_t selectionStart() const { return anchor_ < caret_ ? anchor_ : caret_; }
  size_t selectionEnd() const { return anchor_ < caret_ ? caret_ : anchor_; }
  size_t caret() const { return caret_; }
  bool hasSelection() const { return anchor_ != caret_; }
  // Bounds are clamped to the text and moved back to the start of the character they fall in.
  void select(size_t start, size_t end);
  void selectAll() { select(0, text_.size()); }

  // Typing replaces the selection.
  void insert(const std::string& chars);
  // Backspace and Delete: the selection, else the character before (after) the caret.
  void deleteBackward();
  void deleteForward();
  // Left and Right: one character, or (without `extend`) to the selection's edge; Home and End.
  void moveLeft(bool extend);
  void moveRight(bool extend);
  void moveToStart(bool extend);
  void moveToEnd(bool extend);

 private:
  size_t previousBoundary(size_t at) const;
  size_t nextBoundary(size_t at) const;
  size_t boundaryAtOrBefore(size_t at) const;
  void moveTo(size_t at, bool extend);

  std::string text_;
  size_t anchor_ = 0;
  size_t caret_ = 0;
};

}  // namespace kx
