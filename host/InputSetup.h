// Decides the stream from the input and the options: a file gives its own rate and channel
// count (this host does not resample or remix, so asking for others is refused), the demo
// takes whatever is asked, JACK input runs at the server's rate.
#pragma once

#include "InputSource.h"
#include "HostOptions.h"
#include "StreamFormat.h"

#include <memory>
#include <optional>
#include <string>

struct InputPlan {
  StreamFormat format;
  std::unique_ptr<InputSource> source;  // absent for live input
  std::string description;              // "demo phrase (20.00 s)", "'x.wav' (3.50 s)", "JACK"
};

class MicCapture;

// `jackRate` is the JACK server's rate when the run uses JACK, else absent; `mic` the opened
// microphone for --input mic. Throws HostError.
InputPlan planInput(const HostOptions& options, std::optional<double> jackRate,
                    const MicCapture* mic = nullptr);
