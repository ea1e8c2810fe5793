// Helpers shared by the Foundation tests: reading what NSLog wrote, and running the run
// loop until something has happened (with a generous limit, never a timing assertion).
#pragma once

#include <Foundation/Foundation.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

// Collects NSLog messages while it lives.
class LogCapture {
 public:
  LogCapture() {
    previous_ = NSLogSetSink([this](const std::string& message, const std::string& line) {
      std::lock_guard lock(mutex_);
      messages_.push_back(message);
      lines_.push_back(line);
    });
  }
  ~LogCapture() { NSLogSetSink(std::move(previous_)); }

  std::vector<std::string> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  bool contains(const std::string& text) const {
    std::lock_guard lock(mutex_);
    for (const auto& m : messages_)
      if (m.find(text) != std::string::npos) return true;
    return false;
  }
  std::string all() const {
    std::lock_guard lock(mutex_);
    std::string out;
    for (const auto& m : messages_) out += m + "\n";
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> messages_;
  std::vector<std::string> lines_;
  NSLogSink previous_;
};

// Runs the current run loop in `mode` until `done` or the limit (seconds); true if done.
inline bool runUntil(const std::function<bool()>& done,
                     const std::shared_ptr<NSString>& mode = NSDefaultRunLoopMode, double limit = 30) {
  auto end = NSDate::dateWithTimeIntervalSinceNow(limit);
  auto loop = NSRunLoop::currentRunLoop();
  while (!done()) {
    if (end->timeIntervalSinceNow() <= 0) return false;
    loop->runMode(mode, NSDate::dateWithTimeIntervalSinceNow(0.05));
  }
  return true;
}

// An object whose methods count their calls and record their arguments.
class Recorder : public NSObject {
  KX_CLASS_NAME(Recorder)

 public:
  void note(const id& argument) {
    calls.push_back(argument);
    if (onCall) onCall(argument);
  }
  void tick() { ++ticks; }
  std::vector<id> calls;
  int ticks = 0;
  std::function<void(const id&)> onCall;

  static SEL noteSelector() { return makeSelector("note:", &Recorder::note); }
  static SEL tickSelector() { return makeSelector("tick", &Recorder::tick); }
};
