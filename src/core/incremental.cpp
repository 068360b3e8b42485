#include "core/incremental.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "core/lexer.h"

namespace quorsel_core::incremental {

namespace {

std::optional<obj::Dict> dict_of(std::optional<obj::Object> o) {
  if (!o) return std::nullopt;
  if (obj::Dict* d = o->as_dict()) return std::move(*d);
  return std::nullopt;
}

// The trailer of the section at `n`: a classic table's "trailer" dictionary, or the
// dictionary of the cross-reference stream object that starts there.
std::optional<obj::Dict> section_trailer(std::string_view data, std::size_t n, bool classic) {
  if (classic) {
    if (data.size() - n < 7) return std::nullopt;
    auto at = lexer::find(data.substr(n), "trailer");
    if (!at) return std::nullopt;
    lexer::Lexer lx(data, n + *at + 7);
    return dict_of(lx.object());
  }
  lexer::Lexer lx(data, n);
  lx.token();
  lx.token();
  if (lx.token() != std::optional<std::string_view>("obj")) return std::nullopt;
  auto o = lx.object();
  if (!o) return std::nullopt;
  if (obj::Stream* s = o->as_stream()) return std::move(s->dict);
  return dict_of(std::move(o));
}

// /Size as a count: reals truncated toward zero, negative or other kinds 0, saturated at the
// largest 32-bit value.
std::uint32_t size_of(const obj::Object* v) {
  if (!v) return 0;
  double n = 0;
  if (const std::int64_t* i = v->as_int()) {
    if (*i <= 0) return 0;
    return *i > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                           : static_cast<std::uint32_t>(*i);
  }
  if (const double* r = v->as_real()) n = std::trunc(*r);
  if (!(n > 0)) return 0;
  if (n >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
    return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(n);
}

}  // namespace

TrailerInfo TrailerInfo::read(std::span<const std::uint8_t> bytes) {
  const std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  TrailerInfo t;
  if (data.size() >= 9) {
    if (auto at = lexer::rfind(data, "startxref")) {
      lexer::Lexer lx(data, *at + 9);
      auto o = lx.object();
      const std::int64_t* n = o ? o->as_int() : nullptr;
      // Compared unsigned, so a negative offset is out of range too.
      if (n && static_cast<std::uint64_t>(*n) < data.size()) {
        const auto off = static_cast<std::size_t>(*n);
        const bool classic = data.size() - off >= 4 && data.substr(off, 4) == "xref";
        if (auto d = section_trailer(data, off, classic)) {
          t.last_xref_offset = off;
          t.xref_stream = !classic;
          t.apply(*d);
        }
      }
    }
  }
  if (!t.root && data.size() >= 7) {
    if (auto at = lexer::rfind(data, "trailer")) {
      lexer::Lexer lx(data, *at + 7);
      if (auto d = dict_of(lx.object())) t.apply(*d);
    }
  }
  return t;
}

void TrailerInfo::apply(const obj::Dict& trailer) {
  // A null value is the same as a missing entry.
  auto present = [&](std::string_view key) -> const obj::Object* {
    const obj::Object* v = trailer.get(key);
    return v && !v->is_null() ? v : nullptr;
  };
  if (!root)
    if (auto v = present("Root"); v && v->as_ref()) root = *v->as_ref();
  if (!info)
    if (auto v = present("Info"); v && v->as_ref()) info = *v->as_ref();
  if (!encrypt)
    if (auto v = present("Encrypt")) encrypt = *v;
  if (!id)
    if (auto v = present("ID")) id = *v;
  size = std::max(size, size_of(trailer.get("Size")));
}

}  // namespace quorsel_core::incremental
