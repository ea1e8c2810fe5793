/*
 * Records a path as a list of elements and replays that list into cairo when the path is stroked,
 * filled or used as a clip. The append methods also move current_ and subpathStart_, so each new
 * element continues from the last one and a close returns to where its subpath began. Stroke and
 * fill wrap their cairo settings in a save and restore and take their colour from the current
 * graphics context. The clip method does not, because its effect has to outlive the call.
 */
#include <AppKit/NSBezierPath.h>

#include "AppKitPrivate.h"

#include <algorithm>
#include <cmath>

namespace {
// The cubic approximation of a quarter circle.
constexpr CGFloat kKappa = 0.5522847498307936;
}  // namespace

std::shared_ptr<NSBezierPath> NSBezierPath::bezierPath() { return alloc<NSBezierPath>(); }

std::shared_ptr<NSBezierPath> NSBezierPath::bezierPathWithRect(NSRect rect) {
  auto path = bezierPath();
  path->appendBezierPathWithRect(rect);
  return path;
}

std::shared_ptr<NSBezierPath> NSBezierPath::bezierPathWithOvalInRect(NSRect rect) {
  auto path = bezierPath();
  path->appendBezierPathWithOvalInRect(rect);
  return path;
}

// Each radius is limited to half its side: on a rectangle 100 wide, an rx of 80 becomes 50 and the
// arcs at both ends meet. If either radius ends up zero, the plain rectangle is used.
std::shared_ptr<NSBezierPath> NSBezierPath::bezierPathWithRoundedRect(NSRect r, CGFloat rx, CGFloat ry) {
  auto path = bezierPath();
  rx = std::clamp(rx, 0.0, r.size.width / 2);
  ry = std::clamp(ry, 0.0, r.size.height / 2);
  if (rx <= 0 || ry <= 0) {
    path->appendBezierPathWithRect(r);
    return path;
  }
  const CGFloat x0 = NSMinX(r), x1 = NSMaxX(r), y0 = NSMinY(r), y1 = NSMaxY(r);
  // Distance from an arc's end to its control point along the tangent. With rx = 10, kx is about
  // 5.52, so the first corner's control point lies at x1 - 4.48.
  const CGFloat kx = rx * kKappa, ky = ry * kKappa;
  // Each line ends where the next arc starts, and the last arc returns to this first point, so
  // closing adds no visible side.
  path->moveToPoint({x0 + rx, y0});
  path->lineToPoint({x1 - rx, y0});
  path->curveToPoint({x1, y0 + ry}, {x1 - rx + kx, y0}, {x1, y0 + ry - ky});
  path->lineToPoint({x1, y1 - ry});
  path->curveToPoint({x1 - rx, y1}, {x1, y1 - ry + ky}, {x1 - rx + kx, y1});
  path->lineToPoint({x0 + rx, y1});
  path->curveToPoint({x0, y1 - ry}, {x0 + rx - kx, y1}, {x0, y1 - ry + ky});
  path->lineToPoint({x0, y0 + ry});
  path->curveToPoint({x0 + rx, y0}, {x0, y0 + ry - ky}, {x0 + rx - kx, y0});
  path->closePath();
  return path;
}

void NSBezierPath::fillRect(NSRect rect) { bezierPathWithRect(rect)->fill(); }

void NSBezierPath::strokeRect(NSRect rect) { bezierPathWithRect(rect)->stroke(); }

void NSBezierPath::strokeLineFromPoint(NSPoint from, NSPoint to) {
  auto path = bezierPath();
  path->moveToPoint(from);
  path->lineToPoint(to);
  path->stroke();
}

// Curves keep both control points first and the end point last, the order cairo_curve_to takes.
void NSBezierPath::append(Element element, NSPoint a, NSPoint b, NSPoint c) {
  // A point that is not finite would put cairo into an error state that stops all later
  // drawing in the window; such elements are dropped.
  for (const NSPoint& p : {a, b, c})
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
  elements_.push_back({element, {a, b, c}});
}

