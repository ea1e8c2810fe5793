// How each Audio Unit call is packed for a Component Manager entry routine.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "TestHost.h"
#include "TestHarnessMayBlock.h"

namespace {

// Checks what an entry routine receives when the public Audio Unit functions are called. One
// component, registered on first use, leads to RecordingEntry, which appends the selector, sizes,
// parameters and storage of a call to the global gCalls. Opening and closing an instance are
// recorded too, so a test clears the list just before the call it examines. The open call sets the
// address of gStorageTag as the instance's storage, and later calls must bring that address back.
// A last test covers component lookup, with descriptions of its own.
struct Recorded {
  SInt16 what;
  // Size in bytes, not a count: five parameters give 40 where a long has 8 bytes.
  UInt8 paramSize;
  // Copied out of the parameter block, so the tests can compare the values after the entry has
  // returned.
  std::vector<long> params;
  // Null while the instance is being opened, because the entry sets the storage only during that
  // call.
  void* storage;
};

std::vector<Recorded> gCalls;
// Only the address is used, as a storage pointer that is easy to recognise; the value is never
// read.
int gStorageTag = 0;

// Stands in for a component's entry routine: it records the call first and then answers, so a call
// that gets an error status is in gCalls as well.
ComponentResult RecordingEntry(ComponentParameters* p, void* storage) {
  KX_TEST_HARNESS_MAY_BLOCK;
  Recorded r{p->what, p->paramSize, {}, storage};
  // The count comes from the size in the block, so a wrong paramSize shows up as missing or extra
  // parameters too.
  for (unsigned i = 0; i < p->paramSize / sizeof(long); ++i) r.params.push_back(p->params[i]);
  gCalls.push_back(r);
  if (p->what == kComponentOpenSelect)
    SetComponentInstanceStorage(reinterpret_cast<ComponentInstance>(p->params[0]), &gStorageTag);
  // Reset alone gets an unusual status, which its row in the table below looks for; the other
  // selectors succeed.
  return p->what == kAudioUnitResetSelect ? -1234 : noErr;  // statuses pass back unchanged
}

// The static local registers the component once per process, however many tests ask for it, so
// they all share one registration.
AudioComponent RecordingComponent() {
  static AudioComponent component = [] {
    AudioComponentDescription desc{kAudioUnitType_Effect, 0x7265636f /* 'reco' */, 0x4b78546e, 0, 0};
    return KXAudioComponentRegisterEntry(&desc, CFSTR("Recording entry"), 7, RecordingEntry);
  }();
  return component;
}

// Gives a pointer the form it has in a parameter slot. Function pointers do not convert to const
// void* by themselves, so the table casts them first.
long P(const void* pointer) { return reinterpret_cast<long>(pointer); }

TEST(EntryPacking, OpenPassesTheInstanceAndStorageFollows) {
  gCalls.clear();
  AudioUnit unit = nullptr;
  ASSERT_EQ(AudioComponentInstanceNew(RecordingComponent(), &unit), noErr);
  // A fatal check, because the lines below index gCalls[0].
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0].what, kComponentOpenSelect);
  EXPECT_EQ(gCalls[0].params, std::vector<long>{P(unit)});
  EXPECT_EQ(gCalls[0].storage, nullptr);
  EXPECT_EQ(KXAudioComponentInstanceGetEntryKind(unit), UInt32(kKXEntryComponent));
  EXPECT_EQ(KXAudioComponentInstanceNewWithEntry(RecordingComponent(), kKXEntryFactory, &unit),
            kAudio_UnimplementedError)
      << "this component has no factory";
  // A second instance, opened by naming the entry kind, is the one whose close call is examined;
  // the first stays open until the end.
  AudioUnit again = nullptr;
  ASSERT_EQ(KXAudioComponentInstanceNewWithEntry(RecordingComponent(), kKXEntryComponent, &again), noErr);
  // Drops the record of this instance's opening, so that the close call is the only one left.
  gCalls.clear();
  ASSERT_EQ(AudioComponentInstanceDispose(again), noErr);
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0].what, kComponentCloseSelect);
  EXPECT_EQ(gCalls[0].params, std::vector<long>{P(again)});
  EXPECT_EQ(gCalls[0].storage, &gStorageTag);
  EXPECT_EQ(AudioComponentInstanceDispose(again), kAudio_ParamError) << "disposed twice";
  AudioComponentInstanceDispose(unit);
}

