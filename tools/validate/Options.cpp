#include "Options.h"

#include <cstdlib>
#include <sstream>

namespace kxv {

const char* usageText() {
  return R"(Usage: kantorix-validate [OPTION]...

Loads an Audio Unit effect built on the Kantorix platform stand-ins and runs validation
phases on it. Each phase prints PASS, FAIL, or SKIP when the effect lacks what it checks,
with its figures. The exit status is 0 when no phase failed, 1 when one did, and 2 when the
command line or the component is refused.

  --component PATH     the component bundle (a *.component directory) to validate
  --find T:S:M         the component with this type, subtype and manufacturer code,
                       found by discovery or, with --component, in that bundle
                       (default: the first effect, type aufx, or the bundle's first)
  --phase NAME[,NAME]  run only these phases (repeatable); see --list-phases
  --profile P          short (CI), full (default) or soak (long: every case, more repeats)
  --repeat N           run the selected phases N times (default 1), each round from a
                       seed of its own, printed: --seed with it replays that round
  --seed N             seed of the random frame counts, times and signals (default 1)
  --strict L           0: only crashes, out-of-bounds writes and wrong audio fail;
                       1 (default): also statuses that differ from the documented ones;
                       2: also recommended-but-optional behaviour
  --list-phases        print the phases and exit
  -h, --help           this text
  --version            the version, and exit

Discovery scans KANTORIX_PLUGIN_PATH, ~/.local/lib/audio-units, /usr/local/lib/audio-units,
/usr/lib/audio-units and the lib/audio-units folder installed with this program (or the build
tree's plugins folder).
)";
}

static bool parseNumber(const std::string& text, long long min, long long max, long long& out) {
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v < min || v > max) return false;
  out = v;
  return true;
}

static bool takesValue(const std::string& option) {
  for (const char* name : {"--component", "--find", "--phase", "--profile", "--repeat", "--seed", "--strict"})
    if (option == name) return true;
  return false;
}

static bool isFlag(const std::string& option) {
  for (const char* name : {"--help", "-h", "--version", "--list-phases"})
    if (option == name) return true;
  return false;
}

// Applies one option that takes a value; false with `error` set when the value is bad.
static bool applyValue(const std::string& option, const std::string& v, Options& o, std::string& error) {
  long long n = 0;
  if (option == "--component") {
    // An empty path or code (an unset variable in a script) would otherwise fall back to
    // discovery and validate some other effect.
    if (v.empty()) {
      error = "--component needs the path of a *.component bundle";
      return false;
    }
    o.componentPath = v;
  } else if (option == "--find") {
    if (v.empty()) {
      error = "--find takes TYPE:SUBTYPE:MANUFACTURER, four characters each";
      return false;
    }
    o.componentCode = v;
  } else if (option == "--phase") {
    std::stringstream ss(v);
    std::string item;
    size_t named = 0;
    while (std::getline(ss, item, ','))
      if (!item.empty()) {
        o.phases.push_back(item);
        ++named;
      }
    // No name at all would select every phase, the opposite of what was asked.
    if (named == 0) {
      error = "--phase needs a phase name (see --list-phases)";
      return false;
    }
  } else if (option == "--profile") {
    if (v == "short")
      o.profile = Profile::Short;
    else if (v == "full")
      o.profile = Profile::Full;
    else if (v == "soak")
      o.profile = Profile::Soak;
    else {
      error = "--profile takes short, full or soak, not '" + v + "'";
      return false;
    }
  } else if (option == "--repeat") {
    if (!parseNumber(v, 1, 1000000, n)) {
      error = "--repeat takes a whole number from 1 to 1000000";
      return false;
    }
    o.repeat = static_cast<int>(n);
  } else if (option == "--seed") {
    if (!parseNumber(v, 0, (1LL << 62), n)) {
      error = "--seed takes a non-negative whole number";
      return false;
    }
    o.seed = static_cast<uint64_t>(n);
  } else if (option == "--strict") {
    if (!parseNumber(v, 0, 2, n)) {
      error = "--strict takes 0, 1 or 2";
      return false;
    }
    o.strictness = static_cast<int>(n);
  }
  return true;
}

std::optional<Options> parseOptions(int argc, char** argv, std::string& error) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else if (a == "--list-phases") {
      o.listPhases = true;
    } else if (takesValue(a)) {
      // A value left out before another option would take that option as the path or name.
      if (i + 1 >= argc || takesValue(argv[i + 1]) || isFlag(argv[i + 1])) {
        error = a + " needs a value";
        return std::nullopt;
      }
      if (!applyValue(a, argv[++i], o, error)) return std::nullopt;
    } else {
      error = "unknown option '" + a + "' (see --help)";
      return std::nullopt;
    }
  }
  return o;
}

}  // namespace kxv
