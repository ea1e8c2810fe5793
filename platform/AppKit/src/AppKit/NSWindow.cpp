#include <AppKit/KXWindowBackend.h>
#include <AppKit/NSApplication.h>
#include <AppKit/NSControl.h>
#include <AppKit/NSWindow.h>
#include <Foundation/KXMainThread.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSRunLoop.h>

#include "AppKitPrivate.h"
#include "DisplayLoss.h"
#include "SDLSupport.h"
#include "ToolTips.h"

#include <SDL.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>

const std::shared_ptr<NSString> NSWindowWillCloseNotification = NSStr("NSWindowWillCloseNotification");
const std::shared_ptr<NSString> NSWindowDidResizeNotification = NSStr("NSWindowDidResizeNotification");

namespace {

std::vector<NSWindow*>& allWindows() {
  static auto* windows = new std::vector<NSWindow*>;
  return *windows;
}

NSInteger nextWindowNumber() {
  static NSInteger number = 0;
  // Numbers start at 1 and are not reused, so 0 names no window.
  return ++number;
}

// Surfaces are at least one pixel and at most KXLongestSurfaceSide on a side; other sizes
// are clamped.
constexpr double kLongestSurfaceSide = KXLongestSurfaceSide;
int surfaceSide(CGFloat v) {
  if (!std::isfinite(v)) return 1;
  return static_cast<int>(std::clamp(std::ceil(v), 1.0, kLongestSurfaceSide));
}

// A window side in points, clamped so that its pixels at `scale` fit the surface: a wider
// frame would lay its views out past the surface's edge, where they are never seen.
CGFloat windowSide(CGFloat points, CGFloat scale) {
  return std::fmin(surfaceSide(points), std::fmax(1.0, std::floor(kLongestSurfaceSide / scale)));
}

}  // namespace

NSWindow::~NSWindow() {
  if (toolTips_) toolTips_->detach();  // its timer must not reach a window that is gone
  destroySDLWindow();
  // A window that goes away without close still takes its views out, hooks and all, so
  // that they can end their timers and observations.
  if (content_ && content_->window() == this) {
    std::function<void(NSView*, bool)> hooks = [&](NSView* v, bool will) {
      if (will)
        v->viewWillMoveToWindow(nullptr);
      else
        v->viewDidMoveToWindow();
      for (const auto& s : v->subviews()) hooks(s.get(), will);
    };
    // The same order as elsewhere: every view hears of the move, then the links are cut, then
    // every view hears that it is done.
    hooks(content_.get(), true);
    content_->kxSetWindow(nullptr);
    hooks(content_.get(), false);
  }
  if (surface_) cairo_surface_destroy(static_cast<cairo_surface_t*>(surface_));
  auto& windows = allWindows();
  windows.erase(std::remove(windows.begin(), windows.end(), this), windows.end());
  auto app = NSApplication::sharedApplication();
  // The application holds a plain pointer to the key window, which would dangle after this.
  if (app->keyWindow() == this) app->kxSetKeyWindow(nullptr);
}

std::shared_ptr<NSWindow> NSWindow::initWithContentRect(NSRect contentRect, NSUInteger styleMask,
                                                        NSBackingStoreType, BOOL) {
  KX_ASSERT_MAIN_THREAD();
  if (!std::isfinite(contentRect.origin.x) || !std::isfinite(contentRect.origin.y)) contentRect.origin = {};
  // The application outlives every window (made first, destroyed last).
  NSApplication::sharedApplication();
  scale_ = NSApplication::kxBackingScaleFactor();
  contentRect.size =
      NSMakeSize(windowSide(contentRect.size.width, scale_), windowSide(contentRect.size.height, scale_));
  frame_ = contentRect;
  styleMask_ = styleMask;
  number_ = nextWindowNumber();
  allWindows().push_back(this);
  createSurface();
  auto content =
      NSObject::alloc<NSView>()->initWithFrame(NSMakeRect(0, 0, frame_.size.width, frame_.size.height));
  setContentView(content);
  kx::ensureDisplayObserver();
  return selfAs<NSWindow>();
}

