// The editor in a real window under the test X server, operated with xdotool while audio
// renders: what a person does.
#include "EditorRig.h"
#include "XdotoolWindow.h"

#include "KXAU_KantorixGraph.h"

#include <AppKit/NSApplication.h>
#include <AppKit/NSButton.h>
#include <AppKit/NSMatrix.h>
#include <AppKit/NSSavePanel.h>
#include <AppKit/NSSlider.h>
#include <Foundation/NSData.h>
#include <gtest/gtest.h>

#include "CommandOutput.h"
#include "TestDisplay.h"
#include "WindowFocus.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>

namespace {

// The centre of a view in xdotool's window coordinates (pixels from the content's top left).
std::string centreOf(NSView* view, NSView* content) {
  // Converting to a null view gives window coordinates, whose y grows upwards, while xdotool
  // counts down from the top, so the centre's y is taken from the content's height. With a content
  // 400 high, a view at y 300 and 20 high has its centre at 310 and is clicked at 90.
  const NSRect r = view->convertRectToView(view->bounds(), nullptr);
  const int x = int(r.origin.x + r.size.width / 2);
  const int y = int(content->frame().size.height - (r.origin.y + r.size.height / 2));
  return std::to_string(x) + " " + std::to_string(y);
}

TEST(EditorRealWindow, PauseAndTraceSpeedOperatedWithTheMouse) {
  if (const std::string why = xdotoolDisplayProblem(); !why.empty()) GTEST_SKIP() << why;
  EditorRig rig(false);
  ASSERT_TRUE(NSApp->kxHasDisplay()) << "SDL could not open display " << std::getenv("DISPLAY");
  KantorixCocoaUIView* view = rig.openEditor();
  ASSERT_NE(view, nullptr);
  NSWindow* window = rig.window();
  // The process id keeps the title search from finding the window of another run on the same
  // display.
  const std::string title = "KantorixEditorTest-" + std::to_string(getpid());
  window->setTitle(title);
  ASSERT_TRUE(rig.pumpUntil([&] { return view->mReferencePitch == 440; }));
  // The note buttons become enabled only while a stream arrives, so waiting for them shows that
  // audio reaches the editor before the first click.
  rig.startRendering({392.0, 0.4});
  ASSERT_TRUE(rig.pumpUntil([&] { return view->mIsNoteButtonEnabled; }));

  const std::string xid = findXWindow(rig, title);
  ASSERT_FALSE(xid.empty()) << "xdotool did not find the editor's window";
  ASSERT_TRUE(pumpUntilTheFocusIsTaken(window->kxSDLWindow(), [&](auto done) { return rig.pumpUntil(done); }))
      << "the editor's window did not take the focus";

  NSView* content = window->contentView();
  const std::string pause = centreOf(view->uiPauseButton, content);
  // Row 0 is Fast, the row whose choice sets mTraceSpeed to 0. The click goes 12 pixels in from
  // the row's left edge, at half its height.
  const NSRect fastRow = view->uiTraceSpeedMatrix->rectOfRow(0);
  const NSRect fast = view->uiTraceSpeedMatrix->convertRectToView(fastRow, nullptr);
  const std::string fastPoint =
      std::to_string(int(fast.origin.x + 12)) + " " +
      std::to_string(int(content->frame().size.height - (fast.origin.y + fast.size.height / 2)));
  // xdotool blocks its caller until it exits, so it runs on a thread of its own while this one
  // keeps pumping the events that its clicks cause. The flag is atomic because both threads use
  // it.
  std::atomic<bool> acted{false};
  std::thread user([&] {
    const std::string w = " --window " + xid + " ";
    commandOutput("xdotool mousemove" + w + pause + " click 1");
    commandOutput("sleep 0.2; xdotool mousemove" + w + fastPoint + " click 1");
    acted = true;
  });
  const bool done = rig.pumpUntil([&] { return acted.load() && view->mPause && view->mTraceSpeed == 0; }, 30);
  // Joined before any check can leave the test: destroying a thread that is still joinable
  // terminates the process.
  user.join();
  rig.stopRendering();
  EXPECT_TRUE(done) << "the clicks did not arrive: pause at " << pause << ", Fast at " << fastPoint;
  EXPECT_EQ(view->uiPauseButton->state(), 1);
  EXPECT_TRUE(view->mPause);
  // The parameter is read back from the unit, so the click has gone beyond the view's own state.
  EXPECT_EQ(rig.parameterValue(kParam_TraceSpeed), 0.0f);
  EXPECT_TRUE(window->writePNG(std::string(KANTORIX_BINARY_DIR) + "/editor-real-window.png"));
}

// The editor in a window of the test X server, found by its title; nullptr (and a skip
// reason) without a display or xdotool.
struct RealEditor {
  // A failure leaves `view` null or `xid` empty instead of stopping the test, so the caller must
  // check both before using operate().
  explicit RealEditor(EditorRig& rig, const std::string& name) : rig(rig) {
    view = rig.openEditor();
    if (!view) return;
    window = rig.window();
    window->setTitle(name + "-" + std::to_string(getpid()));
    std::atomic<bool> searched{false};
    std::thread search([&] {
      // With --sync xdotool waits for the window to appear, and the 30 second timeout ends that
      // wait if it never does. Only the first match is kept.
      xid = commandOutput("timeout 30 xdotool search --sync --onlyvisible --name '" + window->title() +
                          "' 2>/dev/null | head -1");
      searched = true;
    });
    rig.pumpUntil([&] { return searched.load(); }, 40);
    search.join();
  }
  // Runs xdotool with `arguments` on a thread while the rig feeds the editor one silent tap
  // block at a time (so its note buttons stay enabled and a tone written stays in the unit
  // for many rounds), until `done` holds.
  bool operate(const std::string& arguments, const std::function<bool()>& done) {
    // The buttons are enabled before the key can arrive.
    rig.renderBlocks(1, {0.0, 0.0});
    std::atomic<bool> finished{false};
    std::thread user([&] {
      commandOutput("xdotool " + arguments);
      finished = true;
    });
    // The deadline covers both the command and its effect, since a key can take effect some rounds
    // after xdotool has exited.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool ok = false;
    while (std::chrono::steady_clock::now() < until) {
      rig.renderBlocks(1, {0.0, 0.0});
      // `done` is asked only after the command has finished, and on this thread, which also runs
      // the editor, so it may read the view's fields without a lock.
      if (finished && done()) {
        ok = true;
        break;
      }
    }
    user.join();
    return ok;
  }
  // Held by reference, so the rig must be declared before this object and outlive it.
  EditorRig& rig;
  KantorixCocoaUIView* view = nullptr;
  NSWindow* window = nullptr;
  std::string xid;
};

TEST(EditorRealWindow, KeysPressedWithXdotoolPlayPauseClearSaveAndMoveTheFocus) {
  if (const std::string why = xdotoolDisplayProblem(); !why.empty()) GTEST_SKIP() << why;
  EditorRig rig(false);
  ASSERT_TRUE(NSApp->kxHasDisplay());
  RealEditor editor(rig, "KantorixEditorKeys");
  KantorixCocoaUIView* view = editor.view;
  ASSERT_NE(view, nullptr);
  ASSERT_FALSE(editor.xid.empty()) << "xdotool did not find the editor's window";
  ASSERT_TRUE(rig.pumpUntil([&] { return view->mReferencePitch == 440 && view->mOctave == 4; }));
  // The keyboard goes where the pointer is (no window manager): into the editor.
  const std::string into =
      "mousemove --window " + editor.xid + " 400 20 windowfocus --sync " + editor.xid + " ";
  // Pitch class 9 with no shift is A at 440 Hz. hz(7, -1) is 14 semitones below it, about 196 Hz.
  auto hz = [](int pitchClass, int shift) {
    return float(440.0 * std::pow(2.0, (pitchClass + 12 * shift - 9) / 12.0));
  };
  // Shift plays an octave up, Control an octave down, and Alt a semitone up: F is class 5, so
  // alt+f expects class 6, about 370 Hz.
  const struct {
    const char* keys;
    float hz;
  } notes[] = {
      {"c", hz(0, 0)}, {"shift+a", 880.0f}, {"ctrl+g", hz(7, -1)}, {"alt+f", hz(6, 0)}, {"b", hz(11, 0)}};
  for (const auto& n : notes) {
    // Cleared first, so a tone left from the previous key cannot pass for this one.
    rig.setToneFrequency(0);
    EXPECT_TRUE(
        editor.operate(into + "key " + n.keys, [&] { return std::fabs(rig.toneFrequency() - n.hz) < 0.01; }))
        << n.keys << ": the tone is " << rig.toneFrequency() << " Hz, not " << n.hz;
  }

  EXPECT_TRUE(editor.operate(into + "key space", [&] { return view->mPause == YES; })) << "Space";
  EXPECT_EQ(view->uiPauseButton->state(), 1);
  EXPECT_TRUE(editor.operate(into + "key space", [&] { return view->mPause == NO; })) << "Space again";

  // Gives the trace some columns, so that there is something to save and then to clear.
  for (int i = 0; i < 20; ++i) view->uiKantorixGraph->setNote(57, 0, YES);
  const auto path =
      std::filesystem::temp_directory_path() / ("kantorix-real-keys-" + std::to_string(getpid()) + ".kxf");
  // With any leftover file gone, the file's existence proves that this key press wrote it.
  std::filesystem::remove(path);
  KXSavePanelScript::clear();
  // The panel's answer has to be queued before Ctrl+S arrives, because nobody is there to answer
  // it.
  KXSavePanelScript::enqueue({path.string(), false, true});
  EXPECT_TRUE(editor.operate(into + "key ctrl+s", [&] { return std::filesystem::exists(path); })) << "Ctrl+S";
  auto saved = NSData::dataWithContentsOfFile(path.string());
  ASSERT_TRUE(saved);
  // 32 bytes, then two for each column: 20 columns make 72. Backspace comes after this check
  // because it sets pitchIndex to 0.
  EXPECT_EQ(saved->length(), 32u + 2u * NSUInteger(view->uiKantorixGraph->pitchIndex));
  std::filesystem::remove(path);
  EXPECT_TRUE(editor.operate(into + "key BackSpace", [&] { return view->uiKantorixGraph->pitchIndex == 0; }))
      << "Backspace";

  // Tab to the delay slider, then the right arrow.
  NSSlider* delay = view->uiSoundBackDelaySlider;
  // The limit of 80 turns a slider that Tab never reaches into a failure instead of an endless
  // loop.
  int tabs = 0;
  for (; tabs < 80 && view->window()->firstResponder() != delay; ++tabs) {
    // Each round waits until the focus has left the previous responder; otherwise the loop would
    // test a stale one and press Tab once too often.
    const NSResponder* before = view->window()->firstResponder();
    ASSERT_TRUE(editor.operate(into + "key Tab", [&] { return view->window()->firstResponder() != before; }))
        << "Tab " << tabs + 1;
  }
  ASSERT_EQ(view->window()->firstResponder(), delay);
  // The delay starts at its default of 10, so one step to the right makes 11.
  EXPECT_TRUE(editor.operate(into + "key Right", [&] { return rig.parameterValue(5) == 11.0f; })) << "Right";
  // Space presses the focused note button, Control with it an octave down as Control+click.
  NSButton* a = view->noteButtonForPitchClass(9);
  for (tabs = 0; tabs < 80 && view->window()->firstResponder() != a; ++tabs) {
    const NSResponder* before = view->window()->firstResponder();
    ASSERT_TRUE(editor.operate(into + "key Tab", [&] { return view->window()->firstResponder() != before; }));
  }
  ASSERT_EQ(view->window()->firstResponder(), a);
  for (const auto& [keys, hz] : {std::pair{"space", 440.0f}, std::pair{"ctrl+space", 220.0f}}) {
    rig.setToneFrequency(0);
    EXPECT_TRUE(
        editor.operate(into + "key " + keys, [&] { return std::fabs(rig.toneFrequency() - hz) < 0.01; }))
        << keys << ": the tone is " << rig.toneFrequency() << " Hz";
  }
  EXPECT_TRUE(editor.window->writePNG(std::string(KANTORIX_BINARY_DIR) + "/editor-keys-real-window.png"));
}

}  // namespace
