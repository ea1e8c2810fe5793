/*
 * Feeds made-up mouse and key events to the application, so that they pass through its event
 * queue. The click and drag helpers reduce to KXSimulateMouse, which, like the keyboard functions,
 * posts its events and then has the application dispatch the queue before returning.
 */
#include <AppKit/KXEventSimulation.h>
#include <AppKit/NSWindow.h>

#include <chrono>

namespace {

NSTimeInterval now() {
  // Seconds on a clock that never runs backwards, so later events never get earlier timestamps. It
  // is not the time of day.
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

void KXSimulateMouse(NSView* view, const std::vector<KXMouseStep>& steps, NSUInteger modifierFlags) {
  if (!view || !view->window()) return;
  auto app = NSApplication::sharedApplication();
  const NSInteger number = view->window()->windowNumber();
  for (const auto& step : steps) {
    // Converting to a null view gives window coordinates. All points are converted before anything
    // is dispatched, so a view that moves in response does not shift the later steps.
    const NSPoint base = view->convertPointToView(step.pointInView, nullptr);
    app->postEvent(NSEvent::mouseEventWithType(step.type, base, modifierFlags, now(), number), NO);
  }
  // Dispatching waits until the whole gesture is queued, so a mouse-down handler that reads
  // further events itself finds the drags and the mouse-up.
  app->kxDispatchQueuedEvents();
}

void KXSimulateClickAt(NSView* view, NSPoint p, NSUInteger modifierFlags) {
  KXSimulateMouse(view, {{NSLeftMouseDown, p}, {NSLeftMouseUp, p}}, modifierFlags);
}

void KXSimulateClick(NSView* view, NSUInteger modifierFlags) {
  if (!view) return;
  const NSRect b = view->bounds();
  KXSimulateClickAt(view, NSMakePoint(b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2),
                    modifierFlags);
}

void KXSimulateDrag(NSView* view, NSPoint from, NSPoint to, int steps, NSUInteger modifierFlags) {
  std::vector<KXMouseStep> list{{NSLeftMouseDown, from}};
  if (steps < 1) steps = 1;
  for (int i = 1; i <= steps; ++i) {
    // Starts at 1/steps and ends at exactly 1: from 0 to 100 in 4 steps drags to 25, 50, 75 and
    // 100, then releases at 100.
    const double f = static_cast<double>(i) / steps;
    list.push_back({NSLeftMouseDragged, {from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f}});
  }
  list.push_back({NSLeftMouseUp, to});
  KXSimulateMouse(view, list, modifierFlags);
}

void KXSimulateTyping(NSWindow* window, const std::string& text) {
  if (!window) return;
  auto app = NSApplication::sharedApplication();
  for (size_t i = 0; i < text.size();) {
    size_t n = 1;
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length of the UTF-8 sequence, so a character travels whole in one
    // key-down: 0xC3 0xA9 (é) takes n = 2. If the text ends mid-sequence, substr returns the bytes
    // left and the loop ends.
    if (c >= 0xF0)
      n = 4;
    else if (c >= 0xE0)
      n = 3;
    else if (c >= 0xC0)
      n = 2;
    const std::string ch = text.substr(i, n);
    app->postEvent(NSEvent::keyEventWithType(NSKeyDown, NSPoint{}, 0, now(), window->windowNumber(), nullptr,
                                             ch, ch, NO, 0),
                   NO);
    i += n;
  }
  app->kxDispatchQueuedEvents();
}

void KXSimulateKey(NSWindow* window, unsigned short keyCode, const std::string& characters) {
  KXSimulateKeyEvent(window, characters, characters, 0, keyCode);
}

void KXSimulateKeyEvent(NSWindow* window, const std::string& characters,
                        const std::string& charactersIgnoringModifiers, NSUInteger modifierFlags,
                        unsigned short keyCode, BOOL isARepeat) {
  if (!window) return;
  auto app = NSApplication::sharedApplication();
  // Only a key-down is posted; no key-up follows.
  app->postEvent(
      NSEvent::keyEventWithType(NSKeyDown, NSPoint{}, modifierFlags, now(), window->windowNumber(), nullptr,
                                characters, charactersIgnoringModifiers, isARepeat, keyCode),
      NO);
  app->kxDispatchQueuedEvents();
}