int NSWindow::devicePixels(CGFloat points) const {
  return surfaceSide(std::round(surfaceSide(points) * scale_));
}

void NSWindow::createSurface() {
  if (surface_) cairo_surface_destroy(static_cast<cairo_surface_t*>(surface_));
  surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, devicePixels(frame_.size.width),
                                        devicePixels(frame_.size.height));
  dirtyPixels_ = NSMakeRect(0, 0, frame_.size.width, frame_.size.height);
  dirtyParts_.assign(1, dirtyPixels_);
}

void NSWindow::setContentView(std::shared_ptr<NSView> view) {
  KX_ASSERT_MAIN_THREAD();
  // The same view is still taken in again if it is no longer linked to this window, which is how
  // close leaves it.
  if (view == content_ && (!view || view->window() == this)) return;
  auto forTree = [](NSView* root, const std::function<void(NSView*)>& f) {
    std::function<void(NSView*)> walk = [&](NSView* v) {
      f(v);
      for (const auto& s : v->subviews()) walk(s.get());
    };
    walk(root);
  };
  if (content_) {
    // Taken out of content_ before the hooks run, so that they find no content view, and held here
    // so that it lives until they have ended.
    auto old = std::move(content_);
    content_.reset();
    if (old->window() == this) {
      kxViewWillLeave(old.get());
      forTree(old.get(), [](NSView* v) { v->viewWillMoveToWindow(nullptr); });
      old->kxSetWindow(nullptr);
      forTree(old.get(), [](NSView* v) { v->viewDidMoveToWindow(); });
    }
  }
  if (!view) return;
  if (view->superview()) view->removeFromSuperview();
  // A view belongs to one window, so another window using it as its content gives it up first.
  if (NSWindow* other = view->window(); other && other != this) other->setContentView(nullptr);
  forTree(view.get(), [this](NSView* v) { v->viewWillMoveToWindow(this); });
  // Set before the views are linked: kxSetWindow passes their waiting marks on, and these are
  // dropped while the window has no content view.
  content_ = std::move(view);
  // The window's points are used as the content view's superview coordinates, which holds just
  // while its frame starts at zero.
  content_->setFrameOrigin(NSPoint{0, 0});
  content_->setFrameSize(frame_.size);
  content_->kxSetWindow(this);
  forTree(content_.get(), [](NSView* v) { v->viewDidMoveToWindow(); });
  kxMarkDirtyPixels(NSMakeRect(0, 0, frame_.size.width, frame_.size.height));
}

void NSWindow::setTitle(const std::string& title) {
  title_ = title;
  if (backend_) backend_->setTitle(title_);
  if (sdlWindow_) SDL_SetWindowTitle(static_cast<SDL_Window*>(sdlWindow_), title_.c_str());
}

namespace {

// A limit of zero or less means none. The upper limit is applied last and wins: 150 with limits
// 200 and 100 becomes 200, then 100.
CGFloat within(CGFloat v, CGFloat lowest, CGFloat highest) {
  if (lowest > 0 && v < lowest) v = lowest;
  if (highest > 0 && v > highest) v = highest;
  return v;
}

}  // namespace

void NSWindow::setContentSize(NSSize size) {
  size = NSMakeSize(windowSide(within(surfaceSide(size.width), minSize_.width, maxSize_.width), scale_),
                    windowSide(within(surfaceSide(size.height), minSize_.height, maxSize_.height), scale_));
  if (size == frame_.size) return;
  frame_.size = size;
  createSurface();
  if (backend_) backend_->resize(size);
  if (sdlWindow_) {
    int w = 0, h = 0;
    SDL_GetWindowSize(static_cast<SDL_Window*>(sdlWindow_), &w, &h);
    // A window-system size that rounds to these points is left as it is.
    if (std::lround(w / scale_) != static_cast<long>(size.width) ||
        std::lround(h / scale_) != static_cast<long>(size.height))
      SDL_SetWindowSize(static_cast<SDL_Window*>(sdlWindow_), devicePixels(size.width),
                        devicePixels(size.height));
  }
  if (content_) content_->setFrameSize(size);
  kxMarkDirtyPixels(NSMakeRect(0, 0, size.width, size.height));
  if (auto self = std::dynamic_pointer_cast<NSWindow>(weak_from_this().lock()))
    NSNotificationCenter::defaultCenter()->postNotificationName(NSWindowDidResizeNotification, self);
}

