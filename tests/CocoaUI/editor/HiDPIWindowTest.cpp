// The editor in real windows at scale 2 and at scale 1, side by side on an X server of the
// test's own (large enough for the 1704×1392-pixel window), their pictures taken from the X
// server itself (ImageMagick's import): crisp dots and needle, sharp text, the pictures drawn
// for scale 2, the lane names on their lines, and clicks that reach the control under them.
#include "EditorRig.h"
#include "XdotoolWindow.h"

#include "KXAU_KantorixGraph.h"
#include "KXAU_StatusIndicator.h"
#include "KXAU_TunerMeter.h"
#include "KantorixLaneLabels.h"
#include "TraceGeometry.h"

#include <AppKit/NSApplication.h>
#include <AppKit/NSBitmapImageRep.h>
#include <AppKit/NSButton.h>
#include <AppKit/NSMatrix.h>
#include <AppKit/NSTextField.h>
#include <Foundation/NSBundle.h>
#include <gtest/gtest.h>

#include "CommandOutput.h"
#include "OwnXServer.h"
#include "PngPixels.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

struct RGB {
  int r, g, b;
  bool operator==(const RGB&) const = default;
  int luma() const { return (r + g + b) / 3; }
};

// A picture as the X server shows it: rows from the top, x from the left.
struct Shot {
  PngPixels png;
  int width() const { return png.width; }
  RGB at(int x, int y) const {
    const uint32_t p = png.at(x, y);
    return {int(p >> 16), int(p >> 8 & 0xFF), int(p & 0xFF)};
  }
};

// One editor window at one scale, and what the X server shows of it.
struct ScaledEditor {
  double scale = 1;
  KantorixCocoaUIView* view = nullptr;
  NSWindow* window = nullptr;
  std::string xid;
  Shot shot;

  // A view's rectangle in the picture's device pixels: x, and y from the top.
  NSRect deviceRect(NSView* v) const {
    const NSRect r = v->convertRectToView(v->bounds(), nullptr);
    const CGFloat h = window->contentSize().height;
    return NSMakeRect(r.origin.x * scale, (h - NSMaxY(r)) * scale, r.size.width * scale,
                      r.size.height * scale);
  }
  // The device row at the centre of a window point's y.
  double deviceRow(CGFloat windowY) const { return (window->contentSize().height - windowY) * scale - 0.5; }
};

class HiDPIWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (commandOutput("command -v Xvfb").empty() || commandOutput("command -v xdotool").empty() ||
        commandOutput("command -v import").empty()) {
      skip_ = "Xvfb, xdotool or ImageMagick's import is missing";
      return;
    }
    server_ = std::make_unique<OwnXServer>();
    if (server_->display().empty()) {
      skip_ = "Xvfb did not start";
      return;
    }
    // This program's windows all go to the test's own server (SDL opens one display).
    setenv("DISPLAY", server_->display().c_str(), 1);
    rig_ = std::make_unique<EditorRig>(false);
  }
  static void TearDownTestSuite() {
    rig_.reset();
    NSApplication::kxSetBackingScaleFactor(0);
    server_.reset();
  }

  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    ASSERT_TRUE(NSApp->kxHasDisplay()) << "SDL could not open " << server_->display();
    if (!opened_) openBoth();
    ASSERT_NE(atTwo().view, nullptr);
    ASSERT_NE(atOne().view, nullptr);
  }

  // Opens the editor at scale 2 and plays it a held note, then at scale 1; takes both pictures.
  static void openBoth() {
    opened_ = true;
    for (double scale : {2.0, 1.0}) {
      NSApplication::kxSetBackingScaleFactor(scale);
      ScaledEditor e;
      e.scale = scale;
      e.view = rig_->openEditor();
      if (!e.view) return;
      e.window = rig_->window(editors_.size());
      e.window->setTitle("KantorixHiDPI-" + std::to_string(getpid()) + "-" + std::to_string(int(scale * 10)));
      if (!rig_->pumpUntil([&] { return e.view->mReferencePitch == 440; })) return;
      if (scale == 2) {
        // A3 20 cents sharp (the needle off the centre, out of tune) long enough for a trace.
        rig_->renderBlocks(40, {220.0 * std::pow(2.0, 20 / 1200.0), 0.4});
      }
      e.xid = findXWindow(*rig_, e.window->title());
      // Before the next window opens over it.
      e.shot = screenshot(e);
      editors_.push_back(e);
    }
  }

  static Shot screenshot(const ScaledEditor& e) {
    if (e.xid.empty()) return {};
    e.window->display();
    // Each test runs in a process of its own, all at once: each writes a file of its own,
    // which then replaces the one a person looks at.
    const std::string path =
        std::string(KANTORIX_BINARY_DIR) + "/editor-hidpi-" + std::to_string(int(e.scale * 10)) + "x.png";
    const std::string own = path + "." + std::to_string(getpid());
    // The window's own pixels, read back from the X server.
    actUntil(*rig_,
             "sleep 0.3; import -display " + server_->display() + " -window " + e.xid + " 'png:" + own + "'",
             [] { return true; });
    Shot shot{readPngPixels(own)};
    std::rename(own.c_str(), path.c_str());
    return shot;
  }

  static ScaledEditor& atTwo() { return editors_.at(0); }
  static ScaledEditor& atOne() { return editors_.at(1); }

  static inline std::string skip_;
  static inline std::unique_ptr<OwnXServer> server_;
  static inline std::unique_ptr<EditorRig> rig_;
  static inline std::vector<ScaledEditor> editors_ = std::vector<ScaledEditor>(0);
  static inline bool opened_ = false;
};

