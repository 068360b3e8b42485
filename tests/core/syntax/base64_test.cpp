#include "core/syntax/base64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

namespace {

TEST(Base64, PadsToWholeGroupsOfFour) {
  const std::pair<std::string_view, std::string_view> rows[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"user:secret", "dXNlcjpzZWNyZXQ="}};
  for (const auto& [in, out] : rows) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(in.data());
    EXPECT_EQ(quorsel_core::base64::encode(std::span(bytes, in.size())), out) << in;
  }
}

}  // namespace