void NSWindow::kxWindowSystemResized(NSSize size) {
  const NSSize before = frame_.size;
  setContentSize(size);
  // Outside the limits: the window system is told the size the content keeps.
  if (sdlWindow_ && frame_.size == before && !(size == before))
    SDL_SetWindowSize(static_cast<SDL_Window*>(sdlWindow_), devicePixels(before.width),
                      devicePixels(before.height));
  kxPresent();
}

void NSWindow::kxWindowSystemResizedInPixels(int width, int height) {
  // Points are whole: the nearest to the pixels, so that a size set from points comes back
  // as the same points.
  kxWindowSystemResized(NSMakeSize(std::round(width / scale_), std::round(height / scale_)));
}

void NSWindow::applySizeLimits() {
  if (!sdlWindow_) return;
  auto* w = static_cast<SDL_Window*>(sdlWindow_);
  auto pixels = [this](CGFloat points) { return points > 0 ? devicePixels(points) : 0; };
  SDL_SetWindowMinimumSize(w, pixels(minSize_.width), pixels(minSize_.height));
  // SDL takes 0 as "no maximum" only for both sides; one side unlimited is the largest surface.
  if (maxSize_.width > 0 || maxSize_.height > 0)
    SDL_SetWindowMaximumSize(w, maxSize_.width > 0 ? pixels(maxSize_.width) : KXLongestSurfaceSide,
                             maxSize_.height > 0 ? pixels(maxSize_.height) : KXLongestSurfaceSide);
}

void NSWindow::setContentMinSize(NSSize size) {
  minSize_ = size;
  applySizeLimits();
  // Sends the present size through the new limits, which changes it just when it lies outside
  // them.
  setContentSize(frame_.size);
}

void NSWindow::setContentMaxSize(NSSize size) {
  maxSize_ = size;
  applySizeLimits();
  setContentSize(frame_.size);
}

void NSWindow::setBackgroundColor(std::shared_ptr<NSColor> color) {
  background_ = std::move(color);
  kxMarkDirtyPixels(NSMakeRect(0, 0, frame_.size.width, frame_.size.height));
}

namespace {

// The application's icon on a new window: the PNG's pixels, premultiplied ARGB as SDL takes them.
void setWindowIcon(SDL_Window* window, const std::string& path) {
  if (path.empty()) return;
  cairo_surface_t* image = cairo_image_surface_create_from_png(path.c_str());
  // On failure cairo still returns a surface, one with an error status, so the status is tested
  // and the surface is destroyed either way.
  if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) {
    // Pending drawing must reach memory before the pixels are read directly.
    cairo_surface_flush(image);
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
        cairo_image_surface_get_data(image), cairo_image_surface_get_width(image),
        cairo_image_surface_get_height(image), 32, cairo_image_surface_get_stride(image),
        SDL_PIXELFORMAT_ARGB8888);
    if (icon) {
      SDL_SetWindowIcon(window, icon);
      // The SDL surface borrows the cairo image's pixels, so it is freed before that image.
      SDL_FreeSurface(icon);
    }
  } else {
    kx::log("NSWindow: cannot read the window icon '" + path + "'");
  }
  cairo_surface_destroy(image);
}

}  // namespace

// ---- Showing and closing ----

