// Marks over words of pages other programs made (groff, ghostscript, cairo, pdfTeX), applied
// and read back by other readers: nothing under the marks, the rest where it was.

#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "core/redact/apply.h"
#include "pdf_fixture.h"

namespace redact_producer_tests {
namespace {

namespace redact = quorsel_core::redact;
namespace obj = quorsel_core::obj;
namespace qt = quorsel_core::testing;
namespace edit = quorsel_core::edit;
using quorsel_core::Error;

struct PWord {
  std::string text;
  int page;
  double x0, y0, x1, y1;  // top-left space
};

std::vector<PWord> words_of(const std::vector<std::uint8_t>& pdf) {
  qt::TempFile f("in.pdf");
  f.write(pdf);
  const std::string html = qt::program_output({"pdftotext", "-q", "-bbox", f.path().string(), "-"}).value_or("");
  static const std::regex re(
      R"re(<page |<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re");
  std::vector<PWord> out;
  int page = -1;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), re); it != std::sregex_iterator(); ++it) {
    if ((*it)[1].length() == 0) {
      ++page;
      continue;
    }
    out.push_back({(*it)[5].str(), page, std::stod((*it)[1].str()), std::stod((*it)[2].str()),
                   std::stod((*it)[3].str()), std::stod((*it)[4].str())});
  }
  return out;
}

// Character centres of one page by MuPDF, top-left space.
std::vector<std::pair<double, double>> mupdf_chars(const std::vector<std::uint8_t>& pdf, int page) {
  qt::TempFile f("in.pdf");
  f.write(pdf);
  const std::string xml = qt::program_output({"mutool", "draw", "-q", "-F", "stext", "-o", "-", f.path().string(),
                                              std::to_string(page + 1)})
                              .value_or("");
  static const std::regex re(R"re(<char quad="([-0-9.e]+) ([-0-9.e]+) ([-0-9.e]+) ([-0-9.e]+) ([-0-9.e]+) ([-0-9.e]+) ([-0-9.e]+) ([-0-9.e]+)")re");
  std::vector<std::pair<double, double>> out;
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), re); it != std::sregex_iterator(); ++it) {
    double x = 0, y = 0;
    for (int k = 0; k < 4; ++k) {
      x += std::stod((*it)[1 + 2 * k].str()) / 4;
      y += std::stod((*it)[2 + 2 * k].str()) / 4;
    }
    out.push_back({x, y});
  }
  return out;
}

