// The object table and a generated input of many pages:
//   tirven-bench objects FILE.pdf     every object loaded as an editable copy
//   tirven-bench make-pages N OUT.pdf a classic file of N small pages

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "classic_file.h"
#include "core/document/document.h"
#include "core/syntax/writer.h"
#include "rows.h"
#include "whole_run.h"

namespace {

using namespace quorsel_core;
using namespace tirven::bench;

// Every object of the table as an editable copy, stream data included.
int cmd_objects(std::span<const std::string> args) {
  double open_ms = 0;
  auto doc = open_timed(args[0], open_ms);
  if (!doc) return 1;
  const auto start = Clock::now();
  const std::size_t count = doc->object_count();
  std::size_t loaded = 0;
  for (std::size_t num = 1; num < count; ++num)
    if (doc->owned(obj::ObjRef{static_cast<std::uint32_t>(num), 0})) ++loaded;
  const double ms = ms_since(start);
  std::printf("objects count=%zu loaded=%zu ms=%.3f us_per_object=%.3f open_ms=%.3f\n", count, loaded, ms,
              loaded ? 1000.0 * ms / static_cast<double>(loaded) : 0.0, open_ms);
  return 0;
}

// Writes a classic file with N pages under one flat page tree, each with its own small
// content stream, as input for the page commands (open, objects, text, render).
int cmd_make_pages(std::span<const std::string> args) {
  const long n = std::strtol(args[0].c_str(), nullptr, 10);
  if (n <= 0) return 2;
  const auto pages = static_cast<std::uint32_t>(n);
  const std::uint32_t font = 2 + 2 * pages + 1;
  ClassicFile file(font + 1);
  file.obj(1, obj::Dict::typed("Catalog").with("Pages", obj::ObjRef{2, 0}));
  obj::Array kids;
  for (std::uint32_t i = 0; i < pages; ++i) kids.push_back(obj::ObjRef{3 + 2 * i, 0});
  file.obj(2, obj::Dict::typed("Pages").with("Kids", std::move(kids)).with("Count", pages));
  for (std::uint32_t i = 0; i < pages; ++i) {
    file.obj(3 + 2 * i, obj::Dict::typed("Page")
                            .with("Parent", obj::ObjRef{2, 0})
                            .with("MediaBox", obj::Object::rect({0, 0, 612, 792}))
                            .with("Resources", obj::Dict().with("Font", obj::Dict().with("F1", obj::ObjRef{font, 0})))
                            .with("Contents", obj::ObjRef{4 + 2 * i, 0}));
    const std::string text = "BT /F1 24 Tf 72 720 Td (Page " + std::to_string(i + 1) + ") Tj ET";
    file.obj(4 + 2 * i, obj::Stream{obj::Dict(), obj::Bytes(text.begin(), text.end())});
  }
  file.obj(font, obj::Dict::typed("Font").with("Subtype", obj::Object::name("Type1")).with("BaseFont", obj::Object::name("Helvetica")));
  if (!file.finish(font, args[1])) return 1;
  std::printf("make-pages pages=%u bytes=%zu\n", pages, file.out.size());
  return 0;
}

}  // namespace

namespace tirven::bench {

std::span<const Row> objects_rows() {
  static constexpr Row kRows[] = {
      {"objects", "FILE.pdf", 1, cmd_objects},
      {"make-pages", "N OUT.pdf", 2, cmd_make_pages},
  };
  return kRows;
}

}  // namespace tirven::bench
