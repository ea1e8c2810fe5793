// Reads a whole audio file (anything libsndfile reads: WAV, FLAC, OGG, AIFF ...) into memory
// as 32-bit float. Throws HostError with one line naming the file and what is wrong.
#pragma once

#include "AudioClip.h"

#include <string>

AudioClip readAudioFile(const std::string& path);
