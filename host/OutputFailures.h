// The outputs written at the end of a run, each tried whatever became of the others: the
// refusals of those that could not be written are kept and reported together.
#pragma once

#include <string>

#include "HostError.h"

class OutputFailures {
 public:
  // Runs one output's writing; a HostError it throws is kept, not passed on.
  template <typename Write>
  void attempt(Write write) {
    try {
      write();
    } catch (const HostError& e) {
      if (message_.empty()) status_ = e.exitStatus();
      message_ += (message_.empty() ? "" : "; ") + std::string(e.what());
    }
  }

  // Throws one HostError naming every output that failed, with the first one's exit status.
  void throwIfAny() const {
    if (!message_.empty()) throw HostError(message_, status_);
  }

 private:
  std::string message_;
  int status_ = kExitOK;
};
