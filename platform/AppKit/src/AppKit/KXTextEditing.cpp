/*
 * Edits UTF-8 text through an anchor and a caret, both byte offsets, which are equal when nothing
 * is selected. Deletions first stretch the selection over one character and then go through
 * insert, which replaces the selected range. Movement steps by whole characters, so neither offset
 * lands inside a multibyte sequence.
 */
#include <AppKit/KXTextEditing.h>

#include <algorithm>

namespace kx {

namespace {
bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
}  // namespace

void TextEditing::setText(const std::string& text) {
  text_ = text;
  anchor_ = caret_ = text_.size();
}

size_t TextEditing::boundaryAtOrBefore(size_t at) const {
  at = std::min(at, text_.size());
  while (at > 0 && at < text_.size() && isContinuation(text_[at])) --at;
  return at;
}

// In "aé" (three bytes), starting from 3 steps to 2, a continuation byte, and then to 1, where é
// begins.
size_t TextEditing::previousBoundary(size_t at) const {
  if (at == 0) return 0;
  --at;
  while (at > 0 && isContinuation(text_[at])) --at;
  return at;
}

size_t TextEditing::nextBoundary(size_t at) const {
  if (at >= text_.size()) return text_.size();
  ++at;
  while (at < text_.size() && isContinuation(text_[at])) ++at;
  return at;
}

void TextEditing::select(size_t start, size_t end) {
  anchor_ = boundaryAtOrBefore(start);
  caret_ = boundaryAtOrBefore(end);
}

void TextEditing::insert(const std::string& chars) {
  const size_t start = selectionStart();
  text_.replace(start, selectionEnd() - start, chars);
  anchor_ = caret_ = start + chars.size();
}

void TextEditing::deleteBackward() {
  if (!hasSelection()) anchor_ = previousBoundary(caret_);
  insert("");
}

void TextEditing::deleteForward() {
  if (!hasSelection()) anchor_ = nextBoundary(caret_);
  insert("");
}

// Stores the offset unchecked, so callers must pass a character boundary within the text.
void TextEditing::moveTo(size_t at, bool extend) {
  caret_ = at;
  if (!extend) anchor_ = at;
}

// Without extend, a selection collapses to its left edge instead of moving one character further.
void TextEditing::moveLeft(bool extend) {
  moveTo(hasSelection() && !extend ? selectionStart() : previousBoundary(caret_), extend);
}

void TextEditing::moveRight(bool extend) {
  moveTo(hasSelection() && !extend ? selectionEnd() : nextBoundary(caret_), extend);
}

void TextEditing::moveToStart(bool extend) { moveTo(0, extend); }
void TextEditing::moveToEnd(bool extend) { moveTo(text_.size(), extend); }

}  // namespace kx
