// The keyboard: Tab and Shift-Tab move the focus through the controls that take keys, the
// focused one wears a ring, arrows move sliders, matrices and pop-ups, Space presses
// buttons, and keys nobody takes go up the responder chain.
#include <gtest/gtest.h>

#include "TestViews.h"

#include <Foundation/NSRunLoop.h>

#include <string>

namespace {

// Shared target of the controls the fixture adds. Each action leaves one "Class=value" entry, so a
// slider going from 5 to 6 logs "NSSlider=6" and the size of the log tells how many actions were
// sent.
class KeyTarget : public NSObject {
 public:
  void changed(NSControl* sender) {
    log.push_back(sender->className() + std::string("=") + std::to_string(sender->intValue()));
  }
  std::vector<std::string> log;
};

// A view that takes the keys nobody else takes, as an editor's top view does.
class KeyTakingView : public NSView {
 public:
  BOOL acceptsFirstResponder() override { return YES; }
  void keyDown(NSEvent* event) override {
    // Recorded first and still passed to the base class: the list shows what reached this view,
    // not that the key ended here.
    keys.push_back(event->charactersIgnoringModifiers());
    NSView::keyDown(event);
  }
  std::vector<std::string> keys;
};

struct Keyboard : ::testing::Test {
  void SetUp() override {
    top = NSObject::alloc<KeyTakingView>();
    top->initWithFrame(NSMakeRect(0, 0, 400, 300));
    window->setContentView(top);
    button = add<NSButton>(NSMakeRect(10, 250, 80, 26));
    label = add<NSTextField>(NSMakeRect(100, 250, 80, 20));
    slider = add<NSSlider>(NSMakeRect(10, 200, 150, 20));
    slider->setMinValue(0);
    slider->setMaxValue(10);
    // Two steps of room and more on both sides, so the arrow cases can go 5, 6, 7, 6, 5 without
    // meeting an end.
    slider->setIntValue(5);
    disabled = add<NSButton>(NSMakeRect(200, 200, 80, 26));
    disabled->setEnabled(NO);
    hidden = add<NSButton>(NSMakeRect(300, 200, 80, 26));
    hidden->setHidden(YES);
    matrix = add<NSMatrix>(NSMakeRect(10, 100, 100, 60));
    matrix->setRowTitles({"one", "two", "three"});
    matrix->selectCellAtRow(0, 0);
    popUp = add<NSPopUpButton>(NSMakeRect(200, 100, 100, 26));
    popUp->addItemsWithTitles({"7", "6", "5"});
    // The middle item, with one step up and one down. The titles are numbers that differ from
    // their indexes, so a logged 0 can only be the index of "7".
    popUp->selectItemAtIndex(1);
    // With no focus to start from, the first Tab must land on the first control in the loop.
    ASSERT_EQ(window->firstResponder(), nullptr);
  }
  // Controls go straight under the top view, so the order of the add() calls is the tree order
  // that Tab follows.
  template <class T>
  std::shared_ptr<T> add(NSRect frame) {
    auto control = make<T>(frame);
    control->setTarget(target);
    control->setAction(makeSelector("changed:", &KeyTarget::changed));
    top->addSubview(control);
    return control;
  }
  // The key code comes first here but after the flags in KXSimulateKeyEvent.
  void key(unsigned short code, NSUInteger flags = 0, const std::string& chars = "") {
    KXSimulateKeyEvent(window.get(), chars, chars, flags, code);
  }
  std::shared_ptr<NSWindow> window = makeWindow({400, 300});
  std::shared_ptr<KeyTarget> target = NSObject::alloc<KeyTarget>();
  std::shared_ptr<KeyTakingView> top;
  std::shared_ptr<NSButton> button, disabled, hidden;
  std::shared_ptr<NSTextField> label;
  std::shared_ptr<NSSlider> slider;
  std::shared_ptr<NSMatrix> matrix;
  std::shared_ptr<NSPopUpButton> popUp;
};

TEST_F(Keyboard, TabVisitsTheControlsThatTakeKeysInTreeOrderAndShiftTabGoesBack) {
  // The label, the disabled button and the hidden one stand between these in the tree, and Tab
  // must step over them.
  const std::vector<NSView*> loop = {button.get(), slider.get(), matrix.get(), popUp.get()};
  for (size_t round = 0; round < 2; ++round)
    for (size_t i = 0; i < loop.size(); ++i) {
      key(KXKeyCodeTab, 0, "\t");
      EXPECT_EQ(window->firstResponder(), loop[i]) << "Tab " << i + 1 << ", round " << round + 1;
    }
  // Two rounds of Tab end on the pop-up, index 3. With i = 3, 2, 1, 0 the expected index (i + 3) %
  // 4 is 2, 1, 0, 3, so the last step wraps from the button back to the pop-up.
  for (size_t i = loop.size(); i-- > 0;) {
    key(KXKeyCodeTab, NSShiftKeyMask, "\t");
    EXPECT_EQ(window->firstResponder(), loop[(i + loop.size() - 1) % loop.size()]) << "Shift-Tab from " << i;
  }
  EXPECT_TRUE(target->log.empty()) << "moving the focus sends no action";
}

TEST_F(Keyboard, ArrowsMoveTheFocusedControlAndSpacePressesButtons) {
  // The cases depend on their order: each control keeps the value the case before left it with.
  const struct {
    NSControl* control;
    unsigned short key;
    const char* logged;  // nullptr: nothing sent (at an end)
  } cases[] = {
      {slider.get(), KXKeyCodeRight, "NSSlider=6"},
      {slider.get(), KXKeyCodeUp, "NSSlider=7"},
      {slider.get(), KXKeyCodeLeft, "NSSlider=6"},
      {slider.get(), KXKeyCodeDown, "NSSlider=5"},
      {matrix.get(), KXKeyCodeUp, nullptr},
      {matrix.get(), KXKeyCodeDown, "NSMatrix=1"},
      {matrix.get(), KXKeyCodeDown, "NSMatrix=2"},
      {matrix.get(), KXKeyCodeDown, nullptr},
      {popUp.get(), KXKeyCodeUp, "NSPopUpButton=0"},
      {popUp.get(), KXKeyCodeUp, nullptr},
      {popUp.get(), KXKeyCodeDown, "NSPopUpButton=1"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(window->makeFirstResponder(c.control));
    // Cleared after the focus change, so that the log holds just what the key sent.
    target->log.clear();
    key(c.key);
    const std::string what = std::string(c.control->className()) + " key " + std::to_string(c.key);
    if (c.logged)
      EXPECT_EQ(target->log, std::vector<std::string>{c.logged}) << what;
    else
      EXPECT_TRUE(target->log.empty()) << what;
  }
  ASSERT_TRUE(window->makeFirstResponder(button.get()));
  target->log.clear();
  KXSimulateKeyEvent(window.get(), " ", " ", 0);
  EXPECT_EQ(target->log.size(), 1u) << "Space presses the focused button";
  // The log is not cleared after the first press, so a count still at 1 means the repeat added
  // nothing.
  KXSimulateKeyEvent(window.get(), " ", " ", 0, 0, YES);
  EXPECT_EQ(target->log.size(), 1u) << "a held Space presses once";
  // This covers the arrows pressed at an end too: they send no action, yet the control keeps them
  // instead of passing them up.
  EXPECT_TRUE(top->keys.empty()) << "the focused controls kept their keys";
}

TEST_F(Keyboard, KeysNoControlTakesGoUpTheChainAndAClickDoesNotFocusAButton) {
  ASSERT_TRUE(window->makeFirstResponder(slider.get()));
  KXSimulateKeyEvent(window.get(), "c", "c", 0);
  EXPECT_EQ(top->keys, std::vector<std::string>{"c"}) << "from the slider up to its superview";
  // A click on a button presses it but leaves the keys with the view that takes them.
  KXSimulateClick(button.get());
  // The slider had the focus until the click, which moved it to the enclosing view and not to the
  // button.
  EXPECT_EQ(window->firstResponder(), top.get());
  KXSimulateKeyEvent(window.get(), "d", "d", 0);
  EXPECT_EQ(top->keys.back(), "d");
  // The focused control disabled: the focus goes to the enclosing view that takes keys.
  ASSERT_TRUE(window->makeFirstResponder(popUp.get()));
  // Disabling alone moves the focus; no further event is needed.
  popUp->setEnabled(NO);
  EXPECT_EQ(window->firstResponder(), top.get());
}

TEST_F(Keyboard, TheFocusedControlWearsARingThatGoesWithTheFocus) {
  const NSRect r = slider->convertRectToView(slider->bounds(), nullptr);
  // A pixel on the ring: one in from the slider's left edge, halfway up (window rows from the top).
  const int x = int(r.origin.x) + 1, y = int(300 - (r.origin.y + r.size.height / 2));
  // Read before anything has the focus, as the reference for both later comparisons. With the
  // slider at (10, 200), 150 x 20, the pixel is x = 11, y = 300 - 210 = 90.
  const uint32_t plain = window->pixels().at(x, y);
  ASSERT_TRUE(window->makeFirstResponder(slider.get()));
  const uint32_t ringed = window->pixels().at(x, y);
  EXPECT_NE(ringed, plain);
  const NSColor& accent = KXTheme::accent();
  const int blue = ringed & 0xFF, red = (ringed >> 16) & 0xFF;
  // Only the order of blue and red is compared with the accent's, so a ring blended with its
  // background still passes.
  EXPECT_EQ(blue > red, accent.blueComponent() > accent.redComponent()) << std::hex << ringed;
  key(KXKeyCodeTab, 0, "\t");
  EXPECT_EQ(window->pixels().at(x, y), plain) << "the ring left with the focus";
}

}  // namespace