TEST_F(HiDPIWindow, TheWindowHasTwiceThePixels) {
  EXPECT_EQ(atTwo().window->backingScaleFactor(), 2);
  EXPECT_EQ(atTwo().window->contentSize(), atOne().window->contentSize()) << "the same size in points";
  EXPECT_EQ(atTwo().shot.width(), 2 * int(atOne().window->contentSize().width));
  EXPECT_EQ(atTwo().shot.png.height, 2 * int(atOne().window->contentSize().height));
  EXPECT_EQ(atOne().shot.width(), int(atOne().window->contentSize().width));
}

TEST_F(HiDPIWindow, GridDotsAndNeedleHaveNoGreyFringes) {
  const ScaledEditor& e = atTwo();
  ASSERT_GT(e.shot.width(), 0);
  // The grid, right of the trace: white and the grid's grey only, in dots of 2×2 pixels.
  KXAU_KantorixGraph* graph = e.view->uiKantorixGraph;
  ASSERT_GT(graph->pitchIndex, 10);
  // What the clip view shows of the graph.
  const NSRect visible = graph->visibleRect();
  const NSRect area = e.deviceRect(graph->superview());
  const int traceEnd = int(std::ceil((graph->pitchIndex + 8 - visible.origin.x) * 2));
  const RGB white{255, 255, 255}, grey{85, 85, 85};
  int greys = 0, others = 0;
  for (int y = int(area.origin.y); y < int(NSMaxY(area)); ++y)
    for (int x = int(area.origin.x) + traceEnd; x < int(NSMaxX(area)); ++x) {
      const RGB p = e.shot.at(x, y);
      greys += p == grey;
      others += !(p == grey) && !(p == white);
    }
  EXPECT_EQ(others, 0) << "pixels neither white nor the grid's grey";
  EXPECT_GT(greys, 12 * 4 * 50) << "too few dots";
  // Each dotted line: two rows of 2-pixel dots and 2-pixel gaps.
  const double lineY = kantorix::trace::gridLineY(graph->bounds().size.height, 9);
  const int row = int(std::lround(e.deviceRow(graph->convertPointToView(NSMakePoint(0, lineY), nullptr).y)));
  std::string pattern;
  for (int x = int(NSMaxX(area)) - 16; x < int(NSMaxX(area)); ++x)
    pattern += e.shot.at(x, row) == grey ? '#' : '.';
  EXPECT_TRUE(pattern == "##..##..##..##.." || pattern == ".##..##..##..##." ||
              pattern == "..##..##..##..##" || pattern == "#..##..##..##..#")
      << pattern;
  for (int x = int(NSMaxX(area)) - 16; x < int(NSMaxX(area)); ++x)
    EXPECT_EQ(e.shot.at(x, row) == grey, e.shot.at(x, row - 1) == grey || e.shot.at(x, row + 1) == grey);

  // The needle: two whole columns of the out-of-tune red on the meter's grey, nothing between.
  KXAU_TunerMeter* meter = e.view->uiTunerMeter;
  const NSRect m = e.deviceRect(meter);
  const RGB ground{241, 241, 241}, red{238, 0, 0};
  std::map<int, int> needleColumns;
  int fringe = 0;
  for (int y = int(m.origin.y); y < int(NSMaxY(m)); ++y)
    for (int x = int(m.origin.x); x < int(NSMaxX(m)); ++x) {
      const RGB p = e.shot.at(x, y);
      if (p == red)
        ++needleColumns[x - int(m.origin.x)];
      else if (!(p == ground))
        ++fringe;
    }
  EXPECT_EQ(fringe, 0) << "meter pixels neither its ground nor the needle";
  ASSERT_EQ(needleColumns.size(), 2u);
  EXPECT_EQ(needleColumns.begin()->first, 2 * meter->tune);
  for (const auto& [column, rows] : needleColumns) EXPECT_EQ(rows, int(m.size.height)) << column;
}

