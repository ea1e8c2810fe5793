/*
 * Finds an image by resource name and loads it, reporting failure through an error text instead of
 * throwing. The caller's lookup turns name and type into a path; a TIFF goes to NSImage's own
 * loader, a PNG through cairo and a conversion to plain RGBA bytes.
 */
#include "ImageResources.h"

#include <cairo.h>

#include <cstdint>
#include <vector>

namespace kx {

std::shared_ptr<NSImage> readPNGImage(const std::string& path, std::string& error) {
  cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
  // On failure cairo still returns a surface, one that carries the error status, so this path must
  // destroy it as well.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    error = cairo_status_to_string(cairo_surface_status(surface));
    cairo_surface_destroy(surface);
    return nullptr;
  }
  cairo_surface_flush(surface);
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const cairo_format_t format = cairo_image_surface_get_format(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  std::vector<uint8_t> pixels;
  pixels.reserve(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    // Rows are found by stride because they may be padded. Reading whole 32-bit words makes the
    // shifts below independent of the machine's byte order.
    const auto* row = reinterpret_cast<const uint32_t*>(data + y * stride);
    for (int x = 0; x < width; ++x) {
      const uint32_t p = row[x];
      // cairo holds premultiplied colour (RGB24 leaves alpha undefined: opaque).
      const unsigned a = format == CAIRO_FORMAT_ARGB32 ? p >> 24 : 255;
      // Divides the alpha back out, rounding to nearest: 64 at alpha 128 gives (16320 + 64) / 128
      // = 128. Alpha 0 would divide by zero, so it yields black.
      auto un = [a](unsigned c) { return a == 0 ? 0u : (c * 255 + a / 2) / a; };
      pixels.push_back(static_cast<uint8_t>(un((p >> 16) & 0xFF)));
      pixels.push_back(static_cast<uint8_t>(un((p >> 8) & 0xFF)));
      pixels.push_back(static_cast<uint8_t>(un(p & 0xFF)));
      pixels.push_back(static_cast<uint8_t>(a));
    }
  }
  // The pixel data belongs to the surface, so it can go only after the copy.
  cairo_surface_destroy(surface);
  auto rep = NSBitmapImageRep::bitmapWithPixels(width, height, 4, std::move(pixels));
  if (!rep) {
    error = "a size that is not drawn";
    return nullptr;
  }
  auto image = NSObject::alloc<NSImage>()->initWithSize(rep->size());
  image->addRepresentation(rep);
  return image;
}

ImageResource loadImageResource(const ResourceLookup& lookup, const std::string& name) {
  ImageResource found;
  if (name.empty() || name.find('/') != std::string::npos) {
    found.error = "not a resource name";
    return found;
  }
  // A TIFF that is found settles the search: if it cannot be read, the PNG is not tried.
  if (std::string tiff = lookup(name, "tiff"); !tiff.empty()) {
    found.path = tiff;
    found.image = NSObject::alloc<NSImage>()->initWithContentsOfFile(tiff);  // logs why not
    if (!found.image) found.error = "cannot read \"" + tiff + "\"";
    return found;
  }
  if (std::string png = lookup(name, "png"); !png.empty()) {
    found.path = png;
    std::string why;
    found.image = readPNGImage(png, why);
    if (!found.image) found.error = "cannot read \"" + png + "\": " + why;
    return found;
  }
  found.error = "no resource \"" + name + "\" of type tiff or png";
  return found;
}

}  // namespace kx
