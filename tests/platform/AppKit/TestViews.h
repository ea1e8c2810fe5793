// Small views for the AppKit tests: they draw what the test gives them and count draws.
#pragma once

#include <AppKit/AppKit.h>

#include <functional>
#include <memory>
#include <vector>

class DrawingView : public NSView {
 public:
  explicit DrawingView(bool flipped = false, bool opaque = false) : flipped_(flipped), opaque_(opaque) {}
  BOOL isFlipped() const override { return flipped_; }
  BOOL isOpaque() const override { return opaque_; }
  void drawRect(NSRect dirty) override {
    ++draws;
    dirtyRects.push_back(dirty);
    if (draw) draw(dirty);
  }

  std::function<void(NSRect)> draw;
  int draws = 0;
  std::vector<NSRect> dirtyRects;

 private:
  bool flipped_;
  bool opaque_;
};

inline std::shared_ptr<DrawingView> makeDrawingView(NSRect frame, bool flipped = false, bool opaque = false) {
  auto view = NSObject::alloc<DrawingView>(flipped, opaque);
  view->initWithFrame(frame);
  return view;
}

template <class T>
std::shared_ptr<T> make(NSRect frame) {
  return std::dynamic_pointer_cast<T>(NSObject::alloc<T>()->initWithFrame(frame));
}

// An offscreen window of the given content size holding `view` as content.
inline std::shared_ptr<NSWindow> makeWindow(NSSize size) {
  NSApplication::setHeadless(YES);
  return NSObject::alloc<NSWindow>()->initWithContentRect(NSMakeRect(0, 0, size.width, size.height));
}

// Collects what NSLog writes while it lives.
class LogCapture {
 public:
  LogCapture() {
    previous_ =
        NSLogSetSink([this](const std::string& message, const std::string&) { lines.push_back(message); });
  }
  ~LogCapture() { NSLogSetSink(previous_); }
  std::string all() const {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
  }
  std::vector<std::string> lines;

 private:
  NSLogSink previous_;
};
