// The one place that decides which status an exception becomes.
#include "CAException.h"

#include <new>

OSStatus StatusFromCurrentException() noexcept {
  try {
    throw;
  } catch (const CAException& e) {  // CAXException included
    return e.GetError();
  } catch (const std::bad_alloc&) {
    return kAudio_MemFullError;
  } catch (SInt32 status) {
    return status;
  } catch (SInt16 error) {
    return static_cast<OSStatus>(error);  // widened with its sign
  } catch (...) {
    return -1;
  }
}
