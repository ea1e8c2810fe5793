// The built bundle KantorixAU.component as a host meets it: its Info.plist, its exported
// symbols, its resources, and units created from it through both entry points.
#include <gtest/gtest.h>

#include <filesystem>

#include <AudioToolbox/AudioToolbox.h>
#include <AudioUnit/KXAudioComponentDiscovery.h>
#include <AudioUnit/KXComponentManager.h>
#include <CoreFoundation/CFHelpers.h>
#include <CoreFoundation/CoreFoundation.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "KantorixContract.h"
#include "StreamFormat.h"
#include "TestHarnessMayBlock.h"

namespace {

// Must stay above kExecutablePath, which is built from it: globals in one source file are
// initialised in the order they are written.
const std::string kBundlePath = std::string(KANTORIX_PLUGIN_DIR) + "/KantorixAU.component";
const std::string kExecutablePath = kBundlePath + "/Contents/Linux/KantorixAU.so";
// Type, subtype and manufacturer must agree with the strings InfoPlistDeclaresTheComponent
// expects, or RegisteredComponent finds nothing. The zero flags and mask put no condition on the
// search.
constexpr AudioComponentDescription kDescription{kAudioUnitType_Effect, FourCC("Kptr"), FourCC("Kntx"), 0, 0};

// Gives null when the bundle can't be opened, which callers assert on. The path and URL are
// released here.
CFBundleRef OpenBundle() {
  CFRef<CFStringRef> path(CFStringCreateWithCString(nullptr, kBundlePath.c_str(), kCFStringEncodingUTF8));
  CFRef<CFURLRef> url(CFURLCreateWithFileSystemPath(nullptr, path.get(), kCFURLPOSIXPathStyle, true));
  return CFBundleCreate(nullptr, url.get());  // lives for the process
}

// The static initialiser registers the bundle once per process; later calls return the same
// result, even a null one. It uses EXPECT because ASSERT can't be used in a lambda that returns a
// value, so callers check for null themselves.
AudioComponent RegisteredComponent() {
  static AudioComponent component = [] {
    UInt32 count = 0;
    const OSStatus status = KXAudioComponentRegisterBundle(kBundlePath.c_str(), &count);
    EXPECT_TRUE(status == noErr) << status;
    return AudioComponentFindNext(nullptr, &kDescription);
  }();
  return component;
}

// An absent key and a value of another type both give "<missing>", so a comparison fails with
// readable text instead of casting a wrong object. The dictionary keeps ownership of the value.
std::string StringValue(CFDictionaryRef dict, const char* key) {
  CFRef<CFStringRef> k(CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8));
  const void* value = CFDictionaryGetValue(dict, k.get());
  if (value == nullptr || CFGetTypeID(value) != CFStringGetTypeID()) return "<missing>";
  return KXStringFromCF(static_cast<CFStringRef>(value));
}

TEST(Bundle, InfoPlistDeclaresTheComponent) {
  CFBundleRef bundle = OpenBundle();
  ASSERT_NE(bundle, nullptr) << kBundlePath;
  EXPECT_EQ(KXStringFromCF(CFBundleGetIdentifier(bundle)), KANTORIX_BUNDLE_ID);
  CFRef<CFStringRef> key(CFStringCreateWithCString(nullptr, "AudioComponents", kCFStringEncodingUTF8));
  CFTypeRef components = CFBundleGetValueForInfoDictionaryKey(bundle, key.get());
  ASSERT_NE(components, nullptr);
  ASSERT_EQ(CFGetTypeID(components), CFArrayGetTypeID());
  // Exactly one entry is required, which also makes reading index 0 valid.
  ASSERT_EQ(CFArrayGetCount(static_cast<CFArrayRef>(components)), 1);
  auto entry = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(static_cast<CFArrayRef>(components), 0));
  EXPECT_EQ(StringValue(entry, "type"), "aufx");
  EXPECT_EQ(StringValue(entry, "subtype"), "Kptr");
  EXPECT_EQ(StringValue(entry, "manufacturer"), "Kntx");
  EXPECT_EQ(StringValue(entry, "factoryFunction"), "KantorixUnitFactory");
  EXPECT_EQ(StringValue(entry, "entryFunction"), "KantorixUnitEntry");
  EXPECT_NE(StringValue(entry, "name"), "<missing>");
  CFRef<CFStringRef> versionKey(CFStringCreateWithCString(nullptr, "version", kCFStringEncodingUTF8));
  auto version = static_cast<CFNumberRef>(CFDictionaryGetValue(entry, versionKey.get()));
  ASSERT_NE(version, nullptr);
  SInt64 value = 0;
  ASSERT_TRUE(CFNumberGetValue(version, kCFNumberSInt64Type, &value));
  // 131585 in decimal; the registered component must report the same number in
  // UnitFromTheBundleRendersTapsAndTones.
  EXPECT_EQ(value, 0x00020201);
}

