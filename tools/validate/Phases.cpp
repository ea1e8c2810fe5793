/*
 * Holds the table of validation phases, pairing each name and summary with the function that runs
 * it. The functions are only declared here, and a caller of allPhases() invokes them through the
 * `run` member with the shared Context and a PhaseResult to fill.
 */
#include "Phase.h"

namespace kxv {

// These must match the definitions in both namespace and signature, or the program does not link.
// A new phase needs a declaration here and a row in the table below.
void runOpenClose(Context&, PhaseResult&);
void runProperties(Context&, PhaseResult&);
void runParameters(Context&, PhaseResult&);
void runFormats(Context&, PhaseResult&);
void runRenderGrid(Context&, PhaseResult&);
void runSlicing(Context&, PhaseResult&);
void runPoison(Context&, PhaseResult&);
void runBadBuffers(Context&, PhaseResult&);
void runTone(Context&, PhaseResult&);
void runThreads(Context&, PhaseResult&);
void runRealtime(Context&, PhaseResult&);
void runState(Context&, PhaseResult&);
void runIsolation(Context&, PhaseResult&);
void runCost(Context&, PhaseResult&);

const std::vector<Phase>& allPhases() {
  // Built once, on the first call, and kept until the program ends, so references to its entries
  // stay valid. The order of the rows is the order callers see.
  static const std::vector<Phase> phases = {
      {"open-close", "instances through both entry points, cold and warm; open time; heap growth",
       runOpenClose},
      {"properties", "required properties; fuzz of IDs, scopes, elements, sizes, null pointers",
       runProperties},
      {"parameters", "info consistency; values across Reset/Initialize; one policy for bad values",
       runParameters},
      {"formats", "Float32 layouts, integer forms, unequal and zero channels, bad rates", runFormats},
      {"render-grid", "rates x channels x frames x buffers: bit-exact pass-through and tap", runRenderGrid},
      {"slicing", "4096-frame and random slices give the same output and tap", runSlicing},
      {"poison", "NaN, Inf, denormals, square, DC pass through; nothing latched", runPoison},
      {"bad-buffers", "oversized renders, null data, short lists, wrong sizes, uninitialized", runBadBuffers},
      {"tone", "10,000 tone writes around fade ends: none lost, envelope restarts", runTone},
      {"threads", "renders while another thread writes properties and rebinds the tap", runThreads},
      {"realtime", "no allocation, lock or sleep on the render path in steady state", runRealtime},
      {"state", "saved state round trips exactly; damaged states refused", runState},
      {"isolation", "8 units on 8 threads never share audio or taps", runIsolation},
      {"cost", "instructions (or ns) per render pass", runCost},
  };
  return phases;
}

}  // namespace kxv
