/*
 * Finds Audio Unit components, opens one, sets it up, saves and restores its state, and pulls
 * audio through it. Searches yield ComponentInfo records whose component handle goes to
 * Unit::open, and the Unit then owns the instance until close. Formats and the slice size belong
 * between open and initialize, since a unit built on AUBase by default refuses to change them once
 * initialized. A Renderer only borrows the instance: attach installs supplyInput as the input
 * callback, and during each render the unit calls back into it for samples. Failures come back as
 * OSStatus values or as text meant for the user.
 */
#include <filesystem>
#include <AUHost/AUHost.h>

#include <AudioUnit/KXAudioComponentDiscovery.h>
#include <CoreFoundation/CFHelpers.h>

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

namespace auhost {

// ---- Names and numbers

std::string fourCharText(OSType code) {
  // Takes the bytes from the most significant down, so 0x61756678 gives "aufx". A byte outside
  // printable ASCII becomes '?', which keeps the text at four characters but means two different
  // codes can read the same.
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    char ch = static_cast<char>((code >> shift) & 0xFF);
    text += (ch >= 32 && ch < 127) ? ch : '?';
  }
  return text;
}

// Major in the high 16 bits, then one byte each for minor and patch: 0x00010203 gives "1.2.3".
std::string versionText(UInt32 version) {
  return std::to_string(version >> 16) + "." + std::to_string((version >> 8) & 0xFF) + "." +
         std::to_string(version & 0xFF);
}

std::string codesText(const AudioComponentDescription& d) {
  return fourCharText(d.componentType) + "/" + fourCharText(d.componentSubType) + "/" +
         fourCharText(d.componentManufacturer);
}

// ---- Finding components

KXEntryKind entryKind(EntryPoint entry) {
  switch (entry) {
    case EntryPoint::factory:
      return kKXEntryFactory;
    case EntryPoint::component:
      return kKXEntryComponent;
    case EntryPoint::standard:
      break;
  }
  // `standard` leaves the switch and lands here, which leaves the choice of entry to the component
  // layer.
  return kKXEntryDefault;
}

const char* entryName(EntryPoint entry) {
  switch (entry) {
    case EntryPoint::factory:
      return "factory";
    case EntryPoint::component:
      return "Component Manager entry";
    case EntryPoint::standard:
      break;
  }
  return "factory or Component Manager entry";
}

// Each lookup may fail on its own: a component without a name or a bundle URL still gives a
// record, with that field left as ComponentInfo initialises it. Callers must therefore expect an
// empty bundlePath, as openBundle does.
ComponentInfo describeComponent(AudioComponent component) {
  ComponentInfo c;
  c.component = component;
  AudioComponentGetDescription(component, &c.description);
  CFStringRef name = nullptr;
  if (AudioComponentCopyName(component, &name) == noErr && name) {
    c.name = KXStringFromCF(name);
    CFRelease(name);
  }
  AudioComponentGetVersion(component, &c.version);
  if (CFRef<CFURLRef> url{KXAudioComponentCopyBundleURL(component)}) {
    CFRef<CFStringRef> path(CFURLCopyFileSystemPath(url.get(), kCFURLPOSIXPathStyle));
    c.bundlePath = KXStringFromCF(path.get());
  }
  return c;
}

void discoverComponents(const char* extraFolders) {
  static std::once_flag once;
  // Discovery runs once per process, so the folders of the first call count and those passed by
  // later calls are ignored.
  std::call_once(once, [&] { KXAudioComponentDiscover(extraFolders); });
}

// Builds text only and touches no folder. The environment variable comes first and the extra
// folders last; a null or empty value adds nothing, not even a colon.
std::string searchedFolders(const char* extraFolders) {
  std::string text;
  if (const char* path = std::getenv("KANTORIX_PLUGIN_PATH"); path && *path) text += std::string(path) + ":";
  text += "~/.local/lib/audio-units:/usr/local/lib/audio-units:/usr/lib/audio-units";
  if (extraFolders && *extraFolders) text += std::string(":") + extraFolders;
  return text;
}