void NSWindow::makeKeyAndOrderFront(const id&) {
  KX_ASSERT_MAIN_THREAD();
  auto app = NSApplication::sharedApplication();
  if (content_ && content_->window() != this) setContentView(content_);
  visible_ = YES;
  app->kxSetKeyWindow(this);
  if (backend_) {
    backend_->show();
  } else if (!sdlWindow_ && app->kxHasDisplay()) {
    SDL_Window* w = SDL_CreateWindow(
        title_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, devicePixels(frame_.size.width),
        devicePixels(frame_.size.height),
        SDL_WINDOW_SHOWN | ((styleMask_ & NSResizableWindowMask) ? SDL_WINDOW_RESIZABLE : 0));
    if (!w) {
      kx::log(std::string("NSWindow: cannot open a window: ") + SDL_GetError() + "; drawing offscreen");
    } else {
      setWindowIcon(w, NSApplication::kxWindowIconPath());
      kx::watchDisplayOf(w);
    }
    sdlWindow_ = w;
    applySizeLimits();
  } else if (sdlWindow_) {
    SDL_ShowWindow(static_cast<SDL_Window*>(sdlWindow_));
    SDL_RaiseWindow(static_cast<SDL_Window*>(sdlWindow_));
  }
  display();
}

void NSWindow::orderOut(const id&) {
  visible_ = NO;
  if (backend_) backend_->hide();
  if (sdlWindow_) SDL_HideWindow(static_cast<SDL_Window*>(sdlWindow_));
  auto app = NSApplication::sharedApplication();
  if (app->keyWindow() == this) app->kxSetKeyWindow(nullptr);
}

void NSWindow::destroySDLWindow() {
  if (sdlWindow_) SDL_DestroyWindow(static_cast<SDL_Window*>(sdlWindow_));
  sdlWindow_ = nullptr;
  // Drops both ways of showing the window. The surface stays, so pixels and writePNG still work
  // afterwards.
  backend_.reset();
}

void NSWindow::kxSetBackend(std::unique_ptr<KXWindowBackend> backend) {
  destroySDLWindow();
  backend_ = std::move(backend);
  // A backend (another program's window) is given sizes in points and shows the surface as
  // it is: one pixel per point.
  if (scale_ != 1) {
    scale_ = 1;
    createSurface();
  }
}

void NSWindow::close() {
  KX_ASSERT_MAIN_THREAD();
  // Keep this window alive through the observers and hooks.
  std::shared_ptr<NSObject> keep;
  try {
    // Throws when no shared_ptr owns the window; the notification is then skipped, and closing
    // goes on.
    keep = shared_from_this();
  } catch (const std::bad_weak_ptr&) {}
  if (keep) NSNotificationCenter::defaultCenter()->postNotificationName(NSWindowWillCloseNotification, keep);
  // Hides the window and gives up the key status before its SDL window is destroyed.
  orderOut(nil);
  destroySDLWindow();
  if (content_ && content_->window() == this) {
    // A second reference, as setContentView(nullptr) lets go of the window's own.
    auto view = content_;
    setContentView(nullptr);
    // The view stays the content view, detached, so the window can be shown again.
    content_ = view;
  }
}

void NSWindow::performClose(const id&) {
  // This is the user's way to close, which the style can forbid; close itself does not ask.
  if (!(styleMask_ & NSClosableWindowMask)) return;
  close();
}

BOOL NSWindow::isKeyWindow() const { return NSApplication::sharedApplication()->keyWindow() == this; }

namespace {

// The focus ring comes and goes with the focus.
void redisplayFocus(NSResponder* responder) {
  if (auto* view = dynamic_cast<NSView*>(responder)) view->setNeedsDisplay(YES);
}

NSView* nearestAccepting(NSView* view) {
  for (NSView* v = view; v; v = v->superview())
    if (v->acceptsFirstResponder()) return v;
  return nullptr;
}

void collectKeyViews(NSView* view, std::vector<NSView*>& out) {
  // Returning here leaves out everything below a hidden view, so Tab cannot reach it. Otherwise a
  // view comes before its subviews, in list order.
  if (view->isHidden()) return;
  if (view->canBecomeKeyView()) out.push_back(view);
  for (const auto& sub : view->subviews()) collectKeyViews(sub.get(), out);
}

}  // namespace