void NSBezierPath::moveToPoint(NSPoint p) {
  // Checked here as well as in append, which drops the element silently: otherwise current_ and
  // subpathStart_ would move to a point that was never recorded.
  if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
  append(Element::MoveTo, p);
  current_ = subpathStart_ = p;
}

void NSBezierPath::lineToPoint(NSPoint p) {
  if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
  // A line with no current point starts its own subpath, as a move would.
  if (elements_.empty()) {
    moveToPoint(p);
    return;
  }
  append(Element::LineTo, p);
  // After a close the list is not empty, so a following line is recorded as a line. It runs from
  // the start of the closed subpath, which is where cairo also leaves its current point.
  current_ = p;
}

void NSBezierPath::curveToPoint(NSPoint p, NSPoint c1, NSPoint c2) {
  for (const NSPoint& q : {p, c1, c2})
    if (!std::isfinite(q.x) || !std::isfinite(q.y)) return;
  if (elements_.empty()) moveToPoint(p);
  append(Element::CurveTo, c1, c2, p);
  current_ = p;
}

void NSBezierPath::closePath() {
  // An empty path has nothing to close, and a second close in a row is ignored.
  if (elements_.empty() || elements_.back().element == Element::ClosePath) return;
  append(Element::ClosePath, {});
  current_ = subpathStart_;
}

// Three lines and a close make the four sides. The rectangle starts with its own move, so it
// becomes a separate subpath of whatever the path already holds.
void NSBezierPath::appendBezierPathWithRect(NSRect r) {
  moveToPoint(r.origin);
  lineToPoint({NSMaxX(r), NSMinY(r)});
  lineToPoint({NSMaxX(r), NSMaxY(r)});
  lineToPoint({NSMinX(r), NSMaxY(r)});
  closePath();
}

// Four quarter arcs, starting at the point with the largest x and going first towards larger y.
// For a rectangle 100 wide, rx is 50 and the control points lie about 27.6 from the centre line.
void NSBezierPath::appendBezierPathWithOvalInRect(NSRect r) {
  const CGFloat cx = r.origin.x + r.size.width / 2, cy = r.origin.y + r.size.height / 2;
  const CGFloat rx = r.size.width / 2, ry = r.size.height / 2;
  const CGFloat kx = rx * kKappa, ky = ry * kKappa;
  moveToPoint({cx + rx, cy});
  curveToPoint({cx, cy + ry}, {cx + rx, cy + ky}, {cx + kx, cy + ry});
  curveToPoint({cx - rx, cy}, {cx - kx, cy + ry}, {cx - rx, cy + ky});
  curveToPoint({cx, cy - ry}, {cx - rx, cy - ky}, {cx - kx, cy - ry});
  curveToPoint({cx + rx, cy}, {cx + kx, cy - ry}, {cx + rx, cy - ky});
  closePath();
}

void NSBezierPath::removeAllPoints() {
  elements_.clear();
  current_ = subpathStart_ = {};
}

// Control points count too, so the result can be larger than the drawn curve but never cuts into
// it. Line width is not included.
NSRect NSBezierPath::bounds() const {
  if (elements_.empty()) return NSZeroRect;
  // Starting from the infinities lets the first point set all four edges, whatever its sign.
  CGFloat x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const auto& item : elements_) {
    // A curve has three points to look at; a close has none, and its stored points are only
    // filler.
    const int n = item.element == Element::CurveTo ? 3 : item.element == Element::ClosePath ? 0 : 1;
    for (int i = 0; i < n; ++i) {
      x0 = std::min(x0, item.points[i].x);
      y0 = std::min(y0, item.points[i].y);
      x1 = std::max(x1, item.points[i].x);
      y1 = std::max(y1, item.points[i].y);
    }
  }
  return NSMakeRect(x0, y0, x1 - x0, y1 - y0);
}

