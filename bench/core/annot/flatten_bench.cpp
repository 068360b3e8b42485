// Flattening annotations into page content:
//   tirven-bench make-annotated N OUT.pdf, flatten IN.pdf OUT.pdf

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "classic_file.h"
#include "core/annot/flatten.h"
#include "core/document/document.h"
#include "core/syntax/writer.h"
#include "core/write/edit.h"
#include "rows.h"
#include "whole_run.h"

namespace {

using namespace quorsel_core;
using namespace tirven::bench;

// Writes a classic file with N pages, each with a content stream and 20 Square annotations
// whose appearances are streams of their own: the input of the flatten command.
int cmd_make_annotated(std::span<const std::string> args) {
  const long n = std::strtol(args[0].c_str(), nullptr, 10);
  if (n <= 0) return 2;
  constexpr std::uint32_t kPerPage = 20;
  const auto pages = static_cast<std::uint32_t>(n);
  const std::uint32_t per_page = 2 + 2 * kPerPage;  // page, content, annotations, appearances
  const std::uint32_t font = 3 + per_page * pages;
  ClassicFile file(font + 1);
  auto page_num = [&](std::uint32_t i) { return 3 + per_page * i; };
  file.obj(1, obj::Dict::typed("Catalog").with("Pages", obj::ObjRef{2, 0}));
  obj::Array kids;
  for (std::uint32_t i = 0; i < pages; ++i) kids.push_back(obj::ObjRef{page_num(i), 0});
  file.obj(2, obj::Dict::typed("Pages").with("Kids", std::move(kids)).with("Count", pages));
  const std::string square = "1 0 0 RG 0 0 1 rg 1 w 0.5 0.5 19 19 re B";
  for (std::uint32_t i = 0; i < pages; ++i) {
    const std::uint32_t p = page_num(i);
    obj::Array annots;
    for (std::uint32_t k = 0; k < kPerPage; ++k) {
      const std::uint32_t a = p + 2 + 2 * k, ap = a + 1;
      annots.emplace_back(obj::ObjRef{a, 0});
      const double x = 72 + 100.0 * (k % 4), y = 100 + 110.0 * (k / 4);
      file.obj(a, obj::Dict::typed("Annot")
                      .with("Subtype", obj::Object::name("Square"))
                      .with("Rect", obj::Object::rect({x, y, x + 20, y + 20}))
                      .with("P", obj::ObjRef{p, 0})
                      .with("F", 4)
                      .with("AP", obj::Dict().with("N", obj::ObjRef{ap, 0})));
      file.obj(ap, obj::Stream{obj::Dict::typed("XObject")
                                   .with("Subtype", obj::Object::name("Form"))
                                   .with("BBox", obj::Object::rect({0, 0, 20, 20})),
                               obj::Bytes(square.begin(), square.end())});
    }
    file.obj(p, obj::Dict::typed("Page")
                    .with("Parent", obj::ObjRef{2, 0})
                    .with("MediaBox", obj::Object::rect({0, 0, 612, 792}))
                    .with("Resources", obj::Dict().with("Font", obj::Dict().with("F1", obj::ObjRef{font, 0})))
                    .with("Contents", obj::ObjRef{p + 1, 0})
                    .with("Annots", std::move(annots)));
    const std::string text = "BT /F1 24 Tf 72 720 Td (Page " + std::to_string(i + 1) + ") Tj ET";
    file.obj(p + 1, obj::Stream{obj::Dict(), obj::Bytes(text.begin(), text.end())});
  }
  file.obj(font, obj::Dict::typed("Font").with("Subtype", obj::Object::name("Type1")).with("BaseFont", obj::Object::name("Helvetica")));
  if (!file.finish(font, args[1])) return 1;
  std::printf("make-annotated pages=%u annotations=%u bytes=%zu\n", pages, pages * kPerPage, file.out.size());
  return 0;
}

// Flattens every annotation but links and pop-ups on every page (mode 0) as one incremental
// update and writes the result; the total is what a user waits for, open to written file.
int cmd_flatten(std::span<const std::string> args) {
  const auto total_start = Clock::now();
  double open_ms = 0;
  auto doc = open_timed(args[0], open_ms);
  if (!doc) return 1;
  std::size_t count = 0;
  auto start = Clock::now();
  auto updated = edit::apply(*doc, [&](edit::Edit& e) -> std::expected<void, Error> {
    count = flatten::flatten(e, {}, 0);
    return {};
  });
  const double apply_ms = ms_since(start);
  if (!updated) {
    std::fprintf(stderr, "apply: %s\n", updated.error().message().c_str());
    return 1;
  }
  start = Clock::now();
  std::ofstream file(args[1], std::ios::binary);
  file.write(reinterpret_cast<const char*>(updated->data()), static_cast<std::streamsize>(updated->size()));
  file.close();
  if (!file) return 1;
  const double write_ms = ms_since(start);
  std::printf("flatten pages=%zu flattened=%zu bytes=%zu open_ms=%.3f apply_ms=%.3f write_ms=%.3f total_ms=%.3f\n",
              doc->page_count(), count, updated->size(), open_ms, apply_ms, write_ms, ms_since(total_start));
  return 0;
}

}  // namespace

namespace tirven::bench {

std::span<const Row> flatten_rows() {
  static constexpr Row kRows[] = {
      {"make-annotated", "N OUT.pdf", 2, cmd_make_annotated},
      {"flatten", "IN.pdf OUT.pdf", 2, cmd_flatten},
  };
  return kRows;
}

}  // namespace tirven::bench
