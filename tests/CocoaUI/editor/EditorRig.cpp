#include "EditorRig.h"

#include <CoreAudioKit/AUCocoaUIView.h>
#include "KantorixEditorLink.h"

#include <AppKit/NSApplication.h>
#include <AudioUnit/KXAudioComponentDiscovery.h>
#include <CoreFoundation/CFHelpers.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSClassRegistry.h>
#include <Foundation/NSDate.h>
#include <Foundation/NSRunLoop.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

constexpr OSType fourCC(const char (&code)[5]) {
  return (OSType(UInt8(code[0])) << 24) | (OSType(UInt8(code[1])) << 16) | (OSType(UInt8(code[2])) << 8) |
         OSType(UInt8(code[3]));
}

AudioStreamBasicDescription monoFloat(Float64 rate) {
  AudioStreamBasicDescription f{};
  f.mSampleRate = rate;
  f.mFormatID = kAudioFormatLinearPCM;
  f.mFormatFlags = kAudioFormatFlagsNativeFloatPacked | kAudioFormatFlagIsNonInterleaved;
  f.mFramesPerPacket = 1;
  f.mChannelsPerFrame = 1;
  f.mBitsPerChannel = 32;
  f.mBytesPerFrame = 4;
  f.mBytesPerPacket = 4;
  return f;
}

// Marks the moment the main thread has delivered everything queued before it: hand-offs
// that share a mode list arrive in the order they were made.
class DeliveryMarker : public NSObject {
 public:
  void mark() { delivered.store(true, std::memory_order_release); }
  std::atomic<bool> delivered{false};
};

std::shared_ptr<NSArray> handOffModes() {
  return NSArray::arrayWithObjects(
      {NSDefaultRunLoopMode, NSModalPanelRunLoopMode, NSEventTrackingRunLoopMode, NSConnectionReplyMode});
}

}  // namespace

std::string textOf(NSControl* control) { return control ? control->stringValue() : "<no control>"; }

EditorRig::EditorRig(bool headless, const std::string& effectBundle) {
  NSApplication::setHeadless(headless);
  NSApp;
  const std::string bundle =
      effectBundle.empty() ? std::string(KANTORIX_PLUGIN_DIR) + "/KantorixAU.component" : effectBundle;
  KXAudioComponentRegisterBundle(bundle.c_str(), nullptr);
  AudioComponentDescription description{kAudioUnitType_Effect, fourCC("Kptr"), fourCC("Kntx"), 0, 0};
  AudioComponent component = AudioComponentFindNext(nullptr, &description);
  if (!component) {
    ADD_FAILURE() << "the effect bundle " << bundle << " registers no component";
    return;
  }
  if (AudioComponentInstanceNew(component, &unit_) != noErr) {
    ADD_FAILURE() << "the unit cannot be created";
    unit_ = nullptr;
    return;
  }
  const AudioStreamBasicDescription format = monoFloat(kSampleRate);
  EXPECT_EQ(AudioUnitSetProperty(unit_, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &format,
                                 sizeof format), noErr);
  EXPECT_EQ(AudioUnitSetProperty(unit_, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &format,
                                 sizeof format), noErr);
  UInt32 maxFrames = 4096;
  EXPECT_EQ(AudioUnitSetProperty(unit_, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0,
                                 &maxFrames, sizeof maxFrames), noErr);
  AURenderCallbackStruct input{&EditorRig::inputProc, this};
  EXPECT_EQ(AudioUnitSetProperty(unit_, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &input,
                                 sizeof input), noErr);
  input_.assign(maxFrames, 0.0f);
  output_.assign(maxFrames, 0.0f);
  EXPECT_EQ(AudioUnitInitialize(unit_), noErr);
}

EditorRig::~EditorRig() {
  stopRendering();
  for (size_t i = 0; i < views_.size(); ++i) closeEditor(i);
  pumpFor(0.05);
  if (unit_) {
    AudioUnitUninitialize(unit_);
    AudioComponentInstanceDispose(unit_);
  }
}

