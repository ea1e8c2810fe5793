#include "KXAU_KantorixGraph.h"

#include "TraceFile.h"
#include "TraceGeometry.h"

#include <AppKit/NSBezierPath.h>
#include <AppKit/NSGraphics.h>
#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSScrollView.h>
#include <Foundation/NSClassRegistry.h>
#include <Foundation/NSValue.h>

#include <cstdlib>

using namespace kantorix;

namespace {

const SEL& frameDidChangeSelector() {
  static const auto* selector =
      new SEL(makeSelector("frameDidChangeNotification:", &KXAU_KantorixGraph::frameDidChangeNotification));
  return *selector;
}

}  // namespace

std::shared_ptr<NSView> KXAU_KantorixGraph::initWithFrame(NSRect frame) {
  if (!NSView::initWithFrame(frame)) return nil;
  green = NSColor::colorWithCalibratedRed(0.0, 150.0 / 255.0, 0.0, 1.0);
  updateSize(frame.size);
  setPostsFrameChangedNotifications(YES);
  NSNotificationCenter::defaultCenter()->addObserver(self(), frameDidChangeSelector(),
                                                     NSViewFrameDidChangeNotification, self());
  return selfAs<NSView>();
}

KXAU_KantorixGraph::~KXAU_KantorixGraph() {
  freeStorage();
  NSNotificationCenter::defaultCenter()->removeObserver(this);
}

void KXAU_KantorixGraph::freeStorage() {
  std::free(pitches);
  std::free(data_);
  pitches = nullptr;
  data_ = nullptr;
  allocWidth = 0;
}

bool KXAU_KantorixGraph::reserveColumns(int columns) {
  if (columns <= allocWidth) return true;
  if (columns > trace::kMaxColumns) return false;
  int capacity = trace::grownCapacity(allocWidth, columns);
  if (capacity > trace::kMaxColumns) capacity = trace::kMaxColumns;
  // Both arrays grow together; if the second fails the first is merely larger than needed.
  void* grownPitches = std::realloc(pitches, sizeof(int) * static_cast<size_t>(capacity));
  if (!grownPitches) return false;
  pitches = static_cast<int*>(grownPitches);
  void* grownData = std::realloc(data_, sizeof(KantorixDataFrame) * static_cast<size_t>(capacity));
  if (!grownData) return false;
  data_ = static_cast<KantorixDataFrame*>(grownData);
  allocWidth = capacity;
  return true;
}

void KXAU_KantorixGraph::updateSize(NSSize size) {
  // The comparison is with the old width: a trace longer than the frame keeps its width.
  width = pitchIndex > width ? pitchIndex : trace::wholePixels(size.width, trace::kMaxColumns);
  height = trace::wholePixels(size.height);
  reserveColumns(width);  // a failure leaves fewer columns; setNote: checks before writing
}

void KXAU_KantorixGraph::frameDidChangeNotification(const std::shared_ptr<NSNotification>& notification) {
  if (notification && notification->object().get() == this) updateSize(frame().size);
}

NSRect KXAU_KantorixGraph::visibleDocumentRect() const {
  NSScrollView* scrollView = enclosingScrollView();
  return scrollView ? scrollView->documentVisibleRect() : NSZeroRect;
}

void KXAU_KantorixGraph::setFrameSize(NSSize) {
  const NSRect visible = visibleDocumentRect();
  if (visible.size.width >= pitchIndex) NSView::setFrameSize(visible.size);
}

void KXAU_KantorixGraph::setNote(int note, int tune, BOOL) {
  const int count = trace::columnsPerPitch(traceSpeed);
  const int offset = trace::tuneOffset(tune);

  if (pitchIndex >= width) {
    if (refreshDisplay == 1) {
      NSNotificationCenter::defaultCenter()->postNotificationName(oneShotNotificationName(), nil);
      return;
    }
    if (refreshDisplay == 0) {
      pitchIndex = 0;
    } else {
      // The frame-changed notification runs updateSize: before we write.
      NSView::setFrameSize(NSMakeSize(pitchIndex + count, frame().size.height));
    }
  }

  // A call below the edge writes its full count, up to count - 1 columns past width.
  if (!reserveColumns(pitchIndex + count)) return;
  const int position = (note % 12) * trace::kSemitoneHeight + offset;
  const KantorixDataFrame record{static_cast<int8_t>(note), static_cast<int8_t>(tune)};
  for (int i = 0; i < count; ++i) {
    data_[pitchIndex] = record;
    pitches[pitchIndex] = position;
    ++pitchIndex;
  }
  setNeedsDisplay(YES);
  scrollRectToVisible(NSMakeRect(pitchIndex, 0, 1.0, height));
}

void KXAU_KantorixGraph::setDotSize(int value) {
  if (value == dotSize) return;
  dotSize = value;
  setNeedsDisplay(YES);
}

void KXAU_KantorixGraph::setTraceSpeed(int value) { traceSpeed = value; }

void KXAU_KantorixGraph::setRefreshDisplay(int value) {
  refreshDisplay = value;
  const NSRect visible = visibleDocumentRect();
  if (visible.size.width == frame().size.width && visible.size.height == frame().size.height) return;
  clear();
}

void KXAU_KantorixGraph::clear() {
  pitchIndex = 0;
  freeStorage();
  const NSSize size = visibleDocumentRect().size;
  setFrameSize(size);
  updateSize(size);
  setNeedsDisplay(YES);
}

