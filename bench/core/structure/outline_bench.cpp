// The document outline: a generated outline of N bookmarks, and the whole outline read:
//   tirven-bench make-outline N OUT.pdf, outline FILE.pdf

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "classic_file.h"
#include "core/document/document.h"
#include "core/structure/outline.h"
#include "core/syntax/writer.h"
#include "rows.h"
#include "whole_run.h"

namespace {

using namespace quorsel_core;
using namespace tirven::bench;

// Writes a classic file of 10 pages whose outline holds N bookmarks: chapters of 100 items,
// each chapter's first item holding the other 99, each with an XYZ destination.
int cmd_make_outline(std::span<const std::string> args) {
  const long n = std::strtol(args[0].c_str(), nullptr, 10);
  if (n <= 0 || n > 10'000'000) return 2;
  const auto items = static_cast<std::uint32_t>(n);
  constexpr std::uint32_t kPages = 10, kFirstItem = 4 + 2 * kPages;
  ClassicFile file(kFirstItem + items);
  auto page_ref = [](std::uint32_t i) { return obj::ObjRef{4 + 2 * i, 0}; };
  file.obj(1, obj::Dict::typed("Catalog").with("Pages", obj::ObjRef{2, 0}).with("Outlines", obj::ObjRef{3, 0}));
  obj::Array kids;
  for (std::uint32_t i = 0; i < kPages; ++i) kids.push_back(page_ref(i));
  file.obj(2, obj::Dict::typed("Pages").with("Kids", std::move(kids)).with("Count", kPages));
  for (std::uint32_t i = 0; i < kPages; ++i) {
    file.obj(4 + 2 * i, obj::Dict::typed("Page")
                            .with("Parent", obj::ObjRef{2, 0})
                            .with("MediaBox", obj::Object::rect({0, 0, 612, 792}))
                            .with("Contents", obj::ObjRef{5 + 2 * i, 0}));
    file.obj(5 + 2 * i, obj::Stream{obj::Dict(), obj::Bytes{'0', ' ', 'g'}});
  }
  // Item k is object kFirstItem + k; chapter heads are the items at multiples of 100, and the
  // 99 after each head are its children.
  auto ref = [&](std::uint32_t k) { return obj::ObjRef{kFirstItem + k, 0}; };
  std::vector<std::uint32_t> heads;
  for (std::uint32_t k = 0; k < items; k += 100) heads.push_back(k);
  file.obj(3, obj::Dict::typed("Outlines").with("First", ref(heads.front())).with("Last", ref(heads.back()))
                  .with("Count", static_cast<std::uint32_t>(heads.size())));
  for (std::size_t h = 0; h < heads.size(); ++h) {
    const std::uint32_t head = heads[h];
    const std::uint32_t end = std::min(items, head + 100);
    for (std::uint32_t k = head; k < end; ++k) {
      obj::Dict d = obj::Dict()
                        .with("Title", obj::Object::string((k == head ? "Chapter " : "Section ") + std::to_string(k)))
                        .with("Dest", obj::Array{page_ref(k % kPages), obj::Object::name("XYZ"), 0, 792 - (k % 700), 0});
      if (k == head) {
        d.set("Parent", obj::ObjRef{3, 0});
        if (h > 0) d.set("Prev", ref(heads[h - 1]));
        if (h + 1 < heads.size()) d.set("Next", ref(heads[h + 1]));
        if (end > head + 1) {
          d.set("First", ref(head + 1));
          d.set("Last", ref(end - 1));
          d.set("Count", static_cast<std::int64_t>(-(static_cast<std::int64_t>(end - head - 1))));
        }
      } else {
        d.set("Parent", ref(head));
        if (k > head + 1) d.set("Prev", ref(k - 1));
        if (k + 1 < end) d.set("Next", ref(k + 1));
      }
      file.obj(kFirstItem + k, std::move(d));
    }
  }
  if (!file.finish(kFirstItem + items - 1, args[1])) return 1;
  std::printf("make-outline items=%u bytes=%zu\n", items, file.out.size());
  return 0;
}

// The whole outline read into items, destinations resolved (compare with
// `mutool show FILE outline`).
int cmd_outline(std::span<const std::string> args) {
  double open_ms = 0;
  auto doc = open_timed(args[0], open_ms);
  if (!doc) return 1;
  const auto start = Clock::now();
  const auto items = outline::outline(*doc);
  const double ms = ms_since(start);
  std::printf("outline items=%zu top=%zu ms=%.3f open_ms=%.3f\n", outline::count(items), items.size(), ms,
              open_ms);
  return 0;
}

}  // namespace

namespace tirven::bench {

std::span<const Row> outline_rows() {
  static constexpr Row kRows[] = {
      {"make-outline", "N OUT.pdf", 2, cmd_make_outline},
      {"outline", "FILE.pdf", 1, cmd_outline},
  };
  return kRows;
}

}  // namespace tirven::bench
