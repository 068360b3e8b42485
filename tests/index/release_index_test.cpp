// A document's embedded full-text index and release copies: the copy never keeps one, whatever
// its attachments switch says, and the leak check reads the terms of one it finds.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/attachments/attachments.h"
#include "core/redact/release.h"
#include "core/write/edit.h"
#include "index/index.h"
#include "index_fixture.h"
#include "pdf_fixture.h"

namespace release_index_tests {
namespace {

namespace rl = quorsel_core::release;
namespace qt = quorsel_core::testing;
namespace att = quorsel_core::attachments;
using quorsel_core::document::Document;

// A page that no longer shows `kept`'s words, carrying an index made while it showed `indexed`,
// and one ordinary attachment.
std::vector<std::uint8_t> with_index(const std::string& indexed, const std::string& kept, std::string_view name) {
  const Document source = qt::must_open(qt::text_pages({indexed}).bytes());
  const auto index = quorsel_index::Index::for_document("Doc", source, {true, true, true, {}});
  auto bytes = index.to_bytes();
  EXPECT_TRUE(bytes.has_value());
  const Document target = qt::must_open(qt::text_pages({kept}).bytes());
  auto out = quorsel_core::edit::apply(target, [&](quorsel_core::edit::Edit& e)
                                                   -> std::expected<void, quorsel_core::Error> {
    if (auto r = att::add_document_attachment(e, "notes.txt", qt::bytes_of("plain notes")); !r) return r;
    return att::add_document_attachment(e, name, *bytes, "Full-text index of this document");
  });
  EXPECT_TRUE(out.has_value());
  return out.value_or(std::vector<std::uint8_t>{});
}

std::vector<std::string> names_of(const Document& doc) {
  std::vector<std::string> out;
  for (const auto& a : att::list(doc)) out.push_back(a.info.file_name);
  return out;
}

bool reported(const std::vector<rl::Finding>& found, const std::string& term) {
  return std::ranges::find(found, rl::Finding{term, "embedded full-text index"}) != found.end();
}

TEST(ReleaseIndex, CopyDropsTheIndexWhateverTheAttachmentSwitch) {
  for (std::string_view name : {rl::kTextIndexName, rl::kOldTextIndexName}) {
    SCOPED_TRACE(std::string(name));
    const auto bytes = with_index("the tiger was here", "the [redacted] was here", name);
    const Document doc = qt::must_open(bytes);
    ASSERT_EQ(names_of(doc).size(), 2u);
    rl::ReleaseOptions o;
    o.terms = {"tiger"};
    auto copy = rl::release_copy(doc, o);
    ASSERT_TRUE(copy) << copy.error().debug();
    EXPECT_EQ(copy->attachments_removed, 1u);
    const Document back = qt::must_open(copy->bytes);
    // The other attachment stays: only the index had to go.
    EXPECT_EQ(names_of(back), std::vector<std::string>{"notes.txt"});
    auto found = rl::find_remaining(copy->bytes, std::nullopt, o.terms);
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->empty()) << found->front().term << " at " << found->front().place;
  }
}

TEST(ReleaseIndex, LeakCheckReadsTheTermsOfAnIndexItFinds) {
  // The page itself lost the words; only the index (compressed twice) still has them.
  const auto bytes = with_index("the tiger seen near Lakeside", "nothing to see", rl::kTextIndexName);
  struct Case {
    std::string term;
    bool found;
  };
  const std::vector<Case> cases{
      {"tiger", true},
      {"TIGER", true},            // any letter case
      {"tiger seen", true},       // several words, each a word of the index
      {"lakeside", true},
      {"tiger absent", false},    // one word missing
      {"elephant", false},
      {"plain notes", false},     // the other attachment is not the index
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.term);
    auto found = rl::find_remaining(bytes, std::nullopt, std::vector<std::string>{c.term});
    ASSERT_TRUE(found);
    EXPECT_EQ(reported(*found, c.term), c.found);
  }
}

}  // namespace
}  // namespace release_index_tests
