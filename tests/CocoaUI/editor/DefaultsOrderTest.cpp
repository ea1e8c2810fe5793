// What the Defaults button sends, seen by a second listener as the host would see it.
#include "EditorRig.h"

#include <AppKit/NSButton.h>
#include <AppKit/NSPopUpButton.h>
#include <AppKit/NSSlider.h>
#include <AudioToolbox/AudioUnitUtilities.h>
#include <gtest/gtest.h>

#include <sstream>
#include <utility>
#include <vector>

namespace {

// A host-side listener on all nine parameters, registered with an object of its own so
// that the editor's sends (whose sending object is the view) reach it.
class HostListener {
 public:
  explicit HostListener(AudioUnit unit) {
    // Interval 0: delivered from a run-loop source, in the order the changes were queued.
    EXPECT_EQ(AUListenerCreate(&HostListener::heard, this, CFRunLoopGetCurrent(), kCFRunLoopCommonModes, 0.0f,
                               &listener_),
              noErr);
    for (AudioUnitParameterID id = 0; id < kKantorixParameterCount; ++id) {
      parameters_[id] = {unit, id, kAudioUnitScope_Global, 0};
      EXPECT_EQ(AUListenerAddParameter(listener_, this, &parameters_[id]), noErr);
    }
  }
  ~HostListener() {
    for (auto& parameter : parameters_) AUListenerRemoveParameter(listener_, this, &parameter);
    AUListenerDispose(listener_);
  }
  std::vector<std::pair<AudioUnitParameterID, Float32>> changes;

 private:
  static void heard(void* self, void*, const AudioUnitParameter* parameter, AudioUnitParameterValue value) {
    static_cast<HostListener*>(self)->changes.emplace_back(parameter->mParameterID, value);
  }
  AUParameterListenerRef listener_ = nullptr;
  AudioUnitParameter parameters_[kKantorixParameterCount]{};
};

std::string describe(const std::vector<std::pair<AudioUnitParameterID, Float32>>& changes) {
  std::ostringstream out;
  for (const auto& [id, value] : changes) out << " " << id << "=" << value;
  return out.str();
}

TEST(EditorDefaults, SendsEightParametersInOrderAndNotTheOctave) {
  EditorRig rig;
  KantorixCocoaUIView* view = rig.openEditor();
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(rig.pumpUntil([&] { return view->mReferencePitch == 440 && view->mOctave == 4; }));
  view->uiOctavePopUpButton->kxUserSelectItem(5);  // octave 2
  view->uiSoundBackCheckbox->performClick(nil);
  view->uiReferencePitchSlider->kxUserSetValue(452);

  HostListener host(rig.unit());
  view->uiDefaultButton->performClick(nil);
  // The button's sends are all queued before the run loop turns, and one delivery hands
  // over everything queued: once eight have arrived, nothing more is on its way.
  ASSERT_TRUE(rig.pumpUntil([&] { return host.changes.size() >= 8; })) << describe(host.changes);
  // Dot size, trace speed, pitch smoothing, refresh display, sound back, delay, threshold,
  // reference pitch, with the unit's defaults.
  std::vector<std::pair<AudioUnitParameterID, Float32>> expected;
  for (AudioUnitParameterID id :
       {kParam_DotSize, kParam_TraceSpeed, kParam_PitchSmoothing, kParam_RefreshDisplay, kParam_SoundBack,
        kParam_SoundBackDelay, kParam_SoundBackThreshold, kParam_ReferencePitch})
    expected.emplace_back(id, KantorixParameterDefault(id));
  EXPECT_EQ(host.changes, expected) << "heard:" << describe(host.changes);
  EXPECT_EQ(rig.parameterValue(kParam_Octave), 2.0f);
  EXPECT_EQ(view->mOctave, 2);
  EXPECT_EQ(view->uiOctavePopUpButton->indexOfSelectedItem(), 5);
}

}  // namespace