BOOL NSWindow::makeFirstResponder(NSResponder* responder) {
  if (responder == firstResponder_) return YES;
  // The present responder may refuse, and then nothing has changed.
  if (firstResponder_ && !firstResponder_->resignFirstResponder()) return NO;
  redisplayFocus(firstResponder_);
  // Cleared before the new one is asked, so if that one declines, nobody has the focus.
  firstResponder_ = nullptr;
  auto* view = dynamic_cast<NSView*>(responder);
  // A view that can be reached by Tab may be focused even if it does not accept the focus from a
  // click.
  const bool takes = responder && (responder->acceptsFirstResponder() || (view && view->canBecomeKeyView()));
  if (takes && responder->becomeFirstResponder()) firstResponder_ = responder;
  redisplayFocus(firstResponder_);
  // Also true for a null responder, which clears the focus.
  return firstResponder_ == responder;
}

void NSWindow::kxFocusLeaves(NSView* view) {
  if (firstResponder_ != view) return;
  // Offers the focus to the nearest enclosing view that accepts it; with none, the focus is
  // cleared.
  NSView* next = view ? nearestAccepting(view->superview()) : nullptr;
  makeFirstResponder(next);
  if (firstResponder_ == view) makeFirstResponder(nullptr);
}

void NSWindow::selectNextKeyView(const id&) {
  std::vector<NSView*> loop;
  if (content_ && content_->window() == this) collectKeyViews(content_.get(), loop);
  if (loop.empty()) return;
  auto at = std::find(loop.begin(), loop.end(), dynamic_cast<NSView*>(firstResponder_));
  // Wraps from the last view to the first, and starts at the first when the focus is on nothing in
  // the loop. Of three views, the third leads to the first.
  makeFirstResponder(at == loop.end() || at + 1 == loop.end() ? loop.front() : *(at + 1));
}

void NSWindow::selectPreviousKeyView(const id&) {
  std::vector<NSView*> loop;
  if (content_ && content_->window() == this) collectKeyViews(content_.get(), loop);
  if (loop.empty()) return;
  auto at = std::find(loop.begin(), loop.end(), dynamic_cast<NSView*>(firstResponder_));
  // The mirror of selectNextKeyView: the first view, or no focus in the loop, leads to the last.
  makeFirstResponder(at == loop.end() || at == loop.begin() ? loop.back() : *(at - 1));
}

void NSWindow::keyDown(NSEvent* event) {
  if (event->keyCode() != KXKeyCodeTab) return;
  if (event->modifierFlags() & NSShiftKeyMask)
    selectPreviousKeyView(nil);
  else
    selectNextKeyView(nil);
}

void NSWindow::kxViewWillLeave(NSView* view) {
  if (auto* fr = dynamic_cast<NSView*>(firstResponder_); fr && fr->isDescendantOf(view)) {
    // The answer is ignored: a view that is leaving cannot keep the focus, as the pointer to it
    // could soon dangle.
    fr->resignFirstResponder();
    firstResponder_ = nullptr;
  }
  // The rest of a drag must not reach a view that has left, even if someone still keeps it alive.
  if (auto mv = mouseView_.lock(); mv && mv->isDescendantOf(view)) mouseView_.reset();
}

// ---- Drawing ----

namespace {

// Beyond this many separate parts one pass redraws their bounding box.
constexpr size_t kMaxDirtyParts = 6;

NSRect wholePixels(NSRect r) {
  const CGFloat x0 = std::floor(r.origin.x), y0 = std::floor(r.origin.y);
  return NSMakeRect(x0, y0, std::ceil(NSMaxX(r)) - x0, std::ceil(NSMaxY(r)) - y0);
}

}  // namespace

