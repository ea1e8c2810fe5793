// Two JACK clients of the test's own on the test JACK server: one plays a signal into a
// host's inputs, the other records the host's outputs, so that the host runs between them in
// the same cycle. Both count the server's xruns.
#pragma once

#include <jack/jack.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

class JackRig {
 public:
  // `signal`: one vector per channel, played once from start(), then silence. `recordFrames`:
  // room for that many frames of each output channel.
  JackRig(const std::string& name, std::vector<std::vector<float>> signal, size_t recordFrames);
  ~JackRig();
  JackRig(const JackRig&) = delete;
  JackRig& operator=(const JackRig&) = delete;

  bool ok() const { return feed_ && record_; }
  const std::string& problem() const { return problem_; }
  // Waits until `port` exists (the host has registered it), up to a generous limit.
  bool waitForPort(const std::string& port, double seconds = 60);
  // Connects our player to `inputs` and `outputs` to our recorder, in channel order, trying
  // again until the host has activated its client (up to a generous limit).
  bool connect(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs,
               double seconds = 60);
  // Starts playing and recording from the next cycle.
  void start();
  // Frames played so far.
  size_t played() const { return played_.load(std::memory_order_acquire); }
  size_t recorded() const { return recorded_.load(std::memory_order_acquire); }
  // Stops recording; the recording is then the frames recorded so far.
  void stop();
  const std::vector<float>& recording(size_t channel) const { return recording_[channel]; }
  int xruns() const { return xruns_.load(std::memory_order_relaxed); }
  size_t signalFrames() const { return signal_.empty() ? 0 : signal_[0].size(); }
  jack_nframes_t rate() const;

 private:
  static int playCycle(jack_nframes_t frames, void* self);
  static int recordCycle(jack_nframes_t frames, void* self);
  static int xrun(void* self);

  std::string problem_;
  jack_client_t* feed_ = nullptr;
  jack_client_t* record_ = nullptr;
  std::vector<jack_port_t*> outs_, ins_;
  std::vector<std::vector<float>> signal_;
  std::vector<std::vector<float>> recording_;
  std::atomic<bool> running_{false};
  std::atomic<size_t> played_{0};
  std::atomic<size_t> recorded_{0};
  std::atomic<int> xruns_{0};
};

// Where `part` lies in `whole` to the bit (the first sample of `part` that is not zero
// located, then every sample compared), or -1.
long long findBitExact(const std::vector<float>& whole, const std::vector<float>& part, size_t partFrames);

// Polls `done` until it holds or a generous limit passes (a slow machine only waits longer).
bool waitFor(const std::function<bool()>& done, double seconds);