// Of a text field's ink (pixels off its ground), the share that is only partly inked: the
// glyphs' edges. Sharp text at twice the pixels has edges of the same pixel width round
// glyphs of twice the size, so half the share; text enlarged from scale 1 keeps it.
struct Ink {
  int ink = 0, partial = 0;
  double edgeShare() const { return ink ? double(partial) / ink : 1; }
};

Ink inkOf(const ScaledEditor& e, NSView* field) {
  const NSRect r = e.deviceRect(field);
  std::map<int, int> lumas;
  for (int y = int(r.origin.y); y < int(NSMaxY(r)); ++y)
    for (int x = int(r.origin.x); x < int(NSMaxX(r)); ++x) ++lumas[e.shot.at(x, y).luma()];
  const int ground = std::max_element(lumas.begin(), lumas.end(), [](auto& a, auto& b) {
                       return a.second < b.second;
                     })->first;
  const int darkest = lumas.begin()->first;
  Ink out;
  for (const auto& [luma, count] : lumas) {
    const double depth = double(ground - luma) / (ground - darkest);
    if (depth < 0.1) continue;
    out.ink += count;
    if (depth < 0.9) out.partial += count;
  }
  return out;
}

TEST_F(HiDPIWindow, TextIsSetAtTheDevicesSize) {
  ASSERT_GT(atTwo().shot.width(), 0);
  ASSERT_GT(atOne().shot.width(), 0);
  for (auto field : {&KantorixCocoaUIView::uiNoteText, &KantorixCocoaUIView::uiReferencePitchText}) {
    const Ink one = inkOf(atOne(), atOne().view->*field);
    const Ink two = inkOf(atTwo(), atTwo().view->*field);
    ASSERT_GT(one.ink, 20);
    // Glyphs of twice the size: four times the ink.
    EXPECT_NEAR(double(two.ink) / one.ink, 4.0, 1.2);
    EXPECT_LT(two.edgeShare(), 0.75 * one.edgeShare())
        << "edge share " << two.edgeShare() << " at scale 2 against " << one.edgeShare() << " at 1";
  }
}

TEST_F(HiDPIWindow, TheStatusPictureIsTheOneDrawnForScale2) {
  const ScaledEditor& e = atTwo();
  ASSERT_GT(e.shot.width(), 0);
  auto bundle = NSBundle::bundleForClassNamed(KXAU_StatusIndicator::kClassName);
  ASSERT_NE(bundle, nullptr);
  auto path = bundle->pathForResource("status@2x", "tiff");
  ASSERT_NE(path, nullptr);
  auto drawn = NSBitmapImageRep::imageRepWithContentsOfFile(path->UTF8String());
  ASSERT_NE(drawn, nullptr);
  auto one =
      NSBitmapImageRep::imageRepWithContentsOfFile(bundle->pathForResource("status", "tiff")->UTF8String());
  ASSERT_NE(one, nullptr);
  ASSERT_EQ(drawn->pixelsWide(), 2 * one->pixelsWide());
  ASSERT_EQ(drawn->samplesPerPixel(), 3);

  KXAU_StatusIndicator* indicator = e.view->uiStatusIndicator;
  const NSRect r = e.deviceRect(indicator);
  // The band of inverted columns, counted in the picture's own pixels.
  const int n = 2 * KXAU_StatusIndicator::inversionStep(indicator->status);
  const int wide = int(drawn->pixelsWide());
  int same = 0, unlikeEnlarged = 0;
  for (int y = 0; y < drawn->pixelsHigh(); ++y)
    for (int x = 0; x < wide; ++x) {
      const bool inverted = x >= std::max(n, 0) && x < wide + std::min(n, 0);
      auto sample = [&](const NSBitmapImageRep& rep, int px, int py, int c) {
        const int v = rep.bitmapData()[(py * rep.pixelsWide() + px) * 3 + c];
        return inverted ? 255 - v : v;
      };
      const RGB expected{sample(*drawn, x, y, 0), sample(*drawn, x, y, 1), sample(*drawn, x, y, 2)};
      const RGB enlarged{sample(*one, x / 2, y / 2, 0), sample(*one, x / 2, y / 2, 1),
                         sample(*one, x / 2, y / 2, 2)};
      const RGB shown = e.shot.at(int(r.origin.x) + x, int(r.origin.y) + y);
      same += shown == expected;
      unlikeEnlarged += !(shown == enlarged);
    }
  EXPECT_EQ(same, wide * int(drawn->pixelsHigh())) << "pixels that are not the 2× picture's";
  EXPECT_GT(unlikeEnlarged, wide * int(drawn->pixelsHigh()) / 4) << "the 2× picture is the 1× one enlarged";
}

