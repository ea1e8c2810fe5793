// --pitch-log: the rows of the editor's analysis, one per tap block, as CSV (or the
// Sonic Visualiser form). To a file, written whole at the end of a run that succeeded (a
// refused run leaves none); to standard output ("-"), each line as it comes, flushed, so that
// it can be piped live. [main thread]
#pragma once

#include "PitchLog.h"

#include <cstddef>
#include <memory>
#include <string>

class PitchLogOutput {
 public:
  // Throws HostError for a format name other than csv or sv.
  PitchLogOutput(std::string path, const std::string& format);
  bool toStandardOutput() const { return path_ == "-"; }
  const std::string& path() const { return path_; }

  void add(const kantorix::pitchlog::Row& row);
  std::size_t rows() const { return rows_; }
  // The file appears under its name, complete. Throws HostError when it cannot be written,
  // or when writing to standard output failed.
  void commit();

 private:
  void writeToStandardOutput(const std::string& text);

  std::string path_;
  kantorix::pitchlog::Format format_;
  std::string text_;  // a file's contents until commit
  std::size_t rows_ = 0;
  int standardOutputError_ = 0;  // the errno of the first failed write to standard output
};

// Receives the editor's analysis notifications while it lives and turns each into a row:
// the block's time is its first frame over `sampleRate`. Nothing of the editor but the
// notification's documented name and keys is used.
class PitchLogReceiver {
 public:
  PitchLogReceiver(PitchLogOutput& output, double sampleRate);
  ~PitchLogReceiver();
  PitchLogReceiver(const PitchLogReceiver&) = delete;
  PitchLogReceiver& operator=(const PitchLogReceiver&) = delete;

 private:
  struct Observer;
  std::shared_ptr<Observer> observer_;
};
