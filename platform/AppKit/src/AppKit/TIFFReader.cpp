#include "TIFFReader.h"

#include <CoreFoundation/KXRegularFile.h>
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <memory>

namespace kx {
namespace {

// libtiff reports through process-wide handlers; we collect the first error of the read in
// progress (main thread only, like all image loading).
thread_local std::string* gTIFFError = nullptr;

// Outside a read the pointer is null and the message is dropped. Text beyond 511 characters is cut
// off.
void errorHandler(const char* module, const char* format, va_list args) {
  if (!gTIFFError || !gTIFFError->empty()) return;
  char buffer[512];
  std::vsnprintf(buffer, sizeof buffer, format, args);
  *gTIFFError = buffer;
}

void warningHandler(const char*, const char*, va_list) {}

// Largest image we accept: far beyond any artwork, small enough never to exhaust memory.
constexpr uint64_t kMaxPixels = 16u * 1024 * 1024;

struct TIFFCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

// The tags that decide whether and how we can read the pixels.
struct Layout {
  uint32_t width = 0, height = 0;
  uint16_t bits = 0, samples = 0, planar = PLANARCONFIG_CONTIG, photometric = 0;
  uint16_t format = SAMPLEFORMAT_UINT;
};

// False when the image has no size; the other tags default as libtiff says.
bool readLayout(TIFF* tiff, Layout& l) {
  if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &l.width) ||
      !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &l.height))
    return false;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &l.bits);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &l.planar);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &l.format);
  if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &l.photometric))
    l.photometric = l.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  return true;
}

// Why we cannot read an image of this layout, or an empty string when we can.
std::string unsupported(TIFF* tiff, const Layout& l) {
  if (l.width == 0 || l.height == 0) return "empty image";
  if (static_cast<uint64_t>(l.width) * l.height > kMaxPixels) return "image too large";
  if (l.bits != 8) return std::to_string(l.bits) + "-bit samples are not supported";
  if (l.format != SAMPLEFORMAT_UINT) return "only unsigned integer samples are supported";
  if (l.samples < 1 || l.samples > 4) return std::to_string(l.samples) + " samples per pixel";
  if (l.planar != PLANARCONFIG_CONTIG && l.samples > 1) return "planar samples are not supported";
  if (TIFFIsTiled(tiff)) return "tiled images are not supported";
  const bool grey = l.photometric == PHOTOMETRIC_MINISBLACK || l.photometric == PHOTOMETRIC_MINISWHITE;
  if (grey ? l.samples > 2 : (l.photometric != PHOTOMETRIC_RGB || l.samples < 3))
    return "photometric interpretation " + std::to_string(l.photometric) + " with " +
           std::to_string(l.samples) + " samples is not supported";
  return "";
}

// White-is-zero grey turned round, and associated (premultiplied) alpha undone, so that the
// bitmap always holds unassociated colour.
void normalise(std::vector<uint8_t>& pixels, uint16_t samples, uint16_t photometric, bool associated) {
  if (photometric == PHOTOMETRIC_MINISWHITE) {
    for (size_t i = 0; i < pixels.size(); i += samples) pixels[i] = 255 - pixels[i];
  }
  const bool hasAlpha = samples == 2 || samples == 4;
  if (hasAlpha && associated) {
    for (size_t i = 0; i < pixels.size(); i += samples) {
      const unsigned a = pixels[i + samples - 1];
      for (int c = 0; c < samples - 1; ++c) {
        const unsigned v = pixels[i + c];
        pixels[i + c] = a == 0 ? 0 : static_cast<uint8_t>(std::min(255u, (v * 255 + a / 2) / a));
      }
    }
  }
}

}  // namespace

bool readTIFF(const std::string& path, DecodedTIFF& out, std::string& error) {
  error.clear();
  std::string libError;
  gTIFFError = &libError;
  TIFFSetErrorHandler(errorHandler);
  TIFFSetWarningHandler(warningHandler);
  struct Reset {
    ~Reset() { gTIFFError = nullptr; }
  } reset;
  auto fail = [&](const std::string& what) {
    error = libError.empty() ? what : what + " (" + libError + ")";
    return false;
  };

  // libtiff opens the file itself: a FIFO there would block it for good.
  if (std::string problem; !KXIsRegularFile(path, &problem)) return fail("cannot open the file: " + problem);

  std::unique_ptr<TIFF, TIFFCloser> tiff(TIFFOpen(path.c_str(), "r"));
  if (!tiff) return fail("not a TIFF file");

  Layout layout;
  if (!readLayout(tiff.get(), layout)) return fail("no image size");
  if (std::string why = unsupported(tiff.get(), layout); !why.empty()) return fail(why);
  const uint32_t width = layout.width, height = layout.height;
  const uint16_t samples = layout.samples;

  // An extra sample is alpha, associated (premultiplied) or not.
  bool associated = false;
  uint16_t extraCount = 0;
  uint16_t* extraTypes = nullptr;
  if (TIFFGetField(tiff.get(), TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes) && extraCount > 0)
    associated = extraTypes[0] == EXTRASAMPLE_ASSOCALPHA;

  const tmsize_t rowBytes = static_cast<tmsize_t>(width) * samples;
  if (TIFFScanlineSize(tiff.get()) != rowBytes) return fail("unexpected row layout");
  std::vector<uint8_t> pixels(static_cast<size_t>(rowBytes) * height);
  for (uint32_t row = 0; row < height; ++row) {
    if (TIFFReadScanline(tiff.get(), pixels.data() + row * rowBytes, row, 0) < 0)
      return fail("truncated or damaged at row " + std::to_string(row));
  }
  normalise(pixels, samples, layout.photometric, associated);
  out.width = static_cast<int>(width);
  out.height = static_cast<int>(height);
  out.samplesPerPixel = samples;
  out.pixels = std::move(pixels);
  return true;
}

}  // namespace kx
