/*
 * Makes every font in one fixed family, so callers choose only size and weight; sizes pass through
 * sane() in the constructor.
 */
#include <AppKit/NSFont.h>

#include <cmath>

namespace {
constexpr const char* kFamily = "DejaVu Sans";
// Sizes that are not positive or not finite fall back to the system size.
CGFloat sane(CGFloat size) { return std::isfinite(size) && size > 0 ? size : 13.0; }
}  // namespace

NSFont::NSFont(std::string familyName, CGFloat pointSize, bool bold)
    : family_(std::move(familyName)), size_(sane(pointSize)), bold_(bold) {}

std::shared_ptr<NSFont> NSFont::systemFontOfSize(CGFloat size) { return alloc<NSFont>(kFamily, size, false); }
std::shared_ptr<NSFont> NSFont::boldSystemFontOfSize(CGFloat size) {
  return alloc<NSFont>(kFamily, size, true);
}
std::shared_ptr<NSFont> NSFont::labelFontOfSize(CGFloat size) { return systemFontOfSize(size); }
// The requested family is not used: only a case-sensitive "Bold" in the name counts, so
// "Helvetica-Bold" gives the bold face and "Helvetica" the regular one.
std::shared_ptr<NSFont> NSFont::fontWithName(const std::string& name, CGFloat size) {
  return alloc<NSFont>(kFamily, size, name.find("Bold") != std::string::npos);
}
