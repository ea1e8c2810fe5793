// Writes the bundle's Turtle at build time: manifest.ttl and KantorixAU.ttl in the folder
// given, from the contract header's parameter table and the port layout of KantorixLV2.h, so
// that the ports are the unit's parameters by construction.
//   kantorix-lv2-turtle <bundle folder>
#include "KantorixLV2.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

using namespace kantorix_lv2;

// Both Turtle files begin with this block, so a prefix used anywhere below has to be declared
// here: a Turtle parser rejects a name whose prefix is unknown. The closing blank line separates
// it from the first statement.
const char* kPrefixes =
    "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix log: <http://lv2plug.in/ns/ext/log#> .\n"
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
    "@prefix pg: <http://lv2plug.in/ns/ext/port-groups#> .\n"
    "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
    "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n"
    "@prefix work: <http://lv2plug.in/ns/ext/worker#> .\n\n";

// One decimal place, so 442 becomes "442.0", and anything finer than a tenth is rounded away. The
// program never calls setlocale, so the "C" locale's point is used; a decimal comma would read as
// a list separator in Turtle.
std::string number(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(v));
  return text;
}

// The project both variants belong to, with its maker: hosts show the maker beside the
// plug-in's name (Ardour's plug-in window said "by Unknown" without it).
const char* kProjectURI = "http://kantorix.org/plugins/KantorixAU#project";

// Nothing is escaped: the text must not be null or contain a double quote, a backslash or a line
// break, any of which would break the literal.
std::string quoted(const char* text) { return std::string("\"") + text + "\""; }

// Built from the same base and suffix as the URI that lv2_descriptor returns and instantiate
// compares, so the host can match description to binary.
std::string pluginURI(const Variant& v) { return std::string("<") + kPluginURIBase + v.suffix + ">"; }

// One control port per parameter. The editor uses every value as a whole number, so every
// port is an integer; indexed ones are enumerations of the editor's labels, the Boolean one
// a toggle.
std::string parameterPort(const KantorixParameterDescription& p) {
  std::ostringstream t;
  // The index is the parameter ID, which connectPort uses directly as the slot in its controls
  // array. The block ends without a separator; the caller adds it.
  t << "  [\n"
    << "    a lv2:InputPort, lv2:ControlPort ;\n"
    << "    lv2:index " << p.id << " ;\n"
    << "    lv2:symbol " << quoted(p.symbol) << " ;\n"
    << "    lv2:name " << quoted(p.name) << " ;\n"
    << "    lv2:default " << number(p.defaultValue) << " ;\n"
    << "    lv2:minimum " << number(p.minValue) << " ;\n"
    << "    lv2:maximum " << number(p.maxValue) << " ;\n";
  switch (p.unit) {
    case KantorixParameterUnit::Indexed:
      t << "    lv2:portProperty lv2:integer, lv2:enumeration ;\n";
      // Label i stands for minValue + i: with a minimum of 0, three labels get 0.0, 1.0 and 2.0.
      // The labels must therefore be in value order, without gaps.
      for (uint32_t i = 0; i < p.valueLabelCount; ++i)
        t << "    lv2:scalePoint [ rdfs:label " << quoted(p.valueLabels[i]) << " ; rdf:value "
          << number(p.minValue + static_cast<float>(i)) << " ] ;\n";
      break;
    case KantorixParameterUnit::Boolean:
      t << "    lv2:portProperty lv2:integer, lv2:toggled ;\n";
      break;
    case KantorixParameterUnit::Hertz:
      t << "    lv2:portProperty lv2:integer ;\n    units:unit units:hz ;\n";
      break;
    case KantorixParameterUnit::Generic:
      t << "    lv2:portProperty lv2:integer ;\n";
      break;
  }
  t << "  ]";
  return t.str();
}

// A variant with more than one channel keeps its audio ports in one input and one output
// group, each channel named by its designation: hosts that take a group as one stream need
// it (GStreamer's lv2 element leaves a plug-in with two ungrouped inputs out altogether).
std::string groupURI(const Variant& v, bool input) {
  // The ports, the main input and output, and the group descriptions all refer to a group through
  // this one function, so the references cannot differ from the definition.
  return std::string("<") + kPluginURIBase + v.suffix + (input ? "_in>" : "_out>");
}

std::string audioPort(const Variant& v, uint32_t index, bool input, uint32_t channel) {
  const bool grouped = v.channels > 1;
  // Channel 0 is left and every other one right, which is enough for at most two channels. A third
  // would repeat the symbol "in_right", and port symbols must be unique within a plug-in.
  const char* side = !grouped ? "" : channel == 0 ? "_left" : "_right";
  const char* sideName = !grouped ? "" : channel == 0 ? " Left" : " Right";
  std::ostringstream t;
  t << "  [\n"
    << "    a lv2:AudioPort, " << (input ? "lv2:InputPort" : "lv2:OutputPort") << " ;\n"
    << "    lv2:index " << index << " ;\n"
    << "    lv2:symbol \"" << (input ? "in" : "out") << side << "\" ;\n";
  if (grouped)
    t << "    pg:group " << groupURI(v, input) << " ;\n"
      << "    lv2:designation " << (channel == 0 ? "pg:left" : "pg:right") << " ;\n";
  t << "    lv2:name \"" << (input ? "In" : "Out") << sideName << "\"\n"
    << "  ]";
  return t.str();
}

std::string groupDescriptions(const Variant& v) {
  // Mono ports name no group, so there is nothing to describe and the caller appends an empty
  // string.
  if (v.channels == 1) return "";
  std::ostringstream t;
  for (const bool input : {true, false})
    t << groupURI(v, input) << "\n"
      << "  a " << (input ? "pg:InputGroup" : "pg:OutputGroup") << ", pg:StereoGroup ;\n"
      << "  lv2:symbol \"" << (input ? "in" : "out") << "\" ;\n"
      << "  lv2:name \"" << (input ? "In" : "Out") << "\" .\n\n";
  return t.str();
}

