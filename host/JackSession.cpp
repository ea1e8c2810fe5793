/*
 * Joins a running JACK server as a client and lets the server's cycles drive the engine. The
 * constructor opens the client; start() then registers ports, sizes the buffer arrays, sets the
 * callbacks, activates and connects, in that order, because process() uses what the earlier steps
 * built. While the client is active, process() hands port buffers to the engine on JACK's thread,
 * and xrun() and shutdown() leave their news in atomics for the main thread. The destructor
 * deactivates before it closes.
 */
#include "JackSession.h"

#include "DenormalGuard.h"
#include "HostError.h"
#include "ThreadCpuTime.h"

#include <jack/jack.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// JACK prints its own diagnostics when a connection fails; the host says it in one line.
void quietJackError(const char*) {}

// libjack overruns a buffer of its own on a longer server name (jack_lsp aborts on one too),
// so such a name never reaches it: 255 bytes, its JACK_SERVER_NAME_SIZE less the terminator.
constexpr size_t kLongestServerName = 255;

// An empty result means the name can be used, or that none is set. Both callers ask before
// jack_client_open: serverIsRunning() then answers false, while the constructor throws this text.
std::string serverNameProblem() {
  const char* name = std::getenv("JACK_DEFAULT_SERVER");
  if (!name || std::strlen(name) <= kLongestServerName) return "";
  return "JACK_DEFAULT_SERVER is " + std::to_string(std::strlen(name)) + " bytes long; JACK takes at most " +
         std::to_string(kLongestServerName);
}

}  // namespace

// JackServerFailed is tested first and hides the other bits. Otherwise each listed bit adds its
// phrase, and the code still shows bits that have none. A status of 0x21 (JackFailure and
// JackServerError) gives "the JACK server refused a client (a communication error with the server;
// status 0x21)".
std::string jackOpenFailure(int status) {
  if (status & JackServerFailed) return "no JACK server is running (JACK_DEFAULT_SERVER picks which one)";
  // A server that answered and still refused: say how, so that it is not taken for none.
  struct Bit {
    int bit;
    const char* what;
  };
  static constexpr Bit kBits[] = {
      {JackServerError, "a communication error with the server"},
      {JackNameNotUnique, "the client name is taken"},
      {JackInvalidOption, "an option the server does not take"},
      {JackLoadFailure, "an internal client it could not load"},
      {JackInitFailure, "the client could not start"},
      {JackShmFailure, "its shared memory could not be reached"},
      {JackVersionError, "the server speaks another protocol version"},
      {JackBackendError, "its backend failed"},
      {JackClientZombie, "the client is being shut down"},
  };
  std::string reasons;
  for (const Bit& b : kBits)
    if (status & b.bit) reasons += (reasons.empty() ? "" : "; ") + std::string(b.what);
  char code[16];
  std::snprintf(code, sizeof code, "0x%x", static_cast<unsigned>(status));
  return "the JACK server refused a client (" + (reasons.empty() ? std::string("no reason given") : reasons) +
         "; status " + code + ")";
}

bool JackSession::serverIsRunning() {
  // No server can have that name.
  if (!serverNameProblem().empty()) return false;
  jack_set_error_function(quietJackError);
  jack_set_info_function(quietJackError);
  jack_status_t status;
  // JackNoStartServer keeps the probe from launching a server, which would make the answer true by
  // itself.
  jack_client_t* probe = jack_client_open("kantorix-probe", JackNoStartServer, &status);
  if (!probe) return false;
  jack_client_close(probe);
  return true;
}

JackSession::JackSession(const std::string& clientName) {
  jack_set_error_function(quietJackError);
  jack_set_info_function(quietJackError);
  // JACK refuses a longer name as it refuses to connect, which read as no server running.
  const size_t longest = static_cast<size_t>(jack_client_name_size()) - 1;
  if (clientName.size() > longest)
    throw HostError("--jack-name is " + std::to_string(clientName.size()) +
                    " bytes long; JACK takes at most " + std::to_string(longest));
  if (std::string problem = serverNameProblem(); !problem.empty()) throw HostError(problem);
  jack_status_t status;
  client_ = jack_client_open(clientName.c_str(), JackNoStartServer, &status);
  if (!client_) throw HostError(jackOpenFailure(status));
  // Without JackUseExactName the server may alter a taken name to make it unique, so the name is
  // read back rather than copied from clientName.
  name_ = jack_get_client_name(client_);
}

JackSession::~JackSession() {
  stop();
  if (client_) jack_client_close(client_);
}

double JackSession::sampleRate() const { return jack_get_sample_rate(client_); }
uint32_t JackSession::bufferSize() const { return jack_get_buffer_size(client_); }

void JackSession::start(RenderEngine& engine, uint32_t inputs, uint32_t outputs,
                        const std::vector<std::string>& sources) {
  // connectPorts() relies on this check when it indexes inputs_ by position in sources.
  if (sources.size() > inputs)
    throw HostError(std::to_string(sources.size()) + " ports given with --connect for " +
                    std::to_string(inputs) + " input" + (inputs == 1 ? "" : "s") +
                    " (--channels sets how many)");
  engine_ = &engine;
  registerPorts(inputs, outputs);
  const uint32_t channels = engine.format().channels;
  // Allocated before activation, so that process() only has to fill them. They have one entry per
  // engine channel, not per port, because process() walks the engine's channels.
  inBuffers_.reset(new const float*[channels]());
  outBuffers_.reset(new float*[channels]());

  // JACK takes callbacks only while the client is inactive. After jack_activate process() may run
  // at once, before any port is connected.
  jack_set_process_callback(client_, &JackSession::process, this);
  jack_set_xrun_callback(client_, &JackSession::xrun, this);
  jack_on_shutdown(client_, &JackSession::shutdown, this);
  jack_set_thread_init_callback(client_, &JackSession::threadInit, this);
  if (jack_activate(client_) != 0) throw HostError("JACK refused to activate the client");
  // Set before connecting: when connectPorts() throws, the destructor's stop() still deactivates
  // the client.
  active_ = true;

  connectPorts(sources);
  describeInputConnections();
  counting_.store(true, std::memory_order_relaxed);
}

