// Property lists, XML or binary: read, then written back. What was read writes in both
// formats and reads again, and the binary form keeps everything: what it reads back writes
// the same XML as what was first read. (libplist's binary writer may order or share its
// objects differently from one tree to another, so binary bytes are not compared.) Lists
// holding dates are left out of the last check:
// libplist 2.2 hands a date over as whole seconds and microseconds, truncated, so a date
// may move by a microsecond at each round trip.
#include <CoreFoundation/CFHelpers.h>
#include <CoreFoundation/CoreFoundation.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

CFRef<CFDataRef> write(CFPropertyListRef plist, CFPropertyListFormat format) {
  return CFRef<CFDataRef>(CFPropertyListCreateData(nullptr, plist, format, 0, nullptr));
}

CFRef<CFPropertyListRef> read(CFDataRef data) {
  return CFRef<CFPropertyListRef>(
      CFPropertyListCreateWithData(nullptr, data, kCFPropertyListImmutable, nullptr, nullptr));
}

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "property list round trip: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CFRef<CFDataRef> input(CFDataCreate(nullptr, data, static_cast<CFIndex>(size)));
  CFRef<CFErrorRef> error;
  CFRef<CFPropertyListRef> plist(CFPropertyListCreateWithData(
      nullptr, input.get(), kCFPropertyListMutableContainersAndLeaves, nullptr, error.adopt()));
  if (!plist) {
    if (!error) broken("a refusal without an error");
    return 0;
  }
  CFRef<CFDataRef> xml = write(plist.get(), kCFPropertyListXMLFormat_v1_0);
  CFRef<CFDataRef> binary = write(plist.get(), kCFPropertyListBinaryFormat_v1_0);
  if (!xml || !binary) broken("what was read does not write");
  if (!read(xml.get())) broken("the XML written does not read");
  CFRef<CFPropertyListRef> again = read(binary.get());
  if (!again) broken("the binary written does not read");
  const auto* xmlBytes = reinterpret_cast<const char*>(CFDataGetBytePtr(xml.get()));
  if (std::string(xmlBytes, static_cast<size_t>(CFDataGetLength(xml.get()))).find("<date>") !=
      std::string::npos)
    return 0;
  CFRef<CFDataRef> xmlAgain = write(again.get(), kCFPropertyListXMLFormat_v1_0);
  if (!xmlAgain || !CFEqual(xmlAgain.get(), xml.get())) broken("the binary form does not keep what was read");
  return 0;
}
