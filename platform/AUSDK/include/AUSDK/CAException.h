// Exceptions of the base classes, and their mapping to the statuses a bundle returns.
#ifndef KANTORIX_AUSDK_CAEXCEPTION_H
#define KANTORIX_AUSDK_CAEXCEPTION_H

#include <AudioUnit/AudioUnit.h>
#include <type_traits>

// A failure with an Audio Unit status code.
class CAException {
 public:
  explicit CAException(OSStatus inError) noexcept : mError(inError) {}
  virtual ~CAException() = default;
  OSStatus GetError() const noexcept { return mError; }

 protected:
  OSStatus mError;
};

// The same, with the name of the operation that failed (for logs).
class CAXException : public CAException {
 public:
  CAXException(const char* inOperation, OSStatus inError) noexcept
      : CAException(inError), mOperation(inOperation ? inOperation : "") {}
  const char* GetOperation() const noexcept { return mOperation; }

 private:
  const char* mOperation;  // a string literal
};

// The status for the exception being handled; call only inside a catch block.
//   CAException / CAXException  -> its code
//   std::bad_alloc              -> kAudio_MemFullError (-108)
//   a thrown OSStatus (SInt32)  -> that value
//   a thrown SInt16             -> that value, sign-widened
//   anything else               -> -1
OSStatus StatusFromCurrentException() noexcept;

// Runs f (returning OSStatus or void) and turns whatever it throws into a status, so that
// no exception leaves the bundle.
template <class F>
OSStatus CatchingExceptions(F&& f) noexcept {
  try {
    if constexpr (std::is_void_v<decltype(f())>) {
      f();
      return noErr;
    } else {
      return static_cast<OSStatus>(f());
    }
  } catch (...) {
    return StatusFromCurrentException();
  }
}

#define COMPONENT_THROW(err) throw static_cast<OSStatus>(err)
#define ca_require_noerr_throw(expr)                                \
  do {                                                              \
    OSStatus kx_status_ = (expr);                                   \
    if (kx_status_ != noErr) throw CAXException(#expr, kx_status_); \
  } while (0)

#endif
