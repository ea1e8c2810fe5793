/*
 * Default event handlers that hand each event, unchanged, to the same handler of the next
 * responder. A subclass takes an event by overriding the handler, and the event goes further only
 * if the override calls the inherited one. No result comes back, so the sender cannot tell whether
 * anything handled it.
 */
#include <AppKit/NSResponder.h>

// Unhandled events travel up the responder chain and are dropped at its end.
void NSResponder::mouseDown(NSEvent* e) {
  if (auto* next = nextResponder()) next->mouseDown(e);
}
void NSResponder::mouseDragged(NSEvent* e) {
  if (auto* next = nextResponder()) next->mouseDragged(e);
}
void NSResponder::mouseUp(NSEvent* e) {
  if (auto* next = nextResponder()) next->mouseUp(e);
}
void NSResponder::rightMouseDown(NSEvent* e) {
  if (auto* next = nextResponder()) next->rightMouseDown(e);
}
void NSResponder::mouseMoved(NSEvent* e) {
  if (auto* next = nextResponder()) next->mouseMoved(e);
}
void NSResponder::scrollWheel(NSEvent* e) {
  if (auto* next = nextResponder()) next->scrollWheel(e);
}
void NSResponder::keyDown(NSEvent* e) {
  if (auto* next = nextResponder()) next->keyDown(e);
}
void NSResponder::keyUp(NSEvent* e) {
  if (auto* next = nextResponder()) next->keyUp(e);
}
