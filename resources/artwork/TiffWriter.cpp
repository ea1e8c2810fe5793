/*
 * Allocates the surfaces the artwork is drawn on, turns sizes in points into whole pixels and
 * stores a finished surface as a TIFF. Pixels go row by row, top row first, from cairo's memory
 * through one reused buffer to libtiff, changing from packed ARGB words to separate bytes on the
 * way. The surface is only read and stays the caller's.
 */
#include "TiffWriter.h"

#include <cmath>

#include <tiffio.h>

#include <cstdint>
#include <vector>

namespace kantorix::artwork {

Surface makeSurface(int width, int height) {
  return Surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
}

// Rounds up so that a part pixel still gets room: 31 points at 1.5 make 46.5, hence 47 pixels.
int scaledPixels(int points, double scale) { return static_cast<int>(std::ceil(points * scale)); }

std::string writeTiff(cairo_surface_t* surface, const std::string& path, TiffChannels channels) {
  // Drawing that cairo still holds back must reach the memory before it is read directly below.
  cairo_surface_flush(surface);
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* pixels = cairo_image_surface_get_data(surface);
  const int samples = channels == TiffChannels::RGBA ? 4 : 3;

  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  if (!tiff) return path + ": cannot be created";
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(samples));
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(8));
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(height));
  if (samples == 4) {
    // Declares the colours as not multiplied by alpha, which the division in the pixel loop makes
    // true.
    const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
  }

  std::vector<unsigned char> row(static_cast<size_t>(width) * samples);
  for (int y = 0; y < height; ++y) {
    // The stride counts bytes and may exceed width * 4, so rows are found through it before the
    // cast.
    const auto* src = reinterpret_cast<const uint32_t*>(pixels + static_cast<size_t>(y) * stride);
    for (int x = 0; x < width; ++x) {
      // cairo keeps premultiplied native-endian ARGB; TIFF wants straight RGBA bytes.
      const uint32_t p = src[x];
      const unsigned a = p >> 24;
      unsigned r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
      // Alpha 0 would divide by zero and 255 changes nothing. Adding a / 2 rounds to nearest: r =
      // 64 at a = 128 gives (16320 + 64) / 128 = 128. RGB output keeps the premultiplied values,
      // as if over black.
      if (samples == 4 && a != 0 && a != 255) {
        r = (r * 255 + a / 2) / a;
        g = (g * 255 + a / 2) / a;
        b = (b * 255 + a / 2) / a;
      }
      unsigned char* out = &row[static_cast<size_t>(x) * samples];
      out[0] = static_cast<unsigned char>(r);
      out[1] = static_cast<unsigned char>(g);
      out[2] = static_cast<unsigned char>(b);
      if (samples == 4) out[3] = static_cast<unsigned char>(a);
    }
    if (TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0) < 0) {
      TIFFClose(tiff);
      return path + ": writing row " + std::to_string(y) + " failed";
    }
  }
  TIFFClose(tiff);
  return {};
}

}  // namespace kantorix::artwork
