#include "EditorKeys.h"

#include <cctype>

namespace kantorix::keys {

namespace {

// Pitch class of a natural's letter, -1 for any other character.
int naturalOf(char letter) {
  switch (std::tolower(static_cast<unsigned char>(letter))) {
    case 'c':
      return 0;
    case 'd':
      return 2;
    case 'e':
      return 4;
    case 'f':
      return 5;
    case 'g':
      return 7;
    case 'a':
      return 9;
    case 'b':
      return 11;
    default:
      return -1;
  }
}

// Only the sharps the editor has buttons for: E♯ and B♯ are other naturals' buttons.
bool hasSharp(int natural) { return natural != 4 && natural != 11; }

}  // namespace

EditorKey EditorKeyFor(const std::string& chars, unsigned short keyCode, NSUInteger modifiers) {
  if (keyCode == KXKeyCodeDelete || chars == "\x7f" || chars == "\b") return {EditorKey::Clear};
  if (chars.size() != 1) return {};
  const char c = chars[0];
  if ((modifiers & (NSControlKeyMask | NSCommandKeyMask)) &&
      std::tolower(static_cast<unsigned char>(c)) == 's')
    return {EditorKey::Save};
  if (c == ' ') return {EditorKey::Pause};
  const int natural = naturalOf(c);
  if (natural < 0) return {};
  if (!(modifiers & NSAlternateKeyMask)) return {EditorKey::Note, natural};
  if (!hasSharp(natural)) return {};
  return {EditorKey::Note, natural + 1};
}

}  // namespace kantorix::keys
