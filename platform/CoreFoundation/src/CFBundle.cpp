// Bundles. Every bundle ever created stays in one process-wide table (which holds a
// reference), keyed by its real directory path, so that creating the same path again gives
// the same object and the unretained results of the Get functions stay valid.
#include "CFPropertyListImpl.h"
#include "CFStringImpl.h"

#include <CoreFoundation/CFArray.h>
#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/CFDictionary.h>
#include <CoreFoundation/CFNumber.h>
#include <CoreFoundation/CFURL.h>
#include <CoreFoundation/KXRegularFile.h>

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

using namespace kx::cf;

// Has no destructor to release info or close handle, since both places that build a bundle make it
// immortal.
struct __CFBundle : Object {
  __CFBundle() : Object(kTypeBundle) {}
  std::string describe() const override { return "CFBundle " + path; }

  std::string path;            // the bundle directory (real path)
  std::string executablePath;  // "" when there is no executable
  std::string resourcesPath;
  // Owned, and a dictionary from the time the bundle is built, empty if need be. The lookups below
  // therefore use it without a null check.
  CFDictionaryRef info = nullptr;
  void* handle = nullptr;  // guarded by gBundleLock
};

namespace {

// Never destroyed: bundles outlive static destruction, as code in them may still run.
std::recursive_mutex& gBundleLock = *new std::recursive_mutex;
std::vector<__CFBundle*>& gBundles = *new std::vector<__CFBundle*>;  // creation order; guarded by gBundleLock
// Made on first use by mainBundleLocked, under gBundleLock. For a plain program it is not in
// gBundles, so searches have to look at it separately.
__CFBundle* gMainBundle = nullptr;

bool isDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Resolves links and relative parts, giving "" when the path does not exist or cannot be resolved.
std::string realPath(const std::string& path) {
  char buf[PATH_MAX];
  return ::realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

// Works on the text alone: "/a/b" gives "/a", "/a" gives "/", and "a" gives ".".
std::string parentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole string is the name.
std::string nameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// A missing key gives a null value, whose type id is kTypeNone, so it ends as "" just like a value
// that is not a string.
std::string infoString(CFDictionaryRef info, CFStringRef key) {
  CFTypeRef value = CFDictionaryGetValue(info, key);
  return CFGetTypeID(value) == CFStringGetTypeID() ? textOf(static_cast<CFStringRef>(value)) : std::string();
}

CFDictionaryRef emptyDictionary() {
  return CFDictionaryCreate(nullptr, nullptr, nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                            &kCFTypeDictionaryValueCallBacks);
}

// The bundle directory for a shared object at <dir>/Contents/Linux/<name>, or "".
std::string bundleDirOfExecutable(const std::string& executable) {
  // For "/opt/X/Contents/Linux/X.so" the two parents are "/opt/X/Contents/Linux" and
  // "/opt/X/Contents", and the result is "/opt/X". An empty path, as from a failed realPath, has
  // "." for its parent and so gives "".
  const std::string linuxDir = parentOf(executable);
  const std::string contents = parentOf(linuxDir);
  if (nameOf(linuxDir) != "Linux" || nameOf(contents) != "Contents") return std::string();
  return parentOf(contents);
}

// Compares text exactly, so callers must pass a resolved path and hold gBundleLock.
__CFBundle* findByPath(const std::string& path) {
  for (__CFBundle* b : gBundles)
    if (b->path == path) return b;
  return nullptr;
}

// A bundle for a real directory path with Contents/Info.plist; registered. Caller holds the lock.
__CFBundle* openBundle(const std::string& dir) {
  // Looking in the table first is what keeps one object per directory. A bundle whose Info.plist
  // changes later keeps the contents read the first time.
  if (__CFBundle* existing = findByPath(dir)) return existing;
  std::string problem;
  CFPropertyListRef info = readPropertyListFile(dir + "/Contents/Info.plist", &problem);
  if (!info) return nullptr;
  if (CFGetTypeID(info) != CFDictionaryGetTypeID()) {
    logError("%s/Contents/Info.plist is not a dictionary", dir.c_str());
    CFRelease(info);
    return nullptr;
  }
  auto* b = new __CFBundle;
  b->path = dir;
  // The bundle takes over the reference that readPropertyListFile returned, so there is no release
  // on this path.
  b->info = static_cast<CFDictionaryRef>(info);
  b->resourcesPath = dir + "/Contents/Resources";
  std::string executable = infoString(b->info, kCFBundleExecutableKey);
  if (!executable.empty()) {
    // Shared objects are "<name>.so"; a bundled program is the bare name.
    const std::string base = dir + "/Contents/Linux/" + executable;
    // For the executable "Foo", Foo.so is chosen if it exists, otherwise a bare Foo if that
    // exists, and Foo.so again when neither does. "Foo.so" is taken as it stands. The choice is
    // made once, when the bundle is opened.
    const bool hasSuffix = executable.size() > 3 && executable.compare(executable.size() - 3, 3, ".so") == 0;
    b->executablePath = hasSuffix || (!exists(base + ".so") && exists(base)) ? base : base + ".so";
  }
  b->makeImmortal();
  gBundles.push_back(b);
  return b;
}

// Finds the running program through /proc/self/exe. If it sits in a bundle folder that opens, that
// registered bundle is used; otherwise control falls through to the plain case, which builds an
// unregistered one.
__CFBundle* makeMainBundle() {
  const std::string exe = realPath("/proc/self/exe");
  const std::string bundleDir = bundleDirOfExecutable(exe);
  if (!bundleDir.empty()) {
    if (__CFBundle* b = openBundle(bundleDir)) {
      // The running file replaces the path worked out from Info.plist, which may name another one.
      b->executablePath = exe;
      // A null name gives a handle for the program itself, so symbol lookups work without loading
      // a file.
      if (!b->handle) b->handle = dlopen(nullptr, RTLD_NOW);
      return b;
    }
  }
  // A plain program: its directory is the bundle, with an optional Info.plist beside it.
  auto* b = new __CFBundle;
  b->path = parentOf(exe);
  b->executablePath = exe;
  b->resourcesPath = b->path;
  std::string problem;
  CFPropertyListRef info =
      exists(b->path + "/Info.plist") ? readPropertyListFile(b->path + "/Info.plist", &problem) : nullptr;
  if (info && CFGetTypeID(info) != CFDictionaryGetTypeID()) {
    CFRelease(info);
    info = nullptr;
  }
  // A missing Info.plist leaves problem empty and is not reported, as the file is optional here.
  if (!info && !problem.empty()) logError("main bundle: %s", problem.c_str());
  b->info = info ? static_cast<CFDictionaryRef>(info) : emptyDictionary();
  b->handle = dlopen(nullptr, RTLD_NOW);
  b->makeImmortal();
  return b;
}

// Caller holds gBundleLock, which keeps two threads from each building a main bundle.
__CFBundle* mainBundleLocked() {
  if (!gMainBundle) gMainBundle = makeMainBundle();
  return gMainBundle;
}

__CFBundle* bundle(CFBundleRef b, const char* caller) { return as<__CFBundle>(b, kTypeBundle, caller); }

// The caller owns the URL.
CFURLRef fileURL(const std::string& path, bool directory) {
  return CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(path.data()),
                                                 static_cast<CFIndex>(path.size()), directory);
}

// Callback for dl_iterate_phdr. The main program is listed with an empty name and is skipped, and
// returning 0 keeps the walk going.
int collectObject(struct dl_phdr_info* info, size_t, void* data) {
  if (info->dlpi_name && info->dlpi_name[0])
    static_cast<std::vector<std::string>*>(data)->emplace_back(info->dlpi_name);
  return 0;
}

// Loads the executable on demand, so asking for a symbol can run the constructors of the shared
// object.
void* lookUpSymbol(CFBundleRef bref, CFStringRef name, const char* caller) {
  __CFBundle* b = bundle(bref, caller);
  if (!b || !str(name, caller)) return nullptr;
  if (!CFBundleLoadExecutable(bref)) return nullptr;
  // Taken only after loading, since CFBundleLoadExecutable must not run dlopen under it. Another
  // thread may have unloaded the bundle in between, hence the second look at handle. Holding the
  // lock through dlsym keeps CFBundleUnloadExecutable from taking the handle away during the
  // lookup.
  std::lock_guard<std::recursive_mutex> guard(gBundleLock);
  return b->handle ? dlsym(b->handle, textOf(name).c_str()) : nullptr;
}

}  // namespace