std::string pluginFolderBesideProgram() {
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  // Programs live one folder below the prefix (bin/) or the build tree (host/, bin/).
  const std::filesystem::path top = program.parent_path().parent_path();
  // For a program at /opt/x/bin/host, `top` is /opt/x, so /opt/x/lib/audio-units is tried first
  // and /opt/x/plugins second. The error_code overload makes an unreadable folder count as absent
  // instead of throwing.
  for (const char* folder : {"lib/audio-units", "plugins"})
    if (std::filesystem::is_directory(top / folder, ec)) return (top / folder).string();
  return {};
}

std::vector<ComponentInfo> findComponents(const AudioComponentDescription& pattern) {
  std::vector<ComponentInfo> found;
  // Zero fields in the pattern match anything. Each search resumes after the component found last,
  // so the result keeps the registry's order.
  for (AudioComponent c = AudioComponentFindNext(nullptr, &pattern); c;
       c = AudioComponentFindNext(c, &pattern))
    found.push_back(describeComponent(c));
  return found;
}

namespace {

std::string canonicalPath(const std::string& path) {
  char resolved[PATH_MAX];
  // Resolves symbolic links and relative parts so that two spellings of one folder compare equal.
  // A path that cannot be resolved is returned as given and then matches only the same spelling.
  if (realpath(path.c_str(), resolved)) return resolved;
  return path;
}

}  // namespace

std::string bundleRefusal(const std::string& path, OSStatus status) {
  struct stat st {};
  // The path itself is examined before the status, so that a mistyped path or a plain file gets
  // its own message rather than a general one about the bundle's contents.
  if (stat(path.c_str(), &st) != 0) return "there is nothing at '" + path + "'";
  if (!S_ISDIR(st.st_mode))
    return "'" + path +
           "' is not a component bundle: a bundle is a directory X.component holding Contents/Info.plist";
  if (status == kAudioUnitErr_InvalidFile)
    return "'" + path +
           "' is not a component bundle: it has no readable Contents/Info.plist with an AudioComponents "
           "entry "
           "(four-character type, subtype and manufacturer, an integer version, a factoryFunction or "
           "entryFunction)";
  return "'" + path + "' is not a component bundle (status " + std::to_string(status) + ")";
}

// Registers the bundle, then looks through the registered components of `type` for one that lives
// in it. An empty string means success; otherwise the text is the problem and `out` is untouched.
// When the bundle holds several matches, the first in registry order wins.
std::string openBundle(const std::string& path, OSType type, ComponentInfo* out) {
  UInt32 count = 0;
  OSStatus status = KXAudioComponentRegisterBundle(path.c_str(), &count);
  if (status != noErr) return bundleRefusal(path, status);
  const std::string wanted = canonicalPath(path);
  for (auto& c : findComponents({type, 0, 0, 0, 0}))
    if (!c.bundlePath.empty() && canonicalPath(c.bundlePath) == wanted) {
      if (out) *out = c;
      return {};
    }
  return "'" + path + "' declares no effect component";
}

// ---- Formats

AudioStreamBasicDescription makeFormat(Float64 rate, UInt32 channels, bool interleaved, SampleFormat format) {
  AudioStreamBasicDescription f{};
  f.mSampleRate = rate;
  f.mFormatID = kAudioFormatLinearPCM;
  UInt32 bytes = 4;
  switch (format) {
    case SampleFormat::Float32:
      f.mFormatFlags = kAudioFormatFlagsNativeFloatPacked;
      break;
    case SampleFormat::Fixed824:
      // The fraction shift records 24 fractional bits in the 32-bit integer, which is what tells
      // 8.24 from plain 32-bit samples.
      f.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked |
                       (24u << kLinearPCMFormatFlagsSampleFractionShift);
      break;
    case SampleFormat::Int16:
      f.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
      bytes = 2;
      break;
  }
  if (!interleaved) f.mFormatFlags |= kAudioFormatFlagIsNonInterleaved;
  f.mChannelsPerFrame = channels;
  f.mBitsPerChannel = bytes * 8;
  f.mFramesPerPacket = 1;
  // Non-interleaved formats describe a single channel's buffer, so the channel count drops out:
  // stereo Float32 has 8 bytes per frame interleaved and 4 non-interleaved. Linear PCM has one
  // frame per packet, hence the equal packet size.
  f.mBytesPerFrame = interleaved ? bytes * channels : bytes;
  f.mBytesPerPacket = f.mBytesPerFrame;
  return f;
}

// ---- The unit

Unit::~Unit() { close(); }

