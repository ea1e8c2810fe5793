// The pitch trace: every accepted pitch appends a few columns, drawn as a green trace over
// a dotted grid of the twelve semitones (31 pixels each, C at the bottom, octaves folded).
// The document view of a scroll view; flipped and opaque. [main thread]
//
// The messages are virtual, as Objective-C messages are dispatched at run time: code
// outside the bundle that defines the class (a host, the tests) sends them through the
// object without linking the class.
#pragma once

#include "GraphBackgroundCache.h"
#include "KantorixDataFrame.h"
#include "TraceFile.h"

#include <Foundation/NSGeometry.h>  // before NSColor.h, which uses CGFloat
#include <AppKit/NSColor.h>
#include <AppKit/NSView.h>
#include <Foundation/NSData.h>
#include <Foundation/NSNotification.h>

#include <cstdint>
#include <memory>
#include <string>

class KXAU_KantorixGraph : public NSView {
  KX_CLASS_NAME(KXAU_KantorixGraph)

 public:
  KXAU_KantorixGraph() = default;
  ~KXAU_KantorixGraph() override;

  std::shared_ptr<NSView> initWithFrame(NSRect frame) override;

  // -setNote:tune:inTune: — note index (C0 = 0), cents (-50...+49); the flag is not drawn.
  // A pitch that cannot be stored (the trace holds kantorix::trace::kMaxColumns, or memory
  // ran out) is dropped, like a pitch at the edge in one-shot mode.
  virtual void setNote(int note, int tune, BOOL inTune);
  virtual void setDotSize(int dotSize);
  virtual void setTraceSpeed(int traceSpeed);
  // 0 wrap, 1 one-shot, anything else scroll.
  virtual void setRefreshDisplay(int refreshDisplay);
  virtual void clear();

  // The trace file's bytes: the header and one record per filled column.
  virtual std::shared_ptr<NSData> data() const;
  // +validBytes: — YES if the 32 bytes at `bytes` are the trace file header.
  static BOOL validBytes(const void* bytes) { return kantorix::trace::headerMatches(bytes); }
  // Replaces the trace; NO (and nothing changes) for data without the header or with more
  // than kantorix::trace::kMaxColumns records.
  virtual BOOL setData(const std::shared_ptr<NSData>& data);
  // The number of columns the trace holds (pitchIndex), as an NSNumber: how a host that
  // sent the registered action "setData:" sees what the graph took.
  id accessibilityValue() const override;

  // Takes `size` as the graph's extent and grows the storage to hold it.
  virtual void updateSize(NSSize size);
  virtual void frameDidChangeNotification(const std::shared_ptr<NSNotification>& notification);

  // The requested size is not used: the graph fills its scroll view's visible area unless
  // it holds more columns than fit there.
  void setFrameSize(NSSize newSize) override;
  BOOL isFlipped() const override { return YES; }
  BOOL isOpaque() const override { return YES; }
  void drawRect(NSRect dirtyRect) override;
  // -drawRect:atPoint: / -drawBackground:atPoint: — draw `rect`'s part of the trace with
  // its origin moved to `point`.
  virtual void drawRect(NSRect rect, NSPoint point);
  virtual void drawBackground(NSRect rect, NSPoint point);
  // Ours: the background is copied from a cached image where that gives the same pixels
  // (on by default); off, every redraw draws it with cairo.
  virtual void kxSetBackgroundCacheEnabled(BOOL enabled);

  // The one-shot notification's name: the effect's bundle identifier + ".oneshot".
  static std::string oneShotNotificationName() { return std::string(KANTORIX_BUNDLE_ID) + ".oneshot"; }

  // Fields, in declared order; read by the editor and the tests, written only here.
  std::shared_ptr<NSColor> green;
  int width = 0;       // columns held before the right-edge rule applies
  int height = 0;      // whole pixels, the height of the scroll target
  int allocWidth = 0;  // capacity of pitches and data_, in columns
  int dotSize = 0;
  int traceSpeed = 0;
  int refreshDisplay = 0;
  int* pitches = nullptr;  // pixels above the grid's bottom, one per column
  int pitchIndex = 0;      // filled columns; the next one to write
  // The record behind each column; named data_ because data() makes the file bytes.
  KantorixDataFrame* data_ = nullptr;

 private:
  // Makes room for `columns`; false (storage unchanged) when it cannot.
  bool reserveColumns(int columns);
  void freeStorage();
  // The visible document rectangle of the enclosing scroll view, zero without one.
  NSRect visibleDocumentRect() const;
  // The background drawn with paths, as the cache's image is made.
  void drawBackgroundDirectly(NSRect rect, NSPoint point);

  kantorix::graph::BackgroundCache backgroundCache_;
  bool backgroundCacheEnabled_ = true;
};
