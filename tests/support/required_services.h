#pragma once
// Some tests need a service of the machine: the X display or the JACK server that scripts/test
// starts. Run by hand without it they are skipped; under scripts/test, which sets
// QV_REQUIRE_SERVICES=1, a missing service fails them, so a run never passes for want of a server.

#include <gtest/gtest.h>

namespace qvtest {

// True when QV_REQUIRE_SERVICES is set to a value other than "" or "0".
bool ServicesRequired();

// True when the JACK server of this user has its socket up.
bool JackServerRunning();

}  // namespace qvtest

// Ends the test for want of a service: a failure under scripts/test, else a skip. Use in the test
// body (it returns from the function it is written in).
#define QV_NEEDS_SERVICE(why)                                                                   \
    do {                                                                                        \
        if (::qvtest::ServicesRequired()) {                                                     \
            GTEST_FAIL() << (why) << " (QV_REQUIRE_SERVICES is set: the service must be there)"; \
        } else {                                                                                \
            GTEST_SKIP() << (why);                                                              \
        }                                                                                       \
    } while (0)
