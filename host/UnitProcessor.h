// The loaded effect as the host drives it: created through the chosen entry point, given the
// stream's formats, MaximumFramesPerSlice 4096 and an input render callback, initialised,
// then rendered once per render call. Setup and teardown on the main thread.
#pragma once

#include "AudioProcessor.h"
#include "ComponentCatalog.h"
#include "HostOptions.h"
#include "StreamFormat.h"

#include <AUHost/AUHost.h>

#include <atomic>
#include <memory>

class UnitProcessor final : public AudioProcessor {
 public:
  // Creates the instance and sets its formats, frame limit and input callback; not yet
  // initialised, so that state and parameters can be set first. Throws HostError.
  UnitProcessor(const ComponentListing& component, EntryPoint entry, const StreamFormat& format);
  // Uninitialises and disposes (the unit's destructor).
  ~UnitProcessor() override = default;
  UnitProcessor(const UnitProcessor&) = delete;
  UnitProcessor& operator=(const UnitProcessor&) = delete;

  // Throws HostError with the unit's status.
  void initialize();

  // [render thread]
  bool process(uint32_t frames, const StreamBuffer& input, StreamBuffer& output) override;

  auhost::Unit& unit() { return unit_; }
  const ComponentListing& component() const { return component_; }
  // The status of the first failed render, 0 while none failed. [main thread]
  OSStatus firstRenderError() const { return firstRenderError_.load(std::memory_order_relaxed); }

 private:
  ComponentListing component_;
  StreamFormat format_;
  auhost::Unit unit_;
  std::unique_ptr<auhost::Renderer> renderer_;
  std::atomic<OSStatus> firstRenderError_{0};  // relaxed: only reported
};