// Reads the dynamic symbol table through nm and compares whole sets, so an extra exported symbol
// fails the test just as a missing one does.
TEST(Bundle, ExportsTheTwoEntryPointsAndNothingElse) {
  const std::string command = "nm -D --defined-only '" + kExecutablePath + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> exported;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    char address[64], type[8], name[900];
    // Each width is one less than its buffer, leaving room for the terminating zero. Lines without
    // an address, a type and a name are skipped.
    if (std::sscanf(line, "%63s %7s %899s", address, type, name) == 3) exported.insert(name);
  }
  // A non-zero status means nm itself failed, for instance on a missing library, and the collected
  // set says nothing about the exports.
  ASSERT_EQ(pclose(pipe), 0) << command;
  EXPECT_EQ(exported, (std::set<std::string>{"KantorixUnitEntry", "KantorixUnitFactory"}));
}

TEST(Bundle, IconIsAnIcnsResource) {
  std::ifstream icon(kBundlePath + "/Contents/Resources/KantorixAU.icns", std::ios::binary);
  ASSERT_TRUE(icon) << "the icon resource";
  // Zero-filled, so a file shorter than four bytes compares unequal instead of leaving bytes
  // undefined.
  char magic[4] = {};
  icon.read(magic, 4);
  EXPECT_EQ(std::string(magic, 4), "icns");
}

// Calls the factory directly, without opening a unit, and asks Lookup for 73 selectors: the 15
// listed must have a method and the other 58 none, including the gaps at 8, 12 and 13 and the
// values below 1.
TEST(Bundle, LookupAnswersExactlyTheListedSelectors) {
  CFBundleRef bundle = OpenBundle();
  ASSERT_NE(bundle, nullptr);
  auto factory = reinterpret_cast<AudioComponentFactoryFunction>(
      CFBundleGetFunctionPointerForName(bundle, CFSTR("KantorixUnitFactory")));
  ASSERT_NE(factory, nullptr);
  AudioComponentPlugInInterface* plugIn = factory(&kDescription);
  ASSERT_NE(plugIn, nullptr);
  EXPECT_NE(plugIn->Open, nullptr);
  EXPECT_NE(plugIn->Close, nullptr);
  EXPECT_EQ(plugIn->reserved, nullptr);
  const std::set<int> answered = {1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 14, 15, 16, 17, 18};
  for (int selector = -8; selector <= 64; ++selector) {
    const bool hasMethod = plugIn->Lookup(SInt16(selector)) != nullptr;
    EXPECT_EQ(hasMethod, answered.count(selector) == 1) << "selector " << selector;
  }
  std::free(plugIn);  // never opened: only the record to release
}

class BundleEntry : public testing::TestWithParam<KXEntryKind> {};

