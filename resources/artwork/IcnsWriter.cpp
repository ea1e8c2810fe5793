/*
 * Packs surfaces into an icon container: each is encoded as PNG in memory and put behind its type
 * and length, and the whole is written to disk in one go.
 */
#include "IcnsWriter.h"

#include <cstdint>
#include <fstream>

namespace kantorix::artwork {
namespace {

// Cairo may deliver one PNG in several pieces, so each is appended to the string behind closure.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::string*>(closure);
  out->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// Highest byte first on any machine: 264 gives 00 00 01 08.
void appendBigEndian32(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xff));
}

}  // namespace

std::string writeIcns(const std::vector<std::pair<std::string, cairo_surface_t*>>& elements,
                      const std::string& path) {
  std::string body;
  for (const auto& [type, surface] : elements) {
    if (type.size() != 4) return "icon element type '" + type + "' is not four characters";
    std::string png;
    if (cairo_surface_write_to_png_stream(surface, appendBytes, &png) != CAIRO_STATUS_SUCCESS)
      return "icon element " + type + ": PNG encoding failed";
    body += type;
    appendBigEndian32(body, static_cast<uint32_t>(8 + png.size()));  // length includes its header
    body += png;
  }
  std::string file = "icns";
  // Counts these 8 header bytes too: a single 100-byte PNG makes a 108-byte element and a total of
  // 116. Errors up to here leave an existing file at path untouched.
  appendBigEndian32(file, static_cast<uint32_t>(8 + body.size()));
  file += body;

  std::ofstream out(path, std::ios::binary);
  if (!out) return path + ": cannot be created";
  out.write(file.data(), static_cast<std::streamsize>(file.size()));
  out.close();
  if (!out) return path + ": write failed";
  return {};
}

}  // namespace kantorix::artwork
