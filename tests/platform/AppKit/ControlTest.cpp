// Controls: programmatic changes never send the action; a user's change sends it once the
// value is in place; disabled controls ignore the user. Also the save panel and the alert.
#include <gtest/gtest.h>

#include "CommaDecimalLocale.h"
#include "TestViews.h"

#include <Foundation/NSRunLoop.h>

#include <cstdio>

namespace {

// Records each action: the sender and the value the sender had when the action arrived.
class ActionTarget : public NSObject {
 public:
  // Reads the value during the call, which is how tests tell whether a control changed before or
  // after sending. The three lists grow together, so one index describes one action.
  void changed(NSControl* sender) {
    senders.push_back(sender);
    // -999 marks an action that came without a sender; none of the expected values here is
    // negative.
    values.push_back(sender ? sender->intValue() : -999);
    const auto& flags = NSApplication::sharedApplication()->currentEvent();
    // With no current event the flags are recorded as 0, the same as for a click without
    // modifiers.
    modifiers.push_back(flags ? flags->modifierFlags() : 0);
  }
  std::vector<NSControl*> senders;
  std::vector<int> values;
  std::vector<NSUInteger> modifiers;
};

// GoogleTest builds a new fixture for each test, so the window and the recorded actions start
// fresh.
struct ControlFixture : ::testing::Test {
  std::shared_ptr<NSWindow> window = makeWindow({300, 200});
  std::shared_ptr<ActionTarget> target = NSObject::alloc<ActionTarget>();