// The source is left with no instance, so its destructor's close() does nothing and the instance
// is disposed once.
Unit::Unit(Unit&& other) noexcept
    : unit_(std::exchange(other.unit_, nullptr)), initialized_(std::exchange(other.initialized_, false)) {}

Unit& Unit::operator=(Unit&& other) noexcept {
  // Without this test a self-move would close the very instance it is meant to keep.
  if (this != &other) {
    close();
    unit_ = std::exchange(other.unit_, nullptr);
    initialized_ = std::exchange(other.initialized_, false);
  }
  return *this;
}

OSStatus Unit::open(AudioComponent component, EntryPoint entry) {
  // Whatever was open goes first, even if the new component then fails to open; a Unit never holds
  // two instances.
  close();
  OSStatus status = KXAudioComponentInstanceNewWithEntry(component, entryKind(entry), &unit_);
  // Clears anything a failed call may have left behind, since close() would dispose any non-null
  // value.
  if (status != noErr) unit_ = nullptr;
  return status;
}

OSStatus Unit::open(const AudioComponentDescription& description, EntryPoint entry) {
  AudioComponent component = AudioComponentFindNext(nullptr, &description);
  if (!component) {
    // Matches the other overload, where the earlier instance is gone whether or not the open
    // succeeds.
    close();
    return kAudioUnitErr_NoConnection;
  }
  return open(component, entry);
}

void Unit::close() {
  if (!unit_) return;
  // Must precede the disposal: uninitialize() still needs a live instance.
  uninitialize();
  AudioComponentInstanceDispose(unit_);
  unit_ = nullptr;
}

OSStatus Unit::setFormat(AudioUnitScope scope, const AudioStreamBasicDescription& format) {
  return AudioUnitSetProperty(unit_, kAudioUnitProperty_StreamFormat, scope, 0, &format, sizeof format);
}

OSStatus Unit::setFormat(const AudioStreamBasicDescription& format) {
  // Input first, and the output is not tried if the input refuses. If only the output refuses, the
  // input keeps the new format, so after an error the two sides may differ.
  OSStatus s = setFormat(kAudioUnitScope_Input, format);
  if (s != noErr) return s;
  return setFormat(kAudioUnitScope_Output, format);
}

OSStatus Unit::setMaximumFrames(UInt32 frames) {
  return setUInt32(kAudioUnitProperty_MaximumFramesPerSlice, frames);
}

// Returns 0 when the unit does not answer, so a caller must test for 0 before sizing buffers by
// it.
UInt32 Unit::maximumFrames() const {
  UInt32 frames = 0;
  return getProperty(kAudioUnitProperty_MaximumFramesPerSlice, &frames) == noErr ? frames : 0;
}

OSStatus Unit::setUInt32(AudioUnitPropertyID id, UInt32 value, AudioUnitScope scope) {
  return AudioUnitSetProperty(unit_, id, scope, 0, &value, sizeof value);
}

OSStatus Unit::initialize() {
  OSStatus status = AudioUnitInitialize(unit_);
  // Set on success only, so that uninitialize() calls the unit just when there is a successful
  // initialize to undo.
  if (status == noErr) initialized_ = true;
  return status;
}

void Unit::uninitialize() {
  if (initialized_ && unit_) AudioUnitUninitialize(unit_);
  initialized_ = false;
}

OSStatus Unit::reset() { return AudioUnitReset(unit_, kAudioUnitScope_Global, 0); }

// ---- Parameters

std::vector<AudioUnitParameterID> Unit::parameterList() const { return auhost::parameterList(unit_); }

// Asks for the size, then for the IDs. The second call writes back how many bytes it filled, and
// the list is resized to that. No parameters and a failed query both give an empty list.
std::vector<AudioUnitParameterID> parameterList(AudioUnit unit) {
  UInt32 size = 0;
  Boolean writable = false;
  if (AudioUnitGetPropertyInfo(unit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, &size,
                               &writable) != noErr)
    return {};
  std::vector<AudioUnitParameterID> ids(size / sizeof(AudioUnitParameterID));
  if (ids.empty()) return ids;
  if (AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, ids.data(),
                           &size) != noErr)
    return {};
  ids.resize(size / sizeof(AudioUnitParameterID));
  return ids;
}

