#pragma once
// JUMBF (ISO/IEC 19566-5) boxes, the container of a C2PA manifest store: a split into boxes and
// a tree of superboxes named by their description boxes. Read only; every view borrows the
// caller's bytes, so a tree lives no longer than they do.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorsel_sign::jumbf {

using Kind = std::array<std::uint8_t, 4>;
using Uuid = std::array<std::uint8_t, 16>;

constexpr Kind kind_of(std::string_view four) {
  return {static_cast<std::uint8_t>(four[0]), static_cast<std::uint8_t>(four[1]),
          static_cast<std::uint8_t>(four[2]), static_cast<std::uint8_t>(four[3])};
}

struct PlainBox {
  Kind kind{};                         // TBox as raw bytes
  std::span<const std::uint8_t> data;  // after the 8- or 16-byte header
  std::size_t offset = 0;              // of the first header byte, in the bytes split
  std::size_t size = 0;                // header included
  bool is(std::string_view four) const { return kind == kind_of(four); }
};

struct Child;

struct SuperBox {
  Uuid uuid{};                         // the description box's TYPE
  std::uint8_t toggles = 0;
  std::optional<std::string> label;    // present exactly when toggles has bit 0x02
  std::span<const std::uint8_t> data;  // the content, description box first
  std::vector<Child> children;         // every box after the description box, in order

  // The children that are superboxes, in order.
  std::vector<const SuperBox*> supers() const;
  // The first plain child of that type; nothing when there is none.
  const PlainBox* first_plain(std::string_view four) const;
};

struct Child {
  std::variant<PlainBox, SuperBox> box;
  const SuperBox* super() const { return std::get_if<SuperBox>(&box); }
  const PlainBox* plain() const { return std::get_if<PlainBox>(&box); }
};

// Superboxes deeper than this (the outermost at depth 0) are refused.
inline constexpr int kMaxDepth = 32;

// The bytes split into consecutive boxes; an empty input gives none.
std::expected<std::vector<PlainBox>, std::string> boxes(std::span<const std::uint8_t> bytes);
// A superbox read from its content at a nesting depth.
std::expected<SuperBox, std::string> superbox(std::span<const std::uint8_t> content, int depth);
// The superbox the bytes begin with; boxes after it are not looked at.
std::expected<SuperBox, std::string> parse_superbox(std::span<const std::uint8_t> bytes);

}  // namespace quorsel_sign::jumbf
