// Assertion failures of the actions and of the binding: logged with the method, the file,
// the line and the description, raised, and the rest of the method not run.
#include "EditorRig.h"

#include "HostQuirks.h"
#include "KXAU_KantorixGraph.h"

#include <AppKit/NSMatrix.h>
#include <AppKit/NSPopUpButton.h>
#include <AppKit/NSSlider.h>
#include <AppKit/NSButton.h>
#include <Foundation/NSException.h>
#include <Foundation/NSLog.h>
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Takes over the log sink for its own lifetime and puts the previous one back at the end, so
// captures must end in the reverse order of their start. The sink holds a pointer to this object.
// The lock lets messages come from other threads while lines() takes its copy.
class LogCapture {
 public:
  LogCapture() {
    previous_ = NSLogSetSink([this](const std::string& message, const std::string&) {
      std::lock_guard<std::mutex> guard(lock_);
      lines_.push_back(message);
    });
  }
  ~LogCapture() { NSLogSetSink(previous_); }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> guard(lock_);
    return lines_;
  }

 private:
  NSLogSink previous_;
  std::mutex lock_;
  std::vector<std::string> lines_;
};

// One action and what its failed send must leave behind: the heading is the first logged line, and
// the description is both the second line and the reason of the exception.
struct FailureCase {
  const char* name;
  int parameterID;  // the entry that is made to fail
  std::function<void(KantorixCocoaUIView*)> act;
  const char* heading;
  const char* description;
};

// Each case breaks a single parameter entry, runs the action that sends through it, and compares
// the log and the exception with the table.
TEST(EditorFailures, FailingParameterSendsRaiseWithTheirLineAndDescription) {
  EditorRig rig;
  KantorixCocoaUIView* view = rig.openEditor();
  ASSERT_NE(view, nullptr);
  // Waits for the unit's values to reach the view, since the mirrors checked at the end are
  // compared with them.
  ASSERT_TRUE(rig.pumpUntil([&] { return view->mReferencePitch == 440; }));
  const FailureCase cases[] = {
      {"matrix", 1, [](KantorixCocoaUIView* v) { v->uiTraceSpeedMatrix->kxUserSelectRow(0); },
       "*** Assertion failure in -[KantorixCocoaUIView iaMatrixChanged:], CocoaUI/KantorixCocoaUIView:406",
       "[KantorixCocoaUIView iaMatrixChanged:]"},
      {"check box", 4, [](KantorixCocoaUIView* v) { v->iaCheckboxChanged(v->uiSoundBackCheckbox); },
       "*** Assertion failure in -[KantorixCocoaUIView iaCheckboxChanged:], CocoaUI/KantorixCocoaUIView:440",
       "[KantorixCocoaUIView iaCheckboxChanged:]"},
      {"slider", 5, [](KantorixCocoaUIView* v) { v->iaSliderChanged(v->uiSoundBackDelaySlider); },
       "*** Assertion failure in -[KantorixCocoaUIView iaSliderChanged:], CocoaUI/KantorixCocoaUIView:459",
       "[KantorixCocoaUIView iaSliderChanged:]"},
      {"octave", 8, [](KantorixCocoaUIView* v) { v->iaOctaveChanged(v->uiOctavePopUpButton); },
       "*** Assertion failure in -[KantorixCocoaUIView iaOctaveChanged:], CocoaUI/KantorixCocoaUIView:549",
       "[KantorixCocoaUIView iaOctaveChanged:]"},
  };
  for (const FailureCase& c : cases) {
    // The whole entry is copied and put back, so the next case meets just its own broken entry.
    const AudioUnitParameter saved = view->parameter[c.parameterID];
    view->parameter[c.parameterID].mAudioUnit = nullptr;  // no unit: the set fails
    LogCapture log;
    // Stays empty when the action does not throw, and the comparison with the description then
    // fails.
    std::string reason;
    try {
      c.act(view);
    } catch (const NSException& e) {
      reason = e.reason()->str();
      EXPECT_EQ(e.name()->str(), NSInternalInconsistencyException->str()) << c.name;
    }
    // Restored ahead of the checks, because an ASSERT that fails leaves the test at once.
    view->parameter[c.parameterID] = saved;
    EXPECT_EQ(reason, c.description) << c.name;
    const auto lines = log.lines();
    // Must be an ASSERT: the two lines below index into the vector.
    ASSERT_GE(lines.size(), 2u) << c.name;
    EXPECT_EQ(lines[0], c.heading) << c.name;
    EXPECT_EQ(lines[1], c.description) << c.name;
  }
  // The mirrors were not written, except the octave, which is written before sending.
  EXPECT_EQ(view->mTraceSpeed, 2);
  EXPECT_EQ(view->uiKantorixGraph->traceSpeed, 2);
  EXPECT_EQ(view->mSoundBackDelay, 10);
  // The menu counts down from octave 7: item 3 is octave 4, item 5 is octave 2.
  EXPECT_EQ(view->mOctave, 7 - int(view->uiOctavePopUpButton->indexOfSelectedItem()));
}