OSStatus Unit::parameterInfo(AudioUnitParameterID id, AudioUnitParameterInfo* info) const {
  *info = {};
  UInt32 size = sizeof *info;
  OSStatus status =
      AudioUnitGetProperty(unit_, kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, id, info, &size);
  // When the unit hands over a reference to the name, it is released here and both the pointer and
  // the flag are cleared, so callers have nothing to release and cannot use a dead string. They
  // must then take the name from the structure's character array.
  if (status == noErr && (info->flags & kAudioUnitParameterFlag_CFNameRelease) && info->cfNameString) {
    CFRelease(info->cfNameString);
    info->cfNameString = nullptr;
    info->flags &= ~UInt32(kAudioUnitParameterFlag_CFNameRelease);
  }
  return status;
}

Float32 Unit::parameter(AudioUnitParameterID id, Float32 fallback) const {
  Float32 value = fallback;
  if (AudioUnitGetParameter(unit_, id, kAudioUnitScope_Global, 0, &value) != noErr) return fallback;
  return value;
}

OSStatus Unit::setParameter(AudioUnitParameterID id, Float32 value) {
  return AudioUnitSetParameter(unit_, id, kAudioUnitScope_Global, 0, value, 0);
}

OSStatus Unit::setParameterNotifying(AudioUnitParameterID id, Float32 value, AUParameterListenerRef sender,
                                     void* senderObject) {
  // AUParameterSet also tells the parameter listeners, leaving out the given sender, so an editor
  // does not hear its own change echoed back.
  AudioUnitParameter parameter{unit_, id, kAudioUnitScope_Global, 0};
  return AUParameterSet(sender, senderObject, &parameter, value, 0);
}

// ---- State

CFPropertyListRef Unit::copyState(OSStatus* status) const {
  CFPropertyListRef state = nullptr;
  OSStatus s = getProperty(kAudioUnitProperty_ClassInfo, &state);
  if (status) *status = s;
  if (s != noErr) return nullptr;
  return state;
}

OSStatus Unit::restoreState(CFPropertyListRef state) {
  const OSStatus status = setProperty(kAudioUnitProperty_ClassInfo, state);
  if (status != noErr) return status;
  // A unit does not announce what a restored state changed: its host does, so that an open
  // editor shows the restored values rather than the ones it had.
  const AudioUnitParameter every{unit_, kAUParameterListener_AnyParameter, kAudioUnitScope_Global, 0};
  // With no sender named, no listener is left out, and the any-parameter ID covers all parameters
  // in one call.
  AUParameterListenerNotify(nullptr, nullptr, &every);
  return noErr;
}

std::vector<unsigned char> Unit::presetData(OSStatus* status) const {
  OSStatus s = noErr;
  CFRef<CFPropertyListRef> state(copyState(&s));
  // `status` reports only the copying of the state. An empty result with noErr means the state
  // could not be written as XML.
  if (status) *status = s;
  if (!state) return {};
  CFRef<CFErrorRef> error;
  CFRef<CFDataRef> xml(
      CFPropertyListCreateData(nullptr, state.get(), kCFPropertyListXMLFormat_v1_0, 0, error.adopt()));
  if (!xml) return {};
  const UInt8* p = CFDataGetBytePtr(xml.get());
  return {p, p + CFDataGetLength(xml.get())};
}

namespace {

// The number under `key`, or false when it is missing or not a number.
bool presetNumber(CFDictionaryRef dict, const char* key, SInt32* value) {
  CFRef<CFStringRef> k(CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8));
  const void* v = CFDictionaryGetValue(dict, k.get());
  // The type is checked before the cast because a preset file can hold any kind of value under
  // this key. The value is borrowed from the dictionary and is not released.
  if (!v || CFGetTypeID(v) != CFNumberGetTypeID()) return false;
  return CFNumberGetValue(static_cast<CFNumberRef>(v), kCFNumberSInt32Type, value);
}

}  // namespace

