// Output files that appear whole or not at all (ours). The bytes go to a temporary file in
// the target's folder — unnamed (O_TMPFILE) where the file system allows, so that a crash or
// a kill leaves nothing behind; else named ".NAME.partial-XXXXXX" — and only commit() puts the
// complete, synced file under its name, replacing any old one in one rename. A file not
// committed is gone, and an old file of that name is untouched, whatever failed: a full disk,
// an error, an interrupt.
#ifndef KANTORIX_KX_WHOLE_FILE_H
#define KANTORIX_KX_WHOLE_FILE_H

#ifndef __cplusplus
#error "KXWholeFile.h is C++ only"
#endif

#include <CoreFoundation/CFBase.h>

#include <string>

class __attribute__((visibility("default"))) KXWholeFile {
 public:
  KXWholeFile() = default;
  ~KXWholeFile();
  KXWholeFile(const KXWholeFile&) = delete;
  KXWholeFile& operator=(const KXWholeFile&) = delete;

  // A temporary file for `path`, open for writing (and reading, for writers that seek back)
  // with the permissions a new file gets. false with *problem (the errno text) when the
  // folder cannot take it. Temporaries that dead writers of `path` left are removed first.
  bool open(const std::string& path, std::string* problem);
  int fd() const { return fd_; }
  // true while the temporary has no name (O_TMPFILE).
  bool unnamed() const { return unnamed_; }

  // Syncs, closes and moves the file into place; false with *problem on any failure, which
  // leaves no file and the old one as it was.
  bool commit(std::string* problem);
  // Closes and removes the temporary; nothing appears. Safe to call twice.
  void discard();

  // Writes all of `length` bytes to fd(); false with *problem on a short write.
  bool write(const void* bytes, std::size_t length, std::string* problem);

 private:
  std::string path_;
  std::string temporary_;  // the named temporary, or the name linked at commit
  int fd_ = -1;
  bool unnamed_ = false;
};

// Whether a file written whole can be put in place under `path`, asked before the work that
// makes it: its folder exists and takes files, and what has the name now, if anything, is a
// regular file. The file goes in place under the name itself, so a symbolic link, a FIFO or a
// device there would be replaced by it (/dev/stdout, for a writer run as root). false with
// *problem ("No such file or directory", "it is a FIFO, not a regular file") otherwise.
CF_EXPORT bool KXCanPutWholeFile(const std::string& path, std::string* problem);

// Removes the ".NAME.partial-XXXXXX" files that earlier runs writing `path` left in its folder
// (killed before they could remove them). A file still open in a running writer is locked by
// it and kept. Returns how many were removed.
CF_EXPORT int KXRemoveStalePartialFiles(const std::string& path);

#endif
