// One validation phase: a table of cases run against the component, with its figures.
#pragma once

#include "Options.h"

#include <AudioToolbox/AudioToolbox.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace kxv {

// What the phases share: the component under test and the run's settings.
struct Context {
  AudioComponent component = nullptr;
  AudioComponentDescription description{};
  Options options;
  std::mt19937_64 random;

  bool quick() const { return options.profile == Profile::Short; }
  bool soak() const { return options.profile == Profile::Soak; }
  // How many times to run a loop whose full count is `full`.
  int count(int full) const {
    if (quick()) return full >= 10 ? full / 10 : 1;
    return soak() ? full * 10 : full;
  }
};

class PhaseResult {
 public:
  // Records one case; a failing case is kept with its message (the first few are printed).
  void check(bool ok, const std::string& what, int strictness = 0);
  void fail(const std::string& what) { check(false, what); }
  void figure(const std::string& text) { figures_.push_back(text); }
  void setStrictness(int s) { strictness_ = s; }
  void skip(const std::string& why) { skipped_ = why; }

  long cases() const { return cases_; }
  long failures() const { return failures_; }
  bool skipped() const { return !skipped_.empty(); }
  const std::string& skipReason() const { return skipped_; }
  const std::vector<std::string>& messages() const { return messages_; }
  const std::vector<std::string>& figures() const { return figures_; }

 private:
  long cases_ = 0;
  long failures_ = 0;
  int strictness_ = 1;
  std::string skipped_;
  std::vector<std::string> messages_;
  std::vector<std::string> figures_;
};

struct Phase {
  const char* name;
  const char* summary;
  std::function<void(Context&, PhaseResult&)> run;
};

const std::vector<Phase>& allPhases();

// The sample rates and frame counts most phases iterate over.
const std::vector<double>& testRates();
std::vector<UInt32> testFrameCounts(Context& ctx, UInt32 maximum);

}  // namespace kxv
