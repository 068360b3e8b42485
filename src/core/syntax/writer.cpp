#include "core/syntax/writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>

namespace quorsel_core::writer {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

constexpr std::array<bool, 256> make_name_escapes() {
  std::array<bool, 256> t{};
  for (int c = 0; c <= 32; ++c) t[c] = true;
  for (int c = 127; c <= 255; ++c) t[c] = true;
  for (char c : {'#', '%', '(', ')', '/', '<', '>', '[', ']', '{', '}'}) t[static_cast<std::uint8_t>(c)] = true;
  return t;
}
constexpr auto kNameEscape = make_name_escapes();

inline void put(Buffer& out, std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }

template <class Int>
void put_int(Buffer& out, Int v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.insert(out.end(), buf, r.ptr);
}

bool printable(std::uint8_t c) { return (c >= 32 && c <= 126) || c == 9 || c == 10 || c == 13; }

}  // namespace

void write_real(Buffer& out, double v) {
  if (!std::isfinite(v)) {
    // Callers that write objects refuse these first (first_non_finite); a content stream
    // gets the neutral value.
    out.push_back('0');
    return;
  }
  if (v == 0) {
    out.push_back('0');
    return;
  }
  // Whole numbers that every reader holds as an integer stay integer tokens.
  if (std::trunc(v) == v && std::fabs(v) <= 2147483647.0) {
    put_int(out, static_cast<std::int64_t>(v));
    return;
  }
  // The shortest fixed-point text that reads back to the same double; 1.8e308 needs 309
  // digits, the smallest subnormal 327 characters.
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  put(out, std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
  // Past the 32-bit range a whole number keeps a point, so that no reader wraps it.
  if (std::find(buf, r.ptr, '.') == r.ptr) put(out, ".0");
}

namespace {

bool non_finite_in(const obj::Object& o) {
  using K = obj::Object::Kind;
  switch (o.kind()) {
    case K::Real: return !std::isfinite(*o.as_real());
    case K::Array:
      for (const auto& e : *o.as_array()) {
        if (non_finite_in(e)) return true;
      }
      return false;
    case K::Dict:
      for (const auto& e : *o.as_dict()) {
        if (non_finite_in(e.value)) return true;
      }
      return false;
    case K::Stream:
      for (const auto& e : o.as_stream()->dict) {
        if (non_finite_in(e.value)) return true;
      }
      return false;
    default: return false;
  }
}

}  // namespace

bool has_non_finite(const obj::Object& o) { return non_finite_in(o); }

Error non_finite_error(std::uint32_t num) {
  return Error::unsupported("object " + std::to_string(num) +
                            " holds a number that is not finite (NaN or infinity), which a PDF file cannot hold");
}

void write_name(Buffer& out, std::string_view name) {
  out.push_back('/');
  for (char ch : name) {
    const auto c = static_cast<std::uint8_t>(ch);
    if (kNameEscape[c]) {
      out.push_back('#');
      out.push_back(kHexDigits[c >> 4]);
      out.push_back(kHexDigits[c & 15]);
    } else {
      out.push_back(c);
    }
  }
}

void write_string(Buffer& out, std::string_view bytes, Strings strings) {
  std::size_t count = 0;
  if (strings == Strings::Chosen)
    for (char c : bytes) count += printable(static_cast<std::uint8_t>(c));
  if (strings == Strings::Hex || 10 * count < 8 * bytes.size()) {
    out.reserve(out.size() + 2 * bytes.size() + 2);
    out.push_back('<');
    for (char ch : bytes) {
      const auto c = static_cast<std::uint8_t>(ch);
      out.push_back(kHexDigits[c >> 4]);
      out.push_back(kHexDigits[c & 15]);
    }
    out.push_back('>');
    return;
  }
  out.push_back('(');
  for (char ch : bytes) {
    switch (ch) {
      case '\b': put(out, "\\b"); break;
      case '\t': put(out, "\\t"); break;
      case '\n': put(out, "\\n"); break;
      case '\f': put(out, "\\f"); break;
      case '\r': put(out, "\\r"); break;
      case '(': put(out, "\\("); break;
      case ')': put(out, "\\)"); break;
      case '\\': put(out, "\\\\"); break;
      default: out.push_back(static_cast<std::uint8_t>(ch));
    }
  }
  out.push_back(')');
}

void write_dict(Buffer& out, const obj::Dict& d, Strings strings) {
  put(out, "<<");
  for (const auto& e : d) {
    write_name(out, e.key);
    out.push_back(' ');
    write_object(out, e.value, strings);
    out.push_back(' ');
  }
  put(out, ">>");
}

void write_object(Buffer& out, const obj::Object& o, Strings strings) {
  using K = obj::Object::Kind;
  switch (o.kind()) {
    case K::Null: put(out, "null"); return;
    case K::Bool: put(out, *o.as_bool() ? "true" : "false"); return;
    case K::Int: put_int(out, *o.as_int()); return;
    case K::Real: write_real(out, *o.as_real()); return;
    case K::String: write_string(out, *o.as_string(), strings); return;
    case K::Name: write_name(out, *o.as_name()); return;
    case K::Array: {
      out.push_back('[');
      bool first = true;
      for (const auto& e : *o.as_array()) {
        if (!first) out.push_back(' ');
        first = false;
        write_object(out, e, strings);
      }
      out.push_back(']');
      return;
    }
    case K::Dict: write_dict(out, *o.as_dict(), strings); return;
    case K::Stream: {
      const obj::Stream& s = *o.as_stream();
      obj::Dict dict = s.dict;
      dict.set("Length", obj::Object(s.data.size()));
      write_dict(out, dict, strings);
      put(out, "\nstream\n");
      out.insert(out.end(), s.data.begin(), s.data.end());
      put(out, "\nendstream");
      return;
    }
    case K::Ref: {
      const obj::ObjRef r = *o.as_ref();
      put_int(out, r.num);
      out.push_back(' ');
      put_int(out, r.generation);
      put(out, " R");
      return;
    }
  }
}

void write_indirect(Buffer& out, std::uint32_t num, std::uint16_t generation, const obj::Object& o,
                    Strings strings) {
  put_int(out, num);
  out.push_back(' ');
  put_int(out, generation);
  put(out, " obj\n");
  write_object(out, o, strings);
  put(out, "\nendobj\n");
}

}  // namespace quorsel_core::writer
