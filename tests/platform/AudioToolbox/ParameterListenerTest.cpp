// Parameter listeners on a real run loop: who is told, when, in which mode, how often.
#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>
#include <vector>

#include "TestHost.h"

using namespace kxtest;

namespace {

// Checks how parameter changes travel from a set or a notification to the listeners registered for
// them. Listeners are tied to a run loop and a mode, and register pairs of listener and object for
// a parameter; a change is queued and arrives only when that loop runs. The tests therefore run it
// themselves, with RunUntil for what must come and RunFor to show that nothing more does.
// Recorder's callback notes each delivery through the user data pointer, so a Recorder has to stay
// alive as long as its listener can still deliver.
struct Delivery {
  void* object;
  AudioUnitParameterID id;
  Float32 value;
  // Taken inside the callback, so it names the thread that delivered, not the one that set the
  // value.
  std::thread::id thread;
};

// Proc is static because the listener takes a plain function; the Recorder itself comes back to it
// as userData.
struct Recorder {
  std::vector<Delivery> deliveries;
  static void Proc(void* userData, void* object, const AudioUnitParameter* parameter,
                   AudioUnitParameterValue value) {
    static_cast<Recorder*>(userData)->deliveries.push_back(
        Delivery{object, parameter->mParameterID, value, std::this_thread::get_id()});
  }
  // Objects are told apart by address; each comparison adds 0 or 1 to the count.
  int CountFor(void* object) const {
    int n = 0;
    for (const Delivery& d : deliveries) n += d.object == object;
    return n;
  }
};

// Runs the current thread's run loop in `mode` until `done` or a generous time limit.
template <class Done>
void RunUntil(CFStringRef mode, Done done, double limitSeconds = 10.0) {
  // Reaching the limit is not reported, so callers check the deliveries afterwards. The condition
  // is tested before each turn, and one that already holds returns without running the loop.
  const CFAbsoluteTime end = CFAbsoluteTimeGetCurrent() + limitSeconds;
  while (!done() && CFAbsoluteTimeGetCurrent() < end) KXRunLoopRunInModeWaiting(mode, 0.01, true);
}

// Uses up the whole time whatever arrives, which gives an unwanted delivery the chance to show
// itself.
void RunFor(CFStringRef mode, double seconds) {
  const CFAbsoluteTime end = CFAbsoluteTimeGetCurrent() + seconds;
  while (CFAbsoluteTimeGetCurrent() < end) KXRunLoopRunInModeWaiting(mode, 0.01, false);
}

// Each test gets its own unit with two parameters, 0 and 1, so values set in one test do not reach
// the next.
class ParameterListeners : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(NewTestEffect(unit), noErr);
    // The parameter descriptions contain the unit, so they can be filled in only once it exists.
    first = AudioUnitParameter{unit, 0, kAudioUnitScope_Global, 0};
    second = AudioUnitParameter{unit, 1, kAudioUnitScope_Global, 0};
  }
  // Ties the listener to the calling thread's run loop and hands it the recorder's address. The
  // check is not a fatal one because gtest allows those only in functions returning void.
  AUParameterListenerRef Make(Recorder& recorder, Float32 interval,
                              CFStringRef mode = kCFRunLoopDefaultMode) {
    AUParameterListenerRef listener = nullptr;
    EXPECT_EQ(AUListenerCreate(Recorder::Proc, &recorder, CFRunLoopGetCurrent(), mode, interval, &listener),
              noErr);
    return listener;
  }
  UnitHandle unit;
  AudioUnitParameter first{}, second{};
  // Only their addresses are used, as the two objects in whose name parameters are registered.
  int objectA = 0, objectB = 0;
};

