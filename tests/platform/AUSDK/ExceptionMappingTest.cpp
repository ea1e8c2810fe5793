// Which status each kind of exception becomes at the bundle boundary.
#include <AUSDK/AUSDK.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace {

// Throws one exception per table row and checks the status it becomes, first through
// StatusFromCurrentException() in a handler and then through CatchingExceptions(), which runs the
// callable and does the catching itself. The two must agree.
struct Case {
  const char* name;
  std::function<void()> thrower;
  OSStatus expected;
};

TEST(ExceptionMapping, EachKindOfExceptionGivesItsStatus) {
  // Handlers match thrown integers by type, without conversion: an OSStatus or SInt16 keeps its
  // value, while 5L and 5U end as -1 like other unknown types.
  const Case cases[] = {
      {"CAXException gives its code", [] { throw CAXException("op", kAudioUnitErr_InvalidElement); },
       kAudioUnitErr_InvalidElement},
      {"CAException gives its code", [] { throw CAException(kAudio_UnimplementedError); },
       kAudio_UnimplementedError},
      {"std::bad_alloc gives -108", [] { throw std::bad_alloc(); }, kAudio_MemFullError},
      {"a bad_alloc subclass gives -108", [] { throw std::bad_array_new_length(); }, kAudio_MemFullError},
      {"thrown OSStatus gives its value", [] { throw OSStatus(-10866); }, -10866},
      {"thrown positive OSStatus", [] { throw OSStatus(123456); }, 123456},
      {"thrown negative SInt16 is sign-widened", [] { throw SInt16(-7); }, -7},
      {"thrown SInt16 minimum", [] { throw SInt16(-32768); }, -32768},
      {"thrown positive SInt16", [] { throw SInt16(300); }, 300},
      {"std::runtime_error gives -1", [] { throw std::runtime_error("x"); }, -1},
      {"a thrown long gives -1", [] { throw 5L; }, -1},
      {"a thrown unsigned gives -1", [] { throw 5U; }, -1},
      {"a thrown string gives -1", [] { throw std::string("x"); }, -1},
      {"a thrown char pointer gives -1", [] { throw "x"; }, -1},
  };
  for (const Case& c : cases) {
    OSStatus status = 0;
    try {
      c.thrower();
      FAIL() << c.name << ": nothing thrown";
    } catch (...) {
      // Called inside the handler, because only there is an exception current.
      status = StatusFromCurrentException();
    }
    EXPECT_EQ(status, c.expected) << c.name;
    // Runs the thrower a second time, so it must be repeatable.
    EXPECT_EQ(CatchingExceptions(c.thrower), c.expected) << c.name << " (CatchingExceptions)";
  }
}

TEST(ExceptionMapping, NoExceptionKeepsTheReturnedStatus) {
  EXPECT_EQ(CatchingExceptions([] { return OSStatus(-50); }), -50);
  // A callable that returns nothing counts as success.
  EXPECT_EQ(CatchingExceptions([] {}), noErr);
}

}  // namespace
