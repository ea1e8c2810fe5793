#include <AppKit/NSText.h>

#include "AppKitPrivate.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

void selectFont(cairo_t* cr, CGFloat size, bool bold) {
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
}

// Looking the scaled font up again for every label is most of a label's cost, so each
// one made for drawing is kept and handed back to cairo. A scaled font is fixed by the face,
// the size, the transform (always the identity here) and the target's font options, which
// follow the kind and format of the surface. [main thread]
struct ScaledFontKey {
  CGFloat size;
  bool bold;
  cairo_surface_type_t surfaceType;
  int format;
  bool operator==(const ScaledFontKey&) const = default;
};

struct ScaledFontEntry {
  ScaledFontKey key;
  cairo_scaled_font_t* font;
  cairo_font_extents_t extents;
};

// A handful of fonts are in use; any past this are drawn without being kept.
constexpr size_t kMaxCachedFonts = 16;

std::vector<ScaledFontEntry>& scaledFonts() {
  static auto* entries = new std::vector<ScaledFontEntry>;
  return *entries;
}

// Sets the font into `cr` (identity transform) and gives its extents.
cairo_font_extents_t useFont(cairo_t* cr, CGFloat size, bool bold) {
  cairo_surface_t* target = cairo_get_target(cr);
  const cairo_surface_type_t type = cairo_surface_get_type(target);
  const int format = type == CAIRO_SURFACE_TYPE_IMAGE ? int(cairo_image_surface_get_format(target)) : -1;
  const ScaledFontKey key{size, bold, type, format};
  for (const ScaledFontEntry& e : scaledFonts()) {
    if (e.key == key) {
      cairo_set_scaled_font(cr, e.font);
      return e.extents;
    }
  }
  selectFont(cr, size, bold);
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  cairo_scaled_font_t* font = cairo_get_scaled_font(cr);
  if (cairo_scaled_font_status(font) == CAIRO_STATUS_SUCCESS && scaledFonts().size() < kMaxCachedFonts)
    scaledFonts().push_back({key, cairo_scaled_font_reference(font), fe});
  return fe;
}

// cairo puts a context into a permanent error state when it is given text that is not
// UTF-8, after which nothing more draws; so bad sequences become U+FFFD first.
std::string sanitizedUTF8(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const unsigned char c = s[i];
    size_t len = 0;
    uint32_t cp = 0;
    if (c < 0x80)
      len = 1, cp = c;
    else if ((c & 0xE0) == 0xC0)
      len = 2, cp = c & 0x1F;
    else if ((c & 0xF0) == 0xE0)
      len = 3, cp = c & 0x0F;
    else if ((c & 0xF8) == 0xF0)
      len = 4, cp = c & 0x07;
    bool ok = len > 0 && i + len <= n;
    for (size_t k = 1; ok && k < len; ++k) {
      ok = (s[i + k] & 0xC0) == 0x80;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // Overlong forms, surrogates, values past U+10FFFF and NUL are refused too.
    static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    ok = ok && cp >= kMin[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF) && cp != 0;
    if (ok) {
      out.append(text, i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      i += 1;
    }
  }
  return out;
}

// A scratch context for measuring text outside drawing.
cairo_t* measuringContext() {
  static cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  static cairo_t* cr = cairo_create(surface);
  return cr;
}

}  // namespace

namespace kx {

void drawTextInRect(const std::string& rawText, NSRect rect, CGFloat size, bool bold, const NSColor& color,
                    int alignment) {
  cairo_t* cr = currentCairo();
  if (!cr || rawText.empty() || NSIsEmptyRect(rect)) return;
  const std::string text = sanitizedUTF8(rawText);
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
  cairo_clip(cr);
  // Glyphs are set in device space (y down) so that they read upright whatever the view's
  // flippedness: the rectangle's corners are taken to device space first.
  double ax = NSMinX(rect), ay = NSMinY(rect), bx = NSMaxX(rect), by = NSMaxY(rect);
  cairo_user_to_device(cr, &ax, &ay);
  cairo_user_to_device(cr, &bx, &by);
  const double left = std::fmin(ax, bx), right = std::fmax(ax, bx);
  const double top = std::fmin(ay, by), bottom = std::fmax(ay, by);
  // The glyphs are made at the device size, so that they are hinted and sharp at every scale.
  const double scale = deviceScale(cr);
  cairo_identity_matrix(cr);
  const cairo_font_extents_t fe = useFont(cr, size * scale, bold);
  cairo_text_extents_t te;
  cairo_text_extents(cr, text.c_str(), &te);
  double x = left;
  if (alignment == NSCenterTextAlignment) x = left + (right - left - te.x_advance) / 2;
  if (alignment == NSRightTextAlignment) x = right - te.x_advance;
  const double baseline = top + ((bottom - top) - (fe.ascent + fe.descent)) / 2 + fe.ascent;
  cairo_move_to(cr, std::round(x), std::round(baseline));
  setSourceColor(cr, color);
  cairo_show_text(cr, text.c_str());
  cairo_restore(cr);
}

}  // namespace kx

void KXDrawText(const std::string& text, NSRect rect, const NSFont& font, const NSColor& color,
                NSTextAlignment alignment) {
  kx::drawTextInRect(text, rect, font.pointSize(), font.isBold(), color, alignment);
}

NSSize KXTextSize(const std::string& rawText, const NSFont& font) {
  const std::string text = sanitizedUTF8(rawText);
  cairo_t* cr = measuringContext();
  selectFont(cr, font.pointSize(), font.isBold());
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  cairo_text_extents_t te;
  cairo_text_extents(cr, text.c_str(), &te);
  return NSMakeSize(te.x_advance, fe.ascent + fe.descent);
}
