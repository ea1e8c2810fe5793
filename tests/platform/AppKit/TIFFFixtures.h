// Writes small TIFF files with libtiff for the image tests.
#pragma once

#include <tiffio.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

struct TIFFLayout {
  int width = 2;
  int height = 2;
  int samples = 4;
  int bits = 8;
  bool planar = false;
  uint16_t extra = EXTRASAMPLE_UNASSALPHA;  // for 2 and 4 samples
  uint16_t photometric = 0xFFFF;            // 0xFFFF: grey for 1-2 samples, RGB for 3-4
  std::vector<uint8_t> data;                // interleaved (or plane after plane), rows packed
};

inline bool writeTIFF(const std::string& path, const TIFFLayout& s) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) return false;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, s.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, s.height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, s.bits);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, s.samples);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, s.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
               s.photometric != 0xFFFF ? s.photometric
               : s.samples >= 3        ? PHOTOMETRIC_RGB
                                       : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  if (s.samples == 2 || s.samples == 4) {
    uint16_t extra[] = {s.extra};
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  const size_t bytesPerSample = s.bits / 8;
  if (s.planar) {
    const size_t rowBytes = s.width * bytesPerSample;
    for (int plane = 0; plane < s.samples; ++plane)
      for (int row = 0; row < s.height; ++row) {
        std::vector<uint8_t> line(s.data.begin() + (plane * s.height + row) * rowBytes,
                                  s.data.begin() + (plane * s.height + row + 1) * rowBytes);
        TIFFWriteScanline(tif, line.data(), row, plane);
      }
  } else {
    const size_t rowBytes = s.width * s.samples * bytesPerSample;
    for (int row = 0; row < s.height; ++row) {
      std::vector<uint8_t> line(s.data.begin() + row * rowBytes, s.data.begin() + (row + 1) * rowBytes);
      TIFFWriteScanline(tif, line.data(), row, 0);
    }
  }
  TIFFClose(tif);
  return true;
}

// Per process: ctest runs the cases of one table as separate processes at once, and two
// cases writing the same name would read each other's file.
inline std::string tempPath(const std::string& name) {
  return std::string(::testing::TempDir()) + "appkit-" + std::to_string(::getpid()) + "-" + name;
}

inline void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