// The sends go out in a fixed order with sound back (entry 4) before delay and reference pitch, so
// breaking entry 4 splits them into those that ran and those that did not.
TEST(EditorFailures, DefaultsStopAtTheFirstFailingSend) {
  EditorRig rig;
  KantorixCocoaUIView* view = rig.openEditor();
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(rig.pumpUntil([&] { return view->mReferencePitch == 440; }));
  // Delay and pitch are moved off their defaults of 10 and 440. Had their sends run, the unit
  // would read 10 and 440 again instead of 50 and 450.
  view->uiSoundBackDelaySlider->kxUserSetValue(50);
  view->uiReferencePitchSlider->kxUserSetValue(450);
  view->parameter[4].mAudioUnit = nullptr;
  LogCapture log;
  EXPECT_THROW(view->iaDefaultButton(nil), NSException);
  view->parameter[4].mAudioUnit = rig.unit();
  // The controls show the defaults; the sends after sound back did not run.
  EXPECT_EQ(view->uiSoundBackDelaySlider->intValue(), 10);
  // Control and unit disagree here on purpose: the slider already shows 10, while the unit still
  // holds 50.
  EXPECT_EQ(rig.parameterValue(kParam_SoundBackDelay), 50.0f);
  EXPECT_EQ(rig.parameterValue(kParam_ReferencePitch), 450.0f);
  EXPECT_EQ(rig.parameterValue(kParam_TraceSpeed), 2.0f) << "the sends before it ran";
}

// Synchronising reads a value through mAU and then sets it through the parameter entry. Breaking
// one of the two at a time shows which step reports, by the (x.1) or (x.2) in its description.
TEST(EditorFailures, SynchronisationFailuresNameTheirStep) {
  EditorRig rig;
  KantorixCocoaUIView* view = rig.openEditor();
  ASSERT_NE(view, nullptr);
  struct Step {
    const char* name;
    std::function<void()> breakIt, repair;
    const char* heading;
    const char* description;
  };
  // The lambdas below capture this local and the view by reference, so they must run within this
  // test.
  AudioUnit unit = rig.unit();
  const Step steps[] = {
      {"reading the unit's value", [&] { view->mAU = nullptr; }, [&] { view->mAU = unit; },
       "*** Assertion failure in -[KantorixCocoaUIView _synchronizeUIWithParameterValues], "
       "CocoaUI/KantorixCocoaUIView:640",
       "[KantorixCocoaUIView synchronizeUIWithParameterValues] (x.1)"},
      {"setting it through the listener", [&] { view->parameter[0].mAudioUnit = nullptr; },
       [&] { view->parameter[0].mAudioUnit = unit; },
       "*** Assertion failure in -[KantorixCocoaUIView _synchronizeUIWithParameterValues], "
       "CocoaUI/KantorixCocoaUIView:642",
       "[KantorixCocoaUIView synchronizeUIWithParameterValues] (x.2)"},
  };
  for (const Step& step : steps) {
    step.breakIt();
    LogCapture log;
    std::string reason;
    try {
      view->_synchronizeUIWithParameterValues();
    } catch (const NSException& e) {
      reason = e.reason()->str();
    }
    // Repaired before the checks: the second step needs a working mAU to get past the read and
    // reach the set.
    step.repair();
    EXPECT_EQ(reason, step.description) << step.name;
    const auto lines = log.lines();
    ASSERT_GE(lines.size(), 2u) << step.name;
    EXPECT_EQ(lines[0], step.heading) << step.name;
  }
}

// The listener disposed from outside: the first removal fails, so the teardown stops there,
// silently, before the dispose that would report line 628 (which a listener that every
// removal accepts cannot fail).
TEST(EditorFailures, AFailingRemovalStopsTheTeardownSilently) {
  EditorRig rig;
  KantorixCocoaUIView* view = rig.openEditor();
  ASSERT_NE(view, nullptr);
  // Disposing through this copy leaves the view's own pointer set, so _removeListeners still tries
  // its removals, now on a dead listener.
  AUParameterListenerRef listener = view->mParameterListener;
  ASSERT_NE(listener, nullptr);
  ASSERT_EQ(AUListenerDispose(listener), noErr);
  LogCapture log;
  EXPECT_NO_THROW(view->_removeListeners());
  const auto lines = log.lines();
  // The message is built only when the check fails, so front() is not called on an empty vector.
  EXPECT_TRUE(lines.empty()) << lines.front();
  EXPECT_EQ(view->mParameterListener, listener) << "the listener must be left as it is";
}

TEST(EditorHostQuirks, OnlyGarageBandOneRetainsViews) {
  // The dot after the 1 counts: "1." matches, while "10.1" must not, although it also begins with
  // a 1. The version alone is not enough either, as the rows with another or an empty identifier
  // show.
  const std::tuple<const char*, const char*, bool> table[] = {
      {"com.apple.garageband", "1.0.1", true}, {"com.apple.garageband", "1.", true},
      {"com.apple.garageband", "2.0", false},  {"com.apple.garageband", "10.1", false},
      {"com.apple.logic", "1.0", false},       {"", "1.0", false},
  };
  for (const auto& [identifier, version, retains] : table)
    EXPECT_EQ(KantorixHostRetainsViews(identifier, version), retains) << identifier << " " << version;
}

}  // namespace
