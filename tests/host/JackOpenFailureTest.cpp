// What the host says when JACK gives it no client: "no JACK server" only when none answered.
#include "JackSession.h"

#include <gtest/gtest.h>

#include <jack/types.h>

namespace {

TEST(JackOpenFailure, NamesNoServerOnlyWhenNoneAnswered) {
  struct Case {
    int status;
    const char* said;
  } cases[] = {
      {JackFailure | JackServerFailed, "no JACK server is running (JACK_DEFAULT_SERVER picks which one)"},
      {JackFailure | JackServerError,
       "the JACK server refused a client (a communication error with the server; status 0x21)"},
      {JackFailure | JackShmFailure | JackVersionError,
       "the JACK server refused a client (its shared memory could not be reached; the server speaks another "
       "protocol version; status 0x601)"},
      {JackFailure, "the JACK server refused a client (no reason given; status 0x1)"},
  };
  for (const Case& c : cases) EXPECT_EQ(jackOpenFailure(c.status), c.said) << c.status;
}

}  // namespace
