// Joining, splitting and kerning removal on generated pages and the pdfTeX manual, read back
// by a rescan and by pdftotext.

#include "core/textblocks/joinsplit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contentedit/content_page.h"
#include "contentedit/render_check.h"
#include "core/contentedit/scan.h"
#include "core/textblocks/chains.h"
#include "core/write/edit.h"

namespace quorsel_core::textblocks {
namespace {

using contentedit::PageContent;
using obj::Object;
using testing::Bytes;
using testing::scanned;

Bytes one_stream_page(std::string content) {
  testing::ContentPage p;
  p.media = {0, 0, 300, 300};
  p.streams = {std::move(content)};
  p.fonts["F1"] = testing::standard_font("Helvetica");
  return p.fixture().bytes();
}

using Op = std::function<std::expected<void, Error>(edit::Edit&, const PageContent&)>;
Bytes after_edit(const Bytes& in, const Op& op) { return testing::scanned_edit(in, 0, op); }

std::size_t block_with(const PageContent& c, std::string_view text) {
  for (std::size_t i = 0; i < c.blocks.size(); ++i)
    if (c.blocks[i].text.find(text) != std::string::npos) return i;
  ADD_FAILURE() << "no block holds " << text;
  return 0;
}

const Bytes kTwoBlocks = one_stream_page(
    "BT /F1 12 Tf 20 260 Td (upper words and more words) Tj ET\n"
    "BT /F1 12 Tf 20 200 Td (  lower words and more words) Tj ET\n"
    "BT /F1 12 Tf 20 100 Td (apart) Tj ET\n");

TEST(JoinSplit, JoinThenSplitGivesOneBlockThenTwo) {
  if (!testing::have({"qpdf"})) GTEST_SKIP();
  const PageContent c = scanned(kTwoBlocks);
  ASSERT_EQ(c.blocks.size(), 3u);
  const std::size_t up = block_with(c, "upper"), low = block_with(c, "lower");
  const Bytes joined = after_edit(kTwoBlocks, [&](edit::Edit& e, const PageContent& pc) {
    const std::size_t which[] = {up, low};
    return join(e, pc, which);
  });
  ASSERT_FALSE(joined.empty());
  const PageContent j = scanned(joined);
  ASSERT_EQ(j.blocks.size(), 2u);
  const std::size_t both = block_with(j, "upper");
  EXPECT_EQ(testing::squeeze(j.blocks[both].text), "upper words and more words lower words and more words");
  EXPECT_EQ(j.blocks[both].mark, std::optional<std::int64_t>(1));
  // As wide as the old blocks: the joined text takes two lines, and splitting makes two blocks.
  ASSERT_EQ(j.blocks[both].lines.size(), 2u);
  const Bytes split_up = after_edit(joined, [&](edit::Edit& e, const PageContent& pc) { return split(e, pc, both, {}); });
  ASSERT_FALSE(split_up.empty());
  const PageContent s = scanned(split_up);
  ASSERT_EQ(s.blocks.size(), 3u);
  std::vector<std::int64_t> marks;
  for (const auto& b : s.blocks)
    if (b.mark) marks.push_back(*b.mark);
  std::sort(marks.begin(), marks.end());
  EXPECT_EQ(marks, (std::vector<std::int64_t>{2, 3}));
  EXPECT_EQ(testing::squeeze(testing::pdftotext(split_up)), testing::squeeze(testing::pdftotext(joined)));
}

TEST(JoinSplit, SplitCutsAfterTheGivenLines) {
  if (!testing::have({"qpdf"})) GTEST_SKIP();
  const Bytes in = one_stream_page("BT /F1 12 Tf 14 TL 20 260 Td (line one) Tj T* (line two) Tj T* (line three) Tj ET\n"
                                   "BT /F1 12 Tf 20 100 Td (single) Tj ET\n");
  const PageContent c = scanned(in);
  ASSERT_EQ(c.blocks.size(), 2u);
  const std::size_t three = block_with(c, "line one"), single = block_with(c, "single");
  ASSERT_EQ(c.blocks[three].lines.size(), 3u);
  struct Case {
    std::vector<std::size_t> cuts;
    std::vector<std::string> pieces;  // block texts after a rescan, top first
  };
  const std::vector<Case> cases = {{{1}, {"line one line two", "line three"}},
                                   {{}, {"line one", "line two", "line three"}},
                                   {{0, 5}, {"line one", "line two line three"}}};
  for (const Case& k : cases) {
    const Bytes out = after_edit(in, [&](edit::Edit& e, const PageContent& pc) { return split(e, pc, three, k.cuts); });
    const PageContent s = scanned(out);
    std::vector<std::string> got;
    for (const auto& b : s.blocks)
      if (b.text != "single") got.push_back(testing::squeeze(b.text));
    EXPECT_EQ(got, k.pieces) << k.cuts.size();
  }
  auto doc = document::Document::from_bytes(in);
  auto e = edit::Edit::create(*doc);
  ASSERT_TRUE(e);
  const std::size_t at_end[] = {2}, beyond[] = {5};
  EXPECT_EQ(split(*e, c, three, at_end).error(), Error::unsupported("choose where to split the text block"));
  EXPECT_EQ(split(*e, c, three, beyond).error(), Error::unsupported("choose where to split the text block"));
  EXPECT_EQ(split(*e, c, single, {}).error(), Error::unsupported("the text block has only one line"));
  EXPECT_EQ(split(*e, c, 9, {}).error(), Error::unsupported("no such text"));
  const std::size_t one[] = {0}, missing[] = {0, 4};
  EXPECT_EQ(join(*e, c, one).error(), Error::unsupported("select two or more text blocks to join"));
  EXPECT_EQ(join(*e, c, missing).error(), Error::unsupported("no such text"));
  const std::size_t bad[] = {7};
  EXPECT_EQ(remove_kerning(*e, c, bad).error(), Error::unsupported("no such text"));
  EXPECT_EQ(remove_kerning(*e, c, {}).value(), 0u);
}

TEST(JoinSplit, JoinedAndSplitBlocksLeaveTheirChains) {
  if (!testing::have({"qpdf"})) GTEST_SKIP();
  const Bytes in = one_stream_page(
      "BT /F1 12 Tf 20 260 Td (aaa) Tj ET\nBT /F1 12 Tf 20 200 Td (bbb) Tj ET\n"
      "BT /F1 12 Tf 14 TL 20 140 Td (ccc) Tj T* (ddd) Tj ET\n");
  const Bytes linked = after_edit(in, [&](edit::Edit& e, const PageContent& pc) {
    const std::size_t all[] = {0, 1, 2};
    return link(e, pc, all);
  });
  ASSERT_EQ(chains_on(*document::Document::from_bytes(linked), 0).size(), 1u);
  // Joining two of the three leaves one in the chain: it goes.
  const Bytes joined = after_edit(linked, [&](edit::Edit& e, const PageContent& pc) {
    const std::size_t two[] = {block_with(pc, "aaa"), block_with(pc, "bbb")};
    return join(e, pc, two);
  });
  EXPECT_TRUE(chains_on(*document::Document::from_bytes(joined), 0).empty());
  // Splitting a block of a chain of three leaves a chain of two.
  const Bytes split_up = after_edit(linked, [&](edit::Edit& e, const PageContent& pc) {
    return split(e, pc, block_with(pc, "ccc"), {});
  });
  const auto left = chains_on(*document::Document::from_bytes(split_up), 0);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].blocks, (std::vector<std::int64_t>{1, 2}));
  // The split pieces get numbers past every number in use.
  std::vector<std::int64_t> marks;
  for (const auto& b : scanned(split_up).blocks)
    if (b.mark) marks.push_back(*b.mark);
  std::sort(marks.begin(), marks.end());
  EXPECT_EQ(marks, (std::vector<std::int64_t>{1, 2, 4, 5}));
}

