// Audio files for the host tests, read and written with libsndfile.
#pragma once

#include "AudioClip.h"

#include <string>

// The whole file as floats; frames 0 when it cannot be read.
AudioClip readClip(const std::string& path);
// 32-bit float WAV, or 16-bit PCM when pcm16.
void writeClip(const std::string& path, const AudioClip& clip, bool pcm16 = false);

// A sung note: `hz` with harmonics and a 5.5 Hz vibrato, `seconds` long, the same in every
// channel but for a gain per channel.
AudioClip sungNote(double hz, double rate, unsigned channels, double seconds);
// The same voice held at exactly `hz`, without vibrato: a note held out of tune stays so.
AudioClip steadyNote(double hz, double rate, unsigned channels, double seconds);

// The first frame at which the two clips differ, or -1 when they are equal (same rate,
// channels, length and samples).
long long firstDifference(const AudioClip& a, const AudioClip& b);