// The sender is a pair of listener and object. With l1 and objectA sending, both l1 with objectB
// and l2 with objectA must still be told.
TEST_F(ParameterListeners, SetTellsEveryoneButTheSendingPairAndSetsTheUnit) {
  Recorder r1, r2;
  AUParameterListenerRef l1 = Make(r1, 0.01f), l2 = Make(r2, 0.01f);
  ASSERT_EQ(AUListenerAddParameter(l1, &objectA, &first), noErr);
  ASSERT_EQ(AUListenerAddParameter(l1, &objectB, &first), noErr);
  ASSERT_EQ(AUListenerAddParameter(l2, &objectA, &first), noErr);
  ASSERT_EQ(AUListenerAddParameter(l1, &objectA, &first), noErr) << "the same pair twice is one registration";

  ASSERT_EQ(AUParameterSet(l1, &objectA, &first, 1.25f, 0), noErr);
  Float32 value = 0;
  // Read before the run loop has had a turn: the unit changes during the set itself, and only the
  // telling is delayed.
  ASSERT_EQ(AudioUnitGetParameter(unit, 0, kAudioUnitScope_Global, 0, &value), noErr);
  EXPECT_EQ(value, 1.25f);
  // Waits for one delivery at each listener; the pause after it catches any extra ones.
  RunUntil(kCFRunLoopDefaultMode, [&] { return r1.deliveries.size() >= 1 && r2.deliveries.size() >= 1; });
  RunFor(kCFRunLoopDefaultMode, 0.1);  // anything wrongly sent would arrive by now
  EXPECT_EQ(r1.CountFor(&objectA), 0) << "the sending pair was told";
  EXPECT_EQ(r1.CountFor(&objectB), 1);
  EXPECT_EQ(r2.CountFor(&objectA), 1) << "the same object with another listener is another pair";
  ASSERT_FALSE(r2.deliveries.empty());
  EXPECT_EQ(r2.deliveries[0].value, 1.25f);
  EXPECT_EQ(r2.deliveries[0].thread, std::this_thread::get_id());
  // Disposed of before r1 and r2 go out of scope, since the listeners hold their addresses.
  AUListenerDispose(l1);
  AUListenerDispose(l2);
}

TEST_F(ParameterListeners, NotifyReachesEveryoneTheSenderIncludedWithTheCurrentValue) {
  Recorder r1, r2;
  AUParameterListenerRef l1 = Make(r1, 0.01f), l2 = Make(r2, 0.01f);
  ASSERT_EQ(AUListenerAddParameter(l1, &objectA, &second), noErr);
  ASSERT_EQ(AUListenerAddParameter(l2, &objectB, &second), noErr);
  // The value goes straight to the unit, and the notification below carries none, so the 0.75 that
  // arrives must have been read from the unit.
  ASSERT_EQ(AudioUnitSetParameter(unit, 1, kAudioUnitScope_Global, 0, 0.75f, 0), noErr);
  ASSERT_EQ(AUParameterListenerNotify(l1, &objectA, &second), noErr);
  RunUntil(kCFRunLoopDefaultMode, [&] { return !r1.deliveries.empty() && !r2.deliveries.empty(); });
  ASSERT_EQ(r1.deliveries.size(), 1u);
  ASSERT_EQ(r2.deliveries.size(), 1u);
  EXPECT_EQ(r1.deliveries[0].value, 0.75f);
  EXPECT_EQ(r1.deliveries[0].id, 1u);
  AUListenerDispose(l1);
  AUListenerDispose(l2);
}