// Takes pixels counted from the top left, clips them to the window and adds them to two records:
// dirtyPixels_, the box around everything, and dirtyParts_, the separate pieces to redraw.
void NSWindow::kxMarkDirtyPixels(NSRect rect) {
  rect = NSIntersectionRect(rect, NSMakeRect(0, 0, frame_.size.width, frame_.size.height));
  if (NSIsEmptyRect(rect)) return;
  rect = wholePixels(rect);
  dirtyPixels_ = NSUnionRect(dirtyPixels_, rect);
  // Every pixel is redrawn from the window's background up, so a part may be redrawn on
  // its own; overlapping parts become one, keeping them disjoint.
  for (bool merged = true; merged;) {
    merged = false;
    for (size_t i = 0; i < dirtyParts_.size(); ++i) {
      if (NSIsEmptyRect(NSIntersectionRect(dirtyParts_[i], rect))) continue;
      // The grown rectangle may now meet parts already passed, so the search starts over. Along
      // one axis, with parts 0 to 10 and 20 to 30, a mark of 8 to 22 first grows to 0 to 22 and
      // then to 0 to 30.
      rect = NSUnionRect(rect, dirtyParts_[i]);
      dirtyParts_.erase(dirtyParts_.begin() + static_cast<std::ptrdiff_t>(i));
      merged = true;
      break;
    }
  }
  dirtyParts_.push_back(rect);
  // A seventh separate part turns the list into one box around all of them, which limits the walks
  // over the view tree in a pass.
  if (dirtyParts_.size() > kMaxDirtyParts) dirtyParts_.assign(1, dirtyPixels_);
}

NSRect NSWindow::deviceRect(NSRect points) const {
  return wholePixels(NSMakeRect(points.origin.x * scale_, points.origin.y * scale_,
                                points.size.width * scale_, points.size.height * scale_));
}