KantorixCocoaUIView* EditorRig::openEditor() {
  std::shared_ptr<NSView> view = makeEditorView();
  if (!view || std::string(view->className()) != "KantorixCocoaUIView") {
    ADD_FAILURE() << "the factory gives no editor view";
    return nullptr;
  }
  auto window = NSObject::alloc<NSWindow>()->initWithContentRect(NSMakeRect(0, 0, view->frame().size.width,
                                                                            view->frame().size.height));
  window->setContentView(view);
  window->makeKeyAndOrderFront(nil);
  windows_.push_back(window);
  views_.push_back(view);
  weakViews_.push_back(view);
  return static_cast<KantorixCocoaUIView*>(view.get());
}

std::shared_ptr<NSView> EditorRig::makeEditorView() {
  if (!unit_) return nullptr;
  AudioUnitCocoaViewInfo info{};
  UInt32 size = sizeof info;
  if (AudioUnitGetProperty(unit_, kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0, &info, &size) != noErr) {
    ADD_FAILURE() << "the unit names no editor";
    return nullptr;
  }
  CFRef<CFURLRef> url(info.mCocoaAUViewBundleLocation);
  CFRef<CFStringRef> className(info.mCocoaAUViewClass[0]);
  CFRef<CFBundleRef> bundle(CFBundleCreate(nullptr, url.get()));
  if (!bundle || !CFBundleLoadExecutable(bundle.get())) {
    ADD_FAILURE() << "the editor bundle does not load";
    return nullptr;
  }
  id factory = NSClassRegistry::create(KXStringFromCF(className.get()));
  auto* protocol = dynamic_cast<AUCocoaUIBase*>(factory.get());
  if (!protocol) {
    ADD_FAILURE() << "the factory " << KXStringFromCF(className.get()) << " is not an AUCocoaUIBase";
    return nullptr;
  }
  return protocol->uiViewForAudioUnit(unit_, NSMakeSize(100, 100));
}

void EditorRig::closeEditor(size_t index) {
  if (index >= views_.size()) return;
  if (windows_[index]) windows_[index]->close();
  windows_[index] = nullptr;
  views_[index] = nullptr;
}

KantorixCocoaUIView* EditorRig::editor(size_t index) const {
  return index < views_.size() ? static_cast<KantorixCocoaUIView*>(views_[index].get()) : nullptr;
}

std::weak_ptr<NSView> EditorRig::weakEditor(size_t index) const {
  return index < weakViews_.size() ? weakViews_[index] : std::weak_ptr<NSView>();
}

OSStatus EditorRig::inputProc(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                              UInt32 frames, AudioBufferList* data) {
  auto* rig = static_cast<EditorRig*>(refCon);
  const double step = 2 * std::numbers::pi * rig->signal_.frequency / kSampleRate;
  for (UInt32 k = 0; k < frames; ++k) {
    rig->input_[k] = static_cast<Float32>(rig->signal_.amplitude * std::sin(rig->phase_));
    rig->phase_ = std::fmod(rig->phase_ + step, 2 * std::numbers::pi);
  }
  if (rig->signal_.frequency == 0)
    for (UInt32 k = 0; k < frames; ++k) rig->input_[k] = 0;
  data->mBuffers[0].mData = rig->input_.data();
  data->mBuffers[0].mDataByteSize = frames * 4;
  return noErr;
}

void EditorRig::renderSlice(UInt32 frames) {
  AudioBufferList list{};
  list.mNumberBuffers = 1;
  list.mBuffers[0].mNumberChannels = 1;
  list.mBuffers[0].mDataByteSize = frames * 4;
  list.mBuffers[0].mData = output_.data();
  AudioTimeStamp ts{};
  ts.mSampleTime = sampleTime_;
  ts.mFlags = kAudioTimeStampSampleTimeValid;
  sampleTime_ += frames;
  AudioUnitRenderActionFlags flags = 0;
  AudioUnitRender(unit_, &flags, &ts, 0, frames, &list);
}

