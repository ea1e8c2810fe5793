// What the fuzz targets share: the real bundles of the build tree, and input written to a
// file for the readers that take a path.
#pragma once

#include <AudioToolbox/AudioToolbox.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace kxfuzz {

// The built KantorixAU's component, found by discovery in the build tree's plug-in folder.
AudioComponent kantorixComponent();
// Loads the editor bundle inside it, so that its classes are registered; headless.
void loadEditorBundle();
// Writes the input to one file of this process (in /dev/shm when it exists) and returns its
// path; `extension` is the file's (".nib", ".tiff").
std::string writeInput(const uint8_t* data, size_t size, const std::string& extension);

}  // namespace kxfuzz