// Copies the pattern, so the caller may release it afterwards. A null pattern or a count of zero
// or less means a solid line.
void NSBezierPath::setLineDash(const CGFloat* pattern, NSInteger count, CGFloat phase) {
  dash_.clear();
  dashPhase_ = std::isfinite(phase) ? phase : 0.0;
  if (!pattern || count <= 0) return;
  bool usable = false;
  for (NSInteger i = 0; i < count; ++i) {
    // A negative or non-finite length makes the whole pattern unusable: draw solid.
    if (!std::isfinite(pattern[i]) || pattern[i] < 0) {
      dash_.clear();
      return;
    }
    usable = usable || pattern[i] > 0;
    dash_.push_back(pattern[i]);
  }
  // Lengths that are all zero would put cairo into an error state, so they mean solid as well. A
  // pattern such as 4, 0 is kept.
  if (!usable) dash_.clear();
}

// Each argument may be null. The pattern buffer must have room for the whole dash, so ask for the
// count first with a null pattern.
void NSBezierPath::getLineDash(CGFloat* pattern, NSInteger* count, CGFloat* phase) const {
  if (pattern) std::copy(dash_.begin(), dash_.end(), pattern);
  if (count) *count = static_cast<NSInteger>(dash_.size());
  if (phase) *phase = dashPhase_;
}

void NSBezierPath::buildCairoPath(void* cairo) const {
  auto* cr = static_cast<cairo_t*>(cairo);
  // The path is not part of what cairo_save keeps, so anything left from earlier drawing has to be
  // cleared here.
  cairo_new_path(cr);
  for (const auto& item : elements_) {
    switch (item.element) {
      case Element::MoveTo:
        cairo_move_to(cr, item.points[0].x, item.points[0].y);
        break;
      case Element::LineTo:
        cairo_line_to(cr, item.points[0].x, item.points[0].y);
        break;
      case Element::CurveTo:
        cairo_curve_to(cr, item.points[0].x, item.points[0].y, item.points[1].x, item.points[1].y,
                       item.points[2].x, item.points[2].y);
        break;
      case Element::ClosePath:
        cairo_close_path(cr);
        break;
    }
  }
}

void NSBezierPath::stroke() const {
  cairo_t* cr = kx::currentCairo();
  if (!cr || elements_.empty()) return;
  cairo_save(cr);
  buildCairoPath(cr);
  // A width of zero is passed on; a negative or non-finite one becomes 1.
  cairo_set_line_width(cr, std::isfinite(lineWidth_) && lineWidth_ >= 0 ? lineWidth_ : 1.0);
  static constexpr cairo_line_cap_t caps[] = {CAIRO_LINE_CAP_BUTT, CAIRO_LINE_CAP_ROUND,
                                              CAIRO_LINE_CAP_SQUARE};
  static constexpr cairo_line_join_t joins[] = {CAIRO_LINE_JOIN_MITER, CAIRO_LINE_JOIN_ROUND,
                                                CAIRO_LINE_JOIN_BEVEL};
  // The enum value is the index into the table, so the table order matters and the clamp keeps an
  // odd value inside it.
  cairo_set_line_cap(cr, caps[std::clamp<int>(cap_, 0, 2)]);
  cairo_set_line_join(cr, joins[std::clamp<int>(join_, 0, 2)]);
  // A null pattern with a count of 0 turns off dashing that the context may have had before.
  cairo_set_dash(cr, dash_.empty() ? nullptr : dash_.data(), static_cast<int>(dash_.size()), dashPhase_);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  kx::setSourceColor(cr, NSGraphicsContext::currentContext()->strokeColor());
  cairo_stroke(cr);
  cairo_restore(cr);
}

void NSBezierPath::fill() const {
  cairo_t* cr = kx::currentCairo();
  if (!cr || elements_.empty()) return;
  cairo_save(cr);
  buildCairoPath(cr);
  cairo_set_fill_rule(cr,
                      winding_ == NSEvenOddWindingRule ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  kx::setSourceColor(cr, NSGraphicsContext::currentContext()->fillColor());
  cairo_fill(cr);
  cairo_restore(cr);
}

// Narrows the current clip to this path, and the clip stays until the caller restores the cairo
// state. An empty path is not skipped as it is in fill: clipping to it leaves no area to draw in.
void NSBezierPath::addClip() const {
  cairo_t* cr = kx::currentCairo();
  if (!cr) return;
  buildCairoPath(cr);
  cairo_set_fill_rule(cr,
                      winding_ == NSEvenOddWindingRule ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  cairo_clip(cr);
}
