// The editor's window, offscreen, at scale 1 and at scale 2 (four times the pixels), after a
// sung phrase: one full redraw (what showing or resizing the window costs) and the redraw
// after one tap block (what the window costs at real time, 22 times a second).
#include "EditorRig.h"

#include "KXAU_KantorixGraph.h"

#include <AppKit/NSApplication.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

// One editor per scale, opened on first use and kept for the program's life.
struct ScaledEditor {
  std::unique_ptr<EditorRig> rig;
  KantorixCocoaUIView* view = nullptr;
};

ScaledEditor& editorAt(double scale) {
  static ScaledEditor editors[2];
  ScaledEditor& e = editors[scale == 1 ? 0 : 1];
  if (!e.rig) {
    NSApplication::kxSetBackingScaleFactor(scale);
    e.rig = std::make_unique<EditorRig>(true);
    e.view = e.rig->openEditor();
    if (e.view) {
      e.rig->pumpUntil([&] { return e.view->mReferencePitch == 440; });
      // A little tune, so that the trace, the needle and the note all have something to show.
      const int notes[] = {0, 2, 4, 5, 7, 9, 7, 4};
      for (int i = 0; i < 8; ++i)
        e.rig->renderBlocks(10, {440.0 * std::pow(2.0, (notes[i] - 9) / 12.0), 0.45});
    }
  }
  return e;
}

// The editor at the benchmark's scale (its argument is the scale × 10); nullptr, the
// benchmark skipped, when it did not open.
ScaledEditor* openedEditor(benchmark::State& state) {
  ScaledEditor& e = editorAt(state.range(0) / 10.0);
  if (e.view) return &e;
  state.SkipWithError("the editor did not open");
  return nullptr;
}

void BM_FullRedraw(benchmark::State& state) {
  ScaledEditor* e = openedEditor(state);
  if (!e) return;
  NSWindow* window = e->rig->window();
  for (auto _ : state) window->display();
  state.counters["pixels"] = double(window->pixels().width) * window->pixels().height;
}
BENCHMARK(BM_FullRedraw)->ArgName("scale_x10")->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);

// One tap block of a held note delivered and drawn: the graph, the meters, the readouts.
// The CPU column is the main thread's work; the time also holds the wait for the hand-off.
void BM_RedrawAfterOneTapBlock(benchmark::State& state) {
  ScaledEditor* e = openedEditor(state);
  if (!e) return;
  NSWindow* window = e->rig->window();
  int block = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Alternating a little in pitch, so that the readouts change each time.
    e->rig->renderBlocksUndelivered(1, {(block++ & 1) ? 440.0 : 446.0, 0.45});
    state.ResumeTiming();
    e->rig->drainHandOffs();
    window->displayIfNeeded();
  }
}
BENCHMARK(BM_RedrawAfterOneTapBlock)->ArgName("scale_x10")->Arg(10)->Arg(20)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
