// The editor inside jalv.gtk3's window on the test X server, with audio from the test JACK
// server: the screenshot shows the sung note and its trace; a note button clicked with
// xdotool puts the reference tone into the plug-in's JACK output; a radio cell clicked in the
// editor becomes the control port's value in jalv (which hands it to the unit); closing jalv's
// window while audio runs ends it cleanly.
#include "AudioFiles.h"
#include "CommandOutput.h"
#include "PngPixels.h"
#include "HostProcess.h"
#include "JackRig.h"
#include "LV2Rig.h"

#include <AUHost/AUHostEditor.h>
#include <AppKit/AppKit.h>

#include <cairo.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <fstream>
#include <filesystem>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// Where the editor's parts are, in pixels from its top left, learnt from the editor itself
// (opened here offscreen, as any host opens it) rather than from its nib.
struct EditorGeometry {
  int width = 0, height = 0;
  NSRect noteButtonA{}, largeDots{}, graph{}, noteArea{};
};

NSView* findView(NSView* root, const std::function<bool(NSView*)>& wanted) {
  if (wanted(root)) return root;
  for (const auto& s : root->subviews())
    if (NSView* v = findView(s.get(), wanted)) return v;
  return nullptr;
}

EditorGeometry editorGeometry(std::string* problem) {
  EditorGeometry g;
  NSApplication::setHeadless(YES);
  auhost::ComponentInfo component;
  if ((*problem = auhost::openBundle(std::string(KANTORIX_PLUGIN_DIR) + "/KantorixAU.component",
                                     kAudioUnitType_Effect, &component)) != "")
    return g;
  auhost::Unit unit;
  unit.open(component.component);
  unit.setFloatFormat({48000, 1, false});
  auhost::EditorView editor = auhost::openEditorView(unit, NSMakeSize(400, 300));
  if (!editor) {
    *problem = editor.problem;
    return g;
  }
  NSView* root = editor.view.get();
  g.width = static_cast<int>(root->frame().size.width);
  g.height = static_cast<int>(root->frame().size.height);
  auto topLeft = [&](NSView* v, NSRect r) {
    NSRect w = v->convertRectToView(r, root);
    if (!root->isFlipped()) w.origin.y = g.height - (w.origin.y + w.size.height);
    return w;
  };
  NSView* a = findView(root, [](NSView* v) {
    auto* b = dynamic_cast<NSButton*>(v);
    return b && b->title() == "A";
  });
  auto* dots = dynamic_cast<NSMatrix*>(findView(root, [](NSView* v) {
    auto* m = dynamic_cast<NSMatrix*>(v);
    return m && m->tag() == kParam_DotSize;
  }));
  NSView* graph =
      findView(root, [](NSView* v) { return std::string(v->className()) == "KXAU_KantorixGraph"; });
  NSView* note = findView(root, [](NSView* v) { return std::string(v->className()) == "KXAU_NoteView"; });
  if (!a || !dots || !graph || !note || !note->superview()) {
    *problem = "the editor's view tree lacks the A button, the dot size matrix, the graph or the note view";
    return g;
  }
  g.noteButtonA = topLeft(a, a->bounds());
  g.largeDots = topLeft(dots, dots->rectOfRow(2));
  // The graph scrolls: its visible part is its scroll view's.
  NSView* clip = graph->superview() ? graph->superview() : graph;
  g.graph = topLeft(clip, clip->bounds());
  g.noteArea = topLeft(note->superview(), note->superview()->bounds());
  editor.view.reset();
  return g;
}

int changedPixels(const PngPixels& a, const PngPixels& b, NSRect r) {
  int n = 0;
  for (int y = static_cast<int>(r.origin.y); y < static_cast<int>(r.origin.y + r.size.height); ++y)
    for (int x = static_cast<int>(r.origin.x); x < static_cast<int>(r.origin.x + r.size.width); ++x)
      if (x >= 0 && y >= 0 && x < a.width && y < a.height && x < b.width && y < b.height &&
          a.at(x, y) != b.at(x, y))
        ++n;
  return n;
}

// The frequency of the first tone in `s` from `from` on: 0.2 s after its onset, by zero
// crossings; 0 when nothing louder than `level` comes.
double toneFrequency(const std::vector<float>& s, size_t from, size_t to, double rate, float level) {
  size_t onset = from;
  while (onset < to && std::fabs(s[onset]) < level) ++onset;
  const size_t start = onset + static_cast<size_t>(0.05 * rate), length = static_cast<size_t>(0.2 * rate);
  if (start + length > to) return 0;
  int crossings = 0;
  for (size_t i = start + 1; i < start + length; ++i)
    if ((s[i - 1] < 0) != (s[i] < 0)) ++crossings;
  return crossings / 2.0 / 0.2;
}

// The process has exited (a zombie until it is waited for) or is gone.
bool processEnded(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'Z';
}

