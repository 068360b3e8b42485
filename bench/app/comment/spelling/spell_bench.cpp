// Spell checking: a generated document of N comments made of the GPL's words with a typo in
// every tenth comment, and the dictionary load and check timed on a file.

#include <chrono>
#include <cstdio>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "app/document/settings/settings.h"
#include "app/document/tabs/tab.h"
#include "app/comment/spelling/spell.h"
#include "core/document/document.h"
#include "rows.h"

namespace tirven::bench_spell {

namespace {

using SpellBenchClock = std::chrono::steady_clock;

double spell_bench_ms(SpellBenchClock::time_point since) {
  return std::chrono::duration<double, std::milli>(SpellBenchClock::now() - since).count();
}

std::string spell_bench_escape(const std::string& s) {
  std::string out;
  for (const char c : s) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

int cmd_make_spell_doc(std::span<const std::string> args) {
  const std::size_t n = std::stoul(args[0]);
  std::ifstream in("/usr/share/common-licenses/GPL-3");
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  if (words.empty()) {
    std::fprintf(stderr, "cannot read /usr/share/common-licenses/GPL-3\n");
    return 1;
  }
  // Objects: 1 catalog, 2 pages, 3 page, then one per comment.
  std::vector<std::string> objects = {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>", ""};
  std::string annots;
  std::size_t at = 0;
  for (std::size_t i = 0; i < n; ++i) {
    std::string text;
    for (int k = 0; k < 12; ++k, at = (at + 1) % words.size()) text += (k ? " " : "") + words[at];
    if (i % 10 == 0) text += " recieve";
    annots += std::to_string(4 + i) + " 0 R ";
    objects.push_back("<</Type/Annot/Subtype/Text/Rect[10 10 30 30]/Contents(" + spell_bench_escape(text) + ")>>");
  }
  objects[2] = "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Annots[" + annots + "]>>";
  std::string pdf = "%PDF-1.7\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (const std::size_t off : offsets) {
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    pdf += line;
  }
  pdf += "trailer\n<</Size " + std::to_string(objects.size() + 1) + "/Root 1 0 R>>\nstartxref\n" + std::to_string(xref) +
         "\n%%EOF\n";
  std::ofstream out(args[1], std::ios::binary);
  out << pdf;
  if (!out) return 1;
  std::printf("make-spell-doc comments=%zu bytes=%zu\n", n, pdf.size());
  return 0;
}

int cmd_spell(std::span<const std::string> args) {
  auto doc = quorsel_core::document::Document::open_with_password(args[0]);
  if (!doc) {
    std::fprintf(stderr, "%s\n", doc.error().message().c_str());
    return 1;
  }
  const prefs::Prefs prefs;
  tab::Tab tab(std::move(*doc), prefs);
  auto start = SpellBenchClock::now();
  const auto dict = spell::find_dictionary(spell::default_folders(), "en_US");
  const double load_ms = spell_bench_ms(start);
  if (!dict) {
    std::fprintf(stderr, "%s\n", std::string(spell::kNoDictionary).c_str());
    return 1;
  }
  start = SpellBenchClock::now();
  const auto found = spell::check(*dict, tab);
  const double check_ms = spell_bench_ms(start);
  std::printf("spell load_ms=%.2f check_ms=%.2f findings=%zu\n", load_ms, check_ms, found.size());
  return 0;
}

}  // namespace tirven::bench_spell

namespace tirven::bench {

std::span<const Row> spell_rows() {
  static constexpr Row kRows[] = {
      {"make-spell-doc", "N OUT.pdf (N comments of licence words, a typo in every tenth)", 2,
       tirven::bench_spell::cmd_make_spell_doc},
      {"spell", "FILE (dictionary load and check of comments and text fields)", 1, tirven::bench_spell::cmd_spell},
  };
  return kRows;
}

}  // namespace tirven::bench