// Applies one mark per chosen word (a point of margin) and checks the result with the readers.
void redact_words(const std::vector<std::uint8_t>& pdf, const std::vector<std::string>& targets, const std::string& who) {
  auto doc = qt::open_document(pdf);
  ASSERT_TRUE(doc) << who;
  const auto before = words_of(pdf);
  std::vector<PWord> chosen;
  for (const auto& w : before)
    for (const auto& t : targets)
      if (w.text.rfind(t, 0) == 0) chosen.push_back(w);
  ASSERT_FALSE(chosen.empty()) << who;
  const int page = chosen.front().page;
  const double height = doc->page(static_cast<std::size_t>(page))->media_box.y1;
  redact::Mark m;
  for (const auto& w : chosen)
    if (w.page == page) m.rects.push_back({w.x0 - 0.5, height - w.y1 - 0.5, w.x1 + 0.5, height - w.y0 + 0.5});
  auto out = edit::apply(*doc, [&](edit::Edit& e) -> std::expected<void, Error> {
    auto n = redact::apply_page(e, static_cast<std::size_t>(page), std::vector<redact::Mark>{m});
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return std::unexpected(Error::invalid());
    return {};
  });
  ASSERT_TRUE(out) << who << ": " << out.error().debug();
  EXPECT_EQ(qt::qpdf_check(*out), 0) << who;
  auto again = qt::open_document(*out);
  ASSERT_TRUE(again) << who;
  EXPECT_FALSE(again->was_repaired()) << who;

  auto inside = [&](double cx, double cy) {
    for (const auto& r : m.rects)
      if (cx > r.x0 && cx < r.x1 && height - cy > r.y0 && height - cy < r.y1) return true;
    return false;
  };
  const auto after = words_of(*out);
  for (const auto& w : after) {
    if (w.page == page) {
      EXPECT_FALSE(inside((w.x0 + w.x1) / 2, (w.y0 + w.y1) / 2)) << who << ": " << w.text;
    }
  }
  for (const auto& [x, y] : mupdf_chars(*out, page)) EXPECT_FALSE(inside(x, y)) << who << " at " << x << "," << y;
  // Words clear of the marks keep text and box.
  std::size_t kept = 0, moved = 0;
  for (const auto& b : before) {
    if (b.page != page || inside((b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2)) continue;
    bool clear = true;
    for (const auto& r : m.rects)
      if (b.x1 > r.x0 && b.x0 < r.x1 && height - b.y0 > r.y0 && height - b.y1 < r.y1) clear = false;
    if (!clear) continue;
    ++kept;
    bool found = false;
    for (const auto& a : after)
      if (a.page == page && a.text == b.text && std::abs(a.x0 - b.x0) <= 0.01 && std::abs(a.y0 - b.y0) <= 0.01 &&
          std::abs(a.x1 - b.x1) <= 0.01)
        found = true;
    if (!found) {
      ++moved;
      ADD_FAILURE() << who << ": " << b.text << " moved or lost";
    }
    if (moved > 5) break;
  }
  EXPECT_GT(kept, 5u) << who;
  // What the marks covered is in no stream or string of the rewritten file.
  const auto qdf = qt::qpdf_transform(*out, {"--qdf", "--object-streams=disable"});
  const std::string q(qdf.begin(), qdf.end());
  for (const auto& t : targets) EXPECT_EQ(q.find(t), std::string::npos) << who << ": " << t;
}

TEST(RedactProducers, WordsOfOtherProducersLeaveAndTheRestStays) {
  if (!qt::have_program("pdftotext") || !qt::have_program("mutool") || !qt::have_program("qpdf"))
    GTEST_SKIP() << "needs poppler-utils, mupdf-tools, qpdf";
  int ran = 0;
  for (const auto& p : qt::groff_producers(false)) {
    if (!qt::have_tools(p)) continue;
    qt::TempFile tmp;
    std::ofstream(tmp.folder() / "prose.ms")
        << ".ll 6i\n.pl 11i\n.PP\nThe officer filed a report about Quagmire while the staff waited in the office.\n"
           "A second line of ordinary words follows so that enough text stays around the marks.\n"
           "Then a third line, with numbers 12345 and the word Quagmire once more.\n";
    ASSERT_TRUE(qt::produce_pdf(p, tmp.folder())) << p.name;
    redact_words(qt::read_file(tmp.folder() / "out.pdf"), {"Quagmire", "officer"}, p.name);
    ++ran;
  }
  if (ran == 0) GTEST_SKIP() << "needs groff";
}

TEST(RedactProducers, PdfTeXManualPage) {
  const std::filesystem::path manual = "/usr/share/doc/libtasn1-doc/libtasn1.pdf";
  if (!std::filesystem::exists(manual) || !qt::have_program("pdftotext") || !qt::have_program("mutool") ||
      !qt::have_program("qpdf"))
    GTEST_SKIP() << "needs libtasn1-doc, poppler-utils, mupdf-tools, qpdf";
  // A word found once in the whole manual, on a page of running text.
  const auto bytes = qt::read_file(manual);
  const auto words = words_of(bytes);
  std::map<std::string, int> seen;
  for (const auto& w : words) ++seen[w.text];
  // Not a bookmark title or a name either: those are not page content.
  const auto qdf = qt::qpdf_transform(bytes, {"--qdf", "--object-streams=disable"});
  const std::string q(qdf.begin(), qdf.end());
  std::string pick;
  for (const auto& w : words)
    if (w.page == 4 && w.text.size() >= 8 && seen[w.text] == 1 && q.find("(" + w.text) == std::string::npos &&
        q.find("/" + w.text) == std::string::npos &&
        std::all_of(w.text.begin(), w.text.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); })) {
      pick = w.text;
      break;
    }
  ASSERT_FALSE(pick.empty());
  redact_words(bytes, {pick}, "pdfTeX " + pick);
}

}  // namespace
}  // namespace redact_producer_tests
