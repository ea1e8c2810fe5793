// KX_TEST_HARNESS_MAY_BLOCK, at the top of a test's own callback that the unit calls on the
// render thread: the recorder allocates (it keeps what it is handed), which is the test's
// business, not the unit's. In the RealtimeSanitizer build the checks pause for the rest of
// the callback; everywhere else it is nothing.
#ifndef KANTORIX_TESTS_SUPPORT_TESTHARNESSMAYBLOCK_H
#define KANTORIX_TESTS_SUPPORT_TESTHARNESSMAYBLOCK_H

#if defined(__has_feature)
#if __has_feature(realtime_sanitizer)
#include <sanitizer/rtsan_interface.h>
#define KX_TEST_HARNESS_MAY_BLOCK __rtsan::ScopedDisabler kxTestHarnessMayBlock
#endif
#endif
#ifndef KX_TEST_HARNESS_MAY_BLOCK
#define KX_TEST_HARNESS_MAY_BLOCK static_cast<void>(0)
#endif

#endif
