// A trace graph as the editor's nib sets it up: the document view of a scroll view, in a
// window, made through the class registry from the loaded bundle.
#pragma once

#include "DisplaysBundle.h"
#include "KXAU_KantorixGraph.h"

#include <AppKit/NSScrollView.h>
#include <AppKit/NSWindow.h>
#include <Foundation/NSNotification.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace displays_test {

// Calls a function for every notification it observes.
class NotificationProbe : public NSObject {
 public:
  std::function<void(const std::shared_ptr<NSNotification>&)> onNotification;
  int count = 0;
  void observe(const std::shared_ptr<NSNotification>& notification) {
    ++count;
    if (onNotification) onNotification(notification);
  }
  static std::shared_ptr<NotificationProbe> watch(const std::string& name, const id& object) {
    auto probe = NSObject::alloc<NotificationProbe>();
    NSNotificationCenter::defaultCenter()->addObserver(
        probe, makeSelector("observe:", &NotificationProbe::observe), name, object);
    return probe;
  }
  ~NotificationProbe() override { NSNotificationCenter::defaultCenter()->removeObserver(this); }
};

struct GraphFixture : ::testing::Test {
  static constexpr int kVisibleWidth = 300;
  static constexpr int kHeight = 400;

  void SetUp() override { build(kVisibleWidth); }
  void TearDown() override {
    if (window) window->close();
  }

  void build(int visibleWidth) {
    if (window) window->close();
    const NSRect area = NSMakeRect(0, 0, visibleWidth, kHeight);
    graph = makeView<KXAU_KantorixGraph>(area);
    ASSERT_TRUE(graph);
    scrollView = std::static_pointer_cast<NSScrollView>(NSObject::alloc<NSScrollView>()->initWithFrame(area));
    ASSERT_TRUE(scrollView);
    scrollView->setDocumentView(graph);
    window = NSObject::alloc<NSWindow>()->initWithContentRect(area);
    window->setContentView(scrollView);
    window->display();
  }

  // Accepted pitches until the trace has `columns` filled columns (or more).
  void fillTo(int columns, int note = 57, int tune = 0) {
    for (int calls = 0; graph->pitchIndex < columns && calls < 1000000; ++calls)
      graph->setNote(note, tune, YES);
    ASSERT_GE(graph->pitchIndex, columns) << "the trace stopped growing";
  }

  NSRect visible() const { return scrollView->documentVisibleRect(); }

  std::shared_ptr<KXAU_KantorixGraph> graph;
  std::shared_ptr<NSScrollView> scrollView;
  std::shared_ptr<NSWindow> window;
};

}  // namespace displays_test
