/*
 * Reads a TIFF through libtiff in three stages: layouts outside the supported set are refused from
 * the tags, the rows are decoded into one packed buffer, and the samples are then normalised in
 * place. The caller's struct is filled only at the very end, so a failed read leaves it untouched.
 * Messages that libtiff reports during the call are caught through a thread-local pointer and
 * appended to the reason for failure.
 */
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

}  // namespace

bool readTIFF(const std::string& path, DecodedTIFF& out, std::string& error) {
  error.clear();
  std::string libError;
  gTIFFError = &libError;
  TIFFSetErrorHandler(errorHandler);
  TIFFSetWarningHandler(warningHandler);
  // Declared after libError and before the TIFF handle, so on every return the handle closes
  // first, while the handler can still write to libError, and the pointer is cleared before the
  // string dies.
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

  uint32_t width = 0, height = 0;
  uint16_t bits = 0, samples = 0, planar = PLANARCONFIG_CONTIG, photometric = 0;
  uint16_t format = SAMPLEFORMAT_UINT;
  if (!TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) ||
      !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height))
    return fail("no image size");
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLEFORMAT, &format);
  // A file without this tag is judged by its sample count: three or more are taken as RGB, fewer
  // as grey where 0 is black.
  if (!TIFFGetField(tiff.get(), TIFFTAG_PHOTOMETRIC, &photometric))
    photometric = samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;

  if (width == 0 || height == 0) return fail("empty image");
  // Widened before multiplying: 65536 x 65536 would wrap to 0 in 32 bits and pass. An image of
  // 4096 x 4096 just fits the limit.
  if (static_cast<uint64_t>(width) * height > kMaxPixels) return fail("image too large");
  if (bits != 8) return fail(std::to_string(bits) + "-bit samples are not supported");
  if (format != SAMPLEFORMAT_UINT) return fail("only unsigned integer samples are supported");
  if (samples < 1 || samples > 4) return fail(std::to_string(samples) + " samples per pixel");
  // With one sample per pixel, planar and interleaved rows are the same, so those files pass.
  if (planar != PLANARCONFIG_CONTIG && samples > 1) return fail("planar samples are not supported");
  if (TIFFIsTiled(tiff.get())) return fail("tiled images are not supported");
  const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
  if (grey ? samples > 2 : (photometric != PHOTOMETRIC_RGB || samples < 3))
    return fail("photometric interpretation " + std::to_string(photometric) + " with " +
                std::to_string(samples) + " samples is not supported");

  // An extra sample is alpha; associated (premultiplied) alpha is undone so that the bitmap
  // always holds unassociated colour.
  bool associated = false;
  uint16_t extraCount = 0;
  uint16_t* extraTypes = nullptr;
  if (TIFFGetField(tiff.get(), TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes) && extraCount > 0)
    associated = extraTypes[0] == EXTRASAMPLE_ASSOCALPHA;

  const tmsize_t rowBytes = static_cast<tmsize_t>(width) * samples;
  // TIFFReadScanline writes a whole scanline by libtiff's count; a size other than rowBytes would
  // not match the buffer's row spacing.
  if (TIFFScanlineSize(tiff.get()) != rowBytes) return fail("unexpected row layout");
  std::vector<uint8_t> pixels(static_cast<size_t>(rowBytes) * height);
  for (uint32_t row = 0; row < height; ++row) {
    if (TIFFReadScanline(tiff.get(), pixels.data() + row * rowBytes, row, 0) < 0)
      return fail("truncated or damaged at row " + std::to_string(row));
  }
  if (photometric == PHOTOMETRIC_MINISWHITE) {
    // Stepping by samples inverts the grey value alone and leaves an alpha sample as it is.
    for (size_t i = 0; i < pixels.size(); i += samples) pixels[i] = 255 - pixels[i];
  }
  const bool hasAlpha = samples == 2 || samples == 4;
  if (hasAlpha && associated) {
    for (size_t i = 0; i < pixels.size(); i += samples) {
      const unsigned a = pixels[i + samples - 1];
      for (int c = 0; c < samples - 1; ++c) {
        const unsigned v = pixels[i + c];
        // Divides by alpha with rounding: v = 64 and a = 128 give (16320 + 64) / 128 = 128. Alpha
        // 0 would divide by zero, so it yields 0, and a colour above its alpha is capped at 255.
        pixels[i + c] = a == 0 ? 0 : static_cast<uint8_t>(std::min(255u, (v * 255 + a / 2) / a));
      }
    }
  }
  out.width = static_cast<int>(width);
  out.height = static_cast<int>(height);
  out.samplesPerPixel = samples;
  out.pixels = std::move(pixels);
  return true;
}

}  // namespace kx
