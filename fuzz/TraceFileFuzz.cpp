// Trace files through the editor's own graph (from the real editor bundle): what setData:
// accepts comes back from data as the same header and records (a trailing odd byte dropped),
// and what it refuses leaves the graph's trace as it was.
#include "FuzzSupport.h"

#include "KXAU_KantorixGraph.h"
#include "TraceFile.h"

#include <Foundation/NSClassRegistry.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "trace round trip: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kxfuzz::loadEditorBundle();
  id made = NSClassRegistry::create("KXAU_KantorixGraph", NSMakeRect(0, 0, 200, 400));
  auto* graph = static_cast<KXAU_KantorixGraph*>(made.get());
  if (!graph) broken("no graph class");
  const auto before = graph->data();
  const bool accepted = graph->setData(NSData::dataWithBytes(data, size));
  const auto after = graph->data();
  if (!accepted) {
    if (!after->isEqualToData(before)) broken("a refused file changed the trace");
    return 0;
  }
  const size_t expected = size - (size - kantorix::trace::kHeaderSize) % 2;
  if (after->length() != expected || std::memcmp(after->bytes(), data, expected) != 0)
    broken("the graph does not give back the file it accepted");
  return 0;
}
