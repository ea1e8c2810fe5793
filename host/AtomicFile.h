// Whole small files (presets) read and written; a written file appears under its name only
// once complete (through KXWholeFile: nothing is left if the write fails or the process dies).
#pragma once

#include <string>
#include <vector>

// Throws HostError naming the file.
std::vector<unsigned char> readWholeFile(const std::string& path);
void writeFileAtomically(const std::string& path, const std::vector<unsigned char>& bytes);
