// kantorix-validate: loads an effect and runs the validation phases on it.
#include "CrashReport.h"
#include "KantorixVersion.h"
#include "Options.h"
#include "Phase.h"

#include <AUHost/AUHost.h>
#include <AudioToolbox/AudioToolbox.h>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

// Packs the first character into the top byte, so "aufx" becomes 0x61756678. The UInt8 casts keep
// characters above 127 from sign-extending over the other bytes. A string of another length gives
// 0, which a component search treats as matching anything.
UInt32 fourCC(const std::string& s) {
  if (s.size() != 4) return 0;
  return (UInt32(UInt8(s[0])) << 24) | (UInt32(UInt8(s[1])) << 16) | (UInt32(UInt8(s[2])) << 8) | UInt8(s[3]);
}

// The component to validate, or null with `error` set. --find picks one component of the
// --component bundle, or of the plug-in folders.
AudioComponent findComponent(const kxv::Options& o, std::string& error) {
  AudioComponentDescription want{};
  const std::string& code = o.componentCode;
  if (!code.empty()) {
    if (code.size() != 14 || code[4] != ':' || code[9] != ':') {
      error = "--find takes TYPE:SUBTYPE:MANUFACTURER, four characters each";
      return nullptr;
    }
    want.componentType = fourCC(code.substr(0, 4));
    want.componentSubType = fourCC(code.substr(5, 4));
    want.componentManufacturer = fourCC(code.substr(10, 4));
  }
  if (!o.componentPath.empty()) {
    UInt32 count = 0;
    OSStatus s = KXAudioComponentRegisterBundle(o.componentPath.c_str(), &count);
    if (s != noErr) {
      error = auhost::bundleRefusal(o.componentPath, s);
      return nullptr;
    }
    for (AudioComponent c = AudioComponentFindNext(nullptr, &want); c; c = AudioComponentFindNext(c, &want)) {
      CFURLRef url = KXAudioComponentCopyBundleURL(c);
      if (!url) continue;
      char path[4096] = {0};
      bool match = CFURLGetFileSystemRepresentation(url, true, reinterpret_cast<UInt8*>(path), sizeof path);
      CFRelease(url);
      char* a = realpath(path, nullptr);
      char* b = realpath(o.componentPath.c_str(), nullptr);
      match = match && a && b && std::strcmp(a, b) == 0;
      free(a);
      free(b);
      if (match) return c;
    }
    error = "bundle '" + o.componentPath + "' declares no component" + (code.empty() ? "" : " " + code);
    return nullptr;
  }
  KXAudioComponentDiscover(auhost::pluginFolderBesideProgram().c_str());
  if (code.empty()) want.componentType = fourCC("aufx");
  AudioComponent c = AudioComponentFindNext(nullptr, &want);
  if (!c)
    error = code.empty() ? "no component found (use --component PATH or --find T:S:M)"
                         : "no component " + code + " found in the plug-in folders (see --help)";
  return c;
}