void NSWindow::drawPixels(NSRect r) {
  auto* surface = static_cast<cairo_surface_t*>(surface_);
  cairo_t* cr = cairo_create(surface);
  // The marked points, widened to whole device pixels: every pixel touched is redrawn whole.
  const NSRect device = deviceRect(r);
  cairo_rectangle(cr, device.origin.x, device.origin.y, device.size.width, device.size.height);
  cairo_clip(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  kx::setSourceColor(cr, background_ ? *background_ : KXTheme::windowBackground());
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  // From here on everything draws in points.
  if (scale_ != 1) {
    cairo_scale(cr, scale_, scale_);
    r = NSMakeRect(device.origin.x / scale_, device.origin.y / scale_, device.size.width / scale_,
                   device.size.height / scale_);
  }
  if (content_ && content_->window() == this) content_->kxDrawTree(cr, content_.get(), frame_.size.height, r);
  if (overlay_) {
    cairo_save(cr);
    overlay_(cr);
    cairo_restore(cr);
  }
  if (toolTips_) {
    cairo_save(cr);
    toolTips_->draw(cr);
    cairo_restore(cr);
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface);
}

BOOL NSWindow::displayIfNeeded() {
  if (NSIsEmptyRect(dirtyPixels_)) return NO;
  // Marks made while drawing belong to the next pass.
  std::vector<NSRect> parts;
  parts.swap(dirtyParts_);
  if (parts.empty()) parts.push_back(wholePixels(dirtyPixels_));
  dirtyPixels_ = NSZeroRect;
  if (content_) content_->kxClearNeedsDisplay();
  for (const NSRect& r : parts) drawPixels(r);
  if (sdlWindow_ && visible_) {
    // Every change to the surface is drawn in a part and shown here (a new or resized SDL
    // window is shown whole by its own events), so only the parts just drawn need showing.
    std::vector<kx::PixelRect> pixels;
    for (const NSRect& r : parts) {
      const NSRect d = deviceRect(r);
      pixels.push_back({int(d.origin.x), int(d.origin.y), int(d.size.width), int(d.size.height)});
    }
    kx::presentSurface(sdlWindow_, surface_, &pixels);
    return YES;
  }
  kxPresent();
  return YES;
}

void NSWindow::display() {
  KX_ASSERT_MAIN_THREAD();
  kxMarkDirtyPixels(NSMakeRect(0, 0, frame_.size.width, frame_.size.height));
  displayIfNeeded();
}

void NSWindow::kxSetOverlay(std::function<void(void*)> overlay) {
  overlay_ = std::move(overlay);
  kxMarkDirtyPixels(NSMakeRect(0, 0, frame_.size.width, frame_.size.height));
}

void NSWindow::kxPresent() {
  // A window ordered out still draws into its surface but is not shown.
  if (backend_ && visible_) backend_->present(surface_);
  if (!sdlWindow_ || !visible_) return;
  kx::presentSurface(sdlWindow_, surface_);
}

KXPixels NSWindow::pixels() {
  // Brings pending changes into the surface first, so the copy shows the views' present state.
  displayIfNeeded();
  return kx::pixelsOfSurface(surface_);
}

BOOL NSWindow::writePNG(const std::string& path) {
  displayIfNeeded();
  return kx::writeSurfacePNG(surface_, path);
}

// ---- Events ----

void NSWindow::sendEvent(NSEvent* event) {
  KX_ASSERT_MAIN_THREAD();
  if (!event || !content_ || content_->window() != this) return;
  const NSPoint p = event->locationInWindow();
  if (event->type() == NSMouseMoved) {
    if (!toolTips_) toolTips_ = NSObject::alloc<kx::ToolTipTracker>(this);
    toolTips_->moved(p);
    return;
  }
  // Anything the user does besides moving the pointer takes the tip away.
  kxHideToolTip();
  switch (event->type()) {
    case NSLeftMouseDown:
    case NSRightMouseDown: {
      NSView* hit = content_->hitTest(p);
      if (!hit) return;
      // A click focuses what it hit, or the nearest enclosing view that takes the focus (a
      // click on a label of a view that handles keys keeps the keys going to that view).
      if (firstResponder_ != hit) makeFirstResponder(nearestAccepting(hit));
      std::shared_ptr<NSView> keep = hit->selfAs<NSView>();
      mouseView_ = keep;
      if (event->type() == NSLeftMouseDown)
        hit->mouseDown(event);
      else
        hit->rightMouseDown(event);
      break;
    }
    case NSLeftMouseDragged:
      if (auto view = mouseView_.lock()) view->mouseDragged(event);
      break;
    case NSLeftMouseUp:
    case NSRightMouseUp:
      if (auto view = mouseView_.lock()) {
        mouseView_.reset();
        if (event->type() == NSLeftMouseUp) view->mouseUp(event);
      }
      break;
    case NSScrollWheel:
      if (NSView* hit = content_->hitTest(p)) hit->scrollWheel(event);
      break;
    // Key equivalents first (the default button's Return, Cancel's Escape), then the keys go
    // up the responder chain from the first responder; the window is its end.
    case NSKeyDown:
      if (content_->performKeyEquivalent(event)) break;
      if (firstResponder_)
        firstResponder_->keyDown(event);
      else
        keyDown(event);
      break;
    case NSKeyUp:
      if (firstResponder_) firstResponder_->keyUp(event);
      break;
    default:
      break;
  }
}

std::shared_ptr<NSString> NSWindow::kxShownToolTip() const {
  return toolTips_ ? toolTips_->shown() : nullptr;
}

void NSWindow::kxHideToolTip() {
  if (toolTips_) toolTips_->hide();
}

NSWindow* NSWindow::kxWindowWithNumber(NSInteger number) {
  for (NSWindow* w : allWindows())
    if (w->number_ == number) return w;
  return nullptr;
}

NSWindow* NSWindow::kxWindowForSDLID(uint32_t sdlID) {
  for (NSWindow* w : allWindows())
    if (w->sdlWindow_ && SDL_GetWindowID(static_cast<SDL_Window*>(w->sdlWindow_)) == sdlID) return w;
  return nullptr;
}

// Returns a copy, so a caller may open or close windows while walking it. The pointers own
// nothing, so one whose window has since been destroyed must not be used.
std::vector<NSWindow*> NSWindow::kxAllWindows() { return allWindows(); }