void EditorRig::renderBlocks(int blocks, ToneSignal signal) {
  renderBlocksUndelivered(blocks, signal);
  drainHandOffs();
}

void EditorRig::renderBlocksUndelivered(int blocks, ToneSignal signal) {
  stopRendering();
  signal_ = signal;
  std::thread thread([&] {
    UInt32 remaining = UInt32(blocks) * kTapFrames;
    while (remaining > 0) {
      const UInt32 frames = std::min(remaining, kTapFrames);  // whole tap blocks per slice
      renderSlice(frames);
      remaining -= frames;
    }
  });
  thread.join();
}

void EditorRig::startRendering(ToneSignal signal) {
  stopRendering();
  signal_ = signal;
  rendering_.store(true, std::memory_order_release);
  renderThread_ = std::thread([this] {
    while (rendering_.load(std::memory_order_acquire)) {
      renderSlice(kSliceFrames);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
}

void EditorRig::stopRendering() {
  rendering_.store(false, std::memory_order_release);
  if (renderThread_.joinable()) renderThread_.join();
}

void EditorRig::drainHandOffs() {
  auto marker = NSObject::alloc<DeliveryMarker>();
  std::thread([&] {
    marker->performSelectorOnMainThread(makeSelector("mark", &DeliveryMarker::mark), nil, NO, handOffModes());
  }).join();
  EXPECT_TRUE(pumpUntil([&] { return marker->delivered.load(std::memory_order_acquire); }))
      << "the hand-offs were not delivered";
}

bool EditorRig::pumpUntil(const std::function<bool()>& condition, double limit) {
  auto until = NSDate::dateWithTimeIntervalSinceNow(limit);
  while (!condition()) {
    if (NSDate::date()->timeIntervalSinceDate(until) >= 0) return condition();
    // Events from the window system too, when there is one.
    NSApp->kxRunFor(0.01, NSDefaultRunLoopMode);
  }
  return true;
}

void EditorRig::pumpFor(double seconds) {
  auto until = NSDate::dateWithTimeIntervalSinceNow(seconds);
  while (NSDate::date()->timeIntervalSinceDate(until) < 0) NSApp->kxRunFor(0.01, NSDefaultRunLoopMode);
}

Float32 EditorRig::parameterValue(AudioUnitParameterID id) const {
  Float32 value = -1;
  AudioUnitGetParameter(unit_, id, kAudioUnitScope_Global, 0, &value);
  return value;
}

void EditorRig::setParameterFromHost(AudioUnitParameterID id, Float32 value) {
  AudioUnitParameter p{unit_, id, kAudioUnitScope_Global, 0};
  EXPECT_EQ(AUParameterSet(nullptr, nullptr, &p, value, 0), noErr);
}

Float32 EditorRig::toneFrequency() const {
  Float32 f = -1;
  UInt32 size = sizeof f;
  AudioUnitGetProperty(unit_, kKantorixProperty_ToneFrequency, kAudioUnitScope_Global, 0, &f, &size);
  return f;
}

void EditorRig::setToneFrequency(Float32 frequency) {
  AudioUnitSetProperty(unit_, kKantorixProperty_ToneFrequency, kAudioUnitScope_Global, 0, &frequency,
                       sizeof frequency);
}

void* EditorRig::callbackProperty() const {
  void* p = reinterpret_cast<void*>(1);
  UInt32 size = sizeof p;
  AudioUnitGetProperty(unit_, kKantorixProperty_Callback, kAudioUnitScope_Global, 0, &p, &size);
  return p;
}

void* EditorRig::callbackUserDataProperty() const {
  void* p = reinterpret_cast<void*>(1);
  UInt32 size = sizeof p;
  AudioUnitGetProperty(unit_, kKantorixProperty_CallbackUserData, kAudioUnitScope_Global, 0, &p, &size);
  return p;
}
