// The host side of driving one Audio Unit effect, written once for every host of ours: the
// program kantorix-host, the validator, the test rigs and the LV2 plug-in.
//
//   auhost::ComponentInfo c;                     // find the component
//   auhost::openBundle(path, kAudioUnitType_Effect, &c);       (or findComponent / discover)
//   auhost::Unit unit;
//   unit.open(c.component, auhost::EntryPoint::factory);      // either entry point
//   unit.setFloatFormat({44100, 2, false});                          // both scopes, Float32
//   unit.setMaximumFrames(4096);
//   auhost::Renderer renderer(unit.get(), {2, false, 4096});   // allocates here, once
//   renderer.attach();                                          // installs the input callback
//   unit.initialize();
//   renderer.render(frames, inputs, outputs);                  // [render thread], any schedule
//   unit.close();                                               // uninitialises and disposes
//
// Threads: everything is [main thread] (setup, state, parameters, teardown) except what is
// marked [render thread]: Renderer::render and the input callback it serves, which allocate
// nothing, take no lock and throw nothing (KX_NONBLOCKING, checked in the rtsan build).
// Errors are the unit's statuses, passed through unchanged; nothing here throws.
#ifndef KANTORIX_AUHOST_AUHOST_H
#define KANTORIX_AUHOST_AUHOST_H

#include <AUSDK/KXNonblocking.h>
#include <AudioToolbox/AudioToolbox.h>
#include <AudioToolbox/AudioUnitUtilities.h>
#include <AudioUnit/KXComponentManager.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace auhost {

// ---- Names and numbers

// 'abcd' without the multi-character literal.
constexpr OSType fourCC(const char (&code)[5]) {
  return (OSType(UInt8(code[0])) << 24) | (OSType(UInt8(code[1])) << 16) | (OSType(UInt8(code[2])) << 8) |
         OSType(UInt8(code[3]));
}
// "aufx" from a four-character code; '?' for a byte that is not printable.
std::string fourCharText(OSType code);
// "2.2.1" from an Audio Unit version word (0x00020201).
std::string versionText(UInt32 version);
// "aufx/Kptr/Kntx".
std::string codesText(const AudioComponentDescription& description);

// ---- Finding components

// standard: as AudioComponentInstanceNew opens a component, through its factory when it has
// one, else through its component entry.
enum class EntryPoint { factory, component, standard };
KXEntryKind entryKind(EntryPoint entry);
// "factory", "Component Manager entry" or "factory or Component Manager entry".
const char* entryName(EntryPoint entry);

struct ComponentInfo {
  AudioComponent component = nullptr;
  AudioComponentDescription description{};
  std::string name;
  UInt32 version = 0;
  std::string bundlePath;  // empty for a component registered in code
};

ComponentInfo describeComponent(AudioComponent component);

// Registers the components of every plug-in folder (KANTORIX_PLUGIN_PATH, the per-user and
// system folders, then `extraFolders`, colon-separated). The first call scans; later calls do
// nothing, so that no component is registered twice.
void discoverComponents(const char* extraFolders);
// What discoverComponents searches, colon-separated, for messages.
std::string searchedFolders(const char* extraFolders);
// The plug-in folder that comes with the running program, found from the program's own path:
// lib/audio-units beside its bin/ when it is installed, the build tree's plugins/ when it runs
// from there; empty when there is neither. So an installed program never looks into a build
// tree, and a moved prefix still finds its component.
std::string pluginFolderBesideProgram();

// The components that match `pattern` (0 fields match anything), in registration order.
std::vector<ComponentInfo> findComponents(const AudioComponentDescription& pattern);

// Registers the bundle at `path` and finds in it the first component of `type` (0: any).
// Returns an empty string and fills `out`, or says what is wrong in words that follow
// "unknown component: ": "there is nothing at '…'", "'…' is not a component bundle: …",
// "'…' declares no effect component".
std::string openBundle(const std::string& path, OSType type, ComponentInfo* out);

// Why the bundle at `path` could not be registered (KXAudioComponentRegisterBundle gave
// `status`), in words that say what to fix.
std::string bundleRefusal(const std::string& path, OSStatus status);

// ---- Formats

