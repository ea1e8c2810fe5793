// The protocol through which a host asks an editor bundle's factory for a view bound to an
// Audio Unit (AUCocoaUIBase). The host makes the factory by class name from the class
// registry and reaches these methods through the object, without linking the bundle.
#pragma once

#include <AudioUnit/AudioUnit.h>
#include <Foundation/NSGeometry.h>

#include <cstdint>
#include <memory>

class NSView;

class AUCocoaUIBase {
 public:
  virtual ~AUCocoaUIBase() = default;
  // [main thread] The version of this protocol the factory implements.
  virtual uint32_t interfaceVersion() = 0;
  // [main thread] -uiViewForAudioUnit:withSize: — a view bound to `unit`, or nil. The
  // reference passes to the caller.
  virtual std::shared_ptr<NSView> uiViewForAudioUnit(AudioUnit unit, NSSize preferredSize) = 0;
};
