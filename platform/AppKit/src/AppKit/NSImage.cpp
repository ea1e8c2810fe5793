/*
 * Groups several representations of one picture and draws the one that suits the device. Drawing
 * tries the best match first and moves to the others until one reports success. The image has its
 * own size in points, which may differ from that of its representations, so source rectangles are
 * converted for each.
 */
#include <AppKit/NSImage.h>

#include "AppKitPrivate.h"

#include <algorithm>
#include <cmath>

std::shared_ptr<NSImage> NSImage::initWithContentsOfFile(const std::string& path) {
  auto rep = NSBitmapImageRep::imageRepWithContentsOfFile(path);
  if (!rep) return nullptr;
  size_ = rep->size();
  reps_ = {rep};
  return selfAs<NSImage>();
}

std::shared_ptr<NSImage> NSImage::initWithSize(NSSize size) {
  // An invalid size becomes 0 by 0, which addRepresentation treats as "not set" and replaces with
  // the size of the next representation added.
  if (!std::isfinite(size.width) || !std::isfinite(size.height) || size.width < 0 || size.height < 0)
    size = {};
  size_ = size;
  reps_.clear();
  return selfAs<NSImage>();
}

void NSImage::addRepresentation(std::shared_ptr<NSImageRep> rep) {
  if (!rep) return;
  if (size_.width == 0 && size_.height == 0) size_ = rep->size();
  reps_.push_back(std::move(rep));
}

void NSImage::removeRepresentation(const std::shared_ptr<NSImageRep>& rep) {
  // Matches by pointer and removes every occurrence. The image's size stays as it was.
  reps_.erase(std::remove(reps_.begin(), reps_.end(), rep), reps_.end());
}

// Chooses the lowest density that still covers the scale, else the highest there is, so that
// pictures are shrunk in preference to enlarged. With densities 1, 2 and 3, scale 1.5 picks 2 and
// scale 4 picks 3. Null if there are no representations.
std::shared_ptr<NSImageRep> NSImage::kxBestRepresentation(CGFloat scale) const {
  // A little slack: a picture drawn for 1.5 has whole pixels, so its points are rounded.
  constexpr CGFloat kSlack = 1e-6;
  std::shared_ptr<NSImageRep> enough, most;
  for (const auto& rep : reps_) {
    const CGFloat ppp = rep->kxPixelsPerPoint();
    // With the slack, a density of 1.4999999 still counts as enough for 1.5.
    if (ppp + kSlack >= scale && (!enough || ppp < enough->kxPixelsPerPoint())) enough = rep;
    if (!most || ppp > most->kxPixelsPerPoint()) most = rep;
  }
  return enough ? enough : most;
}

std::vector<std::shared_ptr<NSImageRep>> NSImage::drawingOrder() const {
  // With fewer than two there is nothing to order; past this point the best representation exists
  // and can lead the list. The rest follow in the order they were added.
  if (reps_.size() < 2) return reps_;
  std::vector<std::shared_ptr<NSImageRep>> order{kxBestRepresentation(kx::deviceScale(kx::currentCairo()))};
  for (const auto& rep : reps_)
    if (rep != order.front()) order.push_back(rep);
  return order;
}

void NSImage::compositeToPoint(NSPoint point, NSCompositingOperation operation) const {
  for (const auto& rep : drawingOrder()) {
    if (rep->drawAtPoint(point, operation)) return;
  }
}

void NSImage::drawInRect(NSRect rect, NSRect fromRect, NSCompositingOperation operation,
                         CGFloat fraction) const {
  if (!(fraction > 0)) return;  // also refuses NaN
  fraction = std::min<CGFloat>(fraction, 1);
  for (const auto& rep : drawingOrder()) {
    // The image's points map onto the representation's, which may differ in size.
    NSRect from = fromRect;
    if (!NSIsEmptyRect(from) && size_.width > 0 && size_.height > 0) {
      // If the image is 100 points wide and the representation 50, a source x of 20 becomes 10. An
      // empty rectangle skips this and still means the whole picture.
      const CGFloat sx = rep->size().width / size_.width, sy = rep->size().height / size_.height;
      from = NSMakeRect(from.origin.x * sx, from.origin.y * sy, from.size.width * sx, from.size.height * sy);
    }
    if (rep->drawInRect(rect, from, operation, fraction)) return;
  }
}