// What a host sends after restoring a saved state: each parameter listened to on that unit
// is told its own current value; another unit's listeners hear nothing.
TEST_F(ParameterListeners, NotifyOfAnyParameterTellsEachListenedParameterOfTheUnit) {
  UnitHandle other;
  ASSERT_EQ(NewTestEffect(other), noErr);
  // Same parameter number, scope and element as `first`; only the unit differs, so the unit alone
  // must keep the two apart.
  const AudioUnitParameter otherFirst{other, 0, kAudioUnitScope_Global, 0};
  Recorder r1, r2;
  AUParameterListenerRef l1 = Make(r1, 0.01f), l2 = Make(r2, 0.01f);
  ASSERT_EQ(AUListenerAddParameter(l1, &objectA, &first), noErr);
  ASSERT_EQ(AUListenerAddParameter(l1, &objectA, &second), noErr);
  ASSERT_EQ(AUListenerAddParameter(l2, &objectB, &otherFirst), noErr);
  // Two different values, so that a delivery carrying the other parameter's value is noticed.
  ASSERT_EQ(AudioUnitSetParameter(unit, 0, kAudioUnitScope_Global, 0, 0.25f, 0), noErr);
  ASSERT_EQ(AudioUnitSetParameter(unit, 1, kAudioUnitScope_Global, 0, 0.5f, 0), noErr);
  const AudioUnitParameter every{unit, kAUParameterListener_AnyParameter, kAudioUnitScope_Global, 0};
  // No listener and no object are given, so there is no sending pair to leave out.
  ASSERT_EQ(AUParameterListenerNotify(nullptr, nullptr, &every), noErr);
  RunUntil(kCFRunLoopDefaultMode, [&] { return r1.deliveries.size() >= 2; });
  RunFor(kCFRunLoopDefaultMode, 0.1);  // anything wrongly sent would arrive by now
  ASSERT_EQ(r1.deliveries.size(), 2u);
  // The order of the two is left open: the value is checked by parameter number, and the line
  // after the loop makes sure that both parameters were heard.
  for (const Delivery& d : r1.deliveries)
    EXPECT_EQ(d.value, d.id == 0 ? 0.25f : 0.5f) << "parameter " << d.id;
  EXPECT_NE(r1.deliveries[0].id, r1.deliveries[1].id);
  EXPECT_TRUE(r2.deliveries.empty()) << "another unit's listener was told";
  AUListenerDispose(l1);
  AUListenerDispose(l2);
}

TEST_F(ParameterListeners, TheEditorsSynchronisationPassReachesItsOwnListenerOnce) {
  // Get, set as the sending pair, notify: the view hears each parameter exactly once.
  Recorder view;
  // Registered in the common modes, while the test runs the default mode, which belongs to them.
  AUParameterListenerRef listener = Make(view, 0.033f, kCFRunLoopCommonModes);
  for (const AudioUnitParameter* p : {&first, &second})
    ASSERT_EQ(AUListenerAddParameter(listener, &objectA, p), noErr);
  for (const AudioUnitParameter* p : {&first, &second}) {
    Float32 value = 0;
    ASSERT_EQ(AudioUnitGetParameter(unit, p->mParameterID, kAudioUnitScope_Global, 0, &value), noErr);
    // Writes back the value just read. This set skips the sending pair and the notification after
    // it does not, which together make one delivery for each parameter.
    ASSERT_EQ(AUParameterSet(listener, &objectA, p, value, 0), noErr);
    ASSERT_EQ(AUParameterListenerNotify(listener, &objectA, p), noErr);
  }
  RunUntil(kCFRunLoopDefaultMode, [&] { return view.deliveries.size() >= 2; });
  RunFor(kCFRunLoopDefaultMode, 0.1);
  ASSERT_EQ(view.deliveries.size(), 2u);
  EXPECT_EQ(view.deliveries[0].id, 0u);
  // The loop changed nothing, so 1.0 and 0.5 are the values the test effect starts with.
  EXPECT_EQ(view.deliveries[0].value, 1.0f);
  EXPECT_EQ(view.deliveries[1].id, 1u);
  EXPECT_EQ(view.deliveries[1].value, 0.5f);
  AUListenerDispose(listener);
}

// What a host waits on before the first render: a notification about the unit's parameters
// that a listener has not delivered yet; none for another unit.
TEST_F(ParameterListeners, PendingNotificationsOfAUnitAreToldUntilDelivered) {
  Recorder view;
  AUParameterListenerRef listener = Make(view, 0.033f);
  ASSERT_EQ(AUListenerAddParameter(listener, &objectA, &first), noErr);
  UnitHandle other;
  ASSERT_EQ(NewTestEffect(other), noErr);
  // Registering a parameter does not by itself leave a notification pending.
  EXPECT_FALSE(KXAUListenerNotificationsPending(unit));
  ASSERT_EQ(AUParameterListenerNotify(listener, &objectA, &first), noErr);
  EXPECT_TRUE(KXAUListenerNotificationsPending(unit));
  EXPECT_FALSE(KXAUListenerNotificationsPending(other));
  // Waits on the pending state and not on the recorder; the check below then shows that the state
  // did not clear before the callback had run.
  RunUntil(kCFRunLoopDefaultMode, [&] { return !KXAUListenerNotificationsPending(unit); });
  EXPECT_EQ(view.deliveries.size(), 1u) << "no longer pending once the listener has been told";
  AUListenerDispose(listener);
}