class LV2JalvGtk : public ::testing::Test {
 protected:
  void SetUp() override {
    KX_SKIP_IN_FOREIGN_HOSTS_IF_THEY_CANNOT_LOAD_THIS_BUILD();
    const char* display = std::getenv("KANTORIX_TEST_DISPLAY");
    const char* server = std::getenv("KANTORIX_TEST_JACK_SERVER");
    if (!display || !*display || !server || !*server)
      GTEST_SKIP()
          << "KANTORIX_TEST_DISPLAY or KANTORIX_TEST_JACK_SERVER is not set: start the test services "
             "(source scripts/services.sh; start_test_services)";
    if (commandOutput("command -v xdotool").empty() || commandOutput("command -v import").empty())
      GTEST_SKIP() << "xdotool or ImageMagick's import is not installed";
    setenv("JACK_DEFAULT_SERVER", server, 1);
    setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    setenv("DISPLAY", display, 1);
    env = {std::string("DISPLAY=") + display, std::string("JACK_DEFAULT_SERVER=") + server,
           "JACK_NO_AUDIO_RESERVATION=1", std::string("LV2_PATH=") + KANTORIX_LV2_DIR, "NO_AT_BRIDGE=1"};
    // jalv.gtk3 is not built with the sanitizer, and with its runtime preloaded it hangs in
    // GTK's start-up (a glibc lock in bindtextdomain): in the asan build the UI's teardown
    // while audio runs is checked in-process instead (LV2UI.EditorFollowsTheHostAndClosesWhileAudioRuns).
    if (std::string(KANTORIX_SANITIZER_PRELOAD) != "")
      GTEST_SKIP() << "jalv.gtk3 does not start with the AddressSanitizer runtime preloaded";
    dir = makeScratchFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override {
    if (!dir.empty()) removeFolder(dir);
  }
  std::vector<std::string> env;
  std::string dir;
};

TEST_F(LV2JalvGtk, EditorInJalvsWindowShowsPlaysAndReports) {
  std::string problem;
  const EditorGeometry g = editorGeometry(&problem);
  ASSERT_TRUE(problem.empty()) << problem;

  const double rate = 48000;
  // 1 s of silence, a sung C4 for 2.5 s, then silence for the reference tone.
  std::vector<float> signal(static_cast<size_t>(rate * 12), 0.0f);
  const AudioClip note = sungNote(261.63, rate, 1, 2.5);
  std::copy(note.samples.begin(), note.samples.end(), signal.begin() + static_cast<long>(rate));

  const std::string name = "kx-jalv-gtk-" + std::to_string(getpid());
  HostChild jalv("jalv.gtk3", {"-t", "-x", "-n", name, std::string(kantorix_lv2::kPluginURIBase) + "mono"},
                 env);
  JackRig jack(name + "-rig", {signal}, static_cast<size_t>(rate * 14));
  ASSERT_TRUE(jack.ok()) << jack.problem();
  const std::string xid =
      commandOutput("timeout 60 xdotool search --sync --name '^Kantorix editor$' 2>/dev/null | head -1");
  ASSERT_FALSE(xid.empty()) << "no embedded editor window appeared";
  ASSERT_TRUE(jack.waitForPort(name + ":out"));
  ASSERT_TRUE(jack.connect({name + ":in"}, {name + ":out"}));

  const std::string before = dir + "/before.png", after = dir + "/after.png";
  ASSERT_EQ(runProgram("import", {"-window", xid, before}, {env[0]}).exitStatus, 0);
  jack.start();
  EXPECT_TRUE(waitFor([&] { return jack.played() >= static_cast<size_t>(rate * 3.6); }, 60));
  ASSERT_EQ(runProgram("import", {"-window", xid, after}, {env[0]}).exitStatus, 0);
  const PngPixels shotBefore = readPngPixels(before), shotAfter = readPngPixels(after);
  // Kept for a person to look at.
  std::filesystem::copy_file(after, std::string(KANTORIX_BINARY_DIR) + "/lv2-jalv-editor.png",
                             std::filesystem::copy_options::overwrite_existing);
  EXPECT_EQ(shotAfter.width, g.width) << "the child window has the editor's size";
  EXPECT_EQ(shotAfter.height, g.height);
  EXPECT_GT(changedPixels(shotBefore, shotAfter, g.noteArea), 50) << "the note display did not change";
  EXPECT_GT(changedPixels(shotBefore, shotAfter, g.graph), 50) << "no trace appeared";

  // The reference note A (octave 4: 440 Hz) from its button, into the plug-in's output.
  const size_t clickedAt = jack.recorded();
  commandOutput("xdotool mousemove --window " + xid + " " +
                std::to_string(static_cast<int>(g.noteButtonA.origin.x + 10)) + " " +
                std::to_string(static_cast<int>(g.noteButtonA.origin.y + g.noteButtonA.size.height / 2)) +
                " click 1");
  EXPECT_TRUE(waitFor([&] { return jack.recorded() >= clickedAt + static_cast<size_t>(rate * 1.5); }, 60));
  const double hz = toneFrequency(jack.recording(0), clickedAt, jack.recorded(), rate, 0.01f);
  EXPECT_NEAR(hz, 440, 5) << "the reference tone in the JACK output";

  // A radio cell of the editor becomes jalv's port value, which the plug-in hands to the unit.
  commandOutput("xdotool mousemove --window " + xid + " " +
                std::to_string(static_cast<int>(g.largeDots.origin.x + 12)) + " " +
                std::to_string(static_cast<int>(g.largeDots.origin.y + g.largeDots.size.height / 2)) +
                " click 1");
  EXPECT_TRUE(jalv.waitForAnyOutput("port dot_size = 2: Dot Size is 2 in the unit", 60))
      << "the editor's change did not reach jalv's port";

  // Closing jalv's window, as a window manager asks, while the audio runs.
  EXPECT_EQ(runProgram(KANTORIX_SEND_WINDOW_CLOSE, {std::to_string(jalv.pid()), "30"}, {env[0]}).exitStatus,
            0);
  if (!waitFor([&] { return processEnded(jalv.pid()); }, 60)) {
    ADD_FAILURE() << "jalv did not end after its window was closed";
    jalv.signal(SIGKILL);
  }
  HostResult r = jalv.wait();
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.err.find("AddressSanitizer"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
  jack.stop();
}

}  // namespace
