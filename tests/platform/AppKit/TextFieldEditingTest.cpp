// Editing in a text field: the caret and the selection, and what each key does to them.
#include <gtest/gtest.h>

#include "TestViews.h"

#include <string>
#include <vector>

namespace {

// A key as the window system delivers it: text, or a key code with its modifiers.
struct Key {
  std::string text;
  // A code of 0 with no modifiers marks plain typing for send(); any other combination is sent as
  // a key event.
  unsigned short code = 0;
  NSUInteger modifiers = 0;
};
// Leaves code and modifiers at zero, so send() types the string, which may hold several
// characters, such as "new".
Key text(const std::string& s) { return {s}; }
// The text stays empty; the nonzero code is what takes send() to the key event branch.
Key press(unsigned short code, NSUInteger modifiers = 0) { return {"", code, modifiers}; }
const Key kBackspace{"\x7f", KXKeyCodeDelete};
// The code is 0 here, so the Control modifier alone keeps send() from typing "\x01" as text; the
// same modifier makes it pass "a" as the other string.
const Key kSelectAll{"\x01", 0, NSControlKeyMask};

void send(NSWindow* window, const Key& key) {
  if (key.code == 0 && key.modifiers == 0)
    KXSimulateTyping(window, key.text);
  else
    KXSimulateKeyEvent(window, key.text, key.modifiers & NSControlKeyMask ? "a" : key.text, key.modifiers,
                       key.code);
}

// Each row builds its own window and field, so no caret, selection or text carries over from the
// row before.
TEST(TextFieldEditing, KeysOnTheCaretAndTheSelection) {
  enum class Focus { Tab, ClickAtEnd, ClickAtStart };
  struct Row {
    const char* name;
    std::string start;
    Focus focus;
    std::vector<Key> keys;
    std::string result;
    NSRange selection;
  } rows[] = {
      {"Tab selects the whole text; typing replaces it", "take", Focus::Tab, {text("new")}, "new", {3, 0}},
      {"a click at the end puts the caret there", "take", Focus::ClickAtEnd, {text("12")}, "take12", {6, 0}},
      {"a click at the start puts the caret there",
       "take",
       Focus::ClickAtStart,
       {text("re")},
       "retake",
       {2, 0}},
      {"Left collapses the selection to its start",
       "take",
       Focus::Tab,
       {press(KXKeyCodeLeft), text("a")},
       "atake",
       {1, 0}},
      {"Shift-Right extends from Home",
       "take",
       Focus::Tab,
       {press(KXKeyCodeHome), press(KXKeyCodeRight, NSShiftKeyMask), press(KXKeyCodeRight, NSShiftKeyMask),
        text("m")},
       "mke",
       {1, 0}},
      {"Shift-Left from End selects backwards",
       "take",
       Focus::Tab,
       {press(KXKeyCodeEnd), press(KXKeyCodeLeft, NSShiftKeyMask)},
       "take",
       {3, 1}},
      {"Backspace removes the selection", "take", Focus::Tab, {kBackspace}, "", {0, 0}},
      {"Backspace removes one whole character before the caret",
       "C\u266F4",
       Focus::ClickAtEnd,
       {press(KXKeyCodeLeft), kBackspace},
       "C4",
       {1, 0}},
      {"Delete removes the character after the caret",
       "take",
       Focus::Tab,
       {press(KXKeyCodeHome), press(KXKeyCodeForwardDelete)},
       "ake",
       {0, 0}},
      {"Backspace at the start and Delete at the end change nothing",
       "ab",
       Focus::Tab,
       {press(KXKeyCodeHome), kBackspace, press(KXKeyCodeEnd), press(KXKeyCodeForwardDelete)},
       "ab",
       {2, 0}},
      {"Control-A selects all again", "take", Focus::ClickAtEnd, {kSelectAll, text("x")}, "x", {1, 0}},
      {"Right past the end stays at the end", "a", Focus::ClickAtEnd, {press(KXKeyCodeRight)}, "a", {1, 0}},
  };
  for (const auto& r : rows) {
    auto window = makeWindow({300, 60});
    // A place for the focus to start from, so that Tab has a view to leave on its way to the
    // field.
    auto before = make<NSButton>(NSMakeRect(0, 0, 20, 20));
    window->contentView()->addSubview(before);
    auto field = make<NSTextField>(NSMakeRect(30, 17, 260, 26));
    field->setEditable(YES);
    field->setStringValue(r.start);
    window->contentView()->addSubview(field);
    if (r.focus == Focus::Tab) {
      window->makeFirstResponder(before.get());
      KXSimulateKey(window.get(), KXKeyCodeTab, "\t");
      // Checked before any key is sent, since the Tab rows build on this selection: "take" must
      // give {0, 4}.
      EXPECT_EQ(field->kxSelectedRange(), NSMakeRange(0, r.start.size())) << r.name;
    } else {
      // The field is 260 wide and 26 high: 250 lies far to the right of these short texts, 2 at
      // their left edge, and 13 is half the height.
      KXSimulateClickAt(field.get(), {r.focus == Focus::ClickAtEnd ? 250.0 : 2.0, 13});
    }
    // Keys go to the window, not to the field, so with another first responder the checks below
    // would say nothing about editing.
    ASSERT_EQ(window->firstResponder(), field.get()) << r.name;
    for (const Key& k : r.keys) send(window.get(), k);
    EXPECT_EQ(field->stringValue(), r.result) << r.name;
    EXPECT_EQ(field->kxSelectedRange(), r.selection) << r.name;
  }
}

TEST(TextFieldEditing, SelectionsFallBetweenWholeCharacters) {
  auto window = makeWindow({300, 60});
  auto field = make<NSTextField>(NSMakeRect(30, 17, 260, 26));
  field->setEditable(YES);
  field->setStringValue("a\u266Fb");  // the sharp sign is three bytes, 1..4
  window->contentView()->addSubview(field);
  field->selectText(nil);
  EXPECT_EQ(window->firstResponder(), field.get());
  // One byte for "a", three for the sharp and one for "b" make 5.
  EXPECT_EQ(field->kxSelectedRange(), NSMakeRange(0, 5));
  // The range covers 2..3, and both ends fall inside the sharp's bytes.
  field->kxSetSelectedRange(NSMakeRange(2, 1));
  EXPECT_EQ(field->kxSelectedRange(), NSMakeRange(1, 0)) << "both ends move back to the sharp's start";
  // The end, 1 + 99 = 100, is cut to the text's 5 bytes, which leaves a length of 4.
  field->kxSetSelectedRange(NSMakeRange(1, 99));
  EXPECT_EQ(field->kxSelectedRange(), NSMakeRange(1, 4)) << "clamped to the text";
  KXSimulateTyping(window.get(), "#");
  EXPECT_EQ(field->stringValue(), "a#");
}

// Long text scrolls so that the caret stays in the field: blanks, then a word past the field's
// width, shows the word while the caret is at the end, and only blanks at Home.
TEST(TextFieldEditing, LongTextScrollsToTheCaret) {
  auto window = makeWindow({120, 40});
  auto field = make<NSTextField>(NSMakeRect(10, 7, 100, 26));
  field->setEditable(YES);
  window->contentView()->addSubview(field);
  // Counts pixels whose lowest byte is under 0x80, in columns x0 up to but not including x1 and
  // rows 12 to 27, which lie inside the field's height of 7 to 33.
  auto inkIn = [&](int x0, int x1) {
    const KXPixels px = window->pixels();
    int dark = 0;
    for (int y = 12; y < 28; ++y)
      for (int x = x0; x < x1; ++x) dark += (px.at(x, y) & 0xFF) < 0x80;
    return dark;
  };
  field->selectText(nil);
  KXSimulateTyping(window.get(), std::string(60, ' ') + "mmmm");
  EXPECT_GT(inkIn(60, 106), 20) << "the word at the end is in sight";
  KXSimulateKey(window.get(), KXKeyCodeHome);
  EXPECT_EQ(field->kxSelectedRange(), NSMakeRange(0, 0));
  // Columns 12 to 107 keep two pixels clear of the field's edges at 10 and 110, so that only its
  // inside is counted.
  EXPECT_EQ(inkIn(12, 108), 0) << "at Home only blanks are in sight";
}

}  // namespace
