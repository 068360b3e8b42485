#pragma once
// The libFuzzer entry point around one check: a broken promise aborts with its description.

#include <cstdio>
#include <cstdlib>

#include "checks.h"

#define TIRVEN_FUZZ_ENTRY(check)                                                      \
  extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { \
    const std::string failure = tirven::fuzz::check({data, size});                    \
    if (!failure.empty()) {                                                           \
      std::fprintf(stderr, "%s\n", failure.c_str());                                  \
      std::abort();                                                                   \
    }                                                                                 \
    return 0;                                                                         \
  }