enum class SampleFormat { Float32, Fixed824, Int16 };

struct StreamLayout {
  Float64 rate = 44100;
  UInt32 channels = 2;
  bool interleaved = false;
};

// Linear PCM, packed, native-endian; one buffer per channel unless interleaved.
AudioStreamBasicDescription makeFormat(Float64 rate, UInt32 channels, bool interleaved,
                                       SampleFormat format = SampleFormat::Float32);
inline AudioStreamBasicDescription makeFormat(const StreamLayout& layout) {
  return makeFormat(layout.rate, layout.channels, layout.interleaved);
}

// ---- The unit

// Where a unit says its editor lives (property 31, kAudioUnitProperty_CocoaUI).
struct EditorLocation {
  std::string bundlePath;    // empty when the unit names no editor
  std::string factoryClass;  // the factory's class name in the class registry
  std::string problem;       // why there is no usable location; empty when there is one
};

// The IDs of the global scope's parameters, in the unit's order; empty when it lists none.
std::vector<AudioUnitParameterID> parameterList(AudioUnit unit);

// Reads property 31 of `unit` and checks that the bundle it names exists.
EditorLocation locateEditor(AudioUnit unit);

// Why a saved state was not restored.
enum class PresetProblem { none, notPropertyList, notDictionary, noComponentCodes, otherComponent, refused };

struct PresetResult {
  PresetProblem problem = PresetProblem::none;
  OSStatus status = noErr;            // the unit's, for `refused`
  AudioComponentDescription found{};  // the preset's codes, for `otherComponent`
  std::string detail;                 // the reader's reason, for `notPropertyList`
  explicit operator bool() const { return problem == PresetProblem::none; }
};

// One instance, owned: close() (or the destructor) uninitialises it when it was initialised
// here and disposes of it. [main thread]
class Unit {
 public:
  Unit() = default;
  ~Unit();
  Unit(const Unit&) = delete;
  Unit& operator=(const Unit&) = delete;
  Unit(Unit&& other) noexcept;
  Unit& operator=(Unit&& other) noexcept;

  // Creates an instance through the chosen entry point (closing the one held). A component
  // without that entry point gives kAudio_UnimplementedError.
  OSStatus open(AudioComponent component, EntryPoint entry = EntryPoint::factory);
  // The first registered component that matches; kAudioUnitErr_NoConnection when none does.
  OSStatus open(const AudioComponentDescription& description, EntryPoint entry = EntryPoint::factory);
  void close();
  AudioUnit get() const { return unit_; }
  explicit operator bool() const { return unit_ != nullptr; }

  // The same format on input and output element 0 (the input's status first).
  OSStatus setFormat(const AudioStreamBasicDescription& format);
  // Float32 samples in `layout`, on input and output.
  OSStatus setFloatFormat(const StreamLayout& layout) { return setFormat(makeFormat(layout)); }
  OSStatus setFormat(AudioUnitScope scope, const AudioStreamBasicDescription& format);
  OSStatus setMaximumFrames(UInt32 frames);
  UInt32 maximumFrames() const;  // 0 when the unit does not answer
  OSStatus setUInt32(AudioUnitPropertyID id, UInt32 value, AudioUnitScope scope = kAudioUnitScope_Global);

  // A property of fixed size in the global scope, element 0.
  template <typename T>
  OSStatus setProperty(AudioUnitPropertyID id, const T& value) const {
    return AudioUnitSetProperty(unit_, id, kAudioUnitScope_Global, 0, &value, sizeof value);
  }
  template <typename T>
  OSStatus getProperty(AudioUnitPropertyID id, T* value) const {
    UInt32 size = sizeof *value;
    return AudioUnitGetProperty(unit_, id, kAudioUnitScope_Global, 0, value, &size);
  }

  OSStatus initialize();
  // Uninitialises when initialised through initialize(); true afterwards either way.
  void uninitialize();
  bool initialized() const { return initialized_; }
  // AudioUnitReset of the global scope: the render state starts over.
  OSStatus reset();

  // ---- Parameters (global scope, element 0)

