/*
 * Both answers come from the contract header's formulas; the argument order differs.
 */
#include "TapBlockCount.h"

#include "KantorixContract.h"

uint64_t tapBlockFrames(double rate) { return KantorixTapLength(rate); }

uint64_t tapBlocksInFrames(uint64_t framesRendered, double rate) {
  return KantorixTapBlocks(rate, framesRendered);
}
