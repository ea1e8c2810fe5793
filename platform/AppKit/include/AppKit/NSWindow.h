// Windows: an SDL2 window when a display is there, otherwise an offscreen surface. Either way
// the content is drawn into a cairo image surface of the content size times the window's
// backing scale (1, 1.5 or 2: KXBackingScale.h), which can be written as PNG or read as
// pixels. Sizes, frames and event locations are in points; only the surface, the SDL window
// and what is read or written as pixels count device pixels.
#pragma once

#include <AppKit/KXWindowBackend.h>
#include <AppKit/NSColor.h>
#include <AppKit/NSResponder.h>
#include <AppKit/NSView.h>
#include <Foundation/NSString.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kx {
class ToolTipTracker;
}

enum : NSUInteger {
  NSBorderlessWindowMask = 0,
  NSTitledWindowMask = 1,
  NSClosableWindowMask = 2,
  NSMiniaturizableWindowMask = 4,
  NSResizableWindowMask = 8,
};
enum NSBackingStoreType : int {
  NSBackingStoreRetained = 0,
  NSBackingStoreNonretained = 1,
  NSBackingStoreBuffered = 2
};

// Posted by close before the window closes; the object is the window.
extern const std::shared_ptr<NSString> NSWindowWillCloseNotification;
// Posted after the content size changed (the user's resize or setContentSize:); the object
// is the window.
extern const std::shared_ptr<NSString> NSWindowDidResizeNotification;

// The most pixels a drawing surface (a window's, an offscreen view's) has on a side; larger
// sizes are clamped to it.
inline constexpr int KXLongestSurfaceSide = 8192;

// Pixels of a rendered window or view: 0xAARRGGBB words (premultiplied alpha, as cairo keeps
// them), row 0 at the top.
struct KXPixels {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> argb;
  uint32_t at(int x, int y) const { return argb[static_cast<size_t>(y) * width + x]; }
  bool empty() const { return argb.empty(); }
};

class NSWindow : public NSResponder {
  KX_CLASS_NAME(NSWindow)

 public:
  NSWindow() = default;
  ~NSWindow() override;

  // -initWithContentRect:styleMask:backing:defer: — the content rectangle's origin is where
  // the window goes on screen (ignored offscreen), its size the content size.
  virtual std::shared_ptr<NSWindow> initWithContentRect(NSRect contentRect,
                                                        NSUInteger styleMask = NSTitledWindowMask |
                                                                               NSClosableWindowMask,
                                                        NSBackingStoreType backing = NSBackingStoreBuffered,
                                                        BOOL defer = NO);

  NSView* contentView() const { return content_.get(); }
  // The view leaves its old window (hooks run) and fills the content area.
  void setContentView(std::shared_ptr<NSView> view);
  void setTitle(const std::string& title);
  const std::string& title() const { return title_; }
  NSRect frame() const { return frame_; }
  NSSize contentSize() const { return frame_.size; }
  // The size is kept within the content's minimum and maximum; the content view follows it
  // and its subviews follow by their autoresizing masks.
  void setContentSize(NSSize size);
  // -setContentMinSize: / -setContentMaxSize: — the limits of a resizable window (the user's
  // drags and setContentSize: alike); zero means none.
  void setContentMinSize(NSSize size);
  void setContentMaxSize(NSSize size);
  NSSize contentMinSize() const { return minSize_; }
  NSSize contentMaxSize() const { return maxSize_; }
  // The window system resized the window to `size` (the user dragged its edge, or another
  // program resized it): the content follows, within the limits.
  void kxWindowSystemResized(NSSize size);
  // The same, for a window-system size in device pixels.
  void kxWindowSystemResizedInPixels(int width, int height);
  // -backingScaleFactor — device pixels per point, fixed when the window is made
  // (NSApplication::kxBackingScaleFactor); 1 for a window shown through a backend.
  CGFloat backingScaleFactor() const { return scale_; }
  NSInteger windowNumber() const { return number_; }
  NSUInteger styleMask() const { return styleMask_; }
  void center() {}

  // Shows the window (an SDL window with a display) and draws it.
  void makeKeyAndOrderFront(const id& sender);
  void orderFront(const id& sender) { makeKeyAndOrderFront(sender); }
  void orderOut(const id& sender);
  // Posts NSWindowWillCloseNotification, hides the window, and takes the content view out
  // of it (viewWillMoveToWindow:(nil) / viewDidMoveToWindow run). The window object stays
  // valid; a closed window can be shown again.
  void close();
  // What the close box does: close, unless the window is not closable.
  void performClose(const id& sender);
  BOOL isVisible() const { return visible_; }
  BOOL isKeyWindow() const;