void JackSession::registerPorts(uint32_t inputs, uint32_t outputs) {
  // The position in the vector is the channel that process() serves; port names count from 1, so
  // channel 0 is in_1.
  for (uint32_t c = 0; c < inputs; ++c) {
    std::string port = "in_" + std::to_string(c + 1);
    jack_port_t* p = jack_port_register(client_, port.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    if (!p) throw HostError("JACK refused the port " + port);
    inputs_.push_back(p);
  }
  for (uint32_t c = 0; c < outputs; ++c) {
    std::string port = "out_" + std::to_string(c + 1);
    jack_port_t* p = jack_port_register(client_, port.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    if (!p) throw HostError("JACK refused the port " + port);
    outputs_.push_back(p);
  }
}

void JackSession::connectPorts(const std::vector<std::string>& sources) {
  // Physical ports: our outputs go to the playback ports, the capture ports to our inputs.
  // With more channels than physical ports the last ones stay unconnected.
  auto connect = [&](unsigned long flags, const std::vector<jack_port_t*>& ours, bool ourOutput) {
    // Direction is seen from the port itself: a physical JackPortIsInput port takes sound in, so
    // it is a playback port. Null means that no port matches.
    const char** physical =
        jack_get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | flags);
    if (!physical) return;
    for (size_t i = 0; i < ours.size() && physical[i]; ++i) {
      const char* mine = jack_port_name(ours[i]);
      // jack_connect takes the source port first, so the order of the names depends on whose
      // output it is. A failure here is merely not counted, whereas a port named in sources
      // throws.
      int rc =
          ourOutput ? jack_connect(client_, mine, physical[i]) : jack_connect(client_, physical[i], mine);
      if (rc == 0) ++connections_;
    }
    jack_free(physical);
  };
  connect(JackPortIsInput, outputs_, true);
  if (sources.empty()) {
    connect(JackPortIsOutput, inputs_, false);
  } else {
    for (size_t i = 0; i < sources.size(); ++i) {
      if (jack_connect(client_, sources[i].c_str(), jack_port_name(inputs_[i])) != 0)
        throw HostError("cannot connect the JACK port '" + sources[i] + "' to " + jack_port_name(inputs_[i]) +
                        " (jack_lsp lists the ports)");
      ++connections_;
    }
  }
}

// The one line the host prints at start: which port feeds each of our inputs.
void JackSession::describeInputConnections() {
  for (jack_port_t* in : inputs_) {
    if (!inputConnections_.empty()) inputConnections_ += ", ";
    const char** from = jack_port_get_connections(in);
    if (!from) {
      inputConnections_ += std::string(jack_port_name(in)) + " not connected";
      continue;
    }
    for (size_t k = 0; from[k]; ++k) inputConnections_ += std::string(k ? " + " : "") + from[k];
    inputConnections_ += std::string(" -> ") + jack_port_name(in);
    jack_free(from);
  }
}

double JackSession::processThreadCpuSeconds() const {
  // stop() clears active_, so the time has to be read before stopping; afterwards the answer is
  // -1.
  if (!active_ || !client_) return -1;
  return threadCpuSeconds(jack_client_thread_id(client_));
}

void JackSession::stop() {
  // Clearing active_ keeps a second call from deactivating again, as when the destructor follows
  // an explicit stop().
  if (active_ && client_) jack_deactivate(client_);
  active_ = false;
}

int JackSession::process(uint32_t frames, void* arg) {
  auto* self = static_cast<JackSession*>(arg);
  const uint32_t channels = self->engine_->format().channels;
  for (uint32_t c = 0; c < channels; ++c) {
    // Buffers are fetched anew each cycle, since JACK may move them between cycles. A channel
    // without a port gets null: with 2 channels and 1 input, inBuffers_[1] is nullptr.
    self->inBuffers_[c] = c < self->inputs_.size()
                              ? static_cast<const float*>(jack_port_get_buffer(self->inputs_[c], frames))
                              : nullptr;
    self->outBuffers_[c] = c < self->outputs_.size()
                               ? static_cast<float*>(jack_port_get_buffer(self->outputs_[c], frames))
                               : nullptr;
  }
  self->engine_->renderSpan(frames, self->inBuffers_.get(), self->outBuffers_.get());
  return 0;
}

int JackSession::xrun(void* arg) {
  auto* self = static_cast<JackSession*>(arg);
  // counting_ is still false while start() connects the ports, and finished() ends the count at
  // the other side.
  if (self->counting_.load(std::memory_order_relaxed) && !self->engine_->finished())
    self->xruns_.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

void JackSession::shutdown(void* arg) {
  static_cast<JackSession*>(arg)->serverGone_.store(true, std::memory_order_release);
}

// Flushing denormals is a setting of the thread, so it has to be made on JACK's own.
void JackSession::threadInit(void*) { enableFlushDenormalsToZero(); }
