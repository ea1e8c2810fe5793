// Mode names as CFStrings, for the calls into CFRunLoop.
#pragma once

#include <CoreFoundation/CFHelpers.h>
#include <CoreFoundation/CoreFoundation.h>

#include <string>

namespace kx_foundation {

inline constexpr const char* kDefaultModeName = "kCFRunLoopDefaultMode";
inline constexpr const char* kCommonModesName = "kCFRunLoopCommonModes";
inline constexpr const char* kModalPanelModeName = "NSModalPanelRunLoopMode";
inline constexpr const char* kEventTrackingModeName = "NSEventTrackingRunLoopMode";
inline constexpr const char* kConnectionReplyModeName = "NSConnectionReplyMode";

// The default and common-modes names map to CoreFoundation's own constants.
inline CFRef<CFStringRef> cfMode(const std::string& mode) {
  if (mode == kDefaultModeName) return CFRef<CFStringRef>::retain(kCFRunLoopDefaultMode);
  if (mode == kCommonModesName) return CFRef<CFStringRef>::retain(kCFRunLoopCommonModes);
  return CFRef<CFStringRef>(KXStringCreateFromUTF8(mode));
}

// The modes every run loop of ours treats as common besides the default mode.
void addStandardCommonModes(CFRunLoopRef loop);

}  // namespace kx_foundation
