#include "sign/jumbf/jumbf.h"

#include <algorithm>

#include "core/syntax/try.h"
#include "core/syntax/utf8.h"

namespace quorsel_sign::jumbf {

namespace {

std::uint64_t jumbf_be(std::span<const std::uint8_t> b) {
  std::uint64_t v = 0;
  for (const auto x : b) v = (v << 8) | x;
  return v;
}

// The four type bytes as UTF-8, with invalid sequences shown as U+FFFD.
std::string jumbf_kind_text(const Kind& k) {
  return quorsel_core::utf8::decode_lossy(std::string_view(reinterpret_cast<const char*>(k.data()), k.size()));
}

bool jumbf_valid_utf8(std::span<const std::uint8_t> s) { return quorsel_core::utf8::is_valid(std::string_view(reinterpret_cast<const char*>(s.data()), s.size())); }

}  // namespace

std::vector<const SuperBox*> SuperBox::supers() const {
  std::vector<const SuperBox*> out;
  for (const auto& c : children) {
    if (const auto* s = c.super()) out.push_back(s);
  }
  return out;
}

const PlainBox* SuperBox::first_plain(std::string_view four) const {
  for (const auto& c : children) {
    if (const auto* p = c.plain(); p && p->is(four)) return p;
  }
  return nullptr;
}

namespace {

// The box that starts at p, which is before the end.
std::expected<PlainBox, std::string> jumbf_box_at(std::span<const std::uint8_t> bytes, std::size_t p) {
  const std::size_t r = bytes.size() - p;
  if (r < 8) return std::unexpected("truncated box header");
  const std::uint64_t lbox = jumbf_be(bytes.subspan(p, 4));
  Kind kind{};
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(p + 4), 4, kind.begin());
  const auto too_long = [&] {
    return std::unexpected("box '" + jumbf_kind_text(kind) + "' is longer than its container");
  };
  std::uint64_t size = 0;
  std::size_t header = 8;
  if (lbox == 0) {
    size = r;
  } else if (lbox == 1) {
    if (r < 16) return std::unexpected("truncated extended box header");
    size = jumbf_be(bytes.subspan(p + 8, 8));
    header = 16;
    if (size < 16) return too_long();
  } else if (lbox < 8) {
    return std::unexpected("invalid box length");
  } else {
    size = lbox;
  }
  if (size > r) return too_long();
  const auto n = static_cast<std::size_t>(size);
  return PlainBox{kind, bytes.subspan(p + header, n - header), p, n};
}

}  // namespace

std::expected<std::vector<PlainBox>, std::string> boxes(std::span<const std::uint8_t> bytes) {
  std::vector<PlainBox> out;
  std::size_t p = 0;
  while (p < bytes.size()) {
    out.push_back(TRY(jumbf_box_at(bytes, p)));
    p += out.back().size;
  }
  return out;
}

std::expected<SuperBox, std::string> superbox(std::span<const std::uint8_t> content, int depth) {
  if (depth > kMaxDepth) return std::unexpected("too deeply nested");
  const auto parts = TRY(boxes(content));
  if (parts.empty() || !parts.front().is("jumd")) return std::unexpected("superbox has no description box");
  const auto desc = parts.front().data;
  if (desc.size() < 17) return std::unexpected("description box too short");
  SuperBox out;
  std::copy_n(desc.begin(), 16, out.uuid.begin());
  out.toggles = desc[16];
  if (out.toggles & 0x02) {
    const auto rest = desc.subspan(17);
    const auto zero = std::find(rest.begin(), rest.end(), std::uint8_t{0});
    if (zero == rest.end()) return std::unexpected("label is not terminated");
    const auto label = rest.first(static_cast<std::size_t>(zero - rest.begin()));
    if (!jumbf_valid_utf8(label)) return std::unexpected("label is not UTF-8");
    out.label = std::string(label.begin(), label.end());
  }
  out.data = content;
  out.children.reserve(parts.size() - 1);
  for (std::size_t i = 1; i < parts.size(); ++i) {
    if (parts[i].is("jumb")) {
      out.children.push_back(Child{TRY(superbox(parts[i].data, depth + 1))});
    } else {
      out.children.push_back(Child{parts[i]});
    }
  }
  return out;
}

std::expected<SuperBox, std::string> parse_superbox(std::span<const std::uint8_t> bytes) {
  // Only the first box is read, so that whatever follows it, well formed or not, plays no part.
  if (bytes.empty()) return std::unexpected("empty");
  const auto first = TRY(jumbf_box_at(bytes, 0));
  if (!first.is("jumb")) return std::unexpected("not a JUMBF superbox");
  return superbox(first.data, 0);
}

}  // namespace quorsel_sign::jumbf