std::string pluginDescription(const Variant& v) {
  std::ostringstream t;
  // Every host feature is listed as optional because instantiate copes without each: no log means
  // stderr, no worker means changes wait for deactivate or activate, and no announced block length
  // means slices of 4096 frames.
  t << pluginURI(v) << "\n"
    << "  a lv2:Plugin, lv2:AnalyserPlugin ;\n"
    << "  doap:name " << quoted(v.name) << " ;\n"
    << "  lv2:project <" << kProjectURI << "> ;\n"
    << "  rdfs:comment \"A real-time pitch tracker for singers: the audio passes through unchanged; the "
       "editor shows the sung note, its tuning and a trace of the pitch, and plays reference notes.\" ;\n"
    << "  lv2:minorVersion 2 ;\n  lv2:microVersion 1 ;\n"
    << "  lv2:optionalFeature lv2:hardRTCapable, urid:map, opts:options, log:log, work:schedule, "
       "bufsz:boundedBlockLength ;\n"
    << "  opts:supportedOption bufsz:maxBlockLength ;\n"
    << "  lv2:extensionData work:interface ;\n"
    << "  ui:ui <" << kUIURI << "> ;\n";
  if (v.channels > 1)
    t << "  pg:mainInput " << groupURI(v, true) << " ;\n  pg:mainOutput " << groupURI(v, false) << " ;\n";
  t << "  lv2:port\n";
  // Each parameter can end in a comma because the latency port always follows. The audio ports
  // after it put the comma in front instead, so the list ends without one.
  for (const KantorixParameterDescription& p : kKantorixParameterTable) t << parameterPort(p) << " ,\n";
  // Minimum and maximum are both 0 because run() writes 0 to this port on each call.
  t << "  [\n"
    << "    a lv2:OutputPort, lv2:ControlPort ;\n"
    << "    lv2:index " << kLatencyPort << " ;\n"
    << "    lv2:symbol \"latency\" ;\n"
    << "    lv2:name \"Latency\" ;\n"
    << "    lv2:designation lv2:latency ;\n"
    << "    lv2:portProperty lv2:reportsLatency, lv2:integer ;\n"
    << "    units:unit units:frame ;\n"
    << "    lv2:minimum 0 ;\n    lv2:maximum 0\n"
    << "  ]";
  // Inputs come before outputs, as connectPort expects: with nine parameters and latency at 9,
  // stereo has inputs 10 and 11 and outputs 12 and 13, mono 10 and 11.
  for (uint32_t c = 0; c < v.channels; ++c) t << " ,\n" << audioPort(v, audioInputPort(c), true, c);
  for (uint32_t c = 0; c < v.channels; ++c)
    t << " ,\n" << audioPort(v, audioOutputPort(v.channels, c), false, c);
  // The full stop ends the plug-in's statement; the groups are subjects of their own and must come
  // after it.
  t << " .\n\n" << groupDescriptions(v);
  return t.str();
}

std::string projectDescription() {
  std::ostringstream t;
  t << "<" << kProjectURI << ">\n"
    << "  a doap:Project ;\n"
    << "  doap:name \"Kantorix\" ;\n"
    << "  doap:maintainer [ foaf:name \"The Kantorix developers\" ] .\n\n";
  return t.str();
}

std::string uiDescription() {
  std::ostringstream t;
  // instance-access is required since the UI reaches the unit through the InstanceLink at the
  // start of the instance. It is written as a full URI because kPrefixes declares no prefix for
  // it.
  t << "<" << kUIURI << ">\n"
    << "  a ui:X11UI ;\n"
    << "  lv2:requiredFeature ui:parent, <http://lv2plug.in/ns/ext/instance-access>, ui:idleInterface ;\n"
    << "  lv2:optionalFeature ui:resize, log:log, urid:map ;\n"
    << "  lv2:extensionData ui:idleInterface .\n";
  return t.str();
}

std::string manifest() {
  std::ostringstream t;
  t << kPrefixes;
  // The manifest only says what exists and which binary holds it; seeAlso sends the host to the
  // second file for the rest. The relative names resolve against the bundle folder.
  for (const Variant& v : kVariants)
    t << pluginURI(v) << "\n  a lv2:Plugin ;\n  lv2:binary <" << kPluginBinary
      << "> ;\n  rdfs:seeAlso <KantorixAU.ttl> .\n\n";
  t << "<" << kUIURI << ">\n  a ui:X11UI ;\n  ui:binary <" << kUIBinary
    << "> ;\n  rdfs:seeAlso <KantorixAU.ttl> .\n";
  return t.str();
}

bool writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Closing before the check flushes the buffer, so a full disk shows up in the stream's state
  // just as a failed open does.
  out.close();
  if (!out) std::cerr << "kantorix-lv2-turtle: cannot write '" << path << "'\n";
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: kantorix-lv2-turtle <bundle folder>\n";
    return 2;
  }
  const std::string dir = argv[1];
  std::string plugins = kPrefixes;
  plugins += projectDescription();
  for (const Variant& v : kVariants) plugins += pluginDescription(v);
  plugins += uiDescription();
  // The folder must already exist. If the manifest fails, the second file is not attempted; either
  // failure gives exit code 1, which stops a build, while wrong usage gives 2.
  return writeFile(dir + "/manifest.ttl", manifest()) && writeFile(dir + "/KantorixAU.ttl", plugins) ? 0 : 1;
}