// Checks run from the outside in: property list, dictionary, component codes, matching component.
// The unit is touched only after all of them pass, so a preset rejected here leaves it as it was.
PresetResult Unit::restorePresetData(const std::vector<unsigned char>& bytes,
                                     const AudioComponentDescription& component) {
  PresetResult result;
  CFRef<CFDataRef> data(CFDataCreate(nullptr, bytes.data(), static_cast<CFIndex>(bytes.size())));
  CFRef<CFErrorRef> error;
  CFRef<CFPropertyListRef> plist(data ? CFPropertyListCreateWithData(nullptr, data.get(),
                                                                     kCFPropertyListImmutable, nullptr,
                                                                     error.adopt())
                                      : nullptr);
  if (!plist) {
    result.problem = PresetProblem::notPropertyList;
    if (error) result.detail = KXStringFromCF(CFRef<CFStringRef>(CFErrorCopyDescription(error.get())).get());
    return result;
  }
  if (CFGetTypeID(plist.get()) != CFDictionaryGetTypeID()) {
    result.problem = PresetProblem::notDictionary;
    return result;
  }
  auto dict = static_cast<CFDictionaryRef>(plist.get());
  SInt32 type = 0, subtype = 0, manufacturer = 0;
  if (!presetNumber(dict, kAUPresetTypeKey, &type) || !presetNumber(dict, kAUPresetSubtypeKey, &subtype) ||
      !presetNumber(dict, kAUPresetManufacturerKey, &manufacturer)) {
    result.problem = PresetProblem::noComponentCodes;
    return result;
  }
  // Filled in before the comparison, so on otherComponent the caller can say whose preset it is.
  // The codes are read as signed numbers, and the cast keeps their bits: -1 becomes 0xFFFFFFFF.
  result.found = {static_cast<OSType>(type), static_cast<OSType>(subtype), static_cast<OSType>(manufacturer),
                  0, 0};
  if (result.found.componentType != component.componentType ||
      result.found.componentSubType != component.componentSubType ||
      result.found.componentManufacturer != component.componentManufacturer) {
    result.problem = PresetProblem::otherComponent;
    return result;
  }
  result.status = restoreState(plist.get());
  if (result.status != noErr) result.problem = PresetProblem::refused;
  return result;
}

// ---- The editor

EditorLocation Unit::locateEditor() const { return auhost::locateEditor(unit_); }

// An empty `problem` means success. The path and class are filled in before the last checks, so
// they may be set alongside a problem.
EditorLocation locateEditor(AudioUnit unit) {
  EditorLocation where;
  if (!unit) {
    where.problem = "no unit is loaded";
    return where;
  }
  UInt32 size = 0;
  Boolean writable = false;
  if (AudioUnitGetPropertyInfo(unit, kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0, &size,
                               &writable) != noErr ||
      size < sizeof(AudioUnitCocoaViewInfo)) {
    where.problem = "the unit names no editor";
    return where;
  }
  AudioUnitCocoaViewInfo info{};
  UInt32 infoSize = sizeof info;
  OSStatus status =
      AudioUnitGetProperty(unit, kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0, &info, &infoSize);
  if (status != noErr) {
    where.problem = "the unit cannot locate its editor (status " + std::to_string(status) + ")";
    return where;
  }
  // Both references pass to us.
  CFRef<CFURLRef> url(info.mCocoaAUViewBundleLocation);
  // Only the first class name is read, as `info` has room for just one. The two CFRef objects
  // release the references on each path out.
  CFRef<CFStringRef> factory(info.mCocoaAUViewClass[0]);
  if (url) {
    CFRef<CFStringRef> path(CFURLCopyFileSystemPath(url.get(), kCFURLPOSIXPathStyle));
    where.bundlePath = KXStringFromCF(path.get());
  }
  where.factoryClass = KXStringFromCF(factory.get());
  struct stat st {};
  if (where.bundlePath.empty() || stat(where.bundlePath.c_str(), &st) != 0)
    where.problem = "the editor bundle '" + where.bundlePath + "' does not exist";
  else if (where.factoryClass.empty())
    where.problem = "the unit names no editor class";
  return where;
}

// ---- Rendering

Renderer::Renderer(AudioUnit unit, RenderLayout layout)
    : unit_(unit), layout_(layout), listStorage_(new unsigned char[KXAudioBufferListSize(bufferCount())]()) {
  // Only the sample time is declared valid, so a unit must not rely on host time or the other
  // fields.
  timeStamp_.mFlags = kAudioTimeStampSampleTimeValid;
}

// The unit keeps `this` as the callback's context, so the Renderer must stay at the same address
// for as long as the unit may render. With a null `proc`, supplyInput serves the `input` passed to
// render() instead.
OSStatus Renderer::attach(InputProc proc, void* refCon) {
  proc_ = proc;
  procRefCon_ = refCon;
  AURenderCallbackStruct callback{&Renderer::supplyInput, this};
  return AudioUnitSetProperty(unit_, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0,
                              &callback, sizeof callback);
}

