/*
 * Brings a unit up in stages and then renders it. The constructor opens the instance, sets its
 * format and frame limit and attaches the renderer; initialize() must follow before process() is
 * called. Setup failures throw, while a failed render only returns false and leaves its status
 * behind for the main thread.
 */
#include "UnitProcessor.h"

#include "FrameSchedule.h"
#include "HostError.h"

namespace {

std::string statusText(OSStatus s) { return "status " + std::to_string(s); }

}  // namespace

UnitProcessor::UnitProcessor(const ComponentListing& component, EntryPoint entry, const StreamFormat& format)
    : component_(component), format_(format) {
  const auto how = entry == EntryPoint::factory ? auhost::EntryPoint::factory : auhost::EntryPoint::component;
  const char* entryName = auhost::entryName(how);
  OSStatus status = unit_.open(component.component, how);
  if (status == kAudio_UnimplementedError)
    throw HostError("the component '" + component.name + "' has no " + entryName);
  if (status != noErr || !unit_)
    throw HostError("cannot create '" + component.name + "' through its " + entryName + " (" +
                    statusText(status) + ")");

  status = unit_.setFloatFormat({format.rate, format.channels, format.interleaved});
  if (status != noErr)
    throw HostError("the unit refuses the stream " + format.describe() + " (" + statusText(status) + ")");
  status = unit_.setMaximumFrames(FrameSchedule::kMaxFrames);
  if (status != noErr) throw HostError("the unit refuses 4096 frames per call (" + statusText(status) + ")");
  // The renderer is sized with the same frame limit the unit was just given, so a slice the unit
  // accepts also fits the renderer.
  renderer_ = std::make_unique<auhost::Renderer>(
      unit_.get(), auhost::RenderLayout{format.channels, format.interleaved, FrameSchedule::kMaxFrames});
  status = renderer_->attach();
  if (status != noErr) throw HostError("the unit refuses an input callback (" + statusText(status) + ")");
}

void UnitProcessor::initialize() {
  OSStatus status = unit_.initialize();
  if (status != noErr) throw HostError("the unit fails to initialise (" + statusText(status) + ")");
  // As hosts do before they start rendering: the unit begins from a clean state at the
  // stream's rate (its tap block among it).
  status = unit_.reset();
  if (status != noErr) throw HostError("the unit fails to reset (" + statusText(status) + ")");
}

bool UnitProcessor::process(uint32_t frames, const StreamBuffer& input, StreamBuffer& output) {
  // One block per channel, or the one interleaved block: at most eight pointers.
  constexpr uint32_t kMaxBuffers = 8;
  const float* in[kMaxBuffers];
  float* out[kMaxBuffers];
  const uint32_t buffers = format_.interleaved ? 1 : format_.channels;
  // Stands as the result when the check below fails, so a call with too many buffers or frames is
  // reported as a failed render without reaching the unit.
  OSStatus status = kAudioUnitErr_CannotDoInCurrentContext;
  if (buffers <= kMaxBuffers && frames <= input.capacityFrames()) {
    for (uint32_t b = 0; b < buffers; ++b) {
      // With an interleaved stream only b = 0 occurs, and channelData(0) is the start of the whole
      // block.
      in[b] = input.channelData(b);
      out[b] = output.channelData(b);
    }
    status = renderer_->render(frames, in, out);
  }
  if (status != noErr) {
    // The exchange succeeds only while the stored status is still 0, so later failures never
    // replace the first one.
    OSStatus none = 0;
    firstRenderError_.compare_exchange_strong(none, status, std::memory_order_relaxed);
    return false;
  }
  return true;
}