// A host or an editor that still holds a disposed instance: its calls are refused and never
// reach an instance made after it (which may otherwise get the same address).
TEST(EntryPacking, ADisposedInstanceIsRefusedAndReachesNoLaterOne) {
  AudioUnit disposed = nullptr;
  ASSERT_EQ(AudioComponentInstanceNew(RecordingComponent(), &disposed), noErr);
  ASSERT_EQ(AudioComponentInstanceDispose(disposed), noErr);
  AudioUnit later = nullptr;
  ASSERT_EQ(AudioComponentInstanceNew(RecordingComponent(), &later), noErr);
  // Two openings and a closing have been recorded by now; after this, anything in the list came
  // from the calls on the disposed instance.
  gCalls.clear();
  EXPECT_EQ(AudioUnitReset(disposed, kAudioUnitScope_Global, 0), kAudio_ParamError);
  Float32 value = 0;
  EXPECT_EQ(AudioUnitGetParameter(disposed, 0, kAudioUnitScope_Global, 0, &value), kAudio_ParamError);
  EXPECT_TRUE(gCalls.empty()) << "a call on the disposed instance reached the later one";
  AudioComponentInstanceDispose(later);
}

// Runs a table of calls on one open instance. A row pairs a call with the selector and the
// parameters that the entry must see for it.
TEST(EntryPacking, EveryCallIsPackedInDeclarationOrder) {
  AudioUnit unit = nullptr;
  ASSERT_EQ(AudioComponentInstanceNew(RecordingComponent(), &unit), noErr);
  UInt32 size = 0;
  Boolean writable = 0;
  // Serves both as property data and as user data. The entry records its address and does not look
  // at the contents.
  char data[8];
  AudioUnitRenderActionFlags flags = 0;
  AudioTimeStamp ts{};
  AudioBufferList list{};
  AudioUnitParameterEvent event{};
  AudioUnitPropertyListenerProc listener = [](void*, AudioUnit, AudioUnitPropertyID, AudioUnitScope,
                                              AudioUnitElement) {};
  AURenderCallback notify = [](void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32,
                               AudioBufferList*) -> OSStatus { return noErr; };
  Float32 value = 0;
  const Float32 half = 0.5f;
  UInt32 halfBits;
  // A Float32 travels as its bits, not as a converted number: 0.5f is 0x3F000000, so the slot
  // holds 1056964608, where a numeric conversion would give 0.
  std::memcpy(&halfBits, &half, 4);
  const struct {
    const char* name;
    std::function<OSStatus()> call;
    SInt16 what;
    // The function's arguments in order, without the unit itself. Initialize has none, so its list
    // is empty and its paramSize is 0.
    std::vector<long> params;
  } rows[] = {
      {"Initialize", [&] { return AudioUnitInitialize(unit); }, kAudioUnitInitializeSelect, {}},
      {"Uninitialize", [&] { return AudioUnitUninitialize(unit); }, kAudioUnitUninitializeSelect, {}},
      {"GetPropertyInfo",
       [&] { return AudioUnitGetPropertyInfo(unit, 8, 1, 2, &size, &writable); },
       kAudioUnitGetPropertyInfoSelect,
       {8, 1, 2, P(&size), P(&writable)}},
      {"GetProperty",
       [&] { return AudioUnitGetProperty(unit, 14, 0, 3, data, &size); },
       kAudioUnitGetPropertySelect,
       {14, 0, 3, P(data), P(&size)}},
      {"SetProperty",
       [&] { return AudioUnitSetProperty(unit, 21, 0, 0, data, 4); },
       kAudioUnitSetPropertySelect,
       {21, 0, 0, P(data), 4}},
      {"GetParameter",
       [&] { return AudioUnitGetParameter(unit, 5, 0, 0, &value); },
       kAudioUnitGetParameterSelect,
       {5, 0, 0, P(&value)}},
      {"SetParameter",
       [&] { return AudioUnitSetParameter(unit, 6, 0, 1, 0.5f, 64); },
       kAudioUnitSetParameterSelect,
       {6, 0, 1, long(halfBits), 64}},
      {"Reset (status passes back)",
       [&] { return AudioUnitReset(unit, 0, 0) == -1234 ? OSStatus(noErr) : OSStatus(-1); },
       kAudioUnitResetSelect,
       {0, 0}},
      {"AddPropertyListener",
       [&] { return AudioUnitAddPropertyListener(unit, 2, listener, data); },
       kAudioUnitAddPropertyListenerSelect,
       {2, P(reinterpret_cast<void*>(listener)), P(data)}},
      {"RemovePropertyListenerWithUserData",
       [&] { return AudioUnitRemovePropertyListenerWithUserData(unit, 2, listener, data); },
       kAudioUnitRemovePropertyListenerWithUserDataSelect,
       {2, P(reinterpret_cast<void*>(listener)), P(data)}},
      {"AddRenderNotify",
       [&] { return AudioUnitAddRenderNotify(unit, notify, data); },
       kAudioUnitAddRenderNotifySelect,
       {P(reinterpret_cast<void*>(notify)), P(data)}},
      {"RemoveRenderNotify",
       [&] { return AudioUnitRemoveRenderNotify(unit, notify, data); },
       kAudioUnitRemoveRenderNotifySelect,
       {P(reinterpret_cast<void*>(notify)), P(data)}},
      {"ScheduleParameters",
       [&] { return AudioUnitScheduleParameters(unit, &event, 1); },
       kAudioUnitScheduleParametersSelect,
       {P(&event), 1}},
      {"Render",
       [&] { return AudioUnitRender(unit, &flags, &ts, 0, 512, &list); },
       kAudioUnitRenderSelect,
       {P(&flags), P(&ts), 0, 512, P(&list)}},
  };
  for (const auto& row : rows) {
    gCalls.clear();
    // Reset can pass here as well, because its lambda turns the expected -1234 into noErr and
    // anything else into -1.
    EXPECT_EQ(row.call(), noErr) << row.name;
    ASSERT_EQ(gCalls.size(), 1u) << row.name;
    EXPECT_EQ(gCalls[0].what, row.what) << row.name;
    EXPECT_EQ(gCalls[0].paramSize, row.params.size() * sizeof(long)) << row.name;
    EXPECT_EQ(gCalls[0].params, row.params) << row.name;
    EXPECT_EQ(gCalls[0].storage, &gStorageTag) << row.name;
  }
  AudioComponentInstanceDispose(unit);
}

