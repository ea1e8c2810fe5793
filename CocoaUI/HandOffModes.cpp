#include "HandOffModes.h"

#include <Foundation/NSRunLoop.h>

const std::shared_ptr<NSArray>& EditorHandOffModes() {
  // Never destroyed: a render thread may still read it while the process exits.
  static const auto* modes = new std::shared_ptr<NSArray>(NSArray::arrayWithObjects(
      {NSDefaultRunLoopMode, NSModalPanelRunLoopMode, NSEventTrackingRunLoopMode, NSConnectionReplyMode}));
  return *modes;
}

namespace {
// Made at load time, so that the render thread only ever reads it.
const bool gHandOffModesMade = (EditorHandOffModes(), true);
}  // namespace
