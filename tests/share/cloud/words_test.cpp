#include "share/cloud/words.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace cloud = quorsel_share::cloud;

TEST(CloudWords, TypedNames) {
  struct Case {
    std::string name;
    bool usable;
  };
  const Case cases[] = {
      {"report", true},    {"Q3 summary.pdf", true}, {"..pdf", true},  {"a..b", true},     {"", true},
      {"über", true},      {"../x", false},          {"..", false},    {".", false},       {"a/b", false},
      {"/", false},        {"a\\b", false},          {"a\nb", false},  {"tab\there", false}, {"del\x7f", false},
      {std::string("nul\0x", 5), false},
  };
  for (const auto& c : cases) {
    const auto problem = cloud::name_problem(c.name);
    EXPECT_EQ(!problem, c.usable) << c.name;
    if (problem) {
      EXPECT_EQ(*problem, "A name cannot contain “/” or be “..”.");
    }
  }
}

TEST(CloudWords, AccountWordAndItsRedaction) {
  const auto w = cloud::parse_account_word("http://127.0.0.1:8080/basic/|ann|s3cret|insecure");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->url, "http://127.0.0.1:8080/basic/");
  EXPECT_EQ(w->user, "ann");
  EXPECT_EQ(w->password, "s3cret");
  EXPECT_TRUE(w->insecure);
  const auto plain = cloud::parse_account_word("https://dav.example/|bob|");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->password, "");
  EXPECT_FALSE(plain->insecure);

  for (const std::string bad : {"https://h/|ann", "https://h/|ann|s3cret|insecure|x", "https://h/|ann|s3cret|sure",
                                "|ann|s3cret", "https://h/||s3cret"}) {
    const auto e = cloud::parse_account_word(bad);
    ASSERT_FALSE(e) << bad;
    EXPECT_EQ(e.error().find("s3cret"), std::string::npos) << e.error();
  }

  struct Case {
    std::string word;
    std::string shown;
  };
  const Case cases[] = {
      {"share:account:http://h/basic/|ann|s3cret|insecure", "share:account:http://h/basic/|ann|[secret]|insecure"},
      {"account:https://h/|ann|s3|cret", "account:https://h/|ann|[secret]"},
      {"share:account:https://h/|ann|a|b|insecure", "share:account:https://h/|ann|[secret]|insecure"},
      {"share:account:https://h/|ann|s3cret", "share:account:https://h/|ann|[secret]"},
      {"share:account:https://h/", "share:account:https://h/"},
      {"share:cloud-name:report", "share:cloud-name:report"},
      {"share:cloud-enter:account:x|y|z", "share:cloud-enter:account:x|y|z"},
  };
  for (const auto& c : cases) EXPECT_EQ(cloud::redact_word(c.word), c.shown) << c.word;

  // Moving the word hands the password on and leaves none behind.
  auto moved = cloud::parse_account_word("https://h/|ann|s3cret");
  ASSERT_TRUE(moved);
  cloud::AccountWord taken = std::move(*moved);
  EXPECT_EQ(taken.password, "s3cret");
  EXPECT_TRUE(moved->password.empty());
}

}  // namespace
