#include "InputSetup.h"

#include "AudioFileInput.h"
#include "DemoPhraseStream.h"
#include "HostError.h"
#include "MicCapture.h"

#include <algorithm>
#include <cstdio>

namespace {

// %g prints whole rates without decimals: 44100.0 becomes "44100 Hz".
std::string hz(double rate) {
  char text[32];
  std::snprintf(text, sizeof text, "%g Hz", rate);
  return text;
}

std::string seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", s);
  return text;
}

}  // namespace

InputPlan planInput(const HostOptions& o, std::optional<double> jackRate, const MicCapture* mic) {
  InputPlan plan;
  plan.format.interleaved = o.interleaved;

  if (jackRate && o.rate && *o.rate != *jackRate)
    throw HostError("JACK runs at " + hz(*jackRate) + "; --rate " + hz(*o.rate) + " cannot be given");
  if (jackRate && (*jackRate < 8000 || *jackRate > 192000))
    throw HostError("JACK runs at " + hz(*jackRate) + ", outside 8000-192000 Hz");

  if (o.inputIsDemo()) {
    plan.format.rate = o.rate ? *o.rate : jackRate ? *jackRate : 48000.0;
    plan.format.channels = o.channels ? *o.channels : 2;
    // In real time it is made as it plays, so that the first render call comes at once. With
    // --fast it is made whole first: the render's own speed is what that run reports.
    plan.source =
        o.fast ? std::make_unique<ClipSource>(synthesizeDemoPhrase(plan.format.rate, plan.format.channels))
               : demoPhraseInput(plan.format.rate, plan.format.channels);
    plan.description =
        "demo phrase (" + seconds(static_cast<double>(plan.source->frames()) / plan.format.rate) + ")";
  } else if (o.inputIsMic()) {
    if (!mic) throw HostError("no microphone was opened");
    plan.format.rate = mic->rate();
    plan.format.channels = mic->channels();
    plan.description = "microphone, " + mic->description();
  } else if (o.inputIsJack()) {
    plan.format.rate = *jackRate;
    // One microphone is one channel: two ports would average it with silence (-6 dB).
    plan.format.channels =
        o.channels ? *o.channels : std::max<uint32_t>(1, static_cast<uint32_t>(o.jackConnect.size()));
    plan.description = "JACK capture";
  } else {
    AudioClip clip = readAudioFile(o.input);
    const std::string name = "'" + o.input + "'";
    if (clip.rate < 8000 || clip.rate > 192000)
      throw HostError(name + " is at " + hz(clip.rate) + ", outside 8000-192000 Hz");
    if (clip.channels > 8)
      throw HostError(name + " has " + std::to_string(clip.channels) + " channels, more than 8");
    if (o.rate && *o.rate != clip.rate)
      throw HostError(name + " is at " + hz(clip.rate) + "; --rate " + hz(*o.rate) +
                      " cannot be given (this host does not resample)");
    // A JACK server that runs takes the output even when none was asked for (--output auto).
    if (jackRate && *jackRate != clip.rate)
      throw HostError(name + " is at " + hz(clip.rate) + " but JACK runs at " + hz(*jackRate) +
                      " (this host does not resample; --output FILE or --output none renders it "
                      "without JACK)");
    if (o.channels && *o.channels != clip.channels)
      throw HostError(name + " has " + std::to_string(clip.channels) + " channel" +
                      (clip.channels == 1 ? "" : "s") + "; --channels " + std::to_string(*o.channels) +
                      " cannot be given");
    plan.format.rate = clip.rate;
    plan.format.channels = clip.channels;
    plan.description = name + " (" + seconds(clip.seconds()) + ")";
    plan.source = std::make_unique<ClipSource>(std::move(clip));
  }
  return plan;
}
