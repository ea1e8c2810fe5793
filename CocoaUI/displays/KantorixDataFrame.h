// One column of the pitch trace as it was recorded: the note index (C0 = 0, A4 = 57) and the
// deviation in cents (-50...+49), each kept as its low 8 bits. In a trace file each column
// is these two bytes, note first.
#pragma once

#include <cstdint>

struct KantorixDataFrame {
  int8_t note;
  int8_t tune;
};
static_assert(sizeof(KantorixDataFrame) == 2, "a trace column is two bytes on disk and in memory");