TEST(EntryPacking, CallsOnAnInvalidInstanceAreRefused) {
  EXPECT_EQ(AudioUnitInitialize(nullptr), kAudio_ParamError);
  AudioUnitRenderActionFlags flags = 0;
  EXPECT_EQ(AudioUnitRender(nullptr, &flags, nullptr, 0, 0, nullptr), kAudio_ParamError);
  EXPECT_EQ(AudioComponentInstanceNew(nullptr, nullptr), kAudio_ParamError);
  AudioUnit unit = nullptr;
  // This address is neither null nor a component, so a null check alone would not refuse it.
  EXPECT_EQ(AudioComponentInstanceNew(reinterpret_cast<AudioComponent>(&gCalls), &unit), kAudio_ParamError)
      << "not a registered component";
  // Registration returns a component rather than a status, so a refusal shows as null: here for a
  // missing description, below for a missing entry or factory.
  EXPECT_EQ(KXAudioComponentRegisterEntry(nullptr, nullptr, 0, RecordingEntry), nullptr);
  AudioComponentDescription desc{};
  EXPECT_EQ(KXAudioComponentRegisterEntry(&desc, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(AudioComponentRegister(&desc, nullptr, 0, nullptr), nullptr);
}

TEST(Registry, FindNextMatchesWithZeroAsWildcardInRegistrationOrder) {
  // The two differ only in subtype, and no other component in these tests has this type, which is
  // why the count below can be exactly 2.
  AudioComponentDescription a{0x61616161, 0x31313131, 0x6d6d6d6d, 0, 0},
      b{0x61616161, 0x32323232, 0x6d6d6d6d, 0, 0};
  AudioComponent first = KXAudioComponentRegisterEntry(&a, CFSTR("first"), 1, RecordingEntry);
  AudioComponent second = KXAudioComponentRegisterEntry(&b, CFSTR("second"), 2, RecordingEntry);
  AudioComponentDescription any{0x61616161, 0, 0, 0, 0};
  EXPECT_EQ(AudioComponentCount(&any), 2u);
  // Null starts the search at the beginning and a component continues it after itself; past the
  // last match the result is null.
  EXPECT_EQ(AudioComponentFindNext(nullptr, &any), first);
  EXPECT_EQ(AudioComponentFindNext(first, &any), second);
  EXPECT_EQ(AudioComponentFindNext(second, &any), nullptr);
  // With the type left at zero, the subtype alone must pick the second and skip the first.
  AudioComponentDescription onlyB{0, 0x32323232, 0, 0, 0};
  EXPECT_EQ(AudioComponentFindNext(nullptr, &onlyB), second);
  AudioComponentDescription got{};
  ASSERT_EQ(AudioComponentGetDescription(second, &got), noErr);
  EXPECT_EQ(got.componentSubType, 0x32323232u);
  EXPECT_EQ(AudioComponentGetDescription(second, nullptr), kAudio_ParamError);
}

}  // namespace
