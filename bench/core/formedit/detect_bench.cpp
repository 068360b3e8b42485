// Form field detection on generated pages of many labelled boxes:
//   tirven-bench detect-fields [N1 N2 ...]

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/document/document.h"
#include "core/formedit/detect.h"
#include "core/syntax/writer.h"
#include "rows.h"
#include "whole_run.h"

namespace {

using namespace quorsel_core;
using namespace tirven::bench;

// A one-page file of side x side boxes 8 units wide, 20 apart, each with a one-letter label to
// its right, as input for field detection.
std::vector<std::uint8_t> box_page(int side) {
  std::string content = "BT /F1 6 Tf ET\n";
  for (int row = 0; row < side; ++row) {
    for (int col = 0; col < side; ++col) {
      const std::string x = std::to_string(10 + col * 20), y = std::to_string(10 + row * 20);
      content += x + " " + y + " 8 8 re S BT /F1 6 Tf " + std::to_string(10 + col * 20 + 10) + " " + y +
                 " Td (x) Tj ET\n";
    }
  }
  const double extent = 20.0 + side * 20;
  writer::Buffer out;
  auto put = [&](std::string_view t) { out.insert(out.end(), t.begin(), t.end()); };
  put("%PDF-1.7\n");
  std::vector<std::size_t> offsets(6);
  auto obj = [&](std::uint32_t num, const obj::Object& o) {
    offsets[num] = out.size();
    writer::write_indirect(out, num, 0, o);
  };
  obj(1, obj::Dict::typed("Catalog").with("Pages", obj::ObjRef{2, 0}));
  obj(2, obj::Dict::typed("Pages").with("Kids", obj::Array{obj::ObjRef{3, 0}}).with("Count", 1));
  obj(3, obj::Dict::typed("Page")
             .with("Parent", obj::ObjRef{2, 0})
             .with("MediaBox", obj::Object::rect({0, 0, extent, extent}))
             .with("Resources", obj::Dict().with("Font", obj::Dict().with("F1", obj::ObjRef{5, 0})))
             .with("Contents", obj::ObjRef{4, 0}));
  obj(4, obj::Stream{obj::Dict(), obj::Bytes(content.begin(), content.end())});
  obj(5, obj::Dict::typed("Font").with("Subtype", obj::Object::name("Type1")).with("BaseFont", obj::Object::name("Helvetica")));
  const std::size_t xref = out.size();
  put("xref\n0 6\n0000000000 65535 f \n");
  char line[32];
  for (std::size_t i = 1; i < 6; ++i) {
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offsets[i]);
    put(line);
  }
  put("trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
  return out;
}

// Field detection on generated pages of 10,000 and 40,000 labelled boxes (or the counts given,
// rounded down to squares): the time of each and the growth from the first to the last.
int cmd_detect_fields(std::span<const std::string> args) {
  const std::vector<long> counts = counts_or(args, {10000, 40000});
  std::vector<double> times;
  for (long n : counts) {
    const int side = static_cast<int>(std::sqrt(static_cast<double>(std::max(n, 1L))));
    auto doc = document::Document::from_bytes(box_page(side));
    if (!doc) {
      std::fprintf(stderr, "%s\n", doc.error().message().c_str());
      return 1;
    }
    const auto start = Clock::now();
    const auto found = formedit::detect(*doc, 0);
    const double ms = ms_since(start);
    if (!found) {
      std::fprintf(stderr, "%s\n", found.error().message().c_str());
      return 1;
    }
    times.push_back(ms);
    std::printf("detect-fields boxes=%d proposals=%zu ms=%.3f peak_mib=%.1f\n", side * side, found->size(), ms,
                peak_mib());
  }
  if (times.size() >= 2 && times.front() > 0)
    std::printf("detect-fields growth=%.2f\n", times.back() / times.front());
  return 0;
}

}  // namespace

namespace tirven::bench {

std::span<const Row> detect_rows() {
  static constexpr Row kRows[] = {
      {"detect-fields", "[N1 N2 ...] (generated pages of N boxes; 10000 40000 without)", 0, cmd_detect_fields, 8},
  };
  return kRows;
}

}  // namespace tirven::bench