// A listener that has been quiet delivers at the run loop's next turn (an editor learns the
// unit's values at once when it opens); what follows within the interval waits for it. The
// interval is long enough that no stall of the machine reaches its end.
TEST_F(ParameterListeners, AfterAQuietIntervalTheFirstNotificationGoesAtOnceTheNextWaits) {
  Recorder r;
  AUParameterListenerRef listener = Make(r, 600.0f);
  ASSERT_EQ(AUListenerAddParameter(listener, &objectA, &first), noErr);
  // With zero seconds the loop makes a single pass without waiting, so only what is due at that
  // moment is delivered.
  auto oneTurn = [] { CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false); };
  ASSERT_EQ(AUParameterSet(nullptr, nullptr, &first, 0.25f, 0), noErr);
  oneTurn();
  ASSERT_EQ(r.deliveries.size(), 1u) << "the first notification waited for the interval";
  EXPECT_EQ(r.deliveries[0].value, 0.25f);
  ASSERT_EQ(AUParameterSet(nullptr, nullptr, &first, 0.75f, 0), noErr);
  oneTurn();
  EXPECT_EQ(r.deliveries.size(), 1u) << "a second delivery inside the interval";
  // The second value has not been lost: it is held back until the 600 seconds are over.
  EXPECT_TRUE(KXAUListenerNotificationsPending(unit));
  // Disposes of the listener while a notification is still waiting.
  AUListenerDispose(listener);
}

TEST_F(ParameterListeners, ManySetsInsideOneIntervalAreDeliveredOnceWithTheLatestValue) {
  Recorder r;
  AUParameterListenerRef listener = Make(r, 0.2f);
  ASSERT_EQ(AUListenerAddParameter(listener, &objectA, &first), noErr);
  ASSERT_EQ(AUListenerAddParameter(listener, &objectA, &second), noErr);
  // The run loop does not run between the sets, so they all fall inside one interval.
  for (int i = 1; i <= 50; ++i) ASSERT_EQ(AUParameterSet(nullptr, nullptr, &first, 0.01f * i, 0), noErr);
  // Set last and only once; it must get a delivery of its own and not be merged with the fifty
  // sets of the other parameter.
  ASSERT_EQ(AUParameterSet(nullptr, nullptr, &second, 1.5f, 0), noErr);
  RunUntil(kCFRunLoopDefaultMode, [&] { return r.deliveries.size() >= 2; });
  // More than two intervals of 0.2 s, enough for a second round to appear if one were queued.
  RunFor(kCFRunLoopDefaultMode, 0.5);
  ASSERT_EQ(r.deliveries.size(), 2u);
  EXPECT_EQ(r.deliveries[0].id, 0u);
  // The last set wins: 0.01 * 50 is 0.5. The comparison allows for rounding, because 0.01f is not
  // exact; 1.5 below is.
  EXPECT_FLOAT_EQ(r.deliveries[0].value, 0.5f);
  EXPECT_EQ(r.deliveries[1].value, 1.5f);
  AUListenerDispose(listener);
}

TEST_F(ParameterListeners, NothingIsDeliveredOutsideTheListenersMode) {
  CFStringRef privateMode = CFSTR("KXParameterListenerTestMode");
  Recorder inPrivate, inCommon;
  AUParameterListenerRef privateListener = Make(inPrivate, 0.01f, privateMode);
  // An interval of 0 asks for no spacing between deliveries.
  AUParameterListenerRef commonListener = Make(inCommon, 0.0f, kCFRunLoopCommonModes);
  ASSERT_EQ(AUListenerAddParameter(privateListener, &objectA, &first), noErr);
  ASSERT_EQ(AUListenerAddParameter(commonListener, &objectA, &first), noErr);
  ASSERT_EQ(AUParameterSet(nullptr, nullptr, &first, 0.3f, 0), noErr);
  RunUntil(kCFRunLoopDefaultMode, [&] { return !inCommon.deliveries.empty(); });
  RunFor(kCFRunLoopDefaultMode, 0.1);
  EXPECT_EQ(inCommon.deliveries.size(), 1u) << "common modes include the default mode";
  EXPECT_TRUE(inPrivate.deliveries.empty()) << "delivered in the default mode";
  // The notification was kept while the default mode ran, and it arrives once the loop runs in the
  // listener's own mode.
  RunUntil(privateMode, [&] { return !inPrivate.deliveries.empty(); });
  ASSERT_EQ(inPrivate.deliveries.size(), 1u);
  EXPECT_EQ(inPrivate.deliveries[0].value, 0.3f);
  AUListenerDispose(privateListener);
  AUListenerDispose(commonListener);
}

