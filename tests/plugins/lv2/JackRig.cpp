/*
 * Plays a prepared signal into a host and records what the host puts out, through two JACK clients
 * whose callbacks run on JACK's own threads. The constructor makes all buffers and ports before it
 * activates the clients, so the callbacks never allocate. A test then connects the ports, calls
 * start, and follows the frame counters, which the callbacks advance, until enough has passed. The
 * callbacks and the test share only atomics and the sample buffers, and a counter is stored after
 * the samples it covers. Two free functions find a signal in a recording and poll a condition.
 */
#include "JackRig.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

JackRig::JackRig(const std::string& name, std::vector<std::vector<float>> signal, size_t recordFrames)
    : signal_(std::move(signal)) {
  // Sized in full here, so that recordCycle only copies.
  recording_.assign(signal_.size(), std::vector<float>(recordFrames, 0.0f));
  jack_status_t status{};
  // JackNoStartServer makes the open fail when no server runs, instead of starting one.
  feed_ = jack_client_open((name + "-play").c_str(), JackNoStartServer, &status);
  record_ = jack_client_open((name + "-record").c_str(), JackNoStartServer, &status);
  if (!feed_ || !record_) {
    problem_ = "no JACK server (status " + std::to_string(status) + ")";
    return;
  }
  // The callbacks walk outs_ and ins_ without a lock, so both lists must be complete before
  // activation.
  for (size_t c = 0; c < signal_.size(); ++c) {
    outs_.push_back(jack_port_register(feed_, ("out" + std::to_string(c)).c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                       JackPortIsOutput, 0));
    ins_.push_back(jack_port_register(record_, ("in" + std::to_string(c)).c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                      JackPortIsInput, 0));
  }
  jack_set_process_callback(feed_, &JackRig::playCycle, this);
  jack_set_process_callback(record_, &JackRig::recordCycle, this);
  // Set on one client only, so one xrun adds one to the count and not two.
  jack_set_xrun_callback(record_, &JackRig::xrun, this);
  if (jack_activate(feed_) != 0 || jack_activate(record_) != 0) problem_ = "cannot activate the JACK clients";
}

// Closing a client ends its callbacks, which use this object's members, before those members are
// destroyed. Either pointer may be null after a failed open.
JackRig::~JackRig() {
  if (feed_) jack_client_close(feed_);
  if (record_) jack_client_close(record_);
}

jack_nframes_t JackRig::rate() const { return feed_ ? jack_get_sample_rate(feed_) : 0; }

// Looks the port up by its full "client:port" name through the player's client, so that client
// must be open.
bool JackRig::waitForPort(const std::string& port, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!jack_port_by_name(feed_, port.c_str())) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

bool JackRig::connect(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs,
                      double seconds) {
  // Refuses at once when the channel counts differ, since no amount of waiting would change that.
  if (inputs.size() != outs_.size() || outputs.size() != ins_.size()) return false;
  // A host's ports appear when it registers them, but JACK connects them only once the host
  // has activated its client, a moment later (longer on a busy machine): each connection is
  // retried until then. One already made (EEXIST) counts as made.
  const auto made = [](int status) { return status == 0 || status == EEXIST; };
  return waitFor(
      [&] {
        bool ok = true;
        for (size_t c = 0; c < inputs.size(); ++c) {
          // The call stands before `&& ok`, so each pair is tried in every round even after
          // another has failed.
          ok = made(jack_connect(feed_, jack_port_name(outs_[c]), inputs[c].c_str())) && ok;
          ok = made(jack_connect(record_, outputs[c].c_str(), jack_port_name(ins_[c]))) && ok;
        }
        return ok;
      },
      seconds);
}

// The xrun count restarts here, so xruns while the ports were being connected are left out. The
// frame counters go on from where they were.
void JackRig::start() {
  xruns_.store(0, std::memory_order_relaxed);
  running_.store(true, std::memory_order_release);
}

void JackRig::stop() { running_.store(false, std::memory_order_release); }

int JackRig::playCycle(jack_nframes_t frames, void* self) {
  auto* rig = static_cast<JackRig*>(self);
  const size_t at = rig->played_.load(std::memory_order_relaxed);
  // Read once per cycle, so all channels of a cycle agree on whether they play.
  const bool running = rig->running_.load(std::memory_order_acquire);
  for (size_t c = 0; c < rig->outs_.size(); ++c) {
    auto* out = static_cast<float*>(jack_port_get_buffer(rig->outs_[c], frames));
    const std::vector<float>& s = rig->signal_[c];
    // The buffer is filled in every cycle, with zeros when there is nothing to play. With 100
    // signal frames, at = 64 and a cycle of 64, 36 samples are followed by 28 zeros, and played_
    // goes on to 128.
    for (jack_nframes_t i = 0; i < frames; ++i) out[i] = running && at + i < s.size() ? s[at + i] : 0.0f;
  }
  if (running) rig->played_.store(at + frames, std::memory_order_release);
  return 0;
}

int JackRig::recordCycle(jack_nframes_t frames, void* self) {
  auto* rig = static_cast<JackRig*>(self);
  if (!rig->running_.load(std::memory_order_acquire)) return 0;
  const size_t at = rig->recorded_.load(std::memory_order_relaxed);
  const size_t room = rig->recording_.empty() ? 0 : rig->recording_[0].size();
  // Stops at the end of the room: with room 100, at = 64 and a cycle of 64, n is 36, and it is 0
  // in later cycles.
  const size_t n = at >= room ? 0 : std::min<size_t>(frames, room - at);
  for (size_t c = 0; c < rig->ins_.size(); ++c) {
    const auto* in = static_cast<const float*>(jack_port_get_buffer(rig->ins_[c], frames));
    std::memcpy(rig->recording_[c].data() + at, in, n * sizeof(float));
  }
  // Release pairs with the acquire in recorded(): whoever sees the new count also sees the samples
  // copied above.
  rig->recorded_.store(at + n, std::memory_order_release);
  return 0;
}

int JackRig::xrun(void* self) {
  static_cast<JackRig*>(self)->xruns_.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

long long findBitExact(const std::vector<float>& whole, const std::vector<float>& part, size_t partFrames) {
  size_t first = 0;
  while (first < partFrames && part[first] == 0.0f) ++first;
  // A part of nothing but zeros would match any silence, so it counts as not found.
  if (first == partFrames) return -1;
  // Starts at `first` so that the result cannot be negative. With part {0, 0, 0.5, 0.25} and whole
  // {0, 0, 0, 0.5, 0.25}, first is 2, the match is at 3, and the result is 1.
  for (size_t at = first; at < whole.size(); ++at) {
    if (std::memcmp(&whole[at], &part[first], sizeof(float)) != 0) continue;
    const size_t n = std::min(partFrames - first, whole.size() - at);
    if (std::memcmp(&whole[at], &part[first], n * sizeof(float)) == 0)
      return static_cast<long long>(at - first);
  }
  return -1;
}

// The condition is tested before the clock, so it is tried at least once even with a limit of 0.
bool waitFor(const std::function<bool()>& done, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}
