// Form data and comment files: an XFDF file written, any XML file read, comments exported:
//   tirven-bench make-xfdf N OUT.xfdf, xml FILE, comments-export IN.pdf OUT

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "core/annot/annot.h"
#include "core/document/document.h"
#include "core/fdf/comments.h"
#include "core/fdf/data_write.h"
#include "core/fdf/xml.h"
#include "rows.h"
#include "whole_run.h"

namespace {

using namespace quorsel_core;
using namespace tirven::bench;

// An XFDF file of N fields, each holding a value of about 170 characters with text to escape
// (200,000 fields make about 50 MB).
int cmd_make_xfdf(std::span<const std::string> args) {
  const long n = std::strtol(args[0].c_str(), nullptr, 10);
  if (n <= 0) return 2;
  fdf::FieldPairs pairs;
  pairs.reserve(static_cast<std::size_t>(n));
  std::string filler;
  while (filler.size() < 142) filler += "Lorem ipsum dolor <sit> amet & co, \"quoted\" text; ";
  filler.resize(142);
  for (long i = 0; i < n; ++i) {
    pairs.emplace_back("section" + std::to_string(i % 100) + ".field" + std::to_string(i),
                       forms::FieldValue::of_text(std::to_string(i) + " " + filler));
  }
  const std::string text = fdf::fields_to_xfdf(pairs, "form.pdf");
  std::ofstream file(args[1], std::ios::binary);
  file.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!file) return 1;
  std::printf("make-xfdf fields=%ld bytes=%zu\n", n, text.size());
  return 0;
}

// The element tree read from a file, then the root's whole text.
int cmd_xml(std::span<const std::string> args) {
  const auto total_start = Clock::now();
  std::ifstream file(args[0], std::ios::binary | std::ios::ate);
  if (!file) return 1;
  std::string text(static_cast<std::size_t>(file.tellg()), '\0');
  file.seekg(0);
  if (!file.read(text.data(), static_cast<std::streamsize>(text.size()))) return 1;
  const auto start = Clock::now();
  const auto root = fdf::parse_xml(text);
  const double parse_ms = ms_since(start);
  if (!root) {
    std::fprintf(stderr, "xml: %s\n", fdf::refusal_text("invalid XML", root.error()).c_str());
    return 1;
  }
  const auto text_start = Clock::now();
  const std::size_t chars = root->all_text().size();
  std::printf("xml bytes=%zu text_bytes=%zu parse_ms=%.3f all_text_ms=%.3f total_ms=%.3f peak_mib=%.1f\n",
              text.size(), chars, parse_ms, ms_since(text_start), ms_since(total_start), peak_mib());
  return 0;
}

// Export Comments' work on a file: open it, list its comments, write them as XFDF to
// OUT.xfdf and as FDF to OUT.fdf.
int cmd_comments_export(std::span<const std::string> args) {
  const auto total_start = Clock::now();
  double open_ms = 0;
  auto doc = open_timed(args[0], open_ms);
  if (!doc) return 1;
  auto start = Clock::now();
  const std::vector<annot::Annotation> comments = annot::comments(*doc);
  const double list_ms = ms_since(start);
  start = Clock::now();
  const std::string xfdf = fdf::comments_to_xfdf(*doc, comments);
  const double xfdf_ms = ms_since(start);
  start = Clock::now();
  const std::vector<std::uint8_t> fdf_bytes = fdf::comments_to_fdf(*doc, comments, doc->file_name());
  const double fdf_ms = ms_since(start);
  if (!write_whole(args[1] + ".xfdf", std::span(reinterpret_cast<const std::uint8_t*>(xfdf.data()), xfdf.size())) ||
      !write_whole(args[1] + ".fdf", fdf_bytes))
    return 1;
  std::printf("comments-export comments=%zu xfdf_bytes=%zu fdf_bytes=%zu open_ms=%.3f list_ms=%.3f xfdf_ms=%.3f "
              "fdf_ms=%.3f total_ms=%.3f peak_mib=%.1f\n",
              comments.size(), xfdf.size(), fdf_bytes.size(), open_ms, list_ms, xfdf_ms, fdf_ms,
              ms_since(total_start), peak_mib());
  return 0;
}

}  // namespace

namespace tirven::bench {

std::span<const Row> fdf_rows() {
  static constexpr Row kRows[] = {
      {"make-xfdf", "N OUT.xfdf", 2, cmd_make_xfdf},
      {"xml", "FILE", 1, cmd_xml},
      {"comments-export", "IN.pdf OUT (writes OUT.xfdf and OUT.fdf)", 2, cmd_comments_export},
  };
  return kRows;
}

}  // namespace tirven::bench
