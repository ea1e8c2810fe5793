// The editor's keyboard, offscreen: each key's effect on the unit (the tone written) and on
// the display, the tool tips that name the keys, and Tab and the arrows on the controls.
#include "EditorRig.h"

#include "KXAU_KantorixGraph.h"

#include <AppKit/KXEventSimulation.h>
#include <AppKit/NSButton.h>
#include <AppKit/NSMatrix.h>
#include <AppKit/NSPopUpButton.h>
#include <AppKit/NSSavePanel.h>
#include <AppKit/NSSlider.h>
#include <AppKit/NSTextField.h>
#include <Foundation/NSData.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

namespace {

// Sends simulated key events to the editor's window and reads the result from the unit's
// parameters, the tone frequency and the view's own fields. The fixture opens the editor, waits
// for its starting values and renders one silent block, since the note buttons have to be enabled
// before a key can play. The tests set the tone to 0 before a press, so that whatever is read
// afterwards came from that key.
class EditorKeyboard : public ::testing::Test {
 protected:
  void SetUp() override {
    view = rig.openEditor();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(rig.pumpUntil([&] { return view->mReferencePitch == 440 && view->mOctave == 4; }));
    // One block enables the note buttons. From here on nothing runs the run loop, so the
    // watchdog cannot disable them again.
    rig.renderBlocks(1, {0.0, 0.0});
    ASSERT_TRUE(view->mIsNoteButtonEnabled);
    ASSERT_EQ(view->window()->firstResponder(), view) << "the editor takes the keys of its window";
  }
  void press(const std::string& chars, NSUInteger flags = 0, unsigned short keyCode = 0) {
    // With Control the window system gives the control character; ignoring the modifiers,
    // the letter.
    std::string typed = chars;
    // Maps a letter to its control character: 'c' gives 'c' - 'a' + 1 = 3, and 's' gives 19. The
    // unmodified letter still goes along as the second string of the event.
    if ((flags & NSControlKeyMask) && chars.size() == 1 && std::isalpha(static_cast<unsigned char>(chars[0])))
      typed = std::string(1, char(std::tolower(chars[0]) - 'a' + 1));
    KXSimulateKeyEvent(view->window(), typed, chars, flags, keyCode);
  }
  // Equal temperament counted from A, pitch class 9, at 440 Hz in octave 4. C with no shift is 440
  // * 2^(-9/12), about 261.63 Hz; a shift of 1 doubles it to about 523.25. It holds only while the
  // editor keeps the reference pitch and octave that SetUp waits for.
  static float noteHz(int pitchClass, int octaveShift) {
    return float(440.0 * std::pow(2.0, (pitchClass + 12 * octaveShift - 9) / 12.0));
  }
  EditorRig rig;
  KantorixCocoaUIView* view = nullptr;
};

TEST_F(EditorKeyboard, LetterKeysPlayTheReferenceNotes) {
  const struct {
    const char* name;
    const char* chars;
    NSUInteger flags;
    float hz;  // 0: nothing played
  } cases[] = {
      {"C", "c", 0, noteHz(0, 0)},
      {"Shift+C", "C", NSShiftKeyMask, noteHz(0, 1)},
      {"Ctrl+C", "c", NSControlKeyMask, noteHz(0, -1)},
      {"Alt+C", "c", NSAlternateKeyMask, noteHz(1, 0)},
      {"Alt+D (D sharp, the E flat button)", "d", NSAlternateKeyMask, noteHz(3, 0)},
      {"E", "e", 0, noteHz(4, 0)},
      {"F", "f", 0, noteHz(5, 0)},
      {"Shift+Alt+F", "F", NSShiftKeyMask | NSAlternateKeyMask, noteHz(6, 1)},
      {"G", "g", 0, noteHz(7, 0)},
      {"Alt+G", "g", NSAlternateKeyMask, noteHz(8, 0)},
      {"A", "a", 0, 440.0f},
      {"Alt+A (A sharp, the B flat button)", "a", NSAlternateKeyMask, noteHz(10, 0)},
      {"Ctrl+B", "b", NSControlKeyMask, noteHz(11, -1)},
      {"Alt+E: no E sharp button", "e", NSAlternateKeyMask, 0},
      {"Alt+B: no B sharp button", "b", NSAlternateKeyMask, 0},
      {"H is no note", "h", 0, 0},
  };
  for (const auto& c : cases) {
    // Without the reset, a key that plays nothing would leave the previous case's tone in place,
    // and the rows expecting 0 would fail.
    rig.setToneFrequency(0);
    press(c.chars, c.flags);
    EXPECT_NEAR(rig.toneFrequency(), c.hz, 0.01) << c.name;
  }
  // A held key plays once.
  rig.setToneFrequency(0);
  // The last argument marks the event as a repeat; press() leaves it out, so the event is sent
  // directly here.
  KXSimulateKeyEvent(view->window(), "a", "a", 0, 0, YES);
  EXPECT_EQ(rig.toneFrequency(), 0.0f) << "a repeat";
  // Disabled buttons play nothing, from the keyboard as from the mouse.
  view->enableNoteButtons(NO);
  press("a");
  EXPECT_EQ(rig.toneFrequency(), 0.0f) << "disabled";
}

TEST_F(EditorKeyboard, EachNoteButtonsToolTipNamesTheKeyThatPlaysIt) {
  for (int pitchClass = 0; pitchClass < 12; ++pitchClass) {
    NSButton* button = view->noteButtonForPitchClass(pitchClass);
    const std::string tip = button->toolTip() ? button->toolTip()->str() : "";
    ASSERT_EQ(tip.rfind("Key ", 0), 0u) << pitchClass << ": " << tip;
    // The tip is read by position: in "Key C" the letter stands at index 4, in "Key Alt+D" at
    // index 8, after the four characters of "Alt+".
    const bool alt = tip.compare(4, 4, "Alt+") == 0;
    const std::string letter = tip.substr(alt ? 8 : 4, 1);
    rig.setToneFrequency(0);
    press(letter, alt ? NSAlternateKeyMask : 0);
    // The expected pitch comes from the button's tag, so the tip, the key and the tag have to
    // agree.
    EXPECT_NEAR(rig.toneFrequency(), noteHz(int(button->tag()), 0), 0.01) << tip;
  }
}

TEST_F(EditorKeyboard, SpacePausesBackspaceClearsAndCtrlSSaves) {
  // Gives the graph a trace first; on an empty graph the check after Backspace would pass without
  // anything being cleared.
  for (int i = 0; i < 30; ++i) view->uiKantorixGraph->setNote(57, 0, YES);
  ASSERT_GT(view->uiKantorixGraph->pitchIndex, 0);
  press(" ");
  EXPECT_TRUE(view->mPause);
  EXPECT_EQ(view->uiPauseButton->state(), 1) << "the button shows it";
  press(" ");
  EXPECT_FALSE(view->mPause);
  EXPECT_EQ(view->uiPauseButton->state(), 0);

  const auto path =
      std::filesystem::temp_directory_path() / ("kantorix-keys-" + std::to_string(::getpid()) + ".kxf");
  // A file left by an earlier process with the same ID could otherwise pass for the one saved
  // here.
  std::filesystem::remove(path);
  KXSavePanelScript::clear();
  // Queues the answer the save panel will give, so no dialog waits for a user. The hasPending
  // check at the end shows that the answer was used up.
  KXSavePanelScript::enqueue({path.string(), false, true});
  press("s", NSControlKeyMask);
  auto saved = NSData::dataWithContentsOfFile(path.string());
  ASSERT_TRUE(saved) << "Ctrl+S saved nothing to " << path;
  // Compared before Backspace is pressed, while the graph still holds the picture that was saved.
  EXPECT_TRUE(saved->isEqualToData(view->uiKantorixGraph->data()));
  std::filesystem::remove(path);

  press("\x7f", 0, KXKeyCodeDelete);
  EXPECT_EQ(view->uiKantorixGraph->pitchIndex, 0) << "Backspace cleared the trace";
  EXPECT_FALSE(KXSavePanelScript::hasPending());
}

TEST_F(EditorKeyboard, TabReachesTheControlsAndTheArrowsMoveThem) {
  NSWindow* window = view->window();
  auto tabTo = [&](NSView* wanted) {
    // The bound of 80 ends the loop if Tab never reaches the wanted view; the return then gives
    // false and the caller's assertion stops the test.
    for (int i = 0; i < 80 && window->firstResponder() != wanted; ++i)
      KXSimulateKey(window, KXKeyCodeTab, "\t");
    return window->firstResponder() == wanted;
  };
  ASSERT_TRUE(tabTo(view->uiSoundBackDelaySlider));
  press("", 0, KXKeyCodeRight);
  // The delay starts at 10, so one step to the right gives 11.
  EXPECT_EQ(rig.parameterValue(5), 11.0f);
  EXPECT_EQ(textOf(view->uiSoundBackDelayText), "11 blocks \u00B7 0.50 s");
  ASSERT_TRUE(tabTo(view->uiOctavePopUpButton));
  press("", 0, KXKeyCodeDown);
  EXPECT_EQ(rig.parameterValue(8), 3.0f) << "the item below 4 is octave 3";
  ASSERT_TRUE(tabTo(view->uiTraceSpeedMatrix));
  press("", 0, KXKeyCodeUp);
  // Trace speed starts at 2, the last row, so Up selects row 1.
  EXPECT_EQ(rig.parameterValue(1), 1.0f);
  EXPECT_EQ(view->mTraceSpeed, 1);
  // With a control focused the letters still play: the control passes them on.
  rig.setToneFrequency(0);
  press("a");
  EXPECT_FLOAT_EQ(rig.toneFrequency(), 220.0f) << "A in octave 3, chosen above";
}

}  // namespace
