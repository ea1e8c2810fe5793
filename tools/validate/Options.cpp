/*
 * Turns the command line into an Options value, and holds the usage text. parseOptions walks the
 * arguments once: plain flags set a bool directly, while an option with a value is looked up in a
 * table that pairs its name with the function that checks and stores that value. Those functions
 * share one convention, an empty string for success and otherwise a one-line refusal, which
 * parseOptions passes on through `error`. A repeated option overwrites its earlier value, except
 * --phase, which accumulates.
 */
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

namespace {

// A whole number from `min` to `max` into `field`: "" when taken, else `refusal`.
template <typename Field>
std::string takeWhole(const std::string& text, long long min, long long max, Field& field,
                      const char* refusal) {
  // strtoll stops at the first character that is not part of the number, so "12x" leaves `end` on
  // the x and is refused. Empty text needs its own test, because there `end` already points at the
  // terminator.
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v < min || v > max) return refusal;
  // The cast loses nothing as long as the caller's `min` and `max` fit the type of `field`. On a
  // refusal the field keeps its earlier value.
  field = static_cast<Field>(v);
  return "";
}

// Each option that takes a value checks and sets it: "" when the value is taken, else why not.
std::string takeComponent(const std::string& v, Options& o) {
  // An empty path or code (an unset variable in a script) would otherwise fall back to
  // discovery and validate some other effect.
  if (v.empty()) return "--component needs the path of a *.component bundle";
  o.componentPath = v;
  return "";
}

// Only emptiness is refused here; the length and the colons are checked in findComponent, before
// the code is split.
std::string takeFind(const std::string& v, Options& o) {
  if (v.empty()) return "--find takes TYPE:SUBTYPE:MANUFACTURER, four characters each";
  o.componentCode = v;
  return "";
}

std::string takePhase(const std::string& v, Options& o) {
  std::stringstream ss(v);
  std::string item;
  size_t named = 0;
  // Empty items are dropped, so "a,,b" adds two names. Whether a name exists is checked later,
  // against the phase table in main.cpp.
  while (std::getline(ss, item, ','))
    if (!item.empty()) {
      o.phases.push_back(item);
      ++named;
    }
  // No name at all would select every phase, the opposite of what was asked.
  return named == 0 ? "--phase needs a phase name (see --list-phases)" : "";
}

std::string takeProfile(const std::string& v, Options& o) {
  if (v == "short")
    o.profile = Profile::Short;
  else if (v == "full")
    o.profile = Profile::Full;
  else if (v == "soak")
    o.profile = Profile::Soak;
  else
    return "--profile takes short, full or soak, not '" + v + "'";
  return "";
}

std::string takeRepeat(const std::string& v, Options& o) {
  return takeWhole(v, 1, 1000000, o.repeat, "--repeat takes a whole number from 1 to 1000000");
}

std::string takeSeed(const std::string& v, Options& o) {
  // The upper bound lies below the largest long long, the value strtoll returns on overflow, so a
  // number too long to represent is refused rather than clamped.
  return takeWhole(v, 0, 1LL << 62, o.seed, "--seed takes a non-negative whole number");
}

std::string takeStrict(const std::string& v, Options& o) {
  return takeWhole(v, 0, 2, o.strictness, "--strict takes 0, 1 or 2");
}

struct ValuedOption {
  const char* name;
  std::string (*take)(const std::string& value, Options& o);
};
constexpr ValuedOption kValuedOptions[] = {
    {"--component", takeComponent}, {"--find", takeFind},     {"--phase", takePhase},
    {"--profile", takeProfile},     {"--repeat", takeRepeat}, {"--seed", takeSeed},
    {"--strict", takeStrict},
};

// The pointer leads into the static table, so it stays valid; null means the text is no option
// that takes a value.
const ValuedOption* valuedOption(const std::string& option) {
  for (const ValuedOption& entry : kValuedOptions)
    if (option == entry.name) return &entry;
  return nullptr;
}

// These names must match the flags parseOptions handles itself: one missing here would be
// swallowed as the value of the option before it.
bool isFlag(const std::string& option) {
  for (const char* name : {"--help", "-h", "--version", "--list-phases"})
    if (option == name) return true;
  return false;
}

}  // namespace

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
    } else if (const ValuedOption* option = valuedOption(a)) {
      // A value left out before another option would take that option as the path or name.
      if (i + 1 >= argc || valuedOption(argv[i + 1]) || isFlag(argv[i + 1])) {
        // "--seed --strict 2" ends here, whereas "--seed -5" goes on to takeSeed, which refuses it
        // by range.
        error = a + " needs a value";
        return std::nullopt;
      }
      // The increment consumes the value, so the loop does not read it again as an option.
      error = option->take(argv[++i], o);
      if (!error.empty()) return std::nullopt;
    } else {
      error = "unknown option '" + a + "' (see --help)";
      return std::nullopt;
    }
  }
  // Reached only when every argument was accepted: --help followed by an unknown option is still
  // an error.
  return o;
}

}  // namespace kxv
