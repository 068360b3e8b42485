#include "app/protect/policies/rights.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "certified.h"
#include "core/document/document.h"
#include "core/document/pubsec.h"
#include "pdf_fixture.h"

namespace rights_test {

using quorsel_core::document::Document;
namespace fixture = quorsel_core::testing;

TEST(ChangingSecurity, NeedsTheOwnerOrFullRights) {
  if (!fixture::have_program("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  const auto plain = fixture::page_document(1).bytes();
  auto certified = tirven::fakes::certified(1, 2).bytes();
  auto encrypt = [&](std::vector<std::string> args) {
    auto out = fixture::qpdf_transform(plain, args);
    EXPECT_FALSE(out.empty());
    return out;
  };
  const auto r6 = encrypt({"--encrypt", "us3r", "Öwner", "256", "--print=none", "--modify=none", "--"});
  const auto r4 = encrypt({"--encrypt", "us3r", "0wner", "128", "--use-aes=y", "--extract=n", "--"});
  const auto r3 = encrypt({"--allow-weak-crypto", "--encrypt", "", "0wner", "128", "--use-aes=n", "--modify=none", "--"});
  const auto open_all = encrypt({"--encrypt", "us3r", "0wner", "256", "--"});
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::optional<std::string> password;
    bool may;
  };
  for (const Case& c : std::vector<Case>{
           {"not encrypted", plain, std::nullopt, true},
           {"certified", certified, std::nullopt, false},
           {"R6 user", r6, "us3r", false},
           {"R6 owner", r6, "Öwner", true},
           {"R4 user", r4, "us3r", false},
           {"R4 owner", r4, "0wner", true},
           {"R3 empty user password", r3, std::nullopt, false},
           {"R3 owner", r3, "0wner", true},
           {"every action allowed, user", open_all, "us3r", true},
       }) {
    auto doc = Document::from_bytes(c.bytes, c.password);
    ASSERT_TRUE(doc.has_value()) << c.what;
    EXPECT_EQ(tirven::protect::may_change_security(*doc), c.may) << c.what;
  }
}

}  // namespace rights_test

namespace rights_test {

// A certificate-protected file read through its readable copy: the copy's permissions are the
// recipient's, so only a recipient with every right may change the security.
TEST(ChangingSecurity, CertificateReadableCopyNeedsFullRights) {
  namespace pubsec = quorsel_core::pubsec;
  const auto plain = Document::from_bytes(fixture::page_document(1).bytes());
  ASSERT_TRUE(plain.has_value());
  const std::vector<std::uint8_t> seed(pubsec::kSeedSize, 7);
  const std::vector<pubsec::Bytes> envelopes{pubsec::Bytes{0x30, 0x03, 0x02, 0x01, 0x00}};
  auto protected_bytes = pubsec::protect(*plain, seed, envelopes, true);
  ASSERT_TRUE(protected_bytes.has_value()) << protected_bytes.error().message();
  const auto info = pubsec::info(*protected_bytes);
  ASSERT_TRUE(info.has_value());
  const auto key = pubsec::file_key(seed, envelopes, true);
  struct Case {
    const char* what;
    std::uint32_t p;
    bool may;
  };
  for (const Case& c : {Case{"every right", 0xFFFFFFFCu, true}, Case{"no changes", 0xFFFFFFF4u, false},
                        Case{"no printing", 0xFFFFFFF8u, false}}) {
    auto copy = pubsec::unlock(*protected_bytes, *info, key.view(), static_cast<std::int32_t>(c.p),
                               quorsel_core::crypt::bytes_view("random-copy-pw"));
    ASSERT_TRUE(copy.has_value()) << c.what << ": " << copy.error().message();
    auto doc = Document::from_bytes(*copy, std::string("random-copy-pw"));
    ASSERT_TRUE(doc.has_value()) << c.what;
    EXPECT_EQ(doc->page_count(), 1u);
    EXPECT_EQ(tirven::protect::may_change_security(*doc), c.may) << c.what;
  }
}

}  // namespace rights_test