TEST_F(ParameterListeners, SetsFromAnotherThreadAreDeliveredOnTheListenersThread) {
  Recorder r;
  AUParameterListenerRef listener = Make(r, 0.0f);
  ASSERT_EQ(AUListenerAddParameter(listener, &objectA, &first), noErr);
  std::thread other([&] { EXPECT_EQ(AUParameterSet(nullptr, nullptr, &first, 1.75f, 0), noErr); });
  // Joined before the loop runs, so the set is complete and the other thread is gone by the time
  // of the delivery.
  other.join();
  RunUntil(kCFRunLoopDefaultMode, [&] { return !r.deliveries.empty(); });
  ASSERT_EQ(r.deliveries.size(), 1u);
  EXPECT_EQ(r.deliveries[0].thread, std::this_thread::get_id());
  EXPECT_EQ(r.deliveries[0].value, 1.75f);
  AUListenerDispose(listener);
}

TEST_F(ParameterListeners, RemovedAndDisposedListenersAreNotCalled) {
  Recorder removed, disposed, kept;
  AUParameterListenerRef lRemoved = Make(removed, 0.01f), lDisposed = Make(disposed, 0.01f),
                         lKept = Make(kept, 0.01f);
  // Two objects per listener, so that a removal for every object has more than one registration to
  // take away.
  for (AUParameterListenerRef l : {lRemoved, lDisposed, lKept}) {
    ASSERT_EQ(AUListenerAddParameter(l, &objectA, &first), noErr);
    ASSERT_EQ(AUListenerAddParameter(l, &objectB, &first), noErr);
  }
  ASSERT_EQ(AUParameterSet(nullptr, nullptr, &first, 0.9f, 0), noErr);  // queued for all three
  // A NULL object removes the parameter for every object (the editor's teardown does this).
  ASSERT_EQ(AUListenerRemoveParameter(lRemoved, nullptr, &first), noErr);
  // Both the removal and the disposal come after the set was queued and before the loop runs, so
  // they must also cancel what is already waiting.
  ASSERT_EQ(AUListenerDispose(lDisposed), noErr);
  // The untouched listener is the measure: its two deliveries show that the set did go out, so
  // silence at the other two means something.
  RunUntil(kCFRunLoopDefaultMode, [&] { return kept.deliveries.size() >= 2; });
  RunFor(kCFRunLoopDefaultMode, 0.1);
  EXPECT_EQ(kept.deliveries.size(), 2u);
  EXPECT_TRUE(removed.deliveries.empty());
  EXPECT_TRUE(disposed.deliveries.empty());
  EXPECT_EQ(AUListenerRemoveParameter(lRemoved, &objectA, &first), noErr) << "removing what is gone is fine";
  // The handle is no longer valid, and it must be recognised as such and answered with an error; a
  // removed parameter, in contrast, leaves its listener usable.
  EXPECT_EQ(AUListenerAddParameter(lDisposed, &objectA, &first), kAudio_ParamError);
  EXPECT_EQ(AUListenerDispose(lDisposed), kAudio_ParamError) << "disposed twice";
  AUListenerDispose(lRemoved);
  AUListenerDispose(lKept);
}