TEST(Kerning, SmallNumbersAndCharacterSpacingGo) {
  if (!testing::have({"qpdf"})) GTEST_SKIP();
  struct Case {
    const char* name;
    const char* show;             // inside BT /F1 12 Tf 20 200 Td … ET
    std::vector<Object> items;    // of the first run after a rescan
    std::size_t count;            // runs changed
    double spacing_after = 0;     // the character spacing of a second run shown after it
  };
  const auto s = [](const char* t) { return Object::string(t); };
  const std::vector<Case> cases = {
      {"kerning dropped, wide gaps kept", "[(A) -120 (V) 250 (B)] TJ", {s("A"), s("V"), Object(std::int64_t{250}), s("B")}, 1},
      {"just below the limit", "[(A) -199.9 (B)] TJ", {s("A"), s("B")}, 1},
      {"at the limit, no spacing: unchanged", "[(A) 200 (B)] TJ", {s("A"), Object(std::int64_t{200}), s("B")}, 0},
      {"character spacing taken out and set again", "0.5 Tc (AB) Tj (C) Tj", {s("AB")}, 2, 0.5},
      {"quote keeps its spacing and line move", "14 TL 3 1 (AB) \"", {s("AB")}, 1},
  };
  for (const Case& c : cases) {
    const Bytes in = one_stream_page(std::string("BT /F1 12 Tf 20 200 Td ") + c.show + " ET\n");
    auto doc = document::Document::from_bytes(in);
    ASSERT_TRUE(doc);
    const PageContent before = scanned(in);
    ASSERT_EQ(before.blocks.size(), 1u) << c.name;
    auto e = edit::Edit::create(*doc);
    ASSERT_TRUE(e);
    const std::size_t all[] = {0};
    const auto n = remove_kerning(*e, before, all);
    ASSERT_TRUE(n) << c.name;
    EXPECT_EQ(*n, c.count) << c.name;
    if (c.count == 0) continue;
    const Bytes out = std::move(e->update()).apply(*doc->data()).value();
    const PageContent after = scanned(out);
    ASSERT_FALSE(after.runs.empty());
    EXPECT_EQ(after.runs[0].items, c.items) << c.name;
    EXPECT_EQ(after.runs[0].char_spacing, 0) << c.name;
    EXPECT_NEAR(after.runs[0].origin.x, before.runs[0].origin.x, 1e-6) << c.name;
    EXPECT_NEAR(after.runs[0].origin.y, before.runs[0].origin.y, 1e-6) << c.name;
    EXPECT_EQ(after.runs[0].word_spacing, before.runs[0].word_spacing) << c.name;
    if (after.runs.size() > 1) {
      EXPECT_EQ(after.runs[1].char_spacing, 0) << c.name;
    }
    if (c.spacing_after != 0) {
      // After the second run's own Tc 0 … Tc 0.5, the spacing in force is the old one again.
      EXPECT_EQ(testing::squeeze(testing::pdftotext(out)), "ABC");
    }
  }
}