extern "C" {

const CFStringRef kCFBundleInfoDictionaryVersionKey = CFSTR("CFBundleInfoDictionaryVersion");
const CFStringRef kCFBundleExecutableKey = CFSTR("CFBundleExecutable");
const CFStringRef kCFBundleIdentifierKey = CFSTR("CFBundleIdentifier");
const CFStringRef kCFBundleVersionKey = CFSTR("CFBundleVersion");
const CFStringRef kCFBundleNameKey = CFSTR("CFBundleName");

CFTypeID CFBundleGetTypeID(void) { return kTypeBundle; }

CFBundleRef CFBundleCreate(CFAllocatorRef, CFURLRef bundleURL) {
  char path[PATH_MAX];
  if (!CFURLGetFileSystemRepresentation(bundleURL, true, reinterpret_cast<UInt8*>(path), sizeof path))
    return nullptr;
  // Different spellings of a path and links to it resolve to one directory, and so to one bundle
  // object.
  const std::string dir = realPath(path);
  if (dir.empty() || !isDirectory(dir)) return nullptr;
  std::lock_guard<std::recursive_mutex> guard(gBundleLock);
  __CFBundle* b = openBundle(dir);
  // The extra reference belongs to the caller, who may release it while the table keeps its own.
  return b ? static_cast<CFBundleRef>(const_cast<void*>(CFRetain(b))) : nullptr;
}

CFBundleRef CFBundleGetMainBundle(void) {
  std::lock_guard<std::recursive_mutex> guard(gBundleLock);
  return mainBundleLocked();
}

// Searches from cheap to costly: registered bundles in creation order, then the main bundle, then
// every shared object in the process that lies in a bundle folder. The result is not retained.
CFBundleRef CFBundleGetBundleWithIdentifier(CFStringRef bundleID) {
  if (!str(bundleID, "CFBundleGetBundleWithIdentifier")) return nullptr;
  const std::string& wanted = textOf(bundleID);
  if (wanted.empty()) return nullptr;
  std::lock_guard<std::recursive_mutex> guard(gBundleLock);
  for (__CFBundle* b : gBundles)
    if (infoString(b->info, kCFBundleIdentifierKey) == wanted) return b;
  __CFBundle* main = mainBundleLocked();
  if (infoString(main->info, kCFBundleIdentifierKey) == wanted) return main;
  // Bundles whose executable was loaded without us (plain dlopen, or linked in).
  std::vector<std::string> objects;
  // Only names are gathered during the walk. Reading property lists and calling dlopen wait until
  // it is over and do not run inside its callback.
  dl_iterate_phdr(collectObject, &objects);
  for (const std::string& object : objects) {
    const std::string dir = bundleDirOfExecutable(realPath(object));
    // Bundles in the table were compared above and need no second reading.
    if (dir.empty() || findByPath(dir)) continue;
    std::string problem;
    // The plist is read here before openBundle reads it again, so that bundles with another
    // identifier are not registered along the way.
    CFPropertyListRef info = readPropertyListFile(dir + "/Contents/Info.plist", &problem);
    const bool matches = info && CFGetTypeID(info) == CFDictionaryGetTypeID() &&
                         infoString(static_cast<CFDictionaryRef>(info), kCFBundleIdentifierKey) == wanted;
    // Also reached with null when the plist could not be read, which CFRelease accepts.
    CFRelease(info);
    if (!matches) continue;
    if (__CFBundle* b = openBundle(dir)) {
      // Already in the process: hold it by a handle of our own so symbol lookups work.
      if (realPath(object) == realPath(b->executablePath))
        b->handle = dlopen(b->executablePath.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
      return b;
    }
  }
  return nullptr;
}

// The string belongs to the info dictionary and is not retained. It stays valid because the bundle
// is never destroyed.
CFStringRef CFBundleGetIdentifier(CFBundleRef bref) {
  __CFBundle* b = bundle(bref, "CFBundleGetIdentifier");
  if (!b) return nullptr;
  CFTypeRef value = CFDictionaryGetValue(b->info, kCFBundleIdentifierKey);
  return CFGetTypeID(value) == CFStringGetTypeID() ? static_cast<CFStringRef>(value) : nullptr;
}

CFDictionaryRef CFBundleGetInfoDictionary(CFBundleRef bref) {
  __CFBundle* b = bundle(bref, "CFBundleGetInfoDictionary");
  return b ? b->info : nullptr;
}

CFTypeRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef bref, CFStringRef key) {
  __CFBundle* b = bundle(bref, "CFBundleGetValueForInfoDictionaryKey");
  return b && key ? CFDictionaryGetValue(b->info, key) : nullptr;
}

UInt32 CFBundleGetVersionNumber(CFBundleRef bref) {
  __CFBundle* b = bundle(bref, "CFBundleGetVersionNumber");
  if (!b) return 0;
  const std::string version = infoString(b->info, kCFBundleVersionKey);
  unsigned major = 0, minor = 0, bugfix = 0;
  // One number is enough: "10" reads as 10.0.0, since parts that are not matched keep their 0.
  if (version.empty() || std::sscanf(version.c_str(), "%u.%u.%u", &major, &minor, &bugfix) < 1) return 0;
  // Minor and bugfix get four bits each, so a value above 15 would run into the field beside it.
  if (major > 9999 || minor > 15 || bugfix > 15) return 0;
  // The packed 'vers' layout: major in BCD-like form in the top byte(s), minor and bugfix nibbles.
  const UInt32 majorBCD = ((major / 10) % 10) << 4 | (major % 10);
  return majorBCD << 24 | (minor << 20) | (bugfix << 16) | 0x8000;
}

CFURLRef CFBundleCopyBundleURL(CFBundleRef bref) {
  __CFBundle* b = bundle(bref, "CFBundleCopyBundleURL");
  return b ? fileURL(b->path, true) : nullptr;
}

CFURLRef CFBundleCopyExecutableURL(CFBundleRef bref) {
  __CFBundle* b = bundle(bref, "CFBundleCopyExecutableURL");
  return b && !b->executablePath.empty() ? fileURL(b->executablePath, false) : nullptr;
}

// The folder is not checked, so the URL may name one that does not exist.
CFURLRef CFBundleCopyResourcesDirectoryURL(CFBundleRef bref) {
  __CFBundle* b = bundle(bref, "CFBundleCopyResourcesDirectoryURL");
  return b ? fileURL(b->resourcesPath, true) : nullptr;
}

CFURLRef CFBundleCopyResourceURL(CFBundleRef bref, CFStringRef resourceName, CFStringRef resourceType,
                                 CFStringRef subDirName) {
  __CFBundle* b = bundle(bref, "CFBundleCopyResourceURL");
  if (!b || !str(resourceName, "CFBundleCopyResourceURL")) return nullptr;
  std::string name = textOf(resourceName);
  std::string type = textOf(resourceType);
  // Both "png" and ".png" are accepted as the type: name "icon" with either, and subfolder
  // "images", leads to images/icon.png under the resources folder. The type is joined before the
  // checks below, so a slash in it is refused too. The subfolder may contain slashes but not "..".
  if (!type.empty() && type[0] == '.') type.erase(0, 1);
  if (!type.empty()) name += "." + type;
  const std::string sub = textOf(subDirName);
  // No escaping the bundle through the name.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      sub.find("..") != std::string::npos)
    return nullptr;
  const std::string path = b->resourcesPath + (sub.empty() ? "" : "/" + sub) + "/" + name;
  if (!exists(path)) return nullptr;
  return fileURL(path, isDirectory(path));
}

Boolean CFBundleLoadExecutable(CFBundleRef bref) {
  __CFBundle* b = bundle(bref, "CFBundleLoadExecutable");
  if (!b) return false;
  std::string executable;
  {
    std::lock_guard<std::recursive_mutex> guard(gBundleLock);
    if (b->handle) return true;
    // Copied so that it can be used after the lock is given up.
    executable = b->executablePath;
  }
  if (executable.empty()) {
    logError("cannot load %s: no CFBundleExecutable in its Info.plist", b->path.c_str());
    return false;
  }
  // dlopen would wait forever on a FIFO put where the shared object belongs.
  if (std::string problem; !KXIsRegularFile(executable, &problem)) {
    logError("cannot load %s: %s", executable.c_str(), problem.c_str());
    return false;
  }
  // dlopen runs the object's constructors, which may call back into bundle functions: the
  // lock is not held across it.
  void* handle = dlopen(executable.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // Read at once, because a later dl call would replace or clear the message.
    const char* why = dlerror();
    logError("cannot load %s: %s", executable.c_str(), why ? why : "unknown error");
    return false;
  }
  // The handle is looked at again since the lock was free during dlopen. Opening one object twice
  // only raises its count in the loader, so the dlclose for the losing thread does not unload it.
  std::lock_guard<std::recursive_mutex> guard(gBundleLock);
  if (b->handle)
    dlclose(handle);  // another thread won the race; keep one reference
  else
    b->handle = handle;
  return true;
}

Boolean CFBundleIsExecutableLoaded(CFBundleRef bref) {
  __CFBundle* b = bundle(bref, "CFBundleIsExecutableLoaded");
  std::lock_guard<std::recursive_mutex> guard(gBundleLock);
  return b && b->handle;
}

// Pointers got from the lookup functions must not be used after this, as the object may be gone
// from memory.
void CFBundleUnloadExecutable(CFBundleRef bref) {
  __CFBundle* b = bundle(bref, "CFBundleUnloadExecutable");
  if (!b) return;
  void* handle;
  {
    std::lock_guard<std::recursive_mutex> guard(gBundleLock);
    if (b == gMainBundle) return;
    handle = b->handle;
    // Cleared under the lock before the close, so that no lookup can pick up a closed handle. The
    // dlclose itself runs outside the lock because it may run the object's destructors.
    b->handle = nullptr;
  }
  if (handle) dlclose(handle);
}

void* CFBundleGetFunctionPointerForName(CFBundleRef bref, CFStringRef functionName) {
  return lookUpSymbol(bref, functionName, "CFBundleGetFunctionPointerForName");
}

void* CFBundleGetDataPointerForName(CFBundleRef bref, CFStringRef symbolName) {
  return lookUpSymbol(bref, symbolName, "CFBundleGetDataPointerForName");
}

}  // extern "C"

// Ours, with C++ linkage.
CFBundleRef KXBundleContainingAddress(const void* address) {
  // Goes from the address to the file that is mapped there, then to its bundle folder, and
  // registers the bundle if it is new. The result is not retained, and no handle is set here: a
  // later symbol lookup gets one through CFBundleLoadExecutable.
  Dl_info info;
  if (!address || !dladdr(address, &info) || !info.dli_fname) return nullptr;
  const std::string object = realPath(info.dli_fname);
  const std::string dir = bundleDirOfExecutable(object);
  if (dir.empty()) return nullptr;
  std::lock_guard<std::recursive_mutex> guard(gBundleLock);
  return openBundle(dir);
}
