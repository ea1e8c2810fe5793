// Reading files that arrive from users, presets and plug-in folders (ours). A FIFO or a
// device where a file is expected would block a plain open or read forever, and a directory
// makes a stream read throw; a huge file would be read whole before any limit applies. These
// calls look at the file's type and size before reading a byte.
#ifndef KANTORIX_KX_REGULAR_FILE_H
#define KANTORIX_KX_REGULAR_FILE_H

#ifndef __cplusplus
#error "KXRegularFile.h is C++ only"
#endif

#include <CoreFoundation/CFBase.h>

#include <cstddef>
#include <string>
#include <vector>

// An open descriptor (O_RDONLY, O_CLOEXEC, blocking) on path when it is a regular file; -1
// otherwise, with *problem saying why ("is a FIFO, not a regular file", the errno text). The
// open itself never blocks: it is made with O_NONBLOCK, which is cleared once the type is known.
CF_EXPORT int KXOpenRegularFile(const std::string& path, std::string* problem);

// true when path names a regular file (following links); else *problem says what it is.
// For libraries that open the file themselves (dlopen, libsndfile, libtiff).
CF_EXPORT bool KXIsRegularFile(const std::string& path, std::string* problem);

// The whole contents of a regular file of at most maxBytes, its size checked before reading.
// false with *problem ("is a directory, not a regular file", "3000000000 bytes, more than the
// limit of 67108864") otherwise. The problem never repeats the path: callers name the file.
CF_EXPORT bool KXReadRegularFile(const std::string& path, std::size_t maxBytes,
                                 std::vector<unsigned char>* bytes, std::string* problem);

#endif