TEST(Kerning, ThePdfTeXManualLosesItsKerningOnce) {
  testing::TempFile tmp("out.pdf");
  std::optional<Bytes> in;
  for (const auto& p : testing::producers())
    if (std::string(p.name) == "pdfTeX") in = testing::produce(p, tmp);
  if (!in || !testing::have({"qpdf"})) GTEST_SKIP() << "the pdfTeX manual (libtasn1-doc) is not installed";
  auto doc = document::Document::from_bytes(*in);
  ASSERT_TRUE(doc);
  // The first page with text.
  std::size_t page = 0;
  std::optional<PageContent> c;
  for (; page < doc->page_count(); ++page) {
    auto scanned_page = contentedit::scan(*doc, page);
    if (scanned_page && scanned_page->blocks.size() > 2) {
      c = std::move(*scanned_page);
      break;
    }
  }
  ASSERT_TRUE(c && page < doc->page_count());
  std::vector<std::size_t> all(c->blocks.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  std::size_t first = 0;
  const Bytes out = testing::edited(*in, [&](edit::Edit& e) -> std::expected<void, Error> {
    auto n = remove_kerning(e, *c, all);
    if (!n) return std::unexpected(n.error());
    first = *n;
    return {};
  });
  EXPECT_GT(first, 0u);
  auto doc2 = document::Document::from_bytes(out);
  ASSERT_TRUE(doc2);
  const auto c2 = contentedit::scan(*doc2, page);
  ASSERT_TRUE(c2);
  std::vector<std::size_t> all2(c2->blocks.size());
  for (std::size_t i = 0; i < all2.size(); ++i) all2[i] = i;
  auto e = edit::Edit::create(*doc2);
  ASSERT_TRUE(e);
  EXPECT_EQ(remove_kerning(*e, *c2, all2).value(), 0u);
}

}  // namespace
}  // namespace quorsel_core::textblocks
