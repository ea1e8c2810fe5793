// Draws the editor's artwork and the effect's icon into one folder:
//     kantorix-artwork <output folder>
// noteC/noteCSharp/noteNatural/noteFlat/noteSharp/status/staff .tiff, each also drawn for
// the window scales 1.5 and 2 (name@1.5x.tiff, name@2x.tiff), KantorixAU.icns, and the
// application icons icons/kantorix-<size>.png and icons/kantorix.svg.
#include "IconArtwork.h"
#include "IcnsWriter.h"
#include "NoteArtwork.h"
#include "StatusArtwork.h"
#include "TiffWriter.h"

#include <cstdio>
#include <filesystem>
#include <string>

using namespace kantorix::artwork;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "kantorix-artwork: %s: %s\n", dir.c_str(), ec.message().c_str());
    return 1;
  }

  struct Note {
    const char* name;
    NoteImage image;
  };
  const Note notes[] = {{"noteC", NoteImage::C},
                        {"noteCSharp", NoteImage::CSharp},
                        {"noteNatural", NoteImage::Natural},
                        {"noteFlat", NoteImage::Flat},
                        {"noteSharp", NoteImage::Sharp}};

  std::string error;
  // Each picture of the editor once per window scale, so that none is ever enlarged.
  for (const ArtworkScale& at : kArtworkScales) {
    auto file = [&](const char* name) { return (dir / (std::string(name) + at.suffix + ".tiff")).string(); };
    for (const Note& note : notes) {
      if (error.empty())
        error = writeTiff(drawNote(note.image, at.scale).get(), file(note.name), TiffChannels::RGBA);
    }
    if (error.empty()) error = writeTiff(drawStaff(at.scale).get(), file("staff"), TiffChannels::RGBA);
    if (error.empty()) error = writeTiff(drawStatus(at.scale).get(), file("status"), TiffChannels::RGB);
  }
  if (error.empty()) {
    Surface small = drawIcon(128), large = drawIcon(256);
    error = writeIcns({{"ic07", small.get()}, {"ic08", large.get()}}, (dir / "KantorixAU.icns").string());
  }
  // The application's icons for the desktop (hicolor sizes) and its scalable one.
  std::filesystem::create_directories(dir / "icons", ec);
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512})
    if (error.empty())
      error = writeIconPNG((dir / "icons" / ("kantorix-" + std::to_string(size) + ".png")).string(), size);
  if (error.empty()) error = writeIconSVG((dir / "icons" / "kantorix.svg").string());
  if (!error.empty()) {
    std::fprintf(stderr, "kantorix-artwork: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
