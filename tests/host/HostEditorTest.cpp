// The demo through the effect and its editor, offscreen: the run writes a screenshot and,
// through the editor's own Save button and panel, a trace whose notes follow the melody.
#include "AudioFiles.h"
#include "DemoPhrase.h"
#include "CommandOutput.h"
#include "HostProcess.h"
#include "PngPixels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

const std::string kComponent = std::string(KANTORIX_PLUGIN_DIR) + "/KantorixAU.component";

// The note of every column of a trace file.
std::vector<int> traceNotes(const std::vector<unsigned char>& trace) {
  std::vector<int> notes;
  for (size_t i = 32; i + 1 < trace.size(); i += 2) notes.push_back(static_cast<signed char>(trace[i]));
  return notes;
}

std::vector<unsigned char> slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class HostEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = makeScratchFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override { removeFolder(dir); }
  std::string dir;
};

TEST_F(HostEditor, HeadlessDemoWritesScreenshotAndAMelodicTrace) {
  HostResult r = runHostProgram(
      {"--component", kComponent, "--headless", "--fast", "--output", "none", "--output-dir", dir});
  ASSERT_EQ(r.exitStatus, 0) << r.err << r.out;
  EXPECT_NE(r.out.find("screenshot written to " + dir + "/kantorix-screenshot.png"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("trace saved to " + dir + "/kantorix-trace.kxf"), std::string::npos) << r.out;

  auto png = slurp(dir + "/kantorix-screenshot.png");
  ASSERT_GE(png.size(), 8u);
  EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");

  // --fast still hands every tap block to the editor: some 16 s of the 20 are sung, 22 blocks
  // a second.
  const std::string key = "pitches accepted: ";
  size_t at = r.out.find(key);
  ASSERT_NE(at, std::string::npos) << r.out;
  EXPECT_GE(std::stol(r.out.substr(at + key.size())), 300) << r.out;

  auto trace = slurp(dir + "/kantorix-trace.kxf");
  ASSERT_GE(trace.size(), 32u);
  EXPECT_EQ(std::string(trace.begin(), trace.begin() + 4), "KXFF");
  // Runs of one note long enough to be a held note (about 1.5 s: some 60 columns at the
  // default trace speed), not a note the glide passes through (a few columns).
  std::vector<int> runs;
  int current = -1000, length = 0;
  auto close = [&] {
    if (length >= 30 && (runs.empty() || runs.back() != current)) runs.push_back(current);
  };
  for (size_t i = 32; i + 1 < trace.size(); i += 2) {
    int note = static_cast<signed char>(trace[i]);
    if (note != current) close(), current = note, length = 0;
    ++length;
  }
  close();
  // The held notes of the melody, in order; the trace must follow them.
  std::vector<int> melody;
  for (const auto& n : demoNotes())
    if (!n.isGlide() && (melody.empty() || melody.back() != n.note())) melody.push_back(n.note());
  std::string seen;
  for (int n : runs) seen += std::to_string(n) + " ";
  ASSERT_GE(runs.size(), 3u) << "notes in the trace: " << seen;
  size_t next = 0;
  for (int n : runs) {
    while (next < melody.size() && melody[next] != n) ++next;
    ASSERT_LT(next, melody.size()) << "note " << n << " is not next in the melody; trace notes: " << seen;
    ++next;
  }
}

TEST_F(HostEditor, ScreenshotOfAnExplicitPath) {
  HostResult r = runHostProgram({"--component", kComponent, "--headless", "--fast", "--duration", "1",
                                 "--output", "none", "--screenshot", dir + "/shot.png"});
  ASSERT_EQ(r.exitStatus, 0) << r.err << r.out;
  EXPECT_EQ(folderEntries(dir), std::vector<std::string>{"shot.png"});
}

// A trace name without the extension gets the editor's ".kxf"; the host reports that file.
TEST_F(HostEditor, SaveTraceWithoutExtensionReportsTheFileWritten) {
  // A folder of the bare name is no obstacle: the file is take.kxf.
  std::filesystem::create_directories(dir + "/take");
  HostResult r = runHostProgram({"--component", kComponent, "--headless", "--fast", "--duration", "1",
                                 "--output", "none", "--save-trace", dir + "/take"});
  ASSERT_EQ(r.exitStatus, 0) << r.err << r.out;
  EXPECT_NE(r.out.find("trace saved to " + dir + "/take.kxf"), std::string::npos) << r.out;
  EXPECT_EQ(folderEntries(dir), (std::vector<std::string>{"take", "take.kxf"}));
}

// A sung A3 (note 45) at 48 kHz stereo, interleaved, random frames per call: the audio comes
// out unchanged and the trace holds that note.
TEST_F(HostEditor, KnownNoteGivesItsTraceAndUnchangedAudio) {
  AudioClip note = sungNote(220.0, 48000, 2, 2.0);
  writeClip(dir + "/note.wav", note);
  HostResult r = runHostProgram({"--input", dir + "/note.wav", "--component", kComponent, "--headless",
                                 "--fast", "--interleaved", "--frames", "random:5", "--output",
                                 dir + "/out.wav", "--save-trace", dir + "/note.kxf"});
  ASSERT_EQ(r.exitStatus, 0) << r.err << r.out;
  EXPECT_EQ(firstDifference(readClip(dir + "/out.wav"), note), -1);
  std::vector<int> notes = traceNotes(slurp(dir + "/note.kxf"));
  ASSERT_GE(notes.size(), 40u) << "about 44 detections in 2 s";
  size_t a3 = std::count(notes.begin(), notes.end(), 45);
  EXPECT_GE(a3 * 10, notes.size() * 9) << a3 << " of " << notes.size() << " columns are A3";
}

// A saved trace opened into the graph, and a file the graph refuses.
TEST_F(HostEditor, OpenTraceShowsASavedTraceAndRefusesOthers) {
  HostResult saved = runHostProgram({"--component", kComponent, "--headless", "--fast", "--duration", "3",
                                     "--output", "none", "--save-trace", dir + "/a.kxf"});
  ASSERT_EQ(saved.exitStatus, 0) << saved.err;
  HostResult opened =
      runHostProgram({"--component", kComponent, "--headless", "--fast", "--duration", "0.1", "--output",
                      "none", "--open-trace", dir + "/a.kxf", "--screenshot", dir + "/shot.png"});
  ASSERT_EQ(opened.exitStatus, 0) << opened.err;
  EXPECT_NE(opened.out.find("trace opened from"), std::string::npos) << opened.out;

  std::ofstream(dir + "/bad.kxf") << "KXFX and then some bytes that are no trace header";
  HostResult refused = runHostProgram({"--component", kComponent, "--headless", "--fast", "--output", "none",
                                       "--open-trace", dir + "/bad.kxf"});
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_NE(refused.err.find("the graph refuses"), std::string::npos) << refused.err;
  EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
}

// A note button pressed during a real-time run mixes the reference tone into the output:
// not before the press, and from some moment after it.
TEST_F(HostEditor, PressedNoteSoundsInTheOutput) {
  AudioClip note = sungNote(220.0, 48000, 1, 3.0);
  writeClip(dir + "/note.wav", note);
  HostResult r = runHostProgram({"--input", dir + "/note.wav", "--component", kComponent, "--headless",
                                 "--output", dir + "/out.wav", "--press", "A@0.5"});
  ASSERT_EQ(r.exitStatus, 0) << r.err << r.out;
  EXPECT_NE(r.out.find("pressed A@0.5"), std::string::npos) << r.out;
  long long first = firstDifference(readClip(dir + "/out.wav"), note);
  EXPECT_GE(first, 24000) << "the tone starts after the press";
  EXPECT_NE(first, -1) << "the tone is in the output";
}

// A press due in the last render call can only be made after it: the host says its tone is
// not in the output, while a press before that call reads as usual.
TEST_F(HostEditor, PressAfterTheLastRenderCallSaysItsToneIsNotInTheOutput) {
  AudioClip note = sungNote(220.0, 48000, 1, 0.5);
  writeClip(dir + "/note.wav", note);
  HostResult r = runHostProgram({"--input", dir + "/note.wav", "--component", kComponent, "--headless",
                                 "--fast", "--frames", "4096", "--output", dir + "/out.wav", "--press",
                                 "C@0.05", "--press", "A@0.45"});
  ASSERT_EQ(r.exitStatus, 0) << r.err << r.out;
  EXPECT_NE(r.out.find("pressed C@0.05\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("pressed A@0.45 after the audio had ended: its tone is not in the output"),
            std::string::npos)
      << r.out;
}

// With a display the editor is a real window that stays up after the audio; Ctrl-C (as well
// as closing it) ends the run cleanly.
TEST_F(HostEditor, WindowStaysUpAfterTheAudioUntilTheRunIsEnded) {
  const char* display = std::getenv("KANTORIX_TEST_DISPLAY");
  if (!display || !*display)
    GTEST_SKIP() << "KANTORIX_TEST_DISPLAY is not set: start the test X server "
                    "(source scripts/services.sh; start_test_services)";
  HostChild child({"--component", kComponent, "--duration", "1", "--output", dir + "/out.wav", "--screenshot",
                   dir + "/window.png"},
                  {std::string("DISPLAY=") + display});
  ASSERT_TRUE(child.waitForOutput("editor: in a window")) << child.endForReport();
  ASSERT_TRUE(child.waitForOutput("close the editor window to quit")) << child.endForReport();
  child.signal(SIGINT);
  HostResult r = child.wait();
  ASSERT_EQ(r.exitStatus, 0) << r.err << r.out;
  EXPECT_EQ(readClip(dir + "/out.wav").frames, 48000u);
  auto png = slurp(dir + "/window.png");
  ASSERT_GE(png.size(), 8u);
  EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
}

// Presses Ctrl+S in the window of the host `pid` (through `x`, an xdotool command) and
// waits for its Save panel; whether it opened.
bool saveWithCtrlS(const std::string& x, int pid) {
  const std::string ofHost = " --onlyvisible --pid " + std::to_string(pid);
  const std::string xid = commandOutput(x + "search --sync" + ofHost + " 2>/dev/null | head -1");
  if (xid.empty()) return false;
  commandOutput(x + "windowfocus --sync " + xid + " key ctrl+s");
  return !commandOutput(x + "search --sync" + ofHost + " --name '^Save$' 2>/dev/null | head -1").empty();
}

// One Ctrl-C to the host `child` (a run of 0.5 s of the demo into `output`, with `what` open)
// ends the run at once with its output kept; a second one, sent only if the first did not,
// would end it with nothing written.
void expectOneInterruptEndsTheRun(HostChild& child, const std::string& output, const std::string& what) {
  child.signal(SIGINT);
  const bool ended = child.waitForOutput("output written to", 60);
  if (!ended) child.signal(SIGINT);
  HostResult r = child.wait();
  EXPECT_TRUE(ended) << "the run waited for " << what << "\n" << r.out << r.err;
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(readClip(output).frames, 24000u);
}

// Ctrl-C while the Save panel is open: the panel is cancelled and the run ends as it would
// without it, its output kept; it used to wait for the user to close the panel (and a second
// Ctrl-C ended it with nothing written).
TEST_F(HostEditor, InterruptWhileTheSavePanelIsOpenEndsTheRun) {
  const char* display = std::getenv("KANTORIX_TEST_DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "KANTORIX_TEST_DISPLAY is not set: start the test X server";
  if (commandOutput("command -v xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
  const std::string x = std::string("DISPLAY=") + display + " timeout 30 xdotool ";
  HostChild child({"--component", kComponent, "--duration", "0.5", "--output", dir + "/out.wav"},
                  {std::string("DISPLAY=") + display, "XDG_CONFIG_HOME=" + dir + "/config"});
  ASSERT_TRUE(child.waitForOutput("close the editor window to quit")) << child.endForReport();
  ASSERT_TRUE(saveWithCtrlS(x, child.pid())) << "the Save panel did not open" << child.endForReport();
  expectOneInterruptEndsTheRun(child, dir + "/out.wav", "the panel");
}

// Clicks the Octave pop-up in the window of the host `pid` (through `x`), which leaves its
// menu open, and waits until the window shows it (its chosen item highlighted where the
// button was, read back from the X server into `shot`); whether it opened.
bool openOctaveMenu(const std::string& x, int pid, const std::string& shot) {
  const std::string xid = commandOutput(x + "search --sync --onlyvisible --pid " + std::to_string(pid) +
                                        " 2>/dev/null | head -1");
  if (xid.empty()) return false;
  // At the editor's first size the pop-up is 52 px from the right edge and 118 from the bottom.
  const std::string size = commandOutput(x + "getwindowgeometry " + xid + " | sed -n 's/.*Geometry: //p'");
  int width = 0, height = 0;
  if (std::sscanf(size.c_str(), "%dx%d", &width, &height) != 2) return false;
  const int buttonX = width - 52, buttonY = height - 118;
  commandOutput(x + "mousemove --window " + xid + " " + std::to_string(buttonX) + " " +
                std::to_string(buttonY) + " click 1");
  const std::string display = x.substr(0, x.find(' '));  // DISPLAY=...
  for (int i = 0; i < 50; ++i) {
    commandOutput(display + " import -window " + xid + " 'png:" + shot + "' 2>/dev/null");
    const PngPixels pixels = readPngPixels(shot);
    if (pixels.width == width && pixels.height == height) {
      const uint32_t rgb = pixels.at(buttonX - 25, buttonY);  // the highlight, left of the check mark
      if ((rgb & 0xFF) > 0xB0 && (rgb >> 16) < 0x60) return true;
    }
    usleep(100000);
  }
  return false;
}

// Ctrl-C while the octave menu is held open (a click opens it and leaves it open, so the user
// may well go to the terminal meanwhile): the menu closes and the run ends with its output
// kept. It used to wait for the menu to close, and a second Ctrl-C ended the run with
// "stopped by a signal; no output written".
TEST_F(HostEditor, InterruptWhileTheOctaveMenuIsOpenEndsTheRun) {
  const char* display = std::getenv("KANTORIX_TEST_DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "KANTORIX_TEST_DISPLAY is not set: start the test X server";
  if (commandOutput("command -v xdotool").empty() || commandOutput("command -v import").empty())
    GTEST_SKIP() << "xdotool or ImageMagick's import is not installed";
  const std::string x = std::string("DISPLAY=") + display + " timeout 30 xdotool ";
  HostChild child({"--component", kComponent, "--duration", "0.5", "--output", dir + "/out.wav"},
                  {std::string("DISPLAY=") + display, "XDG_CONFIG_HOME=" + dir + "/config"});
  ASSERT_TRUE(child.waitForOutput("close the editor window to quit")) << child.endForReport();
  ASSERT_TRUE(openOctaveMenu(x, child.pid(), dir + "/menu.png"))
      << "the octave menu did not open" << child.endForReport();
  expectOneInterruptEndsTheRun(child, dir + "/out.wav", "the menu");
}

// The size of the output file the host `pid` is writing in `folder` (named or not yet), or -1.
long long sizeOfOutputBeingWritten(int pid, const std::string& folder, const std::string& input) {
  namespace fs = std::filesystem;
  std::error_code error;
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const std::string target = fs::read_symlink(fd.path(), error).string();
    if (error || target.rfind(folder + "/", 0) != 0 || target == input) continue;
    const auto size = fs::file_size(fd.path(), error);
    if (!error) return static_cast<long long>(size);
  }
  return -1;
}

// While the Save panel is open (for as long as the singer takes) the take goes on being
// written: it was kept in a ring of 10 s only, so a panel left open longer lost the whole
// output ("the output could not keep up ... output discarded", status 1).
TEST_F(HostEditor, TheOutputIsWrittenWhileTheSavePanelIsOpen) {
  const char* display = std::getenv("KANTORIX_TEST_DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "KANTORIX_TEST_DISPLAY is not set: start the test X server";
  if (commandOutput("command -v xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
  const std::string x = std::string("DISPLAY=") + display + " timeout 30 xdotool ";
  const std::string input = dir + "/in.wav";
  writeClip(input, steadyNote(440, 8000, 1, 60));
  HostChild child({"--component", kComponent, "--input", input, "--output", dir + "/out.wav"},
                  {std::string("DISPLAY=") + display, "XDG_CONFIG_HOME=" + dir + "/config"});
  ASSERT_TRUE(child.waitForOutput("rendering in real time")) << child.endForReport();
  ASSERT_TRUE(saveWithCtrlS(x, child.pid())) << "the Save panel did not open" << child.endForReport();
  const long long before = sizeOfOutputBeingWritten(child.pid(), dir, input);
  ASSERT_GE(before, 0) << "no output file open";
  // Half a second of audio more (4 bytes a frame), with the panel still open.
  long long now = before;
  for (int i = 0; i < 200 && now < before + 16000; ++i) {
    usleep(50000);
    now = sizeOfOutputBeingWritten(child.pid(), dir, input);
  }
  const std::string stillOpen =
      commandOutput(x + "search --onlyvisible --pid " + std::to_string(child.pid()) +
                    " --name '^Save$' 2>/dev/null | head -1");
  child.signal(SIGINT);
  child.wait();
  EXPECT_GE(now, before + 16000) << "the output was not written while the panel was open";
  EXPECT_FALSE(stillOpen.empty()) << "the panel closed meanwhile";
}

}  // namespace

namespace {

// --filter sets the editor's remembered "Filter noise" choice, in the user's config folder.
TEST_F(HostEditor, FilterChoiceIsRememberedForTheUser) {
  const std::string config = dir + "/config";
  const std::string file = config + "/kantorix/defaults.plist";
  for (const char* choice : {"on", "off"}) {
    HostResult r = runHostProgram({"--component", kComponent, "--headless", "--fast", "--output", "none",
                                   "--duration", "0.5", "--filter", choice},
                                  {"XDG_CONFIG_HOME=" + config});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    const std::vector<unsigned char> bytes = slurp(file);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("<key>KantorixFilterNoise</key>"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string(choice) == "on" ? "<true/>" : "<false/>"), std::string::npos)
        << choice << text;
  }
  HostResult without = runHostProgram({"--component", kComponent, "--no-editor", "--fast", "--output", "none",
                                       "--duration", "0.5", "--filter", "on"},
                                      {"XDG_CONFIG_HOME=" + dir + "/other"});
  EXPECT_EQ(without.exitStatus, 2) << "the filter is the editor's";
  EXPECT_NE(without.err.find("--filter"), std::string::npos) << without.err;
  EXPECT_FALSE(std::filesystem::exists(dir + "/other")) << "nothing written";
}

}  // namespace

namespace {

// Width and height from a PNG's header chunk.
std::pair<int, int> pngSize(const std::vector<unsigned char>& png) {
  if (png.size() < 24) return {0, 0};
  auto word = [&](size_t at) {
    return int(png[at]) << 24 | int(png[at + 1]) << 16 | int(png[at + 2]) << 8 | int(png[at + 3]);
  };
  return {word(16), word(20)};
}

// --window-size for one run, clamped to the editor's own size and height; nothing remembered.
TEST_F(HostEditor, WindowSizeForOneRunWithinTheEditorsLimits) {
  const std::string config = dir + "/config";
  const struct {
    const char* asked;
    int width, height;
  } cases[] = {{"1200x696", 1200, 696}, {"1000\u00D7900", 1000, 696}, {"10x10", 852, 696}};
  for (const auto& c : cases) {
    const std::string shot = dir + "/shot.png";
    HostResult r = runHostProgram({"--component", kComponent, "--headless", "--fast", "--output", "none",
                                   "--duration", "0.2", "--window-size", c.asked, "--screenshot", shot},
                                  {"XDG_CONFIG_HOME=" + config});
    ASSERT_EQ(r.exitStatus, 0) << c.asked << r.err;
    EXPECT_EQ(pngSize(slurp(shot)), std::make_pair(c.width, c.height)) << c.asked;
  }
  EXPECT_FALSE(std::filesystem::exists(config + "/kantorix/defaults.plist"))
      << "a size asked for is not remembered";
  for (const char* bad : {"wide", "800x", "0x600", "x600", "9000x600", "800x600x2"}) {
    HostResult r = runHostProgram({"--component", kComponent, "--headless", "--window-size", bad});
    EXPECT_EQ(r.exitStatus, 2) << bad;
    EXPECT_NE(r.err.find("--window-size"), std::string::npos) << bad << ": " << r.err;
  }
}

// A user's resize in a real window (xdotool, as a window manager would) is remembered and
// the next run, in a window or offscreen, opens at that size.
TEST_F(HostEditor, WindowSizeTheUserGaveIsRememberedForTheNextRun) {
  const char* display = std::getenv("KANTORIX_TEST_DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "KANTORIX_TEST_DISPLAY is not set: start the test X server";
  if (commandOutput("command -v xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
  const std::string config = dir + "/config";
  {
    HostChild child({"--component", kComponent, "--duration", "1", "--output", "none"},
                    {std::string("DISPLAY=") + display, "XDG_CONFIG_HOME=" + config});
    ASSERT_TRUE(child.waitForOutput("editor: in a window")) << child.endForReport();
    const std::string xid = commandOutput(std::string("DISPLAY=") + display +
                                          " timeout 30 xdotool search --sync --onlyvisible --pid " +
                                          std::to_string(child.pid()) + " 2>/dev/null | head -1");
    ASSERT_FALSE(xid.empty()) << "xdotool did not find the host's window";
    commandOutput(std::string("DISPLAY=") + display + " xdotool windowsize --sync " + xid + " 1111 696");
    // The host writes the size when its window follows; give it the time it needs.
    const std::string file = config + "/kantorix/defaults.plist";
    bool written = false;
    for (int i = 0; i < 600 && !written; ++i) {
      const std::vector<unsigned char> bytes = slurp(file);
      written = std::string(bytes.begin(), bytes.end()).find("<integer>1111</integer>") != std::string::npos;
      if (!written) usleep(50000);
    }
    EXPECT_TRUE(written) << "the size was not remembered in " << file;
    // After the audio: then an interrupt ends the run cleanly.
    ASSERT_TRUE(child.waitForOutput("close the editor window to quit")) << child.endForReport();
    child.signal(SIGINT);
    HostResult r = child.wait();
    ASSERT_EQ(r.exitStatus, 0) << r.err;
  }
  const std::string shot = dir + "/restored.png";
  HostResult r = runHostProgram({"--component", kComponent, "--headless", "--fast", "--output", "none",
                                 "--duration", "0.2", "--screenshot", shot},
                                {"XDG_CONFIG_HOME=" + config});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(pngSize(slurp(shot)), std::make_pair(1111, 696));
}

}  // namespace
