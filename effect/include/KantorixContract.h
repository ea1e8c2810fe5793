// Every number that crosses the effect's boundary, named once: the nine parameters (IDs,
// names, units, ranges, defaults, the labels of the enumerated ones), the three custom
// properties and the tap callback (from KantorixEditorLink.h), and the tap block length.
// The unit, its editor, the hosts, the validator, the tests and the LV2 description (its
// Turtle is generated from kKantorixParameterTable) all read them from here. C++ only, no
// platform header: constexpr throughout, usable at compile time.
#ifndef KANTORIX_CONTRACT_H
#define KANTORIX_CONTRACT_H

#include <stddef.h>
#include <stdint.h>

#include "KantorixEditorLink.h"

// The parameter IDs. All nine live in the global scope, element 0, as Float32 values.
enum : uint32_t {
  kParam_DotSize = 0,
  kParam_TraceSpeed = 1,
  kParam_PitchSmoothing = 2,
  kParam_RefreshDisplay = 3,
  kParam_SoundBack = 4,
  kParam_SoundBackDelay = 5,
  kParam_SoundBackThreshold = 6,
  kParam_ReferencePitch = 7,
  kParam_Octave = 8,
  kKantorixNumberOfParameters = 9
};

// The Audio Unit parameter unit codes the table uses (AudioUnitParameterUnit values).
enum class KantorixParameterUnit : uint32_t { Generic = 0, Indexed = 1, Boolean = 2, Hertz = 8 };

struct KantorixParameterDescription {
  uint32_t id;
  const char* name;    // the unit's parameter name, as hosts show it
  const char* symbol;  // a C identifier for the same parameter (LV2 port symbols, options)
  KantorixParameterUnit unit;
  float minValue;
  float maxValue;
  float defaultValue;
  // The editor's labels of the values minValue, minValue + 1, ... of an indexed parameter
  // (its radio cells' titles, top to bottom); valueLabelCount 0 for the others.
  const char* valueLabels[3];
  uint32_t valueLabelCount;
};

// Indexed by parameter ID.
inline constexpr KantorixParameterDescription kKantorixParameterTable[kKantorixNumberOfParameters] = {
    {kParam_DotSize,
     "Dot Size",
     "dot_size",
     KantorixParameterUnit::Indexed,
     0,
     2,
     1,
     {"Large", "Medium", "Small"},
     3},
    {kParam_TraceSpeed,
     "Trace Speed",
     "trace_speed",
     KantorixParameterUnit::Indexed,
     0,
     2,
     2,
     {"Fast", "Medium", "Slow"},
     3},
    {kParam_PitchSmoothing,
     "Pitch Smoothing",
     "pitch_smoothing",
     KantorixParameterUnit::Indexed,
     0,
     2,
     0,
     {"Strong", "Light", "None"},
     3},
    {kParam_RefreshDisplay,
     "Refresh Display",
     "refresh_display",
     KantorixParameterUnit::Indexed,
     0,
     2,
     0,
     {"Wrap", "One Shot", "Scroll"},
     3},
    {kParam_SoundBack, "Sound Back", "sound_back", KantorixParameterUnit::Boolean, 0, 1, 0, {}, 0},
    {kParam_SoundBackDelay,
     "Sound Back Delay",
     "sound_back_delay",
     KantorixParameterUnit::Generic,
     0,
     100,
     10,
     {},
     0},
    {kParam_SoundBackThreshold,
     "Sound Back Threshold",
     "sound_back_threshold",
     KantorixParameterUnit::Generic,
     0,
     40,
     5,
     {},
     0},
    {kParam_ReferencePitch,
     "Reference Pitch",
     "reference_pitch",
     KantorixParameterUnit::Hertz,
     420,
     460,
     440,
     {},
     0},
    {kParam_Octave, "Octave", "octave", KantorixParameterUnit::Generic, 1, 7, 4, {}, 0},
};

// The description of `id`, or nullptr for an ID the unit does not have.
constexpr const KantorixParameterDescription* KantorixParameter(uint32_t id) {
  return id < kKantorixNumberOfParameters ? &kKantorixParameterTable[id] : nullptr;
}

constexpr float KantorixParameterDefault(uint32_t id) { return kKantorixParameterTable[id].defaultValue; }

// The parameters the editor's Defaults button restores, in the order it sends them: all
// but the octave.
inline constexpr uint32_t kKantorixDefaultedParameters[] = {
    kParam_DotSize,   kParam_TraceSpeed,     kParam_PitchSmoothing,     kParam_RefreshDisplay,
    kParam_SoundBack, kParam_SoundBackDelay, kParam_SoundBackThreshold, kParam_ReferencePitch};

// The custom properties, as a range (the editor link's enum names them one by one).
inline constexpr uint32_t kKantorixFirstCustomProperty = kKantorixProperty_Callback;
inline constexpr uint32_t kKantorixLastCustomProperty = kKantorixProperty_ToneFrequency;

// The tap block lasts 1/22 s: this double, multiplied by the sample rate.
inline constexpr double kKantorixTapBlockSeconds = 0.045454545454545456;

// Frames of one tap block at `sampleRate` Hz: the product truncated toward zero (2004 at
// 44.1 kHz); 0 for a rate whose block would not fit in 32 bits, or a negative or NaN rate.
constexpr uint32_t KantorixTapLength(double sampleRate) {
  const double frames = sampleRate * kKantorixTapBlockSeconds;
  if (!(frames >= 0.0) || frames >= 4294967296.0) return 0;
  return static_cast<uint32_t>(frames);
}

// The editor detects a pitch only in a block whose peak is above this (-26.2 dBFS); a host
// that warns of a too quiet input compares with it.
inline constexpr float kKantorixDetectionGate = 0.048828125f;

// Whole tap blocks the unit hands over while rendering `frames` frames from an empty block.
constexpr uint64_t KantorixTapBlocks(double sampleRate, uint64_t frames) {
  const uint32_t length = KantorixTapLength(sampleRate);
  return length == 0 ? 0 : frames / length;
}

#endif
