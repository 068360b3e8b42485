#pragma once
// The refusal of new text that no installed face can draw, as every writer gives it.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/syntax/error.h"

namespace quorsel_core::testing {

// Unsupported "No installed font can show “…” (CODES)." where CODES names the characters
// ("U+0897 U+0378").
inline void expect_font_refusal(const Error& error, std::string_view codes) {
  EXPECT_EQ(error.kind(), Error::Kind::Unsupported);
  EXPECT_NE(error.message().find("No installed font can show"), std::string::npos) << error.message();
  EXPECT_NE(error.message().find("(" + std::string(codes) + ")."), std::string::npos) << error.message();
}

}  // namespace quorsel_core::testing
