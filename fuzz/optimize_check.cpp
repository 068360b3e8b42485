#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "checks.h"
#include "core/content/extract.h"
#include "core/content/images.h"
#include "core/document/document.h"
#include "core/optimize/audit.h"
#include "core/optimize/images.h"
#include "core/optimize/optimize.h"
#include "core/optimize/settings.h"
#include "core/optimize/tidy.h"
#include "core/content/content.h"

namespace tirven::fuzz {

namespace {

using namespace quorsel_core;

constexpr std::size_t kOptimizePagesRead = 4;

// A preset read from any text writes a file that reads back as the same record and writes
// the same text again.
std::string check_preset(Input input) {
  const optimize::Settings first = optimize::read_preset(input);
  const std::string written = optimize::write_preset(first);
  const auto as_bytes = [](const std::string& s) {
    return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  };
  const optimize::Settings second = optimize::read_preset(as_bytes(written));
  if (optimize::write_preset(second) != written) return "preset: written twice, the texts differ";
  if (optimize::read_preset(as_bytes(optimize::write_preset(second))) != second)
    return "preset: its own writing reads back as another record";
  if (second.mono.quality != 100 || second.mono.compression == optimize::Compression::Jpeg)
    return "preset: the monochrome class reads as JPEG or below quality 100";
  return {};
}

// Placements of a document are finite resolutions above zero, and every image of the first
// pages that re-encodes gives a well-formed image stream of at least one pixel.
std::string check_images(const document::Document& doc) {
  const optimize::PlacementMap map = optimize::placements(doc);
  for (const auto& [ref, ppi] : map) {
    if (ref.num < 1) return "placements: an entry for object 0";
    if (!std::isfinite(ppi) || ppi <= 0) return "placements: a resolution that is not a positive number";
  }
  if (!doc.pdf()) return {};
  for (std::size_t page = 0; page < std::min(doc.page_count(), kOptimizePagesRead); ++page) {
    auto found = extract::page_images(*doc.pdf(), page);
    if (!found) continue;
    for (const extract::ExtractedImage& image : *found) {
      if (!image.object) continue;
      const auto at = map.find(*image.object);
      const auto stored = doc.owned(*image.object);
      if (at == map.end() || !stored || !stored->as_stream()) continue;
      for (const optimize::Settings& s : {optimize::standard(), optimize::mobile()}) {
        const auto r = optimize::reencode_image(image.pixels, 4, image.width, image.height,
                                                stored->as_stream()->dict, s, at->second);
        if (!r) continue;
        const obj::Object* w = r->stream.dict.get("Width");
        const obj::Object* h = r->stream.dict.get("Height");
        if (!w || !h || !w->as_int() || !h->as_int() || *w->as_int() < 1 || *h->as_int() < 1)
          return "re-encoded image without a size of at least one pixel";
        if (*w->as_int() > image.width || *h->as_int() > image.height) return "re-encoded image grew";
        if (r->stream.dict.get_name("Filter") == "DCTDecode") {
          const auto decoded = images::decode_file(r->stream.data);
          if (!decoded || decoded->width != static_cast<std::uint32_t>(*w->as_int()) ||
              decoded->height != static_cast<std::uint32_t>(*h->as_int()))
            return "re-encoded JPEG does not decode to its stated size";
        }
      }
    }
  }
  return {};
}

// The audit's rows add up to the file's size when the remainder row stands, and to more when
// it is absent; every other row counts at least one object.
std::string check_audit(const document::Document& doc) {
  std::uint64_t sum = 0;
  bool remainder = false;
  for (const optimize::Usage& row : optimize::audit(doc)) {
    if (row.bytes == 0) return "audit: a row without bytes";
    sum += row.bytes;
    if (std::string_view(row.category) == optimize::kFileStructure) remainder = true;
    else if (row.objects == 0) return "audit: a row without objects";
  }
  const std::uint64_t size = doc.data()->size();
  if (remainder ? sum != size : sum < size) return "audit: the rows do not account for the file";
  return {};
}

// Tidying content read from any bytes a second time changes nothing, and content without
// inline images (whose data may hold what frames their end) writes so that it reads whole.
std::string check_tidy(Input input) {
  const std::vector<content::Op> once = optimize::tidy(content::parse(input), optimize::Tidying{});
  if (optimize::tidy(once, optimize::Tidying{}) != once) return "tidy: a second pass changes the operations";
  // Tidied in slices, in order, the operations come out as tidied whole.
  {
    const std::vector<content::Op> all = content::parse(input);
    const std::size_t step = 1 + (input.empty() ? 0 : input[input.size() - 1] % 5);
    optimize::Tidier tidier(optimize::Tidying{});
    std::vector<content::Op> sliced;
    for (std::size_t at = 0; at < all.size(); at += step) {
      std::vector<content::Op> slice(all.begin() + static_cast<std::ptrdiff_t>(at),
                                     all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), at + step)));
      for (auto& op : tidier(std::move(slice))) sliced.push_back(std::move(op));
    }
    if (sliced != once) return "tidy: slices tidied in order differ from the whole";
  }
  for (const content::Op& op : once)
    if (op.op == "BI") return {};
  if (!content::parse_checked(content::serialize(once))) return "tidy: the written operations do not read whole";
  return {};
}

}  // namespace

std::string check_optimize(Input input) {
  if (std::string broken = check_preset(input); !broken.empty()) return broken;
  if (std::string broken = check_tidy(input); !broken.empty()) return broken;
  auto doc = document::Document::from_bytes(std::vector<std::uint8_t>(input.begin(), input.end()));
  if (!doc) return {};
  if (std::string broken = check_audit(*doc); !broken.empty()) return broken;
  if (std::string broken = check_images(*doc); !broken.empty()) return broken;
  // The optimized file opens whole, with the same pages.
  const auto report = optimize::optimize(*doc, optimize::standard(), {});
  if (!report) return {};
  if (report->optimized_size != report->bytes.size()) return "optimize: the reported size is not the file's";
  auto reopened = document::Document::from_bytes(report->bytes);
  if (!reopened) return "optimized file does not open: " + std::string(reopened.error().message());
  if (reopened->was_repaired()) return "optimized file opens only by repairing it";
  if (reopened->page_count() != doc->page_count()) return "optimized file has another number of pages";
  return {};
}

}  // namespace tirven::fuzz