std::shared_ptr<NSData> KXAU_KantorixGraph::data() const {
  auto bytes = NSMutableData::dataWithCapacity(0);
  const std::vector<uint8_t> file = trace::encodeTrace(data_, pitchIndex);
  bytes->appendBytes(file.data(), file.size());
  return bytes;
}

BOOL KXAU_KantorixGraph::setData(const std::shared_ptr<NSData>& file) {
  if (!file) return NO;
  const auto* bytes = static_cast<const uint8_t*>(file->bytes());
  const trace::TraceFileCheck check = trace::checkTraceBytes(bytes, file->length(), trace::kMaxColumns);
  if (!check.accepted) return NO;
  const int n = check.columns;
  // Room first, so that a refusal leaves the trace and the frame as they were.
  if (!reserveColumns(n)) return NO;
  if (n > width) {
    const NSRect frameNow = frame();
    updateSize(NSMakeSize(n, frameNow.size.height));
    NSView::setFrameSize(NSMakeSize(n, frameNow.size.height));
  }
  for (int i = 0; i < n; ++i) {
    const KantorixDataFrame record = trace::recordAt(bytes, i);
    data_[i] = record;
    pitches[i] = trace::recordedPitchPosition(record.note, record.tune);
  }
  pitchIndex = n;
  setNeedsDisplay(YES);
  return YES;
}

void KXAU_KantorixGraph::drawRect(NSRect dirtyRect) { drawRect(dirtyRect, dirtyRect.origin); }

void KXAU_KantorixGraph::drawRect(NSRect r, NSPoint q) {
  const NSRect b = bounds();
  drawBackground(b, q);

  const float w = trace::dotWidth(dotSize);
  auto path = NSBezierPath::bezierPath();
  path->setLineWidth(w);
  if (green) green->set();

  // Columns under the dirty rectangle widened by a dot width on each side; each run of
  // equal positions becomes one segment, all in one path.
  const trace::ColumnRange columns = trace::columnsToRedraw(r.origin.x, r.size.width, w, pitchIndex);
  const float dx = static_cast<float>(q.x - r.origin.x);
  const float dy = static_cast<float>(q.y - r.origin.y);
  trace::forEachRun(pitches, columns.first, columns.last, [&](int i, int k) {
    const CGFloat x = static_cast<float>(i) + dx - 0.5 * w + w;
    const CGFloat y = b.size.height + dy - (pitches[i] + 5.5);
    path->moveToPoint(NSMakePoint(x, y));
    path->lineToPoint(NSMakePoint(x + (static_cast<float>(k) + w), y));
  });
  path->stroke();
}

void KXAU_KantorixGraph::kxSetBackgroundCacheEnabled(BOOL enabled) {
  backgroundCacheEnabled_ = enabled;
  // No redisplay: both ways give the same pixels.
  if (!enabled) backgroundCache_.reset();
}

void KXAU_KantorixGraph::drawBackground(NSRect r, NSPoint q) {
  auto context = NSGraphicsContext::currentContext();
  if (backgroundCacheEnabled_ && context &&
      backgroundCache_.paint(context->cairoContext(), r, q,
                             [this](NSRect rect, NSPoint point) { drawBackgroundDirectly(rect, point); })) {
    // Leave the colour as the direct drawing does.
    static const auto* gridGrey = new std::shared_ptr<NSColor>(NSColor::colorWithDeviceWhite(1.0 / 3.0, 1.0));
    (*gridGrey)->set();
    return;
  }
  drawBackgroundDirectly(r, q);
}

void KXAU_KantorixGraph::drawBackgroundDirectly(NSRect r, NSPoint q) {
  r.origin = q;
  NSColor::whiteColor()->set();
  NSRectFill(r);

  NSColor::colorWithDeviceWhite(1.0 / 3.0, 1.0)->set();
  auto path = NSBezierPath::bezierPath();
  // Alternate the dash phase by line and by the parity of the redraw's origin, so that even
  // lines keep their dots on odd pixel columns and odd lines on even ones, however a
  // partial redraw starts.
  const int parity = static_cast<int>(q.x) & 1;
  CGFloat y = r.size.height - 20.5;
  static constexpr CGFloat kDash[2] = {1.0, 1.0};
  for (int k = 0; k < 12; ++k) {
    path->setLineDash(kDash, 2, (k & 1) == parity ? 1.0 : 0.0);
    path->moveToPoint(NSMakePoint(q.x, y));
    path->lineToPoint(NSMakePoint(q.x + r.size.width, y));
    path->stroke();
    path->removeAllPoints();
    y -= trace::kSemitoneHeight;
  }
}

id KXAU_KantorixGraph::accessibilityValue() const { return NSNumber::numberWithInt(pitchIndex); }

KX_REGISTER_CLASS(KXAU_KantorixGraph, [] {
  // setData: shows a saved trace in a host (--open-trace), which has only the view tree to go by.
  return NSClassBuilder<KXAU_KantorixGraph>("NSView")
      .action(SEL("setData:",
                  [](NSObject* target, const id& argument) {
                    if (auto* graph = dynamic_cast<KXAU_KantorixGraph*>(target))
                      graph->setData(std::dynamic_pointer_cast<NSData>(argument));
                  }))
      .build();
});
