// How many tap blocks the unit handed to its callback during a run, from the frames rendered.
// The unit fills one mono block of trunc(rate × 1/22) frames at a time, from empty at its
// last Reset (which Initialize performs before the first render), and calls the callback once
// per full block; a partly filled block at the end is never delivered.
#pragma once

#include <cstdint>

// Frames in one tap block at `rate` Hz (2004 at 44.1 kHz, 2181 at 48 kHz); 0 for a rate that
// is not a positive finite number.
uint64_t tapBlockFrames(double rate);

// Full blocks in `framesRendered` frames rendered since the unit's last Reset.
uint64_t tapBlocksInFrames(uint64_t framesRendered, double rate);
