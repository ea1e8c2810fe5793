#include "TracePicture.h"

#include "KXAU_KantorixGraph.h"
#include "NoteNames.h"
#include "TraceFile.h"
#include "TraceGeometry.h"

#include <AppKit/KXOffscreen.h>
#include <Foundation/NSData.h>

#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kantorix::tracetool {

namespace {

// The widest view the offscreen renderer draws, and the columns a piece of a wider picture
// draws beyond its own on each side it shares with another.
constexpr int kPieceWidth = KXLongestSurfaceSide;
constexpr int kPieceMargin = 8;

// The columns [first, first + count) as a trace file of their own: the graph draws each
// column from its own record, so the part looks exactly as it does in the whole.
std::vector<uint8_t> partOf(const TraceBytes& trace, int first, int count) {
  // Stops at the end of the trace, so asking for 600 columns from 120 in a trace of 500 yields 380
  // records. An empty trace yields none, and the result is then an encoded trace without columns.
  std::vector<KantorixDataFrame> frames;
  for (int i = first; i < first + count && i < trace.columns; ++i)
    frames.push_back(trace::recordAt(trace.bytes.data(), i));
  return trace::encodeTrace(frames.data(), static_cast<int>(frames.size()));
}

// The graph of the columns [first, first + width), drawn offscreen by the editor's own view.
std::string drawGraph(const TraceBytes& trace, int first, int width, KXPixels& pixels) {
  auto graph = std::dynamic_pointer_cast<KXAU_KantorixGraph>(
      NSObject::alloc<KXAU_KantorixGraph>()->initWithFrame(NSMakeRect(0, 0, width, kGraphHeight)));
  if (!graph) return "the trace graph could not be made";
  std::vector<uint8_t> part = partOf(trace, first, width);
  if (!graph->setData(NSData::dataWithBytes(part.data(), part.size()))) return "the graph refuses the trace";
  pixels = KXRenderView(graph.get());
  if (pixels.width != width || pixels.height != kGraphHeight) return "the graph could not be drawn";
  return "";
}

void drawLabels(cairo_t* cr) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_rectangle(cr, 0, 0, kLabelWidth, kGraphHeight);
  cairo_fill(cr);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 13);
  cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
  for (int k = 0; k < 12; ++k) {
    const std::string name(analysis::NoteDisplayNameUTF8(k));
    cairo_text_extents_t extents;
    cairo_text_extents(cr, name.c_str(), &extents);
    // Centred on the lane's in-tune line, where the graph's grid line k lies.
    const double lineY = kGraphHeight - 20.5 - trace::kSemitoneHeight * k;
    // Subtracting the bearings places the ink itself rather than the text origin: its right edge
    // falls at x = 34, and its middle on lineY whatever the letter shapes.
    cairo_move_to(cr, kLabelWidth - 6 - extents.width - extents.x_bearing,
                  lineY - extents.y_bearing - extents.height / 2);
    cairo_show_text(cr, name.c_str());
  }
  // A rule between the labels and the trace.
  cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
  cairo_set_line_width(cr, 1);
  // A line one pixel wide centred on 39.5 covers exactly pixel column 39; a whole coordinate would
  // smear it over two columns.
  cairo_move_to(cr, kLabelWidth - 0.5, 0);
  cairo_line_to(cr, kLabelWidth - 0.5, kGraphHeight);
  cairo_stroke(cr);
}

}  // namespace

std::string writeTracePicture(const TraceBytes& trace, const PictureRequest& request,
                              const std::string& path) {
  if (request.firstColumn < 0 || (request.firstColumn > 0 && request.firstColumn >= trace.columns))
    return "the first column " + std::to_string(request.firstColumn) + " is not in the trace of " +
           std::to_string(trace.columns) + " columns";
  int width = request.width > 0 ? request.width : std::max(1, trace.columns - request.firstColumn);
  if (width > kMaxPictureWidth)
    return "a picture " + std::to_string(width) + " pixels wide is more than " +
           std::to_string(kMaxPictureWidth) + "; give --width and --first";

  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kLabelWidth + width, kGraphHeight);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return "no memory for a picture of that size";
  }
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  // The offscreen renderer draws at most kPieceWidth pixels across, so a wider picture is
  // drawn in pieces. Each piece has kPieceMargin columns more on the sides it shares with
  // another, so that a dot reaching over a piece's edge is drawn as in the whole; the margin
  // and the pieces' starts are even, which keeps the grid's dotted lines in step.
  for (int at = 0; at < width;) {
    const int left = at == 0 ? 0 : kPieceMargin;
    const int count = std::min(width - at, kPieceWidth - 2 * kPieceMargin);
    const int right = at + count < width ? kPieceMargin : 0;
    const int pieceWidth = left + count + right;
    KXPixels pixels;
    if (std::string problem = drawGraph(trace, request.firstColumn + at - left, pieceWidth, pixels);
        !problem.empty()) {
      cairo_surface_destroy(surface);
      return problem;
    }
    for (int y = 0; y < kGraphHeight; ++y)
      std::memcpy(data + y * stride + (kLabelWidth + at) * 4,
                  pixels.argb.data() + static_cast<size_t>(y) * pieceWidth + left,
                  static_cast<size_t>(count) * 4);
    at += count;
  }
  cairo_surface_mark_dirty(surface);
  cairo_t* cr = cairo_create(surface);
  drawLabels(cr);
  cairo_destroy(cr);

  const bool written = KXWriteCairoSurfacePNG(surface, path);
  cairo_surface_destroy(surface);
  if (!written) return "cannot write '" + path + "'";
  return "";
}

}  // namespace kantorix::tracetool
