#include "AudioFileInput.h"

#include "HostError.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace {

struct SndfileCloser {
  void operator()(SNDFILE* f) const { sf_close(f); }
};

}  // namespace

AudioClip readAudioFile(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0)
    throw HostError("cannot read '" + path + "': " + std::strerror(errno));
  if (S_ISDIR(st.st_mode)) throw HostError("cannot read '" + path + "': it is a folder");

  SF_INFO info{};
  std::unique_ptr<SNDFILE, SndfileCloser> file(sf_open(path.c_str(), SFM_READ, &info));
  if (!file) {
    int err = sf_error(nullptr);
    if (err == SF_ERR_UNRECOGNISED_FORMAT || err == SF_ERR_MALFORMED_FILE ||
        err == SF_ERR_UNSUPPORTED_ENCODING)
      throw HostError("'" + path + "' is not an audio file this host can read");
    throw HostError("cannot read '" + path + "': " + sf_strerror(nullptr));
  }
  if (info.channels < 1 || info.samplerate < 1)
    throw HostError("'" + path + "' has no usable audio (" + std::to_string(info.channels) +
                    " channels at " + std::to_string(info.samplerate) + " Hz)");

  // The input is held in memory whole; beyond 2^29 samples (2 GiB) that is no longer sensible.
  constexpr sf_count_t kMaxSamples = sf_count_t(1) << 29;
  if (info.frames > kMaxSamples / info.channels)
    throw HostError("'" + path + "' is too long for this host (more than 2^29 samples)");

  AudioClip clip;
  clip.rate = info.samplerate;
  clip.channels = static_cast<uint32_t>(info.channels);
  clip.samples.resize(static_cast<size_t>(info.frames) * clip.channels);
  sf_count_t got = sf_readf_float(file.get(), clip.samples.data(), info.frames);
  if (got < 0 || (got < info.frames && sf_error(file.get()) != SF_ERR_NO_ERROR))
    throw HostError("cannot read '" + path + "': " + sf_strerror(file.get()));
  clip.frames = static_cast<uint64_t>(got);
  clip.samples.resize(clip.frames * clip.channels);
  return clip;
}
