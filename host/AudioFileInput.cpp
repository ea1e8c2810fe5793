#include "AudioFileInput.h"

#include "HostError.h"
#include "RunReport.h"

#include <CoreFoundation/KXRegularFile.h>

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
  if (stat(path.c_str(), &st) != 0) throw HostError("cannot read '" + path + "': " + std::strerror(errno));
  if (S_ISDIR(st.st_mode)) throw HostError("cannot read '" + path + "': it is a folder");
  // libsndfile would wait on a FIFO for good, and calls an empty file "a pipe".
  if (std::string problem; !KXIsRegularFile(path, &problem))
    throw HostError("cannot read '" + path + "': it " + problem);
  if (st.st_size == 0)
    throw HostError("'" + path + "' is not an audio file this host can read: the file is empty");

  SF_INFO info{};
  std::unique_ptr<SNDFILE, SndfileCloser> file(sf_open(path.c_str(), SFM_READ, &info));
  if (!file) {
    int err = sf_error(nullptr);
    if (err == SF_ERR_UNRECOGNISED_FORMAT || err == SF_ERR_MALFORMED_FILE ||
        err == SF_ERR_UNSUPPORTED_ENCODING)
      throw HostError("'" + path + "' is not an audio file this host can read (" + sf_strerror(nullptr) +
                      ")");
    throw HostError("cannot read '" + path + "': " + sf_strerror(nullptr));
  }
  if (info.channels < 1 || info.samplerate < 1)
    throw HostError("'" + path + "' has no usable audio (" + std::to_string(info.channels) + " channels at " +
                    std::to_string(info.samplerate) + " Hz)");

  // The input is held in memory whole; beyond 2^29 samples (2 GiB) that is no longer sensible.
  // A damaged file (an Ogg stream cut short) may declare no length or a wrong one, so the
  // length that counts is what can be read.
  constexpr sf_count_t kMaxSamples = sf_count_t(1) << 29;
  const sf_count_t maxFrames = kMaxSamples / info.channels;
  AudioClip clip;
  clip.rate = info.samplerate;
  clip.channels = static_cast<uint32_t>(info.channels);
  constexpr sf_count_t kChunk = 65536;
  const sf_count_t declared = info.frames > 0 && info.frames <= maxFrames ? info.frames : 0;
  // Room for the declared frames and the one chunk read past them, so that a file whose
  // length is right is never moved to a buffer twice its size (for a moment an hour's input
  // held twice over, then copied once more by the shrink below).
  clip.samples.reserve(static_cast<size_t>(declared + kChunk) * clip.channels);
  sf_count_t total = 0;
  for (;;) {
    clip.samples.resize(static_cast<size_t>(total + kChunk) * clip.channels);
    const sf_count_t got = sf_readf_float(file.get(), clip.samples.data() + total * clip.channels, kChunk);
    if (got < 0) throw HostError("cannot read '" + path + "': " + sf_strerror(file.get()));
    total += got;
    if (total > maxFrames)
      throw HostError("'" + path + "' is too long for this host (more than 2^29 samples)");
    if (got < kChunk) break;
  }
  if (total == 0 && sf_error(file.get()) != SF_ERR_NO_ERROR)
    throw HostError("cannot read '" + path + "': " + sf_strerror(file.get()));
  // A file that declares no frames is whole and empty; one whose length is unknown or wrong
  // (an Ogg stream cut short) has lost what it held.
  if (total == 0 && info.frames == 0) throw HostError("'" + path + "' holds no audio: it has no frames");
  if (total == 0) throw HostError("'" + path + "' holds no audio that can be read (a stream cut short?)");
  // What can be read is used, but not in silence: a FLAC cut short or damaged reads without
  // an error and stops early, and the run would otherwise pass for one of the whole file.
  if (declared > 0 && total < declared)
    note("'" + path + "' is cut short or damaged: " + std::to_string(total) + " of the " +
         std::to_string(declared) + " frames it declares could be read, and only those are used");
  clip.frames = static_cast<uint64_t>(total);
  clip.samples.resize(clip.frames * clip.channels);
  // Shrinking copies the samples: worth it only when the buffer grew far past them (a length
  // unknown or wrong), not for the last chunk's room.
  if (clip.samples.capacity() - clip.samples.size() > static_cast<size_t>(kChunk) * clip.channels)
    clip.samples.shrink_to_fit();
  return clip;
}