// Sets up a mono 48 kHz unit with a constant input of 0.5, so a different output sample can only
// come from the tone. It then renders past the tone's end and checks output, tap blocks, tone
// property and resource locations, once for each entry kind.
TEST_P(BundleEntry, UnitFromTheBundleRendersTapsAndTones) {
  AudioComponent component = RegisteredComponent();
  ASSERT_NE(component, nullptr);
  UInt32 version = 0;
  ASSERT_EQ(AudioComponentGetVersion(component, &version), noErr);
  EXPECT_EQ(version, 0x00020201u);

  AudioUnit unit = nullptr;
  ASSERT_EQ(KXAudioComponentInstanceNewWithEntry(component, GetParam(), &unit), noErr);
  ASSERT_EQ(KXAudioComponentInstanceGetEntryKind(unit), GetParam());

  AudioStreamBasicDescription format{};
  format.mSampleRate = 48000.0;
  format.mFormatID = kAudioFormatLinearPCM;
  format.mFormatFlags = kAudioFormatFlagsNativeFloatPacked | kAudioFormatFlagIsNonInterleaved;
  format.mFramesPerPacket = 1;
  format.mChannelsPerFrame = 1;
  format.mBitsPerChannel = 32;
  // One 32-bit float per frame and one frame per packet make both sizes 4 bytes.
  format.mBytesPerFrame = format.mBytesPerPacket = 4;
  ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &format,
                                 sizeof format),
            noErr);
  ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &format,
                                 sizeof format),
            noErr);
  // Static so that the render callback can reach it without a capture; a lambda that captures
  // wouldn't convert to the C function pointer.
  static std::vector<Float32> input(4096, 0.5f);
  AURenderCallbackStruct source{[](void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                                   UInt32 frames, AudioBufferList* io) -> OSStatus {
                                  // Hands over the input's own memory instead of copying. It holds
                                  // 4096 frames, so a render must not ask for more.
                                  io->mBuffers[0].mData = input.data();
                                  io->mBuffers[0].mDataByteSize = frames * 4;
                                  return noErr;
                                },
                                nullptr};
  ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0,
                                 &source, sizeof source),
            noErr);
  ASSERT_EQ(AudioUnitInitialize(unit), noErr);
  ASSERT_EQ(AudioUnitReset(unit, kAudioUnitScope_Global, 0), noErr);  // tap blocks for 48 kHz

  // Records the length of each block. The first sample must be 0.5 even while the tone plays, so
  // the tap carries the input and not the tone.
  struct Blocks {
    std::vector<UInt32> lengths;
    static void Callback(void* self, const float* samples, uint32_t frames) {
      KX_TEST_HARNESS_MAY_BLOCK;
      static_cast<Blocks*>(self)->lengths.push_back(frames);
      EXPECT_EQ(samples[0], 0.5f);
    }
  } blocks;
  // The property values are themselves pointers, so the address of each variable is passed with a
  // size of 8, a pointer's size on a 64-bit platform.
  TapCallback callback = &Blocks::Callback;
  void* userData = &blocks;
  ASSERT_EQ(AudioUnitSetProperty(unit, kKantorixProperty_Callback, kAudioUnitScope_Global, 0, &callback, 8),
            noErr);
  ASSERT_EQ(
      AudioUnitSetProperty(unit, kKantorixProperty_CallbackUserData, kAudioUnitScope_Global, 0, &userData, 8),
      noErr);
  Float32 tone = 440.0f;
  ASSERT_EQ(AudioUnitSetProperty(unit, kKantorixProperty_ToneFrequency, kAudioUnitScope_Global, 0, &tone, 4),
            noErr);

  std::vector<Float32> output(4096);
  AudioBufferList list{1, {{1, 4096 * 4, output.data()}}};
  AudioTimeStamp ts{};
  ts.mFlags = kAudioTimeStampSampleTimeValid;
  AudioUnitRenderActionFlags flags = 0;
  for (int pass = 0; pass < 12; ++pass) {  // 49152 frames: more than the 0.8 s tone
    // A render may change the buffer's size and pointer, so both are set again before each pass;
    // the checks below read the output vector directly.
    list.mBuffers[0].mDataByteSize = 4096 * 4;
    list.mBuffers[0].mData = output.data();
    ASSERT_EQ(AudioUnitRender(unit, &flags, &ts, 0, 4096, &list), noErr);
    // Each pass must be a new slice of time, following on from the last.
    ts.mSampleTime += 4096;
    // Sample 100 of this pass is frame 8292, about 0.17 s in and well inside the tone.
    if (pass == 2) {
      EXPECT_NE(output[100], 0.5f) << "the tone plays";
    }
  }
  // Frame 49056 of the run; the 0.8 s tone ends at frame 38400.
  EXPECT_EQ(output[4000], 0.5f) << "faded out";
  UInt32 size = 4;
  ASSERT_EQ(
      AudioUnitGetProperty(unit, kKantorixProperty_ToneFrequency, kAudioUnitScope_Global, 0, &tone, &size),
      noErr);
  EXPECT_EQ(tone, 0.0f);
  // Only full blocks are expected, so the division drops the remainder: a tap length of 1000 would
  // give 49 blocks and leave 152 frames undelivered.
  EXPECT_EQ(blocks.lengths, std::vector<UInt32>(49152 / KantorixTapLength(48000), KantorixTapLength(48000)));

  // The editor location answers exactly when the editor bundle ships among the resources
  // (the editor's build puts it there).
  AudioUnitCocoaViewInfo view{};
  size = sizeof view;
  const bool editorBuilt =
      std::filesystem::exists(std::filesystem::path(KANTORIX_PLUGIN_DIR) /
                              "KantorixAU.component/Contents/Resources/KantorixCocoaUI.bundle");
  const OSStatus located =
      AudioUnitGetProperty(unit, kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0, &view, &size);
  if (editorBuilt) {
    ASSERT_EQ(located, noErr);
    EXPECT_EQ(KXStringFromCF(view.mCocoaAUViewClass[0]), "KantorixCocoaUI");
    // The caller owns the returned bundle location and has to release it.
    CFRelease(view.mCocoaAUViewBundleLocation);
  } else {
    EXPECT_EQ(located, kAudio_FileNotFoundError);
  }
  CFURLRef icon = nullptr;
  size = sizeof icon;
  ASSERT_EQ(
      AudioUnitGetProperty(unit, kAudioUnitProperty_IconLocation, kAudioUnitScope_Global, 0, &icon, &size),
      noErr);
  ASSERT_NE(icon, nullptr);
  // The copied path is a string of its own and stays valid after the URL is released.
  CFRef<CFStringRef> iconPath(CFURLCopyFileSystemPath(icon, kCFURLPOSIXPathStyle));
  CFRelease(icon);  // the reference passed to us
  EXPECT_EQ(KXStringFromCF(iconPath.get()), kBundlePath + "/Contents/Resources/KantorixAU.icns");

  EXPECT_EQ(AudioUnitUninitialize(unit), noErr);
  // Disposing of the unit here ends its hold on the callback data, which lives on this test's
  // stack.
  EXPECT_EQ(AudioComponentInstanceDispose(unit), noErr);
}

