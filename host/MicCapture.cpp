/*
 * Captures from an SDL audio device and renders the sound on a thread of its own. The constructor
 * opens the device, still paused, and sizes the ring from the format SDL really gave. After
 * start(), captured() pushes samples on SDL's thread and renderLoop() pops them, splits them into
 * one plane per channel and calls the engine. stop() silences the device first and ends the render
 * thread second, so that the ring can be drained.
 */
#include "MicCapture.h"

#include "DenormalGuard.h"
#include "HostError.h"
#include "ThreadCpuTime.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>

namespace {

// SDL's audio subsystem, started once for the process and never stopped (the editor's SDL
// video may run beside it).
std::string startAudio() {
  if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
    throw HostError(std::string("no microphone: SDL cannot start its audio (") + SDL_GetError() + ")");
  const char* driver = SDL_GetCurrentAudioDriver();
  return driver ? driver : "unknown";
}

// The ring holds this much audio: the render thread may fall this far behind before the
// capture overruns.
constexpr double kRingSeconds = 2.0;
// A device that delivers nothing for this many periods (and at least kStallSeconds) has
// stalled: one underrun.
constexpr uint32_t kStallPeriods = 4;
constexpr double kStallSeconds = 0.05;

}  // namespace

std::vector<std::string> MicCapture::listDevices(std::string* driver) {
  const std::string name = startAudio();
  if (driver) *driver = name;
  std::vector<std::string> devices;
  // SDL may answer -1 when it cannot count the devices; the loop then does not run and the list
  // stays empty.
  const int n = SDL_GetNumAudioDevices(1);
  for (int i = 0; i < n; ++i)
    if (const char* device = SDL_GetAudioDeviceName(i, 1)) devices.emplace_back(device);
  return devices;
}

MicCapture::MicCapture(const std::string& device, double rate, uint32_t channels) {
  const std::string driver = startAudio();
  SDL_AudioSpec want{}, have{};
  // With no rate asked, 48000 is only an opening offer: the allowed frequency change lets SDL
  // answer with another, read back from have.
  want.freq = rate > 0 ? static_cast<int>(rate) : 48000;
  want.format = AUDIO_F32SYS;
  want.channels = static_cast<Uint8>(channels);
  want.samples = 512;
  want.callback = &MicCapture::captured;
  want.userdata = this;
  // SDL converts the sample format and the channels; the rate is the device's unless asked.
  device_ = SDL_OpenAudioDevice(device.empty() ? nullptr : device.c_str(), 1, &want, &have,
                                rate > 0 ? 0 : SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  const std::string which = device.empty() ? "the default input" : "'" + device + "'";
  if (device_ == 0)
    throw HostError("cannot open " + which + " for capture through " + driver + " (" + SDL_GetError() +
                    "); --list-inputs lists the inputs");
  rate_ = have.freq;
  channels_ = have.channels;
  period_ = have.samples ? have.samples : 512;
  if (rate_ < 8000 || rate_ > 192000) {
    // The destructor does not run when a constructor throws, so the device is closed by hand.
    SDL_CloseAudioDevice(device_);
    throw HostError(which + " captures at " + std::to_string(have.freq) + " Hz, outside 8000-192000 Hz");
  }
  description_ = which + " through " + driver;
  // Frames are rounded before multiplying, so the ring holds whole frames: 48000 Hz in stereo
  // gives 96000 * 2 = 192000 samples.
  ring_ = std::make_unique<SampleRing>(static_cast<size_t>(rate_ * kRingSeconds) * channels_);
}

MicCapture::~MicCapture() {
  stop();
  if (device_) SDL_CloseAudioDevice(device_);
}

void MicCapture::start(RenderEngine& engine) {
  engine_ = &engine;
  thread_ = std::thread([this] { renderLoop(); });
  // Unpaused last, because captured() uses engine_ as soon as the device runs.
  SDL_PauseAudioDevice(device_, 0);
  started_ = true;
}

bool MicCapture::deviceLost() const {
  return started_ && SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED;
}

void MicCapture::stop() {
  // Once paused and locked out, no capture callback runs or will run.
  started_ = false;
  if (device_) {
    SDL_PauseAudioDevice(device_, 1);
    // SDL holds this lock during the callback, so taking it waits for one in progress to return.
    SDL_LockAudioDevice(device_);
    SDL_UnlockAudioDevice(device_);
  }
  stopping_.store(true, std::memory_order_release);
  if (thread_.joinable()) thread_.join();
}

void MicCapture::captured(void* arg, unsigned char* stream, int bytes) {
  auto* self = static_cast<MicCapture*>(arg);
  const size_t samples = static_cast<size_t>(bytes) / sizeof(float);
  const size_t pushed = self->ring_->push(reinterpret_cast<const float*>(stream), samples, self->channels_);
  // Counts once per callback that did not fit, however many samples were lost.
  if (pushed < samples && !self->engine_->finished()) self->overruns_.fetch_add(1, std::memory_order_relaxed);
}

void MicCapture::renderLoop() {
  enableFlushDenormalsToZero();
  using Clock = std::chrono::steady_clock;
  const uint32_t chunk = std::min<uint32_t>(FrameSchedule::kMaxFrames, 1024);
  std::vector<float> interleaved(size_t(chunk) * channels_);
  std::vector<std::vector<float>> planes(channels_, std::vector<float>(chunk));
  std::vector<const float*> in(channels_);
  for (uint32_t c = 0; c < channels_; ++c) in[c] = planes[c].data();
  // At 48000 Hz with a period of 512, four periods are 43 ms, so the 50 ms floor holds; a period
  // of 1024 gives 85 ms. The nap is a quarter period, 2.7 ms for 512.
  const auto stall = std::chrono::duration<double>(std::max(kStallSeconds, kStallPeriods * period_ / rate_));
  const auto nap = std::chrono::duration<double>(std::max(0.001, period_ / rate_ / 4));
  bool started = false, stalled = false;
  auto lastData = Clock::now();
  for (;;) {
    // Read before the pop: stop() sets the flag after the last callback, so a true flag followed
    // by an empty pop means that nothing is left to render.
    const bool stopping = stopping_.load(std::memory_order_acquire);
    const size_t n = ring_->pop(interleaved.data(), size_t(chunk) * channels_);
    if (n > 0) {
      const uint32_t frames = static_cast<uint32_t>(n / channels_);
      for (uint32_t i = 0; i < frames; ++i)
        for (uint32_t c = 0; c < channels_; ++c) planes[c][i] = interleaved[size_t(i) * channels_ + c];
      engine_->renderSpan(frames, in.data(), nullptr);
      started = true;
      stalled = false;
      lastData = Clock::now();
      continue;
    }
    if (stopping || engine_->finished()) break;
    // Waiting for the first samples is no underrun, and stalled limits each gap to one count until
    // data comes again.
    if (started && !stalled && Clock::now() - lastData > stall) {
      stalled = true;
      underruns_.fetch_add(1, std::memory_order_relaxed);
    }
    std::this_thread::sleep_for(nap);
  }
  renderCpuSeconds_.store(callingThreadCpuSeconds(), std::memory_order_release);
}
