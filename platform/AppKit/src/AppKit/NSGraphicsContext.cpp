/*
 * Wraps a cairo context with the fill, stroke and flipped state that cairo does not track, and
 * keeps one current context for the drawing code. Saving and restoring act on that current context
 * and must be paired. KXGraphicsContextScope swaps in another context for the length of a block,
 * and the kx helpers give drawing code the raw cairo pointer and its scale.
 */
#include <AppKit/NSGraphicsContext.h>

#include "AppKitPrivate.h"

#include <cmath>

namespace {
// The drawing context stack belongs to the main thread, where all drawing happens.
std::shared_ptr<NSGraphicsContext>& current() {
  // The slot is allocated once and not freed, so it still exists for drawing during exit.
  static auto* context = new std::shared_ptr<NSGraphicsContext>;
  return *context;
}
}  // namespace

// Takes its own cairo reference, released in the destructor; the caller keeps the one it had.
NSGraphicsContext::NSGraphicsContext(cairo_t* cairo, bool flipped)
    : cairo_(cairo_reference(cairo)), flipped_(flipped) {}

NSGraphicsContext::~NSGraphicsContext() { cairo_destroy(cairo_); }

std::shared_ptr<NSGraphicsContext> NSGraphicsContext::graphicsContextWithCairo(cairo_t* cairo, bool flipped) {
  if (!cairo) return nullptr;
  return alloc<NSGraphicsContext>(cairo, flipped);
}

std::shared_ptr<NSGraphicsContext> NSGraphicsContext::currentContext() { return current(); }

CGFloat NSGraphicsContext::kxDeviceScale() const { return kx::deviceScale(cairo_); }

void NSGraphicsContext::setCurrentContext(std::shared_ptr<NSGraphicsContext> context) {
  current() = std::move(context);
}

void NSGraphicsContext::saveGraphicsState() {
  auto& c = current();
  if (!c) return;
  // Pushed in step with cairo_save, so the two stacks keep the same depth.
  c->saved_.push_back({c->fill_, c->stroke_, c->flipped_});
  cairo_save(c->cairo_);
}

void NSGraphicsContext::restoreGraphicsState() {
  auto& c = current();
  // An unmatched cairo_restore would put the cairo context into an error state, so a call without
  // a saved entry does nothing.
  if (!c || c->saved_.empty()) return;
  cairo_restore(c->cairo_);
  c->fill_ = c->saved_.back().fill;
  c->stroke_ = c->saved_.back().stroke;
  c->flipped_ = c->saved_.back().flipped;
  c->saved_.pop_back();
}

// previous_ is read before the body replaces the current context. Scopes can nest, as each puts
// back what it found.
KXGraphicsContextScope::KXGraphicsContextScope(std::shared_ptr<NSGraphicsContext> context)
    : previous_(NSGraphicsContext::currentContext()) {
  NSGraphicsContext::setCurrentContext(std::move(context));
}

KXGraphicsContextScope::~KXGraphicsContextScope() {
  NSGraphicsContext::setCurrentContext(std::move(previous_));
}

namespace kx {

// The pointer is borrowed, with no reference added for the caller.
cairo_t* currentCairo() {
  auto& c = current();
  return c ? c->cairoContext() : nullptr;
}

bool currentContextFlipped() {
  auto& c = current();
  return c && c->isFlipped();
}

double deviceScale(cairo_t* cr) {
  if (!cr) return 1;
  // Measures a unit vector after the transform, so translation and rotation do not count: a
  // quarter turn at scale 2 gives (0, 2), length 2.
  double dx = 1, dy = 0;
  cairo_user_to_device_distance(cr, &dx, &dy);
  return std::hypot(dx, dy);
}

void setSourceColor(cairo_t* cr, const NSColor& color) {
  cairo_set_source_rgba(cr, color.redComponent(), color.greenComponent(), color.blueComponent(),
                        color.alphaComponent());
}

}  // namespace kx