TEST_F(HiDPIWindow, LaneNamesSitOnTheirLinesAtBothScales) {
  for (const ScaledEditor* e : {&atOne(), &atTwo()}) {
    ASSERT_GT(e->shot.width(), 0);
    NSView* strip = nullptr;
    for (const auto& s : e->view->subviews())
      if (std::string(s->className()) == KantorixLaneLabels::kClassName) strip = s.get();
    ASSERT_NE(strip, nullptr);
    const NSRect r = e->deviceRect(strip);
    // Rows with dark ink, in runs: one name per run.
    std::vector<std::pair<int, int>> runs;
    for (int y = int(r.origin.y); y < int(NSMaxY(r)); ++y) {
      bool ink = false;
      for (int x = int(r.origin.x); x < int(NSMaxX(r)) && !ink; ++x) ink = e->shot.at(x, y).luma() < 160;
      if (!ink) continue;
      if (!runs.empty() && runs.back().second == y - 1)
        runs.back().second = y;
      else
        runs.push_back({y, y});
    }
    ASSERT_EQ(runs.size(), 12u) << "scale " << e->scale;
    KXAU_KantorixGraph* graph = e->view->uiKantorixGraph;
    for (int k = 0; k < 12; ++k) {
      const double lineY = kantorix::trace::gridLineY(graph->bounds().size.height, k);
      const double row = e->deviceRow(graph->convertPointToView(NSMakePoint(0, lineY), nullptr).y);
      const auto& name = runs[11 - k];
      EXPECT_NEAR((name.first + name.second) / 2.0, row, 1.5 * e->scale)
          << "scale " << e->scale << ", pitch class " << k;
    }
  }
}

TEST_F(HiDPIWindow, AClickAtScale2ReachesTheControlUnderIt) {
  const ScaledEditor& e = atTwo();
  ASSERT_FALSE(e.xid.empty());
  auto centre = [&](NSRect device) {
    return std::to_string(int(device.origin.x + device.size.width / 2)) + " " +
           std::to_string(int(device.origin.y + device.size.height / 2));
  };
  const std::string pause = centre(e.deviceRect(e.view->uiPauseButton));
  // The matrix's first row (Fast), in device pixels.
  NSMatrix* speed = e.view->uiTraceSpeedMatrix;
  const NSRect row = speed->convertRectToView(speed->rectOfRow(0), nullptr);
  const CGFloat h = e.window->contentSize().height;
  const std::string fast = std::to_string(int((row.origin.x + 12) * 2)) + " " +
                           std::to_string(int((h - (row.origin.y + row.size.height / 2)) * 2));
  ASSERT_FALSE(e.view->mPause);
  ASSERT_NE(e.view->mTraceSpeed, 0);
  // The scale-1 window opened over its middle; the clicks go to the scale-2 window.
  const std::string w = "xdotool mousemove --window " + e.xid + " ";
  EXPECT_TRUE(actUntil(*rig_,
                       "xdotool windowraise " + e.xid + "; sleep 0.2; " + w + pause +
                           " click 1; sleep 0.2; " + w + fast + " click 1",
                       [&] { return e.view->mPause && e.view->mTraceSpeed == 0; }))
      << "Pause at " << pause << ", Fast at " << fast;
  EXPECT_EQ(e.view->uiPauseButton->state(), 1);
}

}  // namespace

TEST_F(HiDPIWindow, AResizeInPixelsIsASizeInPoints) {
  NSApplication::kxSetBackingScaleFactor(2);
  KantorixCocoaUIView* view = rig_->openEditor();
  ASSERT_NE(view, nullptr);
  NSWindow* window = rig_->window(editors_.size());
  window->setTitle("KantorixHiDPIResize-" + std::to_string(getpid()));
  const std::string xid = findXWindow(*rig_, window->title());
  ASSERT_FALSE(xid.empty());
  const CGFloat graphWidth = view->uiKantorixGraph->visibleRect().size.width;
  // The window system makes it 2000 pixels wide: 1000 points, the graph 148 points wider.
  EXPECT_TRUE(actUntil(*rig_, "xdotool windowsize " + xid + " 2000 1392",
                       [&] { return window->contentSize().width == 1000; }))
      << "the window is " << window->contentSize().width << " points wide";
  EXPECT_EQ(window->contentSize().height, 696);
  EXPECT_EQ(view->uiKantorixGraph->visibleRect().size.width, graphWidth + 148);
  EXPECT_EQ(window->pixels().width, 2000);
  rig_->closeEditor(editors_.size());
}
