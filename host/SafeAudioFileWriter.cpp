#include "SafeAudioFileWriter.h"

#include "HostError.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

std::string lowerExtension(const std::string& path) {
  auto slash = path.find_last_of('/');
  auto dot = path.find_last_of('.');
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
  return 0;
}

}  // namespace

bool isWritableAudioExtension(const std::string& path) { return formatFor(path) != 0; }

SafeAudioFileWriter::SafeAudioFileWriter(std::string path, double rate, uint32_t channels)
    : path_(std::move(path)), channels_(channels) {
  int format = formatFor(path_);
  if (!format)
    throw HostError("cannot write '" + path_ + "': the name must end in .wav, .flac or .ogg");
  struct stat st {};
  if (stat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    throw HostError("cannot write '" + path_ + "': it is a folder");

  // The temporary file sits beside the final one so that the rename never crosses devices.
  auto slash = path_.find_last_of('/');
  std::string folder = slash == std::string::npos ? "." : path_.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path_ : path_.substr(slash + 1);
  std::string pattern = (slash == std::string::npos ? std::string() : folder) + "." + base + ".partial-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) throw HostError("cannot write '" + path_ + "': " + std::strerror(errno));
  temporaryPath_ = name.data();
  // mkstemp makes the file private; give it the permissions a new file normally gets.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);

  SF_INFO info{};
  info.samplerate = static_cast<int>(rate);
  info.channels = static_cast<int>(channels);
  info.format = format;
  if (!sf_format_check(&info)) {
    close(fd);
    discard();
    throw HostError("cannot write '" + path_ + "': that format cannot hold " +
                    std::to_string(channels) + " channels at " + std::to_string(info.samplerate) + " Hz");
  }
  file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
  if (!file_) {
    std::string why = sf_strerror(nullptr);
    close(fd);
    discard();
    throw HostError("cannot write '" + path_ + "': " + why);
  }
  sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  // A float WAV's PEAK chunk carries the time of writing: without it, the same audio gives
  // the same file on every run.
  sf_command(file_, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
}

SafeAudioFileWriter::~SafeAudioFileWriter() { discard(); }

void SafeAudioFileWriter::write(const float* interleaved, uint64_t frames) {
  if (!file_) throw HostError("cannot write '" + path_ + "': the file is closed");
  sf_count_t done = sf_writef_float(file_, interleaved, static_cast<sf_count_t>(frames));
  if (done != static_cast<sf_count_t>(frames))
    throw HostError("cannot write '" + path_ + "': " + sf_strerror(file_));
  written_ += frames;
}

void SafeAudioFileWriter::commit() {
  if (!file_) throw HostError("cannot write '" + path_ + "': the file is closed");
  sf_write_sync(file_);  // fsync: the rename must not point at data still in flight
  int closed = sf_close(file_);
  file_ = nullptr;
  if (closed != 0) {
    discard();
    throw HostError("cannot write '" + path_ + "': " + sf_error_number(closed));
  }
  if (std::rename(temporaryPath_.c_str(), path_.c_str()) != 0) {
    std::string why = std::strerror(errno);
    discard();
    throw HostError("cannot write '" + path_ + "': " + why);
  }
  temporaryPath_.clear();
}

void SafeAudioFileWriter::discard() {
  if (file_) {
    sf_close(file_);
    file_ = nullptr;
  }
  if (!temporaryPath_.empty()) {
    unlink(temporaryPath_.c_str());
    temporaryPath_.clear();
  }
}