OSStatus Renderer::render(UInt32 frames, const float* const* input, float* const* output) KX_NONBLOCKING {
  const UInt32 buffers = bufferCount();
  const UInt32 perBuffer = layout_.interleaved ? layout_.channels : 1;
  // For 512 frames of interleaved stereo this is 512 x 4 x 2 = 4096 bytes; non-interleaved, 2048
  // in each buffer.
  const UInt32 bytes = frames * UInt32(sizeof(float)) * perBuffer;
  AudioBufferList* l = list();
  // The list is refilled on every call because the unit may have replaced pointers or sizes during
  // the last one. Its storage was allocated in the constructor, so nothing is allocated here.
  l->mNumberBuffers = buffers;
  for (UInt32 b = 0; b < buffers; ++b) {
    l->mBuffers[b].mNumberChannels = perBuffer;
    l->mBuffers[b].mDataByteSize = bytes;
    l->mBuffers[b].mData = output[b];
  }
  // Set only while AudioUnitRender runs, since the caller's pointers are good no longer than that.
  // Once it is cleared, a pull from outside a render is refused by supplyInput.
  currentInput_ = input;
  AudioUnitRenderActionFlags flags = 0;
  OSStatus status = AudioUnitRender(unit_, &flags, &timeStamp_, 0, frames, l);
  currentInput_ = nullptr;
  // Advances before the status is checked, so a failed slice still takes up its time and the next
  // one does not repeat it.
  timeStamp_.mSampleTime += frames;
  if (status != noErr) return status;
  // A unit may answer with buffers of its own (processing in place on its input, say).
  for (UInt32 b = 0; b < buffers && b < l->mNumberBuffers; ++b) {
    const void* data = l->mBuffers[b].mData;
    // Nothing is copied when the unit wrote straight into the caller's buffer; otherwise the
    // result is brought there, so callers need not look at the list.
    if (data && data != output[b]) std::memcpy(output[b], data, bytes);
  }
  return noErr;
}

// The unit calls this from inside AudioUnitRender, so an error returned here goes to the unit,
// which decides what render() reports. Being static, it finds its Renderer through refCon.
OSStatus Renderer::supplyInput(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                               UInt32 frames, AudioBufferList* data) KX_NONBLOCKING {
  auto* self = static_cast<Renderer*>(refCon);
  if (!data) return kAudioUnitErr_InvalidParameter;
  const UInt32 buffers = self->bufferCount();
  if (self->proc_) {
    OSStatus status = self->proc_(self->procRefCon_, frames, data);
    if (status != noErr) return status;
  } else {
    const float* const* input = self->currentInput_;
    // Without an attached procedure, samples exist only during render(), and no more than the
    // layout's maximum is served per pull.
    if (!input || frames > self->layout_.maximumFrames) return kAudioUnitErr_CannotDoInCurrentContext;
    const UInt32 bytes =
        frames * UInt32(sizeof(float)) * (self->layout_.interleaved ? self->layout_.channels : 1);
    // With a shared first buffer only input[0] is read, so the caller need supply no further
    // channels.
    const UInt32 filled = self->layout_.shareFirstBuffer ? 1 : buffers;
    for (UInt32 b = 0; b < data->mNumberBuffers && b < filled; ++b) {
      AudioBuffer& buffer = data->mBuffers[b];
      // The caller's input stays valid for the whole render call.
      auto* source = const_cast<float*>(input[b]);
      // A null pointer asks the callback to choose the memory, so the caller's samples are lent
      // without a copy. If the unit gave its own memory, the samples are copied there, unless it
      // is already the source.
      if (!buffer.mData)
        buffer.mData = source;
      else if (buffer.mData != source)
        std::memcpy(buffer.mData, source, bytes);
      buffer.mDataByteSize = bytes;
    }
  }
  // Applies to both sources of input: the other buffers are pointed at the first one's samples
  // after it is filled, so an attached procedure's data in them is replaced too.
  if (self->layout_.shareFirstBuffer)
    for (UInt32 b = 1; b < data->mNumberBuffers; ++b) data->mBuffers[b].mData = data->mBuffers[0].mData;
  return noErr;
}

}  // namespace auhost
