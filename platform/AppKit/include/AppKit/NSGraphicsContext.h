// The current graphics context: a cairo context plus the drawing state AppKit keeps beside it
// (current fill and stroke colours, whether the focused view is flipped).
//
// Views draw into their window's cairo image surface; while a view draws, the context's
// transform maps the view's coordinates (1 unit = 1 point, which is 1, 1.5 or 2 device pixels
// by the window's backing scale; origin bottom-left, or top-left for a flipped view) onto the surface, and the clip is the dirty rectangle. Main thread only.
#pragma once

#include <AppKit/NSColor.h>
#include <Foundation/NSObject.h>

#include <memory>
#include <vector>

typedef struct _cairo cairo_t;

class NSGraphicsContext : public NSObject {
  KX_CLASS_NAME(NSGraphicsContext)

 public:
  // A context drawing into `cairo` (referenced while the context lives). `flipped` says
  // whether the coordinates current in `cairo` grow downwards.
  static std::shared_ptr<NSGraphicsContext> graphicsContextWithCairo(cairo_t* cairo, bool flipped);
  ~NSGraphicsContext() override;

  // The context drawing is directed to, or nil outside drawing.
  static std::shared_ptr<NSGraphicsContext> currentContext();
  static void setCurrentContext(std::shared_ptr<NSGraphicsContext> context);
  // Save and restore the current context's cairo state and colours.
  static void saveGraphicsState();
  static void restoreGraphicsState();

  cairo_t* cairoContext() const { return cairo_; }
  // Ours: device pixels per unit of the current coordinates (the window's backing scale
  // while a view draws: 1, 1.5 or 2).
  CGFloat kxDeviceScale() const;
  bool isFlipped() const { return flipped_; }
  void setFlipped(bool flipped) { flipped_ = flipped; }

  const NSColor& fillColor() const { return fill_; }
  const NSColor& strokeColor() const { return stroke_; }
  void setFillColor(const NSColor& color) { fill_ = color; }
  void setStrokeColor(const NSColor& color) { stroke_ = color; }

  explicit NSGraphicsContext(cairo_t* cairo, bool flipped);

 private:
  struct Saved {
    NSColor fill, stroke;
    bool flipped;
  };
  cairo_t* cairo_;
  bool flipped_;
  NSColor fill_{0, 0, 0, 1};
  NSColor stroke_{0, 0, 0, 1};
  std::vector<Saved> saved_;
};

// Makes `context` current for the lifetime of the guard and restores the previous one.
class KXGraphicsContextScope {
 public:
  explicit KXGraphicsContextScope(std::shared_ptr<NSGraphicsContext> context);
  ~KXGraphicsContextScope();
  KXGraphicsContextScope(const KXGraphicsContextScope&) = delete;
  KXGraphicsContextScope& operator=(const KXGraphicsContextScope&) = delete;

 private:
  std::shared_ptr<NSGraphicsContext> previous_;
};