// The answer to a run that needs no component (help, version, the phase list, a phase name
// that does not exist), or nothing when the run goes on.
std::optional<int> answerWithoutComponent(const kxv::Options& options,
                                          const std::vector<kxv::Phase>& phases) {
  if (options.help) {
    std::fputs(kxv::usageText(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("kantorix-validate %s\n", KANTORIX_VERSION);
    return 0;
  }
  if (options.listPhases) {
    for (const auto& p : phases) std::printf("%-12s %s\n", p.name, p.summary);
    return 0;
  }
  for (const auto& name : options.phases) {
    bool known = false;
    for (const auto& p : phases) known = known || name == p.name;
    if (!known) {
      std::fprintf(stderr, "kantorix-validate: unknown phase '%s' (see --list-phases)\n", name.c_str());
      return 2;
    }
  }
  return std::nullopt;
}

// The bundle directory the component came from, or "?".
std::string componentBundle(AudioComponent component) {
  char path[4096] = "?";
  if (CFURLRef url = KXAudioComponentCopyBundleURL(component)) {
    if (!CFURLGetFileSystemRepresentation(url, true, reinterpret_cast<UInt8*>(path), sizeof path))
      std::strcpy(path, "?");
    CFRelease(url);
  }
  return path;
}

std::string componentName(AudioComponent component) {
  CFStringRef name = nullptr;
  char nameText[256] = "?";
  if (AudioComponentCopyName(component, &name) == noErr && name) {
    CFStringGetCString(name, nameText, sizeof nameText, kCFStringEncodingUTF8);
    CFRelease(name);
  }
  return nameText;
}

enum class Verdict { Passed, Skipped, Failed };

// Runs one phase from the round's seed and prints its verdict, figures and messages.
Verdict runAndReport(const kxv::Phase& phase, kxv::Context& ctx) {
  // What was printed so far is out before the unit can crash the process.
  std::fflush(stdout);
  ctx.random.seed(ctx.options.seed);
  kxv::PhaseResult result;
  result.setStrictness(ctx.options.strictness);
  phase.run(ctx, result);
  bool ok = result.failures() == 0;
  const char* verdict = !ok ? "FAIL" : result.skipped() ? "SKIP" : "PASS";
  std::printf("%-4s %-12s cases=%ld failures=%ld", verdict, phase.name, result.cases(), result.failures());
  for (const auto& f : result.figures()) std::printf("  %s", f.c_str());
  if (result.skipped()) std::printf("  (%s)", result.skipReason().c_str());
  std::printf("\n");
  for (const auto& m : result.messages()) std::printf("       - %s\n", m.c_str());
  std::fflush(stdout);
  return !ok ? Verdict::Failed : result.skipped() ? Verdict::Skipped : Verdict::Passed;
}

bool selected(const kxv::Options& options, const kxv::Phase& phase) {
  if (options.phases.empty()) return true;
  bool wanted = false;
  for (const auto& n : options.phases) wanted = wanted || n == phase.name;
  return wanted;
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  auto options = kxv::parseOptions(argc, argv, error);
  if (!options) {
    std::fprintf(stderr, "kantorix-validate: %s\n", error.c_str());
    return 2;
  }
  const auto& phases = kxv::allPhases();
  if (auto status = answerWithoutComponent(*options, phases)) return *status;

  kxv::installCrashReport();
  kxv::Context ctx;
  ctx.options = *options;
  ctx.component = findComponent(*options, error);
  if (!ctx.component) {
    std::fprintf(stderr, "kantorix-validate: %s\n", error.c_str());
    return 2;
  }
  AudioComponentGetDescription(ctx.component, &ctx.description);
  // The bundle is named too: discovery may find an installed copy before the one just built.
  std::printf("validating \"%s\" in %s (seed %llu, strictness %d)\n", componentName(ctx.component).c_str(),
              componentBundle(ctx.component).c_str(), static_cast<unsigned long long>(options->seed),
              options->strictness);

  int passed = 0, skipped = 0, failed = 0;
  for (int round = 0; round < options->repeat; ++round) {
    // Each round has a seed of its own, and --seed with it replays that round alone.
    ctx.options.seed = options->seed + static_cast<uint64_t>(round) * 7919u;
    if (options->repeat > 1)
      std::printf("round %d of %d (seed %llu)\n", round + 1, options->repeat,
                  static_cast<unsigned long long>(ctx.options.seed));
    for (const auto& phase : phases) {
      if (!selected(*options, phase)) continue;
      kxv::setRunningPhase(phase.name);
      const Verdict verdict = runAndReport(phase, ctx);
      kxv::setRunningPhase(nullptr);
      switch (verdict) {
        case Verdict::Passed:
          ++passed;
          break;
        case Verdict::Skipped:
          ++skipped;
          break;
        case Verdict::Failed:
          ++failed;
          break;
      }
    }
  }
  // A skipped phase checked nothing: it is not counted as passed.
  if (skipped)
    std::printf("phases: %d passed, %d skipped, %d failed\n", passed, skipped, failed);
  else
    std::printf("phases: %d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
