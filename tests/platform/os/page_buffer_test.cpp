#include "platform/os/page_buffer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <utility>

namespace {

using tirven::platform::os::PageBuffer;

TEST(PageBuffer, AppendsWhatFitsAndRefusesTheRestWhole) {
  PageBuffer b(5);
  const std::array<std::uint8_t, 3> abc{'a', 'b', 'c'};
  EXPECT_TRUE(b.append(abc));
  EXPECT_EQ(b.room(), 2u);
  EXPECT_FALSE(b.append(abc));  // one byte too many: nothing written
  EXPECT_EQ(b.size(), 3u);
  EXPECT_TRUE(b.append(std::span(abc).first(2)));
  EXPECT_EQ(b.room(), 0u);
  const auto got = b.bytes();
  EXPECT_EQ(std::string(got.begin(), got.end()), "abcab");
}

TEST(PageBuffer, MovedBytesStayAndTheSourceIsEmpty) {
  PageBuffer a(1 << 20);
  const std::array<std::uint8_t, 2> xy{'x', 'y'};
  ASSERT_TRUE(a.append(xy));
  PageBuffer b = std::move(a);
  EXPECT_EQ(a.capacity(), 0u);
  EXPECT_FALSE(a.append(xy));
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b.bytes()[1], 'y');
  PageBuffer c(1);
  c = std::move(b);
  EXPECT_EQ(c.capacity(), std::size_t{1} << 20);
  EXPECT_EQ(c.bytes()[0], 'x');
}

}  // namespace