INSTANTIATE_TEST_SUITE_P(Entries, BundleEntry, testing::Values(kKXEntryFactory, kKXEntryComponent),
                         [](const auto& info) {
                           return info.param == kKXEntryFactory ? "factory" : "component";
                         });

// Sets a tone on one instance only, with the two created through different entry points, and reads
// both back. A tone kept in storage shared by the instances would show up in the second.
TEST(Bundle, TwoInstancesFromTheBundleKeepTheirOwnTones) {
  AudioComponent component = RegisteredComponent();
  ASSERT_NE(component, nullptr);
  AudioUnit a = nullptr, b = nullptr;
  ASSERT_EQ(KXAudioComponentInstanceNewWithEntry(component, kKXEntryFactory, &a), noErr);
  ASSERT_EQ(KXAudioComponentInstanceNewWithEntry(component, kKXEntryComponent, &b), noErr);
  Float32 tone = 523.25f;
  ASSERT_EQ(AudioUnitSetProperty(a, kKantorixProperty_ToneFrequency, kAudioUnitScope_Global, 0, &tone, 4),
            noErr);
  // Starting at -1 keeps a read that wrote nothing from passing as the 0 expected of the second
  // instance.
  Float32 readA = -1, readB = -1;
  UInt32 size = 4;
  ASSERT_EQ(
      AudioUnitGetProperty(a, kKantorixProperty_ToneFrequency, kAudioUnitScope_Global, 0, &readA, &size),
      noErr);
  // The size is both input and output of the call, so it is set again before the second read.
  size = 4;
  ASSERT_EQ(
      AudioUnitGetProperty(b, kKantorixProperty_ToneFrequency, kAudioUnitScope_Global, 0, &readB, &size),
      noErr);
  EXPECT_EQ(readA, 523.25f);
  EXPECT_EQ(readB, 0.0f);
  AudioComponentInstanceDispose(a);
  AudioComponentInstanceDispose(b);
}

}  // namespace
