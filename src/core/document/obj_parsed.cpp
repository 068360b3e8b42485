#include "core/document/obj_parsed.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "core/syntax/utf8.h"

namespace quorsel_core::obj {

namespace {

std::string_view text_of(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The parser announces container sizes; trust them only so far for a reservation.
constexpr std::size_t kMaxReserve = 1 << 12;

}  // namespace

std::string name_from_parsed(std::span<const std::uint8_t> bytes) {
  std::string_view text = text_of(bytes);
  if (!utf8::is_valid(text)) return "{non-ascii key}";
  return std::string(text);
}

ObjRef ref_from_parsed(int num, int gen) noexcept {
  return ObjRef{static_cast<std::uint32_t>(std::max(num, 0)),
                static_cast<std::uint16_t>(std::clamp(gen, 0, 65535))};
}

Object real_from_parsed(double value) noexcept {
  if (std::isnan(value)) return Object(std::int64_t{0});
  if (std::isinf(value))
    return Object(value > 0 ? std::numeric_limits<std::int64_t>::max()
                            : std::numeric_limits<std::int64_t>::min());
  return Object(value);
}

struct ParsedBuilder::Frame {
  bool is_dict = false;
  Array array;
  Dict dict;
  std::optional<std::string> key;  // the key whose value comes next
};

ParsedBuilder::ParsedBuilder() = default;
ParsedBuilder::~ParsedBuilder() = default;

void ParsedBuilder::put(Object value) {
  if (stack_.empty()) {
    result_ = std::move(value);
    return;
  }
  Frame& f = stack_.back();
  if (!f.is_dict) {
    f.array.push_back(std::move(value));
  } else if (f.key) {
    f.dict.set(std::move(*f.key), std::move(value));
    f.key.reset();
  }
}

void ParsedBuilder::null() { put(Object()); }
void ParsedBuilder::boolean(bool value) { put(Object(value)); }
void ParsedBuilder::integer(std::int64_t value) { put(Object(value)); }
void ParsedBuilder::real(double value) { put(real_from_parsed(value)); }
void ParsedBuilder::string(tirven::platform::pdf::ByteSpan bytes) { put(Object::string(bytes)); }
void ParsedBuilder::name(tirven::platform::pdf::ByteSpan bytes) {
  put(Object(Name{name_from_parsed(bytes)}));
}
void ParsedBuilder::reference(int num, int gen) { put(Object(ref_from_parsed(num, gen))); }

void ParsedBuilder::begin_array(std::size_t size) {
  Frame& f = stack_.emplace_back();
  f.array.reserve(std::min(size, kMaxReserve));
}

void ParsedBuilder::end_array() {
  if (stack_.empty() || stack_.back().is_dict) return;
  Array a = std::move(stack_.back().array);
  stack_.pop_back();
  put(Object(std::move(a)));
}

void ParsedBuilder::begin_dict(std::size_t) { stack_.emplace_back().is_dict = true; }

void ParsedBuilder::key(tirven::platform::pdf::ByteSpan bytes) {
  if (!stack_.empty() && stack_.back().is_dict) stack_.back().key = name_from_parsed(bytes);
}

void ParsedBuilder::end_dict() {
  if (stack_.empty() || !stack_.back().is_dict) return;
  Dict d = std::move(stack_.back().dict);
  stack_.pop_back();
  put(Object(std::move(d)));
}

void ParsedBuilder::stream(tirven::platform::pdf::ByteSpan raw_data) {
  // Streams stand only as whole indirect objects: the dictionary just finished at the top.
  Dict* d = stack_.empty() ? result_.as_dict() : nullptr;
  if (!d) return;
  Stream s{std::move(*d), Bytes(raw_data.begin(), raw_data.end())};
  // The stored Length may be a reference or wrong; the copied data is the truth.
  s.dict.set("Length", Object(static_cast<std::uint64_t>(s.data.size())));
  result_ = Object(std::move(s));
}

Object ParsedBuilder::take() && { return std::move(result_); }

}  // namespace quorsel_core::obj
