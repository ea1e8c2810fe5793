/*
 * Picks a libsndfile format from the path's extension, encodes float frames into a descriptor lent
 * by whole_, and has whole_ put the result in place. The constructor does everything that can
 * refuse the path or the format; write() may then run repeatedly, and commit() ends the writing. A
 * non-null file_ marks the writer as open, so write() and commit() throw once it is null. Failures
 * in the constructor, a failed close and the destructor all go through discard().
 */
#include "SafeAudioFileWriter.h"

#include "HostError.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

std::string lowerExtension(const std::string& path) {
  auto slash = path.find_last_of('/');
  auto dot = path.find_last_of('.');
  // A dot before the last slash belongs to a folder: in "/a.b/take" the dot is at 2 and the slash
  // at 4, so there is no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

int formatFor(const std::string& path) {
  std::string ext = lowerExtension(path);
  if (ext == "wav") return SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  if (ext == "flac") return SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
  if (ext == "ogg") return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
  // No libsndfile format is 0, so 0 can stand for an unknown extension.
  return 0;
}

}  // namespace

bool isWritableAudioExtension(const std::string& path) { return formatFor(path) != 0; }

SafeAudioFileWriter::SafeAudioFileWriter(std::string path, double rate, uint32_t channels)
    : path_(std::move(path)), channels_(channels) {
  int format = formatFor(path_);
  if (!format) throw HostError("cannot write '" + path_ + "': the name must end in .wav, .flac or .ogg");
  struct stat st {};
  // A failing stat() passes, since the file need not exist yet.
  if (stat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    throw HostError("cannot write '" + path_ + "': it is a folder");

  std::string problem;
  if (!whole_.open(path_, &problem)) throw HostError("cannot write '" + path_ + "': " + problem);
  const int fd = whole_.fd();

  SF_INFO info{};
  // Drops any fraction: 44100.5 becomes 44100, which is also the rate the error message shows.
  info.samplerate = static_cast<int>(rate);
  info.channels = static_cast<int>(channels);
  info.format = format;
  if (!sf_format_check(&info)) {
    // The destructor does not run when a constructor throws, hence the explicit call.
    discard();
    throw HostError("cannot write '" + path_ + "': that format cannot hold " + std::to_string(channels) +
                    " channels at " + std::to_string(info.samplerate) + " Hz");
  }
  // The descriptor stays ours: commit() syncs it and puts the file in place.
  file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
  if (!file_) {
    std::string why = sf_strerror(nullptr);
    discard();
    throw HostError("cannot write '" + path_ + "': " + why);
  }
  // Beyond full scale a fixed-point format clips (rather than wraps); write() counts it.
  sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  fixedPoint_ = (format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_24;
  // A float WAV's PEAK chunk carries the time of writing: without it, the same audio gives
  // the same file on every run.
  sf_command(file_, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
}

SafeAudioFileWriter::~SafeAudioFileWriter() { discard(); }

void SafeAudioFileWriter::write(const float* interleaved, uint64_t frames) {
  if (!file_) throw HostError("cannot write '" + path_ + "': the file is closed");
  if (fixedPoint_) {
    for (uint64_t i = 0; i < frames * channels_; ++i) {
      const float magnitude = std::fabs(interleaved[i]);
      // Exactly ±1.0 is not counted, nor is a NaN, which fails the comparison; -1.5 counts with a
      // peak of 1.5.
      if (magnitude > 1.0f) {
        ++clipped_;
        clippedPeak_ = std::max(clippedPeak_, magnitude);
      }
    }
  }
  sf_count_t done = sf_writef_float(file_, interleaved, static_cast<sf_count_t>(frames));
  if (done != static_cast<sf_count_t>(frames))
    throw HostError("cannot write '" + path_ + "': " + sf_strerror(file_));
  written_ += frames;
}

void SafeAudioFileWriter::commit() {
  if (!file_) throw HostError("cannot write '" + path_ + "': the file is closed");
  // Closing lets libsndfile finish the header and any buffered data, so it must come before
  // whole_.commit().
  int closed = sf_close(file_);
  // Cleared even on failure, so that discard() cannot close the handle twice.
  file_ = nullptr;
  if (closed != 0) {
    discard();
    throw HostError("cannot write '" + path_ + "': " + sf_error_number(closed));
  }
  std::string problem;
  if (!whole_.commit(&problem)) throw HostError("cannot write '" + path_ + "': " + problem);
}

// Also runs from the destructor after a successful commit(), when file_ is already null.
void SafeAudioFileWriter::discard() {
  if (file_) {
    sf_close(file_);
    file_ = nullptr;
  }
  whole_.discard();
}
