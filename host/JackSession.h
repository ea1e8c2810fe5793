// The host's JACK client. Its process callback is the render thread: each cycle renders one
// JACK period through the engine, reading the input ports (live input) and writing the
// output ports. One port per channel; xruns are counted here and reported by the main thread.
#pragma once

#include "RenderEngine.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;

// Why jack_client_open gave no client, from the status it set (a jack_status_t): no server,
// or a server that answered and refused, with its reasons and the status code.
std::string jackOpenFailure(int status);

class JackSession {
 public:
  // Connects to the running server (JACK_DEFAULT_SERVER picks which); never starts one.
  // Throws HostError when no server answers.
  explicit JackSession(const std::string& clientName = "kantorix-host");
  ~JackSession();
  JackSession(const JackSession&) = delete;
  JackSession& operator=(const JackSession&) = delete;

  // True when a server answers (for --output auto).
  static bool serverIsRunning();

  double sampleRate() const;
  uint32_t bufferSize() const;
  const std::string& clientName() const { return name_; }

  // Registers `inputs` capture ports and `outputs` playback ports, then activates with the
  // engine as the process callback and connects them: our inputs to `sources` in order, or
  // when none are given to the first physical capture ports; our outputs to the physical
  // playback ports. Throws HostError, also when a port of `sources` cannot be connected.
  void start(RenderEngine& engine, uint32_t inputs, uint32_t outputs,
             const std::vector<std::string>& sources = {});
  // After start(): which port feeds each of our inputs, in one line ("system:capture_1 ->
  // kantorix-host:in_1"), or that it is not connected.
  const std::string& inputConnections() const { return inputConnections_; }
  // Deactivates: no process callback runs after it returns.
  void stop();

  // [any thread]
  uint64_t xruns() const { return xruns_.load(std::memory_order_relaxed); }
  bool serverGone() const { return serverGone_.load(std::memory_order_acquire); }
  uint32_t connections() const { return connections_; }
  // [main thread] CPU seconds the process callback's thread has used (JACK's own work in it
  // included), while active; negative when not known.
  double processThreadCpuSeconds() const;

 private:
  void registerPorts(uint32_t inputs, uint32_t outputs);
  // Our outputs to the playback ports; our inputs to SOURCES, or else to the capture ports.
  void connectPorts(const std::vector<std::string>& sources);
  void describeInputConnections();
  static int process(uint32_t frames, void* self);  // [render thread]
  static int xrun(void* self);                      // [JACK thread]
  static void shutdown(void* self);                 // [JACK thread]
  static void threadInit(void* self);               // [render thread]

  jack_client_t* client_ = nullptr;
  std::string name_;
  RenderEngine* engine_ = nullptr;
  std::vector<jack_port_t*> inputs_;
  std::vector<jack_port_t*> outputs_;
  // Port buffer pointers of the current cycle, sized at start(). [render thread]
  std::unique_ptr<const float*[]> inBuffers_;
  std::unique_ptr<float*[]> outBuffers_;
  bool active_ = false;
  uint32_t connections_ = 0;
  std::string inputConnections_;
  // Xruns from the moment the client is active and connected to the end of the run; those
  // while it joins or leaves the graph are not the run's. Relaxed: only counted and reported.
  std::atomic<uint64_t> xruns_{0};
  std::atomic<bool> counting_{false};    // [main thread] writes, relaxed
  std::atomic<bool> serverGone_{false};  // release/acquire: the main thread stops on it
};