  std::vector<AudioUnitParameterID> parameterList() const;
  // The parameter's info; the name string, when the unit hands one over, is released here.
  OSStatus parameterInfo(AudioUnitParameterID id, AudioUnitParameterInfo* info) const;
  // The value, or `fallback` when the unit refuses.
  Float32 parameter(AudioUnitParameterID id, Float32 fallback = -1) const;
  // AudioUnitSetParameter: the unit alone hears it.
  OSStatus setParameter(AudioUnitParameterID id, Float32 value);
  // AUParameterSet: the unit and every parameter listener (an editor among them) hear it,
  // except `sender`, when given.
  OSStatus setParameterNotifying(AudioUnitParameterID id, Float32 value,
                                 AUParameterListenerRef sender = nullptr, void* senderObject = nullptr);

  // ---- State (ClassInfo)

  // The unit's state as a property list (the caller releases it), or nullptr with `status`.
  CFPropertyListRef copyState(OSStatus* status = nullptr) const;
  // Restores the state, then tells every parameter listener of the unit (an open editor)
  // the values it now has.
  OSStatus restoreState(CFPropertyListRef state);
  // The state as an XML property list, an .aupreset file's bytes; empty with `status` when
  // the unit gives none, empty with noErr when what it gives is no property list.
  std::vector<unsigned char> presetData(OSStatus* status = nullptr) const;
  // Restores an .aupreset file's bytes after checking that they are a preset of `component`.
  PresetResult restorePresetData(const std::vector<unsigned char>& bytes,
                                 const AudioComponentDescription& component);

  // ---- The editor

  EditorLocation locateEditor() const;

 private:
  AudioUnit unit_ = nullptr;
  bool initialized_ = false;
};

// ---- Rendering

// [render thread] Supplies `frames` frames of input for the unit's pull: fill the buffers of
// `data`, or point a buffer with null mData at storage that stays valid for the render call.
using InputProc = OSStatus (*)(void* refCon, UInt32 frames, AudioBufferList* data) KX_NONBLOCKING;

struct RenderLayout {
  UInt32 channels = 1;
  bool interleaved = false;
  UInt32 maximumFrames = 4096;
  // The unit's input buffers 1… are made to point at buffer 0: one buffer for every channel.
  bool shareFirstBuffer = false;
};

// Renders one unit, slice by slice, from input the caller hands to each render call or from
// an input procedure. Sized once at construction; render() allocates nothing. One thread
// renders at a time.
class Renderer {
 public:
  // [main thread]
  Renderer(AudioUnit unit, RenderLayout layout);
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // [main thread] Installs the input callback on element 0 of the unit's input scope: with
  // no procedure, the input is what each render() call hands over.
  OSStatus attach(InputProc proc = nullptr, void* refCon = nullptr);

  // [render thread] Renders `frames` frames (at most maximumFrames). `input` and `output`
  // hold one pointer per channel, or one pointer to an interleaved block; `input` may be
  // null when an input procedure was attached. The unit may answer with buffers of its
  // own; their samples are copied into `output`, so output always holds the result. The
  // time stamp's sample time advances by `frames` after every call, failed or not.
  OSStatus render(UInt32 frames, const float* const* input, float* const* output) KX_NONBLOCKING;

  // The buffer list the last render handed the unit, as the unit left it.
  const AudioBufferList* outputList() const { return list(); }
  Float64 sampleTime() const { return timeStamp_.mSampleTime; }
  void setSampleTime(Float64 sampleTime) { timeStamp_.mSampleTime = sampleTime; }
  const RenderLayout& layout() const { return layout_; }
  UInt32 bufferCount() const { return layout_.interleaved ? 1 : layout_.channels; }

 private:
  static OSStatus supplyInput(void* refCon, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* time,
                              UInt32 bus, UInt32 frames, AudioBufferList* data) KX_NONBLOCKING;
  AudioBufferList* list() const { return reinterpret_cast<AudioBufferList*>(listStorage_.get()); }

  AudioUnit unit_;
  RenderLayout layout_;
  std::unique_ptr<unsigned char[]> listStorage_;
  AudioTimeStamp timeStamp_{};
  InputProc proc_ = nullptr;
  void* procRefCon_ = nullptr;
  const float* const* currentInput_ = nullptr;  // [render thread] during AudioUnitRender only
};

}  // namespace auhost

#endif