TEST_F(ParameterListeners, AListenerMayDisposeOfItselfWhileDelivering) {
  // Carries the listener's handle along as user data, so that the callback can dispose of the
  // listener that is calling it.
  struct SelfDisposing {
    AUParameterListenerRef listener = nullptr;
    int calls = 0;
    static void Proc(void* userData, void*, const AudioUnitParameter*, AudioUnitParameterValue) {
      auto* self = static_cast<SelfDisposing*>(userData);
      ++self->calls;
      EXPECT_EQ(AUListenerDispose(self->listener), noErr);
    }
  } target;
  ASSERT_EQ(AUListenerCreate(SelfDisposing::Proc, &target, CFRunLoopGetCurrent(), kCFRunLoopDefaultMode,
                             0.01f, &target.listener),
            noErr);
  // Two objects are registered, so a second call is due when the first one disposes of the
  // listener; that call must not happen.
  ASSERT_EQ(AUListenerAddParameter(target.listener, &objectA, &first), noErr);
  ASSERT_EQ(AUListenerAddParameter(target.listener, &objectB, &first), noErr);
  ASSERT_EQ(AUParameterSet(nullptr, nullptr, &first, 0.2f, 0), noErr);
  RunUntil(kCFRunLoopDefaultMode, [&] { return target.calls >= 1; });
  RunFor(kCFRunLoopDefaultMode, 0.1);
  // No disposal follows here, because the callback has already done it.
  EXPECT_EQ(target.calls, 1) << "called after it was disposed";
}

TEST_F(ParameterListeners, BadArgumentsAreRefused) {
  Recorder r;
  AUParameterListenerRef listener = nullptr;
  EXPECT_EQ(AUListenerCreate(nullptr, &r, CFRunLoopGetCurrent(), kCFRunLoopDefaultMode, 0.1f, &listener),
            kAudio_ParamError);
  EXPECT_EQ(AUListenerCreate(Recorder::Proc, &r, nullptr, kCFRunLoopDefaultMode, 0.1f, &listener),
            kAudio_ParamError);
  EXPECT_EQ(AUListenerCreate(Recorder::Proc, &r, CFRunLoopGetCurrent(), nullptr, 0.1f, &listener),
            kAudio_ParamError);
  EXPECT_EQ(AUListenerCreate(Recorder::Proc, &r, CFRunLoopGetCurrent(), kCFRunLoopDefaultMode, 0.1f, nullptr),
            kAudio_ParamError);
  // NaN compares false with every number, so a test such as "less than zero" would not catch it.
  EXPECT_EQ(AUListenerCreate(Recorder::Proc, &r, CFRunLoopGetCurrent(), kCFRunLoopDefaultMode,
                             std::numeric_limits<Float32>::quiet_NaN(), &listener),
            kAudio_ParamError);
  EXPECT_EQ(AUListenerAddParameter(nullptr, &objectA, &first), kAudio_ParamError);
  EXPECT_EQ(AUListenerRemoveParameter(nullptr, &objectA, &first), kAudio_ParamError);
  EXPECT_EQ(AUListenerDispose(nullptr), kAudio_ParamError);
  EXPECT_EQ(AUParameterSet(nullptr, nullptr, nullptr, 1.0f, 0), kAudio_ParamError);
  EXPECT_EQ(AUParameterListenerNotify(nullptr, nullptr, nullptr), kAudio_ParamError);
  // The calls above were all refused; this valid listener lets the next check fail on its missing
  // parameter alone.
  listener = Make(r, 0.1f);
  EXPECT_EQ(AUListenerAddParameter(listener, &objectA, nullptr), kAudio_ParamError);
  // A set the unit refuses tells nobody.
  ASSERT_EQ(AUListenerAddParameter(listener, &objectA, &first), noErr);
  const AudioUnitParameter unknown{unit, 42, kAudioUnitScope_Global, 0};
  // Registering does not ask the unit whether the parameter exists; the refusal comes only with
  // the set or the notification.
  ASSERT_EQ(AUListenerAddParameter(listener, &objectA, &unknown), noErr);
  EXPECT_EQ(AUParameterSet(nullptr, nullptr, &unknown, 1.0f, 0), kAudioUnitErr_InvalidParameter);
  EXPECT_EQ(AUParameterListenerNotify(nullptr, nullptr, &unknown), kAudioUnitErr_InvalidParameter);
  // Three times the listener's interval of 0.1 s, so a notification queued in spite of the errors
  // would have arrived.
  RunFor(kCFRunLoopDefaultMode, 0.3);
  EXPECT_TRUE(r.deliveries.empty());
  AUListenerDispose(listener);
}

}  // namespace
