#include "sign/c2pa/locate.h"

#include <algorithm>

#include "sign/c2pa/store.h"
#include "sign/jumbf/jumbf.h"

namespace quorsel_sign::c2pa {

namespace {

std::uint64_t locate_be(std::span<const std::uint8_t> b) {
  std::uint64_t v = 0;
  for (const auto x : b) v = (v << 8) | x;
  return v;
}

struct App11Segment {
  std::uint16_t instance = 0;
  std::uint32_t sequence = 0;
  std::span<const std::uint8_t> payload;
  Range range;
};

// The APP11 segments of the "JP" kind before the start of scan; nothing when a marker is
// broken before it, whatever was seen already.
std::optional<std::vector<App11Segment>> jpeg_app11_segments(std::span<const std::uint8_t> b) {
  std::vector<App11Segment> out;
  std::size_t p = 2;
  const std::size_t n = b.size();
  for (;;) {
    if (b[p] != 0xFF) return std::nullopt;
    const std::uint8_t m = b[p + 1];
    if (m == 0xD9 || m == 0xDA) break;
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD7) || m == 0xFF) {
      p += m == 0xFF ? 1 : 2;
      if (p + 4 > n) break;
      continue;
    }
    const std::size_t len = (std::size_t{b[p + 2]} << 8) | b[p + 3];
    if (len < 2) return std::nullopt;
    const std::size_t e = p + 2 + len;
    if (e > n) return std::nullopt;
    if (m == 0xEB && len - 2 >= 8 && b[p + 4] == 'J' && b[p + 5] == 'P') {
      out.push_back(App11Segment{static_cast<std::uint16_t>(locate_be(b.subspan(p + 6, 2))),
                                 static_cast<std::uint32_t>(locate_be(b.subspan(p + 8, 4))),
                                 b.subspan(p + 12, e - (p + 12)), Range{p, len + 2}});
    }
    p = e;
    if (p + 4 > n) break;
  }
  return out;
}

}  // namespace

std::optional<Located> find_in_jpeg(std::span<const std::uint8_t> image) {
  if (image.size() < 6 || image[0] != 0xFF || image[1] != 0xD8) return std::nullopt;
  const auto segments = jpeg_app11_segments(image);
  if (!segments || segments->empty()) return std::nullopt;
  std::vector<std::uint16_t> instances;
  for (const auto& s : *segments) {
    if (instances.empty() || instances.back() != s.instance) instances.push_back(s.instance);
  }
  const auto store_type = box_type("c2pa");
  for (const auto instance : instances) {
    std::vector<const App11Segment*> parts;
    for (const auto& s : *segments) {
      if (s.instance == instance) parts.push_back(&s);
    }
    std::stable_sort(parts.begin(), parts.end(),
                     [](const App11Segment* a, const App11Segment* b) { return a->sequence < b->sequence; });
    const auto first = parts.front()->payload;
    if (first.size() < 8 || !std::equal(first.begin() + 4, first.begin() + 8, "jumb")) continue;
    // Every later segment repeats the box header, with its extended length when there is one.
    const std::size_t h = locate_be(first.first(4)) == 1 ? 16 : 8;
    Located found;
    found.store.assign(first.begin(), first.end());
    for (std::size_t i = 1; i < parts.size(); ++i) {
      const auto pl = parts[i]->payload;
      if (pl.size() >= h) found.store.insert(found.store.end(), pl.begin() + static_cast<std::ptrdiff_t>(h), pl.end());
    }
    const auto top = jumbf::parse_superbox(found.store);
    if (!top || top->uuid != store_type) continue;
    for (const auto* s : parts) found.ranges.push_back(s->range);
    return found;
  }
  return std::nullopt;
}

std::optional<Located> find_in_png(std::span<const std::uint8_t> image) {
  static constexpr std::uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  if (image.size() < 20 || !std::equal(std::begin(kSignature), std::end(kSignature), image.begin())) return std::nullopt;
  const std::size_t n = image.size();
  std::size_t p = 8;
  for (;;) {
    const std::uint64_t len = locate_be(image.subspan(p, 4));
    if (len > n || p + 12 + len > n) return std::nullopt;
    const auto type = image.subspan(p + 4, 4);
    if (std::equal(type.begin(), type.end(), "IEND")) return std::nullopt;
    const auto L = static_cast<std::size_t>(len);
    if (std::equal(type.begin(), type.end(), "caBX")) {
      Located found;
      found.store.assign(image.begin() + static_cast<std::ptrdiff_t>(p + 8),
                         image.begin() + static_cast<std::ptrdiff_t>(p + 8 + L));
      found.ranges.push_back(Range{p, L + 12});
      return found;
    }
    p += L + 12;
    if (p + 12 > n) return std::nullopt;
  }
}

}  // namespace quorsel_sign::c2pa
