#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "share/util/util.h"

namespace {

namespace util = quorsel_share::util;
using std::chrono::sys_days;

// Local time rules are those of Berlin (CET/CEST) while each test runs.
class BerlinTime : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
  }
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  std::optional<std::string> saved_;
};

util::Instant utc(int y, unsigned m, unsigned d, int h, int min, int s = 0) {
  return util::Instant{sys_days{std::chrono::year{y} / m / d} + std::chrono::hours{h} + std::chrono::minutes{min} +
                       std::chrono::seconds{s}};
}

TEST(ShareUtilText, Slug) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"Jane Doe", "jane-doe"},
      {"  --Hello, World!! ", "hello-world"},
      {"Ünïcode Review", "n-code-review"},
      {"", "user"},
      {"!!!", "user"},
      {"Üäéж", "user"},
      {std::string(100, 'Q'), std::string(40, 'q')},
      // The cut comes after trailing separators go, so one at position 40 stays.
      {std::string(39, 'a') + " b", std::string(39, 'a') + "-"},
      {"a\tb\x01" "c", "a-b-c"},
      {"Report 2025_v2.pdf", "report-2025-v2-pdf"},
  };
  for (const auto& c : cases) EXPECT_EQ(util::slug(c.input), c.expected) << c.input;
}

TEST(ShareUtilText, NowIsRfc3339InUtc) {
  const auto before = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  const auto text = util::now_rfc3339();
  const auto after = std::chrono::system_clock::now();
  ASSERT_EQ(text.size(), 20u) << text;
  EXPECT_EQ(text[4], '-');
  EXPECT_EQ(text[10], 'T');
  EXPECT_EQ(text[19], 'Z');
  const auto parsed = util::parse_rfc3339(text);
  ASSERT_TRUE(parsed) << text;
  EXPECT_GE(*parsed, before);
  EXPECT_LE(*parsed, after);
}

TEST(ShareUtilText, Rfc3339Forms) {
  struct Case {
    std::string input;
    std::optional<util::Instant> expected;
  };
  const Case cases[] = {
      {"2025-03-14T09:05:00Z", utc(2025, 3, 14, 9, 5)},
      {"2025-03-14t09:05:00z", utc(2025, 3, 14, 9, 5)},
      {"2025-03-21T17:00:00+02:00", utc(2025, 3, 21, 15, 0)},
      {"2025-03-21T17:00:00-05:30", utc(2025, 3, 21, 22, 30)},
      {"2025-03-14T09:05:00.25Z", utc(2025, 3, 14, 9, 5) + std::chrono::milliseconds{250}},
      {"2025-03-14T09:05:00.1234567891Z", utc(2025, 3, 14, 9, 5) + std::chrono::nanoseconds{123456789}},
      {"2024-02-29T00:00:00Z", utc(2024, 2, 29, 0, 0)},
      {"2025-02-29T00:00:00Z", std::nullopt},
      {"2025-03-14T24:00:00Z", std::nullopt},
      {"2025-03-14T09:05:00", std::nullopt},
      {"2025-03-14T09:05Z", std::nullopt},
      {"2025-03-14T09:05:00.Z", std::nullopt},
      {"2025-03-14T09:05:00+0200", std::nullopt},
      {"2025-03-14T09:05:00Z ", std::nullopt},
      {"2025-3-14T09:05:00Z", std::nullopt},
      {"2999-01-01T00:00:00Z", std::nullopt},
      {"2261-12-31T23:59:59Z", utc(2261, 12, 31, 23, 59, 59)},
  };
  for (const auto& c : cases) EXPECT_EQ(util::parse_rfc3339(c.input), c.expected) << c.input;
}

