// detect over pages that other programs made, with planted data: it suggests exactly what was
// planted, and the rectangles of each suggestion hold the words pdftotext places for it.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/document/document.h"
#include "core/syntax/obj.h"
#include "core/redact/sensitive.h"
#include "core/text/regex.h"
#include "core/text/text.h"
#include "pdf_fixture.h"

namespace sensitive_oracle_tests {
namespace {

namespace fixture = quorsel_core::testing;
namespace sensitive = quorsel_core::sensitive;
namespace text = quorsel_core::text;

constexpr const char* kPlanted =
    ".nf\n"
    "Call 555-123-4567 or (555) 987-6543 today\n"
    "Mail jane.roe@example.org now\n"
    "Cards 4111 1111 1111 1111 and 4111 1111 1111 1112 here\n"
    "Number 123-45-6789 on file\n"
    "Dates 2024-02-29 and 12/31/2024 and March 5, 2024 noted\n"
    "Account DE89 3704 0044 0532 0130 00 EUR held\n"
    "Hosts 192.168.0.1 and 2001:db8::1 seen\n"
    "Signed by Dr. John Smith at 12 Baker Street today\n"
    "Ask Mr.\n"
    "Jones later\n";

const std::set<std::string> kWanted = {
    "555-123-4567", "(555) 987-6543", "jane.roe@example.org", "4111 1111 1111 1111", "123-45-6789",
    "2024-02-29", "12/31/2024", "March 5, 2024", "DE89 3704 0044 0532 0130 00", "192.168.0.1",
    "2001:db8::1", "Dr. John Smith", "12 Baker Street",
    // Wrapped to the next line, and one suggestion all the same.
    "Mr. Jones"};

struct Word {
  std::string text;
  double x0, y0, x1, y1;
};

std::vector<Word> bbox_words(const std::filesystem::path& pdf) {
  auto out = fixture::program_output({"pdftotext", "-bbox", "-f", "1", "-l", "1", pdf.string(), "-"});
  std::vector<Word> words;
  if (!out) return words;
  auto re = quorsel_core::regex::Regex::compile(
      R"re(<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">([^<]*)</word>)re");
  if (!re) return words;
  for (const auto& m : re->find_all(*out).matches) {
    auto g = [&](std::size_t i) { return out->substr(m.groups[i]->start, m.groups[i]->end - m.groups[i]->start); };
    std::string w = g(4);
    for (auto [from, to] : {std::pair<std::string, std::string>{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}}) {
      for (std::size_t p; (p = w.find(from)) != std::string::npos;) w.replace(p, from.size(), to);
    }
    words.push_back({w, std::stod(g(0)), std::stod(g(1)), std::stod(g(2)), std::stod(g(3))});
  }
  return words;
}

// detect over page 1 of the file: exactly the planted items, each where pdftotext puts its words.
void check_planted(const std::filesystem::path& pdf, const std::string& source) {
  auto doc = fixture::open_document(fixture::read_file(pdf));
  ASSERT_TRUE(doc.has_value()) << source;
  auto page = text::extract(*doc, 0);
  ASSERT_TRUE(page.has_value()) << source;
  auto all = sensitive::all_categories();
  auto found = sensitive::detect(page->chars, 0, std::vector<sensitive::Category>(all.begin(), all.end()));
  EXPECT_TRUE(found.stopped.empty()) << source;
  std::set<std::string> got;
  for (const auto& s : found.suggestions) got.insert(s.text);
  EXPECT_EQ(got, kWanted) << source;

  const auto words = bbox_words(pdf);
  ASSERT_FALSE(words.empty()) << source;
  for (const auto& s : found.suggestions) {
    const auto rects = page->rects(s.range.start, s.range.end);
    std::size_t from = 0;
    std::string item = s.text + " ";
    while (from < item.size()) {
      const std::size_t sp = item.find(' ', from);
      const std::string token = item.substr(from, sp - from);
      from = sp + 1;
      const bool inside = std::any_of(words.begin(), words.end(), [&](const Word& w) {
        if (w.text.find(token) == std::string::npos) return false;
        return std::any_of(rects.begin(), rects.end(), [&](const text::Box& r) {
          return w.x0 >= r.x0 - 1 && w.x1 <= r.x1 + 1 && w.y0 >= r.y0 - 1 && w.y1 <= r.y1 + 1;
        });
      });
      EXPECT_TRUE(inside) << source << ": " << token << " of " << s.text;
    }
  }
}

class SensitiveOracle : public testing::TestWithParam<fixture::Producer> {};

TEST_P(SensitiveOracle, DetectFindsThePlantedItemsWhereTheyStand) {
  const auto& prod = GetParam();
  if (!fixture::have_tools(prod) || !fixture::have_program("pdftotext")) GTEST_SKIP() << prod.name;
  fixture::TempFile tmp("out.pdf");
  { std::ofstream(tmp.folder() / "prose.ms") << kPlanted; }
  ASSERT_TRUE(fixture::produce_pdf(prod, tmp.folder()));
  check_planted(tmp.folder() / "out.pdf", prod.name);
}

// The same lines written by our own fixture builder: one Helvetica line per text line.
TEST(SensitiveOracleBuilder, DetectFindsThePlantedItemsWhereTheyStand) {
  if (!fixture::have_program("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  std::string ops = "BT /F1 11 Tf 72 720 Td 16 TL";
  std::string_view lines(kPlanted);
  lines.remove_prefix(std::string_view(".nf\n").size());
  while (!lines.empty()) {
    const std::size_t nl = lines.find('\n');
    ops += " (" + std::string(lines.substr(0, nl)) + ") Tj T*";
    lines.remove_prefix(nl == std::string_view::npos ? lines.size() : nl + 1);
  }
  ops += " ET";
  auto f = fixture::page_document(1);
  f.set(4, quorsel_core::obj::Object(quorsel_core::obj::Stream{quorsel_core::obj::Dict(),
                                                               quorsel_core::obj::Bytes(ops.begin(), ops.end())}));
  fixture::TempFile tmp("built.pdf");
  {
    const auto bytes = f.bytes();
    std::ofstream(tmp.path(), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                     static_cast<std::streamsize>(bytes.size()));
  }
  check_planted(tmp.path(), "builder");
}

INSTANTIATE_TEST_SUITE_P(Producers, SensitiveOracle, testing::ValuesIn(fixture::groff_producers(false)),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sensitive_oracle_tests