  template <class T>
  std::shared_ptr<T> add(NSRect frame) {
    // Target and action are set before the test touches the control, so an action sent by a later
    // setter would be recorded.
    auto control = make<T>(frame);
    control->setTarget(target);
    control->setAction(makeSelector("changed:", &ActionTarget::changed));
    window->contentView()->addSubview(control);
    return control;
  }
};

TEST_F(ControlFixture, ProgrammaticChangesNeverSendTheAction) {
  auto button = add<NSButton>(NSMakeRect(0, 0, 80, 24));
  button->setButtonType(NSSwitchButton);
  button->setState(NSOnState);
  auto matrix = add<NSMatrix>(NSMakeRect(0, 30, 80, 60));
  matrix->setRowTitles({"a", "b", "c"});
  matrix->selectCellAtRow(2, 0);
  auto slider = add<NSSlider>(NSMakeRect(0, 100, 120, 20));
  // The range goes in before the value because a slider clamps to it; 452 lies inside 400 to 480.
  slider->setMinValue(400);
  slider->setMaxValue(480);
  slider->setIntValue(452);
  auto popUp = add<NSPopUpButton>(NSMakeRect(100, 0, 80, 24));
  popUp->addItemsWithTitles({"7", "6", "5"});
  popUp->selectItemAtIndex(2);
  auto field = add<NSTextField>(NSMakeRect(100, 40, 80, 24));
  field->setIntValue(4);
  EXPECT_TRUE(target->senders.empty());
  // These reads show that the setters did take effect, so the empty list above is not just the
  // result of nothing having happened.
  EXPECT_EQ(button->state(), NSOnState);
  EXPECT_EQ(matrix->selectedRow(), 2);
  EXPECT_EQ(slider->intValue(), 452);
  EXPECT_EQ(popUp->indexOfSelectedItem(), 2);
  EXPECT_EQ(field->stringValue(), "4");
}

// Text a control holds reads with a '.' even when a plug-in host set a decimal-comma locale.
TEST_F(ControlFixture, NumbersInTextReadWithAPointInACommaLocale) {
  KX_USE_COMMA_DECIMAL_LOCALE(locale);
  auto field = add<NSTextField>(NSMakeRect(0, 0, 80, 24));
  // A parser that followed the locale would stop at the '.' and read 442.
  field->setStringValue("442.5");
  EXPECT_EQ(field->doubleValue(), 442.5) << locale.name();
  field->setDoubleValue(0.25);
  EXPECT_EQ(field->doubleValue(), 0.25) << locale.name();
  auto slider = add<NSSlider>(NSMakeRect(0, 30, 120, 20));
  slider->setMaxValue(500);
  slider->setStringValue("441.75");
  // A slider holds whole numbers, so 441.75 becomes 442. Reading only up to the '.' would give
  // 441, which keeps the two outcomes apart.
  EXPECT_EQ(slider->doubleValue(), 442) << locale.name();
}

// The target stores the value at the moment of the action, so 1 after the first click and 0 after
// the second mean the toggle came first both times.
TEST_F(ControlFixture, OnOffButtonTogglesItsStateBeforeTheAction) {
  auto pause = add<NSButton>(NSMakeRect(10, 10, 80, 24));
  pause->setButtonType(NSPushOnPushOffButton);
  KXSimulateClick(pause.get());
  ASSERT_EQ(target->values.size(), 1u);
  EXPECT_EQ(target->senders[0], pause.get());
  EXPECT_EQ(target->values[0], 1) << "the action sees the new state";
  KXSimulateClick(pause.get());
  EXPECT_EQ(target->values.back(), 0);
  EXPECT_EQ(pause->state(), NSOffState);
}

TEST_F(ControlFixture, SwitchTogglesAndPushButtonKeepsNoState) {
  auto check = add<NSButton>(NSMakeRect(10, 10, 120, 20));
  check->setButtonType(NSSwitchButton);
  check->performClick(nil);
  EXPECT_EQ(check->state(), NSOnState);
  auto push = add<NSButton>(NSMakeRect(10, 50, 80, 24));
  push->setState(NSOnState);
  EXPECT_EQ(push->state(), NSOffState) << "a push button has no on state";
  KXSimulateClick(push.get());
  // One entry from the switch turned on (1) and one from the push button (0). The setState call
  // added none.
  EXPECT_EQ(target->values, (std::vector<int>{1, 0}));
}

// The press at x 40 is inside the 80-wide button and the release at x 200 is outside, so the click
// must not count.
TEST_F(ControlFixture, ReleasingOutsideTheButtonCancelsTheClick) {
  auto push = add<NSButton>(NSMakeRect(10, 10, 80, 24));
  KXSimulateMouse(push.get(),
                  {{NSLeftMouseDown, {40, 12}}, {NSLeftMouseDragged, {200, 12}}, {NSLeftMouseUp, {200, 12}}});
  EXPECT_TRUE(target->senders.empty());
}

TEST_F(ControlFixture, ClickCarriesItsModifierFlagsToTheAction) {
  auto note = add<NSButton>(NSMakeRect(10, 10, 40, 24));
  KXSimulateClick(note.get(), NSShiftKeyMask);
  KXSimulateClick(note.get(), NSControlKeyMask);
  KXSimulateClick(note.get(), NSShiftKeyMask | NSControlKeyMask);
  KXSimulateClick(note.get());
  // Shift is 0x20000 and Control 0x40000, so both together are 0x60000. The last click has no
  // modifiers and shows that earlier flags do not linger.
  EXPECT_EQ(target->modifiers, (std::vector<NSUInteger>{0x20000, 0x40000, 0x60000, 0}));
  // A programmatic click reads what the host set as the current event's flags.
  KXSetCurrentModifierFlags(NSShiftKeyMask);
  note->performClick(nil);
  EXPECT_EQ(target->modifiers.back(), 0x20000u);
}

// The gestures are ones that would change an enabled control: a drag to the right on the slider, a
// click low in the matrix, a press and drag in the menu. Unchanged values therefore mean the input
// was ignored.
TEST_F(ControlFixture, DisabledControlsIgnoreTheUser) {
  auto button = add<NSButton>(NSMakeRect(10, 10, 80, 24));
  button->setButtonType(NSPushOnPushOffButton);
  auto slider = add<NSSlider>(NSMakeRect(10, 60, 120, 20));
  auto matrix = add<NSMatrix>(NSMakeRect(150, 10, 80, 60));
  matrix->setRowTitles({"a", "b"});
  auto popUp = add<NSPopUpButton>(NSMakeRect(150, 100, 80, 24));
  popUp->addItemsWithTitles({"x", "y"});
  // The list type is spelled out because the braces hold pointers to different classes, from which
  // no common type would be deduced.
  for (NSControl* c :
       std::initializer_list<NSControl*>{button.get(), slider.get(), matrix.get(), popUp.get()})
    c->setEnabled(NO);
  KXSimulateClick(button.get());
  // The programmatic click is tried as well as the mouse, since a disabled button has to refuse
  // both.
  button->performClick(nil);
  KXSimulateDrag(slider.get(), {5, 10}, {110, 10});
  KXSimulateClickAt(matrix.get(), {20, 50});
  KXSimulateMouse(popUp.get(),
                  {{NSLeftMouseDown, {20, 12}}, {NSLeftMouseDragged, {20, 40}}, {NSLeftMouseUp, {20, 40}}});
  EXPECT_TRUE(target->senders.empty());
  EXPECT_EQ(button->state(), NSOffState);
  EXPECT_EQ(slider->intValue(), 0);
  EXPECT_EQ(matrix->selectedRow(), 0);
  EXPECT_EQ(popUp->indexOfSelectedItem(), 0);
}

// Renders the same button twice and compares the darkest colour in each picture: dimming has to
// make it lighter.
TEST_F(ControlFixture, DisabledControlsDrawDimmed) {
  auto button = add<NSButton>(NSMakeRect(0, 0, 80, 24));
  button->setTitle("Play");
  const KXPixels enabled = KXRenderView(button.get());
  button->setEnabled(NO);
  const KXPixels disabled = KXRenderView(button.get());
  auto darkest = [](const KXPixels& px) {
    // Brightness is r + g + b, from 0 to 765. Starting at 765 means a picture without a nearly
    // opaque pixel counts as white.
    int best = 255 * 3;
    for (uint32_t p : px.argb) {
      // Mostly transparent pixels, such as smoothed edges, are left out. The rest are
      // unpremultiplied, as premultiplied channels look darker than the colour really is.
      if ((p >> 24) < 200) continue;
      const KXRGBA c = KXUnpremultiply(p);
      best = std::min(best, c.r + c.g + c.b);
    }
    return best;
  };
  // The margin of 100 out of 765 keeps a slight rendering difference from passing as dimming.
  EXPECT_GT(darkest(disabled), darkest(enabled) + 100);
}

TEST_F(ControlFixture, MatrixClickSelectsTheRowUnderThePointer) {
  auto matrix = add<NSMatrix>(NSMakeRect(10, 10, 100, 60));  // rows of 20, row 0 on top
  matrix->setRowTitles({"Large", "Medium", "Small"});
  // Starts on another row than the one clicked, so the click is a real change.
  matrix->selectCellAtRow(0, 0);
  KXSimulateClickAt(matrix.get(), {30, 45});  // flipped: y 45 is row 2
  ASSERT_EQ(target->values.size(), 1u);
  EXPECT_EQ(target->values[0], 2);
  EXPECT_EQ(matrix->selectedRow(), 2);
  // Row 5 is past the three rows, and column 1 is past the single column even though row 1 exists.
  matrix->selectCellAtRow(5, 0);
  matrix->selectCellAtRow(1, 1);
  EXPECT_EQ(matrix->selectedRow(), 2) << "rows and columns outside the matrix change nothing";
}

// Counts how often a scheduled perform ran. Scheduled for one run loop mode alone, it proves that
// the loop ran in that mode.
class TrackingModeProbe : public NSObject {
 public:
  void fired() { ++count; }
  int count = 0;
};

// The track leaves 7 pixels at either end of the 114, so x 7 is value 0 and x 57 is (57 - 7) / 100
// of the range, which is 50. Five steps of 10 pixels give 0, 10, 20, 30, 40, 50: six actions.
TEST_F(ControlFixture, SliderTracksInTheTrackingModeAndSendsEveryChange) {
  auto slider = add<NSSlider>(NSMakeRect(10, 10, 114, 20));  // track 100 pixels wide
  slider->setMinValue(0);
  slider->setMaxValue(100);
  // 30 differs from the 0 under the press, so the press itself is already a change and sends the
  // first action.
  slider->setIntValue(30);
  // A perform that only the tracking mode runs: it fires while the slider is dragged.
  auto probe = NSObject::alloc<TrackingModeProbe>();
  probe->performSelector(makeSelector("fired", &TrackingModeProbe::fired), nil, 0,
                         NSArray::arrayWithObject(NSEventTrackingRunLoopMode));
  KXSimulateDrag(slider.get(), {7, 10}, {57, 10}, 5);
  EXPECT_EQ(probe->count, 1) << "the run loop ran in NSEventTrackingRunLoopMode while dragging";
  ASSERT_FALSE(target->values.empty());
  EXPECT_EQ(target->values.front(), 0) << "press at the left end";
  EXPECT_EQ(target->values.back(), 50);
  EXPECT_EQ(slider->intValue(), 50);
  // Starts at 1 because each value is compared with the one before it.
  for (size_t i = 1; i < target->values.size(); ++i)
    EXPECT_NE(target->values[i], target->values[i - 1]) << "an action only for a change, step " << i;
  EXPECT_EQ(target->values.size(), 6u) << "down and five drag steps, each a new value";
}

// Rounds to the nearest whole number (10.4 to 10, 10.6 to 11) and clamps to the range (-5 to 0, 99
// to 40).
TEST_F(ControlFixture, SliderValuesAreWholeAndClamped) {
  auto slider = add<NSSlider>(NSMakeRect(0, 0, 100, 20));
  slider->setMinValue(0);
  slider->setMaxValue(40);
  struct Row {
    double in;
    int out;
  } rows[] = {{10.4, 10}, {10.6, 11}, {-5, 0}, {99, 40}};
  for (const auto& r : rows) {
    slider->setDoubleValue(r.in);
    EXPECT_EQ(slider->intValue(), r.out) << "value " << r.in;
  }
  // Relies on the last row having left the slider at 40; reordering the table changes the number
  // expected below.
  slider->setDoubleValue(NAN);
  EXPECT_EQ(slider->intValue(), 40) << "NaN leaves the value";
}

TEST_F(ControlFixture, PopUpMenuIsTrackedAndChoosingSendsTheAction) {
  // Low enough in the window that the open menu fits with its chosen item over the button.
  auto popUp = add<NSPopUpButton>(NSMakeRect(20, 60, 80, 24));
  // The titles run against the indexes: index 5 holds "2". The values the target records are
  // indexes, not titles.
  popUp->addItemsWithTitles({"7", "6", "5", "4", "3", "2", "1"});
  popUp->selectItemAtIndex(3);
  // Press, drag down two items, release.
  auto probe = NSObject::alloc<TrackingModeProbe>();
  probe->performSelector(makeSelector("fired", &TrackingModeProbe::fired), nil, 0,
                         NSArray::arrayWithObject(NSEventTrackingRunLoopMode));
  // The menu opens with the chosen item, 3, over the button, and items are 22 pixels high. From y
  // 12 the drag to 34 reaches item 4 and to 56 item 5.
  KXSimulateMouse(popUp.get(), {{NSLeftMouseDown, {40, 12}},
                                {NSLeftMouseDragged, {40, 34}},
                                {NSLeftMouseDragged, {40, 56}},
                                {NSLeftMouseUp, {40, 56}}});
  EXPECT_EQ(probe->count, 1);
  ASSERT_EQ(target->values.size(), 1u);
  EXPECT_EQ(target->values[0], 5);
  EXPECT_EQ(popUp->indexOfSelectedItem(), 5);
  EXPECT_TRUE(popUp->kxMenuItemPixelRects().empty()) << "the menu closes";
  // Click to open, click an item: chooses it.
  KXSimulateMouse(popUp.get(), {{NSLeftMouseDown, {40, 12}},
                                {NSLeftMouseUp, {40, 12}},
                                {NSLeftMouseDown, {40, 12 - 22 * 2}},
                                {NSLeftMouseUp, {40, 12 - 22 * 2}}});
  // Item 5 was over the button this time, so two rows of 22 pixels back from y 12 is item 3.
  EXPECT_EQ(popUp->indexOfSelectedItem(), 3);
  // Open and close without choosing: no action.
  KXSimulateMouse(popUp.get(), {{NSLeftMouseDown, {40, 12}},
                                {NSLeftMouseUp, {40, 12}},
                                {NSLeftMouseDown, {290, 190}},
                                {NSLeftMouseUp, {290, 190}}});
  // Two choices, two actions: the click far from the menu closed it without adding a third.
  EXPECT_EQ(target->values, (std::vector<int>{5, 3}));
  // Open, then Escape: closed without a choice, so a click where an item was chooses nothing.
  auto app = NSApplication::sharedApplication();
  // Points are given in the button's coordinates and converted to the window's, which mouse events
  // carry. NO puts the event at the end of the queue, so events are taken in the order posted.
  auto post = [&](NSEventType type, NSPoint p) {
    app->postEvent(NSEvent::mouseEventWithType(type, popUp->convertPointToView(p, nullptr), 0, 0,
                                               window->windowNumber()),
                   NO);
  };
  post(NSLeftMouseDown, {40, 12});
  post(NSLeftMouseUp, {40, 12});
  app->postEvent(NSEvent::keyEventWithType(NSKeyDown, NSPoint{}, 0, 0, window->windowNumber(), nullptr,
                                           "\x1b", "\x1b", NO, KXKeyCodeEscape),
                 NO);
  // With item 3 over the button, this point would be item 1 if the menu were still open, so a
  // failed Escape would show as a changed selection.
  post(NSLeftMouseDown, {40, 12 - 22 * 2});
  post(NSLeftMouseUp, {40, 12 - 22 * 2});
  // The whole sequence is queued before anything is dispatched, so Escape and the second click are
  // already waiting when the menu opens.
  app->kxDispatchQueuedEvents();
  EXPECT_TRUE(popUp->kxMenuItemPixelRects().empty()) << "Escape closes the menu";
  EXPECT_EQ(popUp->indexOfSelectedItem(), 3);
  EXPECT_EQ(target->values, (std::vector<int>{5, 3}));
}

// The cases share one button, and each starts from the selection the one before left: 3 down twice
// is 5, up once is 4, up five times stops at 0, and Escape keeps 0. Adding or moving a case shifts
// the numbers after it.
TEST_F(ControlFixture, OpenPopUpMenuTakesArrowsReturnAndSpace) {
  auto popUp = add<NSPopUpButton>(NSMakeRect(20, 60, 80, 24));
  popUp->addItemsWithTitles({"7", "6", "5", "4", "3", "2", "1"});
  popUp->selectItemAtIndex(3);
  auto app = NSApplication::sharedApplication();
  auto click = [&] {  // opens the menu and leaves it open
    for (NSEventType type : {NSLeftMouseDown, NSLeftMouseUp})
      app->postEvent(NSEvent::mouseEventWithType(type, popUp->convertPointToView({40, 12}, nullptr), 0, 0,
                                                 window->windowNumber()),
                     NO);
  };
  // Posts a key press without a release. The Space case passes key code 0, so the menu has to
  // recognise it by its text, while the arrows come with a code and no text.
  auto key = [&](unsigned short code, const char* text) {
    app->postEvent(NSEvent::keyEventWithType(NSKeyDown, NSPoint{}, 0, 0, window->windowNumber(), nullptr,
                                             text, text, NO, code),
                   NO);
  };
  struct Case {
    const char* what;
    std::vector<std::pair<unsigned short, const char*>> keys;
    NSInteger selected;  // afterwards
    bool sent;
  };
  const Case cases[] = {
      {"down twice, Return", {{KXKeyCodeDown, ""}, {KXKeyCodeDown, ""}, {KXKeyCodeReturn, "\r"}}, 5, true},
      {"up, Space", {{KXKeyCodeUp, ""}, {0, " "}}, 4, true},
      {"up past the top stops there",
       {{KXKeyCodeUp, ""},
        {KXKeyCodeUp, ""},
        {KXKeyCodeUp, ""},
        {KXKeyCodeUp, ""},
        {KXKeyCodeUp, ""},
        {KXKeyCodeReturn, "\r"}},
       0,
       true},
      {"down, then Escape chooses nothing", {{KXKeyCodeDown, ""}, {KXKeyCodeEscape, "\x1b"}}, 0, false},
  };
  for (const Case& c : cases) {
    // Clears the values alone; senders and modifiers go on growing, so the lists no longer match
    // by index in this test.
    target->values.clear();
    click();
    // The keys are queued behind the opening click and dispatched with it, so they reach the menu
    // while it is open.
    for (const auto& [code, text] : c.keys) key(code, text);
    app->kxDispatchQueuedEvents();
    EXPECT_TRUE(popUp->kxMenuItemPixelRects().empty()) << c.what << ": the menu closes";
    EXPECT_EQ(popUp->indexOfSelectedItem(), c.selected) << c.what;
    EXPECT_EQ(target->values.size(), c.sent ? 1u : 0u) << c.what;
  }
}

TEST_F(ControlFixture, EditableFieldTakesTypingAndBackspace) {
  auto field = add<NSTextField>(NSMakeRect(10, 10, 200, 24));
  field->setEditable(YES);
  field->setStringValue("trace");
  // The click makes the field first responder, without which the typing sent to the window would
  // not reach it.
  KXSimulateClick(field.get());
  EXPECT_EQ(window->firstResponder(), field.get());
  KXSimulateTyping(window.get(), "-C\u266F");
  EXPECT_EQ(field->stringValue(), "trace-C\u266F");
  // The sharp sign takes three bytes in UTF-8, so removing a single byte would leave broken text
  // behind.
  KXSimulateKey(window.get(), KXKeyCodeDelete);
  EXPECT_EQ(field->stringValue(), "trace-C") << "backspace removes one whole character";
  KXSimulateKey(window.get(), KXKeyCodeReturn, "\r");
  // A single action after typing, backspace and Return: editing alone sends nothing.
  ASSERT_EQ(target->senders.size(), 1u);
  EXPECT_EQ(target->senders[0], field.get());

  // Left without setEditable, so this also pins the default for a new text field.
  auto label = add<NSTextField>(NSMakeRect(10, 50, 200, 24));
  label->setStringValue("A");
  KXSimulateClick(label.get());
  KXSimulateTyping(window.get(), "x");
  EXPECT_EQ(label->stringValue(), "A") << "labels are not editable";
}

TEST(SavePanel, ScriptedSaveAppendsTheExtensionAndRunsTheModalLoop) {
  NSApplication::setHeadless(YES);
  // The script is shared by the whole process, so an answer left by an earlier test would be used
  // here.
  KXSavePanelScript::clear();
  // The answer holds the name, whether the extension is hidden, and whether the user saves (true)
  // or cancels (false).
  KXSavePanelScript::enqueue({"/tmp/appkit-panel/trace", true, true});
  auto probe = NSObject::alloc<TrackingModeProbe>();
  probe->performSelector(makeSelector("fired", &TrackingModeProbe::fired), nil, 0,
                         NSArray::arrayWithObject(NSModalPanelRunLoopMode));
  auto panel = NSSavePanel::savePanel();
  panel->setRequiredFileType("kxf");
  panel->setCanSelectHiddenExtension(YES);
  EXPECT_EQ(panel->runModal(), 1);
  EXPECT_EQ(probe->count, 1) << "the modal loop ran in NSModalPanelRunLoopMode";
  EXPECT_EQ(panel->filename(), "/tmp/appkit-panel/trace.kxf");
  EXPECT_TRUE(panel->isExtensionHidden());
  // Running the panel uses up its answer, so it cannot leak into the next one.
  EXPECT_FALSE(KXSavePanelScript::hasPending());
}

TEST(SavePanel, ScriptedAnswersTable) {
  NSApplication::setHeadless(YES);
  // The rows cover the rules for a result: cancelling returns 0 with an empty name, an extension
  // already there is not doubled, a relative name is put in the panel's directory, and a wish to
  // hide the extension is dropped when canHide is false.
  struct Row {
    const char* name;
    KXSavePanelScript::Answer answer;
    bool canHide;
    NSInteger result;
    std::string filename;
    bool hidden;
  } rows[] = {
      {"cancel", {"/tmp/x", false, false}, true, 0, "", false},
      {"name already has the extension", {"/tmp/x.kxf", false, true}, true, 1, "/tmp/x.kxf", false},
      {"relative name goes in the directory", {"take2", false, true}, false, 1, "/data/take2.kxf", false},
      {"hiding not offered", {"/tmp/y", true, true}, false, 1, "/tmp/y.kxf", false},
  };
  for (const auto& r : rows) {
    KXSavePanelScript::clear();
    KXSavePanelScript::enqueue(r.answer);
    auto panel = NSSavePanel::savePanel();
    panel->setDirectory("/data");
    panel->setRequiredFileType("kxf");
    panel->setCanSelectHiddenExtension(r.canHide);
    EXPECT_EQ(panel->runModal(), r.result) << r.name;
    EXPECT_EQ(panel->filename(), r.filename) << r.name;
    EXPECT_EQ(panel->isExtensionHidden(), r.hidden) << r.name;
  }
}

TEST(SavePanel, HeadlessWithoutAnAnswerCancelsWithALoggedLine) {
  NSApplication::setHeadless(YES);
  KXSavePanelScript::clear();
  // The capture has to exist before runModal, which writes the line being counted.
  LogCapture log;
  auto panel = NSSavePanel::savePanel();
  EXPECT_EQ(panel->runModal(), 0);
  EXPECT_EQ(log.lines.size(), 1u) << log.all();
}

TEST(SavePanel, UserTypingInThePanelIsWhatIsSaved) {
  // No script: the test acts as the user inside the modal loop, through a perform that only
  // the modal mode runs.
  NSApplication::setHeadless(YES);
  KXSavePanelScript::clear();
  class User : public NSObject {
   public:
    // Runs inside runModal, while the panel's window is open, and drives it by keyboard as a user
    // would.
    void act() {
      NSWindow* w = panel->kxWindow();
      // A failed ASSERT leaves act alone, not the test; the panel then goes unanswered and the
      // runModal check reports it too.
      ASSERT_TRUE(w);
      // Empties the name the panel starts with, so that the typed path stands alone. A starting
      // name of more than 20 characters would need more presses.
      for (int i = 0; i < 20; ++i) KXSimulateKey(w, KXKeyCodeDelete);
      KXSimulateTyping(w, "/tmp/typed");
      KXSimulateKey(w, KXKeyCodeReturn, "\r");
    }
    // A borrowed pointer: the test's own shared pointer keeps the panel alive while it runs.
    NSSavePanel* panel = nullptr;
  };
  auto panel = NSSavePanel::savePanel();
  panel->setRequiredFileType("kxf");
  auto user = NSObject::alloc<User>();
  // Must be set before runModal, since act uses the pointer without checking it.
  user->panel = panel.get();
  // Headless, the panel cancels after its first pass unless the user has answered by then.
  user->performSelector(makeSelector("act", &User::act), nil, 0,
                        NSArray::arrayWithObject(NSModalPanelRunLoopMode));
  EXPECT_EQ(panel->runModal(), 1);
  EXPECT_EQ(panel->filename(), "/tmp/typed.kxf");
}

TEST(Alerts, ScriptedAndHeadlessAnswers) {
  NSApplication::setHeadless(YES);
  KXAlertScript::clear();
  auto alert = NSAlert::alert();
  alert->setMessageText("The trace could not be saved.");
  alert->setInformativeText("/nowhere/x.kxf");
  LogCapture log;
  // With no scripted answer, a headless alert returns its first button.
  EXPECT_EQ(alert->runModal(), NSAlertFirstButtonReturn);
  EXPECT_EQ(log.lines.size(), 1u) << "headless: the alert is logged";
  // The second button is scripted because it differs from the headless default, so the result
  // shows the script was used.
  KXAlertScript::enqueue(NSAlertSecondButtonReturn);
  EXPECT_EQ(alert->runModal(), NSAlertSecondButtonReturn);
  const auto shown = KXAlertScript::shownAlerts();
  // An ASSERT, because the back() below needs a list that is not empty.
  ASSERT_GE(shown.size(), 2u);
  // The message and the informative text are joined by a newline.
  EXPECT_EQ(shown.back(), "The trace could not be saved.\n/nowhere/x.kxf");
}

// Every label of a window shows all of its text: on its one line, or wrapped onto lines its
// height holds.
void expectEveryLabelShowsItsText(NSView* parent, const std::string& where) {
  // Looks at direct subviews alone; labels nested deeper are not checked.
  for (const auto& child : parent->subviews()) {
    auto* field = dynamic_cast<NSTextField*>(child.get());
    // Passes over views that are not text fields, editable fields and empty labels.
    if (!field || field->isEditable() || field->stringValue().empty()) continue;
    const std::string text = field->stringValue();
    // A wrapping label needs height for all its lines: 3 lines of 14 need 42, with 0.01 allowed
    // for rounding. A single-line label needs its text to be at least 2 narrower than its frame.
    if (field->lineBreakMode() == NSLineBreakByWordWrapping)
      EXPECT_LE(field->kxLineCount() * field->kxLineHeight(), field->frame().size.height + 0.01)
          << where << ": \"" << text << "\" has more lines than its label shows";
    else
      EXPECT_LE(KXTextSize(text, field->font()).width, field->frame().size.width - 2)
          << where << ": \"" << text << "\" is cut off";
  }
}

TEST(TextWrapping, LinesFitTheWidthAndKeepEveryCharacter) {
  const auto font = NSFont::systemFontOfSize(11);
  const std::string sentence =
      "A file with the same name already exists in \u201c/home/singer/Music/Takes\u201d. Replacing it will "
      "overwrite its current contents.";
  const std::string path = "/tmp/no/such/folder/that/is/very/long/indeed/and/longer/than/the/field";
  // The exact number of lines for a long text depends on the font, so those rows ask only for more
  // than one. The path has no spaces, so wrapping it at 200 has to break inside a word.
  const struct {
    std::string text;
    CGFloat width;
    size_t lines;  // 0: more than one
  } cases[] = {
      {"Type a name for the file.", 440, 1},
      {sentence, 380, 0},
      {"The folder \u201c" + path + "\u201d does not exist.", 200, 0},
      {"\u266F\u266D", 1, 2},  // narrower than a character: one a line
      {"", 100, 0},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> lines = KXWrapText(c.text, *font, c.width);
    // Empty text gives no lines at all, not one empty line.
    if (c.text.empty()) {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    if (c.lines) {
      EXPECT_EQ(lines.size(), c.lines) << c.text;
    } else {
      EXPECT_GT(lines.size(), 1u) << c.text;
    }
    std::string joined, withoutSpaces;
    for (const std::string& line : lines) {
      // At width 1 no character fits, and the wrapper still puts one on a line instead of giving
      // up, so the width is checked only for the wider rows.
      if (c.width > 20) {
        EXPECT_LE(KXTextSize(line, *font).width, c.width) << line;
      }
      // An empty line would take up height in a label without showing anything.
      EXPECT_FALSE(line.empty());
      joined += line;
    }
    for (char ch : c.text)
      if (ch != ' ') withoutSpaces += ch;
    // A break may swallow the space it falls on, so spaces are removed from both sides before
    // comparing. Any other byte lost, repeated or moved still shows.
    std::erase(joined, ' ');
    EXPECT_EQ(joined, withoutSpaces) << "characters lost or added";
  }
}

// The question before a file is replaced, with a long name and folder: the alert grows to show
// it all, and the buttons stay below the text.
class AlertInspector : public NSObject {
 public:
  // Runs inside the alert's modal loop, the time when its window is on show. It finds the window
  // by title, checks the layout, then ends the loop itself.
  void inspect() {
    for (NSWindow* w : NSWindow::kxAllWindows())
      if (w->title() == title) window = w;
    ASSERT_NE(window, nullptr);
    expectEveryLabelShowsItsText(window->contentView(), "alert");
    // Starting values that the first text and the first button replace.
    CGFloat lowestText = 1e9, highestButton = 0;
    for (const auto& child : window->contentView()->subviews()) {
      // Whatever is not a button counts as text here, so another kind of view in the alert would
      // be held to the text's place above the buttons.
      if (dynamic_cast<NSButton*>(child.get()))
        highestButton = std::fmax(highestButton, NSMaxY(child->frame()));
      else
        lowestText = std::fmin(lowestText, NSMinY(child->frame()));
      // The intersection equals the frame only when the view lies wholly inside the content view.
      EXPECT_EQ(NSIntersectionRect(child->frame(), window->contentView()->bounds()), child->frame());
    }
    // y grows upwards here, so buttons below the text means that their highest top edge is under
    // the lowest bottom edge of the text.
    EXPECT_LT(highestButton, lowestText);
    // A headless alert without an answer returns the first button, so the second one proves to the
    // test that inspect got this far.
    NSApplication::sharedApplication()->stopModalWithCode(NSAlertSecondButtonReturn);
  }
  std::string title;
  NSWindow* window = nullptr;
};

TEST(Alerts, ALongQuestionIsShownWhole) {
  NSApplication::setHeadless(YES);
  KXAlertScript::clear();
  auto alert = NSAlert::alert();
  alert->setMessageText(
      "\u201cMorning warm-up, second take.kxf\u201d already exists. Do you want to replace it?");
  alert->setInformativeText(
      "A file with the same name already exists in \u201c/home/singer/Music/Lessons/2026/Autumn\u201d. "
      "Replacing it will overwrite its current contents.");
  alert->addButtonWithTitle("Replace");
  alert->addButtonWithTitle("Cancel");
  auto inspector = NSObject::alloc<AlertInspector>();
  // The inspector recognises the window by this text, so it has to be set before the modal loop
  // runs.
  inspector->title = alert->messageText();
  inspector->performSelector(makeSelector("inspect", &AlertInspector::inspect), nil, 0,
                             NSArray::arrayWithObject(NSModalPanelRunLoopMode));
  EXPECT_EQ(alert->runModal(), NSAlertSecondButtonReturn);
  // The pointer is only compared with null, since the alert has finished by now and its window may
  // be gone.
  EXPECT_NE(inspector->window, nullptr);
}

}  // namespace
