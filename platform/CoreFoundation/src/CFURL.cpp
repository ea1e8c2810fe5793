#include "CFStringImpl.h"

#include <CoreFoundation/CFURL.h>

#include <cctype>
#include <cstring>
#include <unistd.h>

using namespace kx::cf;

// A file URL: an absolute, normalised POSIX path and whether it names a directory.
struct __CFURL : Object {
  __CFURL(std::string p, bool dir);
  // The constructor received string from makeString with one reference, which is given back here.
  ~__CFURL() override { CFRelease(string); }
  bool equals(const Object& other) const override {
    const auto& o = static_cast<const __CFURL&>(other);
    return path == o.path && isDirectory == o.isDirectory;
  }
  // Leaves out the directory flag, so "/tmp" as a file and as a directory share a hash yet are
  // unequal. That is allowed: equal URLs still hash alike.
  CFHashCode hash() const override { return std::hash<std::string>{}(path); }
  std::string describe() const override { return textOf(string); }

  std::string path;
  bool isDirectory;
  CFStringRef string = nullptr;
};

namespace {

// strchr also matches the terminating NUL of its set, so a zero byte would count as unreserved;
// percentEncode tests for zero first.
bool unreservedInPath(unsigned char c) {
  return std::isalnum(c) || std::strchr("-._~/!$&'()*+,;=:@", c) != nullptr;
}

// Works on single UTF-8 bytes, so "é" becomes %C3%A9. The percent sign is not in the unreserved
// set and becomes %25, which lets percentDecode restore the path exactly.
std::string percentEncode(const std::string& path) {
  std::string out;
  char hex[4];
  for (unsigned char c : path) {
    if (c && unreservedInPath(c)) {
      out += static_cast<char>(c);
    } else {
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

bool percentDecode(const std::string& in, std::string* out) {
  out->clear();
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      *out += in[i];
      continue;
    }
    // Both digits must exist and be hexadecimal; the check also means std::stoi cannot throw.
    // Input such as "%4" or "%zz" fails the whole decode, and out then holds a partial result.
    if (i + 2 >= in.size() || !std::isxdigit(static_cast<unsigned char>(in[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(in[i + 2])))
      return false;
    *out += static_cast<char>(std::stoi(in.substr(i + 1, 2), nullptr, 16));
    i += 2;
  }
  return true;
}

// Absolute path without repeated or trailing slashes ("/" stays "/"). "" when the current
// directory cannot be read for a relative path.
std::string normalise(std::string path) {
  // Worked example: "/a//b/./c/" loses the doubled slash, then "/./" shrinks to "/", then the last
  // slash goes, leaving "/a/b/c". Components named ".." are kept, and symbolic links are not
  // resolved.
  if (path.empty()) return path;
  if (path[0] != '/') {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return std::string();
    path = std::string(cwd) + "/" + path;
  }
  std::string out;
  for (char c : path) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  // Drop "/." components, which name the same place.
  for (size_t at; (at = out.find("/./")) != std::string::npos;) out.erase(at, 2);
  // A trailing "/." is not caught by the search for "/./". For the path "/." this leaves nothing,
  // so the next line restores the root.
  if (out.size() >= 2 && out.compare(out.size() - 2, 2, "/.") == 0) out.erase(out.size() - 2);
  if (out.empty()) out = "/";
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

const __CFURL* url(CFURLRef u, const char* caller) { return as<const __CFURL>(u, kTypeURL, caller); }

CFURLRef makeURL(const std::string& rawPath, bool isDirectory) {
  // A NUL is refused because the path is later handed out as a C string, which would end there.
  // The caller owns the URL that is returned.
  if (rawPath.empty() || !isValidUTF8(rawPath) || rawPath.find('\0') != std::string::npos) return nullptr;
  std::string path = normalise(rawPath);
  if (path.empty()) return nullptr;
  return new __CFURL(std::move(path), isDirectory);
}

// Relies on a normalised path: with no trailing slash, the text after the last '/' is not empty.
// The root has no such component and stands for itself.
std::string lastComponent(const std::string& path) {
  if (path == "/") return "/";
  return path.substr(path.rfind('/') + 1);
}

}  // namespace

__CFURL::__CFURL(std::string p, bool dir) : Object(kTypeURL), path(std::move(p)), isDirectory(dir) {
  std::string text = "file://" + percentEncode(path);
  if (isDirectory && path != "/") text += '/';
  string = makeString(std::move(text));
}

extern "C" {

CFTypeID CFURLGetTypeID(void) { return kTypeURL; }

// The directory flag comes from the caller alone; a trailing slash in the path is dropped without
// setting it. A relative path is resolved against the current directory at the time of the call.
CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef, CFStringRef filePath, CFURLPathStyle pathStyle,
                                       Boolean isDirectory) {
  if (pathStyle != kCFURLPOSIXPathStyle || !str(filePath, "CFURLCreateWithFileSystemPath")) return nullptr;
  return makeURL(textOf(filePath), isDirectory);
}

CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef, const UInt8* buffer, CFIndex bufLen,
                                                 Boolean isDirectory) {
  if (!buffer || bufLen <= 0) return nullptr;
  std::string path(reinterpret_cast<const char*>(buffer), static_cast<size_t>(bufLen));
  // A terminating NUL inside bufLen is allowed, as callers often pass strlen + 1.
  if (size_t nul = path.find('\0'); nul != std::string::npos) path.resize(nul);
  return makeURL(path, isDirectory);
}

CFURLRef CFURLCreateWithString(CFAllocatorRef, CFStringRef URLString, CFURLRef) {
  const std::string& text = textOf(URLString);
  static const std::string scheme = "file://";
  // NULL reads as "" through textOf and fails here. The base URL argument is ignored, so a
  // relative URL string gives NULL.
  if (text.compare(0, scheme.size(), scheme) != 0) return nullptr;
  std::string rest = text.substr(scheme.size());
  // An empty host and "localhost" both mean this machine. With any other host the rest does not
  // start with '/', so the next check refuses it.
  if (rest.compare(0, 9, "localhost") == 0) rest.erase(0, 9);
  if (rest.empty() || rest[0] != '/') return nullptr;
  std::string path;
  if (!percentDecode(rest, &path)) return nullptr;
  // Must be read before makeURL, which strips the trailing slash that marks a directory.
  const bool isDirectory = path.size() > 1 && path.back() == '/';
  return makeURL(path, isDirectory || path == "/");
}

Boolean CFURLGetFileSystemRepresentation(CFURLRef anURL, Boolean, UInt8* buffer, CFIndex maxBufLen) {
  const __CFURL* u = url(anURL, "CFURLGetFileSystemRepresentation");
  if (!u || !buffer || maxBufLen <= 0) return false;
  // The path needs one byte more for its NUL: "/tmp" takes a maxBufLen of at least 5. When it does
  // not fit, the buffer is left untouched.
  if (static_cast<CFIndex>(u->path.size()) + 1 > maxBufLen) return false;
  std::memcpy(buffer, u->path.c_str(), u->path.size() + 1);
  return true;
}

CFStringRef CFURLCopyFileSystemPath(CFURLRef anURL, CFURLPathStyle pathStyle) {
  const __CFURL* u = url(anURL, "CFURLCopyFileSystemPath");
  if (!u || pathStyle != kCFURLPOSIXPathStyle) return nullptr;
  return makeString(u->path);
}

// The URL keeps ownership of this string, so the caller must not release it and needs to retain it
// to keep it longer than the URL.
CFStringRef CFURLGetString(CFURLRef anURL) {
  const __CFURL* u = url(anURL, "CFURLGetString");
  return u ? u->string : nullptr;
}

CFStringRef CFURLCopyLastPathComponent(CFURLRef anURL) {
  const __CFURL* u = url(anURL, "CFURLCopyLastPathComponent");
  return u ? makeString(lastComponent(u->path)) : nullptr;
}

CFStringRef CFURLCopyPathExtension(CFURLRef anURL) {
  const __CFURL* u = url(anURL, "CFURLCopyPathExtension");
  if (!u) return nullptr;
  const std::string name = lastComponent(u->path);
  const size_t dot = name.rfind('.');
  // No extension for a name without a dot, with its last dot in front (".profile") or at the end
  // ("name."). "a.tar.gz" gives "gz".
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return nullptr;
  return makeString(name.substr(dot + 1));
}

Boolean CFURLHasDirectoryPath(CFURLRef anURL) {
  const __CFURL* u = url(anURL, "CFURLHasDirectoryPath");
  return u && u->isDirectory;
}

CFURLRef CFURLCreateCopyAppendingPathComponent(CFAllocatorRef, CFURLRef anURL, CFStringRef pathComponent,
                                               Boolean isDirectory) {
  const __CFURL* u = url(anURL, "CFURLCreateCopyAppendingPathComponent");
  if (!u || !str(pathComponent, "CFURLCreateCopyAppendingPathComponent")) return nullptr;
  const std::string& component = textOf(pathComponent);
  // Nothing to append, so the same URL is returned with one more reference; its own directory flag
  // stays, whatever isDirectory says.
  if (component.empty()) return static_cast<CFURLRef>(CFRetain(u));
  // For the root this makes "//name", which normalise reduces to "/name".
  return makeURL(u->path + "/" + component, isDirectory);
}

CFURLRef CFURLCreateCopyDeletingLastPathComponent(CFAllocatorRef, CFURLRef anURL) {
  const __CFURL* u = url(anURL, "CFURLCreateCopyDeletingLastPathComponent");
  if (!u) return nullptr;
  if (u->path == "/") return static_cast<CFURLRef>(CFRetain(u));
  const size_t slash = u->path.rfind('/');
  // "/a/b" gives "/a". For "/a" the slash is at 0 and the cut would be empty, so the root is named
  // directly. A parent is marked as a directory.
  return makeURL(slash == 0 ? "/" : u->path.substr(0, slash), true);
}

CFURLRef CFURLCreateCopyAppendingPathExtension(CFAllocatorRef, CFURLRef anURL, CFStringRef extension) {
  const __CFURL* u = url(anURL, "CFURLCreateCopyAppendingPathExtension");
  if (!u || !str(extension, "CFURLCreateCopyAppendingPathExtension") || u->path == "/") return nullptr;
  // The stored path has no trailing slash, so the extension lands on the last component even for a
  // directory: "/a/b" with "txt" gives "/a/b.txt".
  return makeURL(u->path + "." + textOf(extension), u->isDirectory);
}

}  // extern "C"