TEST(ShareUtilText, Rfc2822Forms) {
  struct Case {
    std::string input;
    std::optional<util::Instant> expected;
  };
  const Case cases[] = {
      {"Thu, 07 Mar 2024 14:05:00 GMT", utc(2024, 3, 7, 14, 5)},
      {"Thu, 7 Mar 2024 14:05:00 +0200", utc(2024, 3, 7, 12, 5)},
      {"7 Mar 2024 14:05 -0130", utc(2024, 3, 7, 15, 35)},
      {"  thu,07 MAR 2024 14:05:09 UT\r\n", utc(2024, 3, 7, 14, 5, 9)},
      {"Thu, 07 Mar 2024 09:05:00 EST", utc(2024, 3, 7, 14, 5)},
      {"Thu, 29 Feb 2024 23:59:59 PDT", utc(2024, 3, 1, 6, 59, 59)},
      // Damaged texts: nothing is read into them.
      {"Thu, 07 Mar 2024 14:05:0\xd0\xe2GMT", std::nullopt},
      {"Thu, 07 Mar 2024 14:05:00 GMT and more", std::nullopt},
      {"Fri, 07 Mar 2024 14:05:00 GMT", std::nullopt},
      {"Sat, 31 Feb 2024 14:05:00 GMT", std::nullopt},
      {"Thu, 07 Mar 2024 24:00:00 GMT", std::nullopt},
      {"Thu, 07 Mar 2024 14:60:00 GMT", std::nullopt},
      {"Thu, 07 Mar 2024 14:05:00", std::nullopt},
      {"Thu, 07 Mar 2024 14:05:00 XYZ", std::nullopt},
      {"Thu, 07 Mar 2024 14:05:00 +02", std::nullopt},
      {"Thu, 07 Mar 24 14:05:00 GMT", std::nullopt},
      {"Thu, 07 Mars 2024 14:05:00 GMT", std::nullopt},
      {"Thu 07 Mar 2024 14:05:00 GMT", std::nullopt},
      {"2024-03-07T14:05:00Z", std::nullopt},
      {"yesterday", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(util::parse_rfc2822(c.input), c.expected) << c.input;
}

TEST_F(BerlinTime, LocalTime) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"2025-03-14T09:05:00Z", "2025-03-14 10:05"},
      {"  2025-07-01T09:05:59Z\n", "2025-07-01 11:05"},
      {"2025-07-01T13:05:00+04:00", "2025-07-01 11:05"},
      {"  no date here ", "  no date here "},
      {"2025-03-14", "2025-03-14"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(util::local_time(c.input), c.expected) << c.input;
}

TEST_F(BerlinTime, ParseDeadline) {
  struct Case {
    std::string input;
    std::optional<util::Instant> expected;
  };
  const Case cases[] = {
      {"2025-03-21", utc(2025, 3, 21, 22, 59)},
      {"2025-03-21 17:00", utc(2025, 3, 21, 16, 0)},
      {" 2025-03-21T17:00 ", utc(2025, 3, 21, 16, 0)},
      {"2025-07-21 17:00", utc(2025, 7, 21, 15, 0)},
      {"2025-03-21T17:00:00+02:00", utc(2025, 3, 21, 15, 0)},
      {"2025-03-21T17:00:00Z", utc(2025, 3, 21, 17, 0)},
      // The hour repeated when summer time ends: the first of the two.
      {"2025-10-26 02:30", utc(2025, 10, 26, 0, 30)},
      {"2025-10-26 03:30", utc(2025, 10, 26, 2, 30)},
      // The hour skipped when it starts.
      {"2025-03-30 02:30", std::nullopt},
      {"2025-03-30 03:30", utc(2025, 3, 30, 1, 30)},
      {"2025-03-21 17:00:30", std::nullopt},
      {"21.03.2025", std::nullopt},
      {"", std::nullopt},
      {"2025-02-30", std::nullopt},
      {"2025-03-21 25:00", std::nullopt},
      {"2025-03-21 17:00 x", std::nullopt},
      {"2025-03-21  17:00", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(util::parse_deadline(c.input), c.expected) << c.input;
}

}  // namespace
