// What the LV2 plug-in, its UI and the Turtle generator share (as eg-scope's uris.h): the
// URIs, the two variants, the port layout, and what the UI and a plug-in instance share
// through instance-access. Port index = parameter ID for the nine parameters, so the ports
// and the unit's parameters cannot come apart; the Turtle is generated from the contract
// header's table with this layout.
#ifndef KANTORIX_PLUGINS_LV2_KANTORIXLV2_H
#define KANTORIX_PLUGINS_LV2_KANTORIXLV2_H

#include <AudioUnit/AudioUnit.h>
#include <KantorixContract.h>

#include <atomic>
#include <cstdint>
#include <limits>

namespace kantorix_lv2 {

inline constexpr const char* kPluginURIBase = "http://kantorix.org/plugins/KantorixAU#";
inline constexpr const char* kUIURI = "http://kantorix.org/plugins/KantorixAU#editor";

struct Variant {
  const char* suffix;  // of the plug-in's URI
  const char* name;
  uint32_t channels;  // in and out
};
inline constexpr Variant kVariants[] = {
    {"mono", "Kantorix Pitch Tracker (mono)", 1},
    {"stereo", "Kantorix Pitch Tracker (stereo)", 2},
};
inline constexpr uint32_t kMaxChannels = 2;

// Ports: 0…8 the parameters (control inputs), 9 the latency report (control output), then
// the audio inputs, then the audio outputs.
inline constexpr uint32_t kLatencyPort = kKantorixNumberOfParameters;
inline constexpr uint32_t kFirstAudioPort = kLatencyPort + 1;
constexpr uint32_t audioInputPort(uint32_t channel) { return kFirstAudioPort + channel; }
constexpr uint32_t audioOutputPort(uint32_t channels, uint32_t channel) {
  return kFirstAudioPort + channels + channel;
}
constexpr uint32_t portCount(uint32_t channels) { return kFirstAudioPort + 2 * channels; }

// The shared object names inside KantorixAU.lv2/.
inline constexpr const char* kPluginBinary = "KantorixLV2.so";
inline constexpr const char* kUIBinary = "KantorixLV2UI.so";

// Where the bundle finds the component, relative to its own directory: in lib/audio-units
// beside lib/lv2 when installed; in the build tree, the bundle is build/lv2/KantorixAU.lv2
// (a folder of its own, for LV2_PATH) and the component build/plugins/KantorixAU.component.
inline constexpr const char* kComponentPlaces[] = {"../../audio-units/KantorixAU.component",
                                                   "../../plugins/KantorixAU.component"};

// The start of every plug-in instance: what its UI gets through instance-access. The magic
// word tells our instance from another plug-in's handle.
inline constexpr uint32_t kInstanceMagic = 0x4B784C32;  // "KxL2"
struct InstanceLink {
  uint32_t magic = kInstanceMagic;
  AudioUnit unit = nullptr;  // lives as long as the instance
  uint32_t channels = 0;
  // The value the UI last wrote to each parameter's port, NaN when none is on its way. The
  // host puts it in the port, and run() must not hand it back to the unit: the unit had it
  // when the UI wrote it, and the editor may have moved on since (the end of a drag).
  mutable std::atomic<float> uiWritten[kKantorixNumberOfParameters];

  InstanceLink() {
    for (auto& v : uiWritten) v.store(std::numeric_limits<float>::quiet_NaN(), std::memory_order_relaxed);
  }
};
static_assert(std::atomic<float>::is_always_lock_free, "run() reads the UI's writes without a lock");

}  // namespace kantorix_lv2

#endif