  NSResponder* firstResponder() const { return firstResponder_; }
  // Takes responders that accept first responder, and views that can become key views
  // (those only the keyboard focuses: a click on a button does not).
  BOOL makeFirstResponder(NSResponder* responder);
  // Keyboard navigation: the views that can become key views, in the order of the view tree
  // (back to front, depth first), round in a loop. Tab and Shift-Tab send these.
  void selectNextKeyView(const id& sender);
  void selectPreviousKeyView(const id& sender);
  // Keys no view took: Tab and Shift-Tab move the focus.
  void keyDown(NSEvent* event) override;
  // The focused `view` can no longer have the focus (disabled, hidden): it goes to the
  // nearest enclosing view that accepts it, or to nobody.
  void kxFocusLeaves(NSView* view);

  // Draws the whole content now.
  void display();
  // Draws the marked views' union now; YES if anything was drawn.
  BOOL displayIfNeeded();
  BOOL viewsNeedDisplay() const { return !NSIsEmptyRect(dirtyPixels_); }
  void setBackgroundColor(std::shared_ptr<NSColor> color);

  // Delivers a mouse or key event of this window: mouse down/up/dragged go to the view under
  // the pointer at mouse down (which keeps the mouse until up), keys to the first responder.
  void sendEvent(NSEvent* event);

  // Ours: the tooltip on show (the pointer rested on a view with a toolTip), nil when none.
  std::shared_ptr<NSString> kxShownToolTip() const;
  // Ours: the content as device pixels and as a PNG file (YES on success).
  KXPixels pixels();
  BOOL writePNG(const std::string& path);

  // Internal to AppKit. Marks are in window points, y down (pixels at scale 1).
  void kxMarkDirtyPixels(NSRect pixelRect);
  void kxViewWillLeave(NSView* view);
  void* kxSurface() const { return surface_; }
  void* kxSDLWindow() const { return sdlWindow_; }
  // The display went away: the SDL window is forgotten, never hidden or destroyed (SDL would
  // wait forever for the server to confirm), and the window is offscreen from then on.
  void kxForgetSDLWindow() { sdlWindow_ = nullptr; }
  // Shows the window through `backend` instead of an SDL window (KXWindowBackend.h); the
  // window owns it until it closes.
  void kxSetBackend(std::unique_ptr<KXWindowBackend> backend);
  void kxPresent();
  // Extra drawing over the content (an open pop-up menu), in window points, y down.
  void kxSetOverlay(std::function<void(void* cairo)> overlay);
  // The pointer leaving the window takes its tooltip away.
  void kxHideToolTip();
  static NSWindow* kxWindowWithNumber(NSInteger number);
  static NSWindow* kxWindowForSDLID(uint32_t sdlID);
  static std::vector<NSWindow*> kxAllWindows();

 private:
  void createSurface();
  void applySizeLimits();
  void drawPixels(NSRect pixelRect);
  void destroySDLWindow();
  // The device pixels of `points` at this window's scale.
  int devicePixels(CGFloat points) const;
  // The whole device pixels covering a rectangle of window points (y down).
  NSRect deviceRect(NSRect points) const;

  std::shared_ptr<NSView> content_;
  std::string title_;
  NSRect frame_{};
  NSUInteger styleMask_ = 0;
  NSSize minSize_{};
  NSSize maxSize_{};
  CGFloat scale_ = 1;
  NSInteger number_ = 0;
  BOOL visible_ = NO;
  NSResponder* firstResponder_ = nullptr;
  std::weak_ptr<NSView> mouseView_;
  std::shared_ptr<NSColor> background_;
  NSRect dirtyPixels_{};  // the bounding box of dirtyParts_
  // Disjoint whole-pixel rectangles to redraw, so that two small marks far apart do not
  // redraw everything between them.
  std::vector<NSRect> dirtyParts_;
  void* surface_ = nullptr;    // cairo_surface_t
  void* sdlWindow_ = nullptr;  // SDL_Window
  std::unique_ptr<KXWindowBackend> backend_;
  std::function<void(void*)> overlay_;
  std::shared_ptr<kx::ToolTipTracker> toolTips_;
};
