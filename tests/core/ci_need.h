#pragma once
// A test that needs a facility the machine may lack (a working bubblewrap, user namespaces):
// elsewhere it is skipped without one, but under CI=true that would pass it unchecked, so it
// fails instead.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace quorsel_core::testing {

inline bool under_ci() {
  const char* ci = std::getenv("CI");
  return ci && std::string_view(ci) == "true";
}

}  // namespace quorsel_core::testing

// Returns from the test (or SetUp) when `ok` is false: a failure under CI=true, else a skip.
#define TIRVEN_NEED(ok, why)                                            \
  do {                                                                  \
    if (!(ok)) {                                                        \
      if (::quorsel_core::testing::under_ci()) GTEST_FAIL() << (why);   \
      GTEST_SKIP() << (why);                                            \
    }                                                                   \
  } while (0)
