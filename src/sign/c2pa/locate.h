#pragma once
// Manifest stores carried by image files: JPEG APP11 segments and the PNG caBX chunk. Both
// take the bytes of one whole file and never fail loudly: a file without a readable store
// gives nothing.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace quorsel_sign::c2pa {

// (offset, length) within the image bytes.
using Range = std::pair<std::size_t, std::size_t>;

struct Located {
  std::vector<std::uint8_t> store;
  std::vector<Range> ranges;  // the segments or the chunk that carried it, headers included
};

// The first box instance whose APP11 segments, joined in sequence order, read as a manifest
// store; its ranges are those of all of that instance's segments, in sequence order.
std::optional<Located> find_in_jpeg(std::span<const std::uint8_t> image);
// The first caBX chunk before IEND; its one range covers length, type, data and CRC.
std::optional<Located> find_in_png(std::span<const std::uint8_t> image);

}  // namespace quorsel_sign::c2pa
