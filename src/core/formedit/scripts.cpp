#include "core/formedit/scripts.h"

#include <charconv>
#include <cmath>

#include "core/annot/appearance.h"
#include "core/syntax/textstr.h"
#include "core/syntax/utf8.h"

namespace quorsel_core::formedit {

namespace {

std::u32string to_chars(std::string_view utf8_text) {
  std::u32string out;
  out.reserve(utf8_text.size());
  for (std::size_t pos = 0; pos < utf8_text.size();) out.push_back(utf8::next(utf8_text, pos));
  return out;
}

std::string to_utf8(std::u32string_view chars) {
  std::string out;
  out.reserve(chars.size());
  for (char32_t c : chars) utf8::append(out, c);
  return out;
}

std::u32string_view trim(std::u32string_view s) {
  while (!s.empty() && utf8::is_white_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && utf8::is_white_space(s.back())) s.remove_suffix(1);
  return s;
}

bool blank(const std::optional<std::string>& s) {
  return !s || utf8::trim_white_space(*s).empty();
}

void skip_space(std::u32string_view chars, std::size_t& i) {
  while (i < chars.size() && utf8::is_white_space(chars[i])) ++i;
}

bool starts_with(std::u32string_view chars, std::size_t i, std::u32string_view word) {
  return chars.substr(std::min(i, chars.size())).starts_with(word);
}

int hex_value(char32_t c) {
  if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
  if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a') + 10;
  if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A') + 10;
  return -1;
}

// The code unit of \uXXXX at chars[i] (the "u"), or nothing without four hex digits.
std::optional<char32_t> unit_at(std::u32string_view chars, std::size_t i) {
  if (i + 4 >= chars.size()) return std::nullopt;
  char32_t v = 0;
  for (std::size_t k = 1; k <= 4; ++k) {
    const int h = hex_value(chars[i + k]);
    if (h < 0) return std::nullopt;
    v = v * 16 + static_cast<char32_t>(h);
  }
  return v;
}

// The decimal exponent E of a validated literal written as 0.d1d2... × 10^E (d1 not zero),
// enough to tell an overflow from an underflow.
long order_of_magnitude(std::string_view lit) {
  long before_point = 0, index = 0, first_nonzero = -1;
  bool point = false;
  std::size_t i = 0;
  for (; i < lit.size() && lit[i] != 'e' && lit[i] != 'E'; ++i) {
    const char c = lit[i];
    if (c == '.') {
      point = true;
    } else if (c >= '0' && c <= '9') {
      if (!point) ++before_point;
      if (first_nonzero < 0 && c != '0') first_nonzero = index;
      ++index;
    }
  }
  if (first_nonzero < 0) return -1;  // zero
  long exp = 0;
  if (i + 1 < lit.size()) {
    const char* from = lit.data() + i + 1;
    if (*from == '+') ++from;
    if (std::from_chars(from, lit.data() + lit.size(), exp).ec != std::errc())
      exp = lit[i + 1] == '-' ? -100000 : 100000;
  }
  return before_point - first_nonzero + exp;
}

// A plain decimal literal: sign, digits with at most one point (one digit at least), and an
// optional exponent. No infinities, NaN or hexadecimal.
std::optional<double> decimal(std::u32string_view text) {
  std::string ascii;
  for (char32_t c : text) {
    if (c > 0x7F) return std::nullopt;
    ascii.push_back(static_cast<char>(c));
  }
  std::size_t i = 0;
  if (i < ascii.size() && (ascii[i] == '+' || ascii[i] == '-')) ++i;
  std::size_t digits = 0;
  bool point = false;
  for (; i < ascii.size(); ++i) {
    const char c = ascii[i];
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0) return std::nullopt;
  if (i < ascii.size() && (ascii[i] == 'e' || ascii[i] == 'E')) {
    ++i;
    if (i < ascii.size() && (ascii[i] == '+' || ascii[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < ascii.size() && ascii[i] >= '0' && ascii[i] <= '9') ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != ascii.size()) return std::nullopt;
  const char* first = ascii.data() + (ascii[0] == '+' ? 1 : 0);
  double v = 0;
  const auto [end, ec] = std::from_chars(first, ascii.data() + ascii.size(), v);
  // Out of range gives an infinity or zero, as JavaScript reads it.
  if (ec == std::errc::result_out_of_range) {
    const bool negative = ascii[0] == '-';
    v = order_of_magnitude(ascii) > 0 ? HUGE_VAL : 0.0;
    return negative ? -v : v;
  }
  if (ec != std::errc() || end != ascii.data() + ascii.size()) return std::nullopt;
  return v;
}

std::string call_text(std::string_view name, const std::vector<std::string>& args) {
  std::string out(name);
  out += '(';
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ", ";
    out += args[i];
  }
  out += ");";
  return out;
}

std::string flag(bool b) { return b ? "true" : "false"; }
std::string num(std::uint8_t v) { return std::to_string(v); }

const Arg* arg_at(const Call& call, std::size_t i) {
  return i < call.args.size() ? &call.args[i] : nullptr;
}
std::uint8_t u8_arg(const Call& call, std::size_t i) {
  const Arg* a = arg_at(call, i);
  return a ? to_u8(a->as_number()) : 0;
}
double num_arg(const Call& call, std::size_t i) {
  const Arg* a = arg_at(call, i);
  return a ? a->as_number() : 0.0;
}
bool flag_arg(const Call& call, std::size_t i) {
  const Arg* a = arg_at(call, i);
  return a && a->as_flag();
}
const std::string* text_arg(const Call& call, std::size_t i) {
  const Arg* a = arg_at(call, i);
  const auto* t = a ? std::get_if<Arg::Text>(&a->value) : nullptr;
  return t ? &t->text : nullptr;
}

std::optional<std::string> unless_blank(const std::string& script) {
  if (utf8::trim_white_space(script).empty()) return std::nullopt;
  return script;
}

}  // namespace

double Arg::as_number() const noexcept {
  if (const auto* n = std::get_if<Number>(&value)) return n->value;
  if (const auto* b = std::get_if<Bool>(&value)) return b->value ? 1.0 : 0.0;
  return 0.0;
}

bool Arg::as_flag() const noexcept {
  if (const auto* b = std::get_if<Bool>(&value)) return b->value;
  if (const auto* n = std::get_if<Number>(&value)) return n->value != 0.0;
  return false;
}

std::uint8_t to_u8(double v) noexcept {
  if (std::isnan(v) || v <= 0) return 0;
  if (v >= 255) return 255;
  return static_cast<std::uint8_t>(v);
}

// ---- reading ----------------------------------------------------------------------------------

std::optional<std::pair<std::string, std::size_t>> read_js_string(std::u32string_view chars,
                                                                  std::size_t quote) {
  if (quote >= chars.size()) return std::nullopt;
  const char32_t q = chars[quote];
  std::u32string text;
  for (std::size_t i = quote + 1; i < chars.size(); ++i) {
    const char32_t c = chars[i];
    if (c == q) return std::pair{to_utf8(text), i + 1};
    if (c != U'\\') {
      text.push_back(c);
      continue;
    }
    if (++i >= chars.size()) return std::nullopt;
    switch (const char32_t e = chars[i]) {
      case U'n': text.push_back(U'\n'); break;
      case U'r': text.push_back(U'\r'); break;
      case U't': text.push_back(U'\t'); break;
      case U'u': {
        const auto unit = unit_at(chars, i);
        if (!unit) {
          text.push_back(e);
          break;
        }
        i += 4;
        char32_t cp = *unit;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          // A pair written as two escapes joins into one character.
          const bool low_follows = i + 2 < chars.size() && chars[i + 1] == U'\\' && chars[i + 2] == U'u';
          const auto low = low_follows ? unit_at(chars, i + 2) : std::nullopt;
          if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
            i += 6;
          }
        }
        text.push_back(cp);  // a lone surrogate is written as U+FFFD by the encoder
        break;
      }
      default: text.push_back(e); break;
    }
  }
  return std::nullopt;
}

std::optional<std::pair<std::vector<std::string>, std::size_t>> read_list(
    std::u32string_view chars, std::size_t start, char32_t close) {
  std::vector<std::string> items;
  std::size_t i = start;
  for (;;) {
    skip_space(chars, i);
    if (i >= chars.size()) return std::nullopt;
    const char32_t c = chars[i];
    if (c == close) return std::pair{std::move(items), i + 1};
    if (c == U'"' || c == U'\'') {
      auto s = read_js_string(chars, i);
      if (!s) return std::nullopt;
      items.push_back(std::move(s->first));
      i = s->second;
    } else if (c == U',') {
      ++i;
    } else {
      return std::nullopt;
    }
  }
}

std::optional<Call> parse_call(std::string_view script) {
  const std::u32string all = to_chars(script);
  std::u32string_view s = trim(all);
  while (!s.empty() && s.back() == U';') s.remove_suffix(1);
  s = trim(s);

  const std::size_t open = s.find(U'(');
  if (open == std::u32string_view::npos || s.empty() || s.back() != U')') return std::nullopt;
  const std::u32string_view name = trim(s.substr(0, open));
  if (name.empty()) return std::nullopt;
  for (char32_t c : name) {
    const bool ok = (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'_';
    if (!ok) return std::nullopt;
  }
  if (s.size() - 1 < open + 1) return std::nullopt;  // the "(" is the final ")"? impossible, but safe
  const std::u32string_view args = s.substr(open + 1, s.size() - 1 - (open + 1));

  Call call;
  call.name = to_utf8(name);
  std::size_t i = 0;
  for (;;) {
    skip_space(args, i);
    if (i >= args.size()) break;
    const char32_t c = args[i];
    if (c == U'"' || c == U'\'') {
      auto str = read_js_string(args, i);
      if (!str) return std::nullopt;
      call.args.emplace_back(Arg::Text{std::move(str->first)});
      i = str->second;
    } else if (c == U'[') {
      auto list = read_list(args, i + 1, U']');
      if (!list) return std::nullopt;
      call.args.emplace_back(Arg::List{std::move(list->first)});
      i = list->second;
    } else if (starts_with(args, i, U"new Array")) {
      i += 9;
      skip_space(args, i);
      if (i >= args.size() || args[i] != U'(') return std::nullopt;
      auto list = read_list(args, i + 1, U')');
      if (!list) return std::nullopt;
      call.args.emplace_back(Arg::List{std::move(list->first)});
      i = list->second;
    } else if (starts_with(args, i, U"true")) {
      call.args.emplace_back(Arg::Bool{true});
      i += 4;
    } else if (starts_with(args, i, U"false")) {
      call.args.emplace_back(Arg::Bool{false});
      i += 5;
    } else {
      std::size_t end = args.find(U',', i);
      if (end == std::u32string_view::npos) end = args.size();
      const auto v = decimal(trim(args.substr(i, end - i)));
      if (!v) return std::nullopt;
      call.args.emplace_back(Arg::Number{*v});
      i = end;
    }
    skip_space(args, i);
    if (i >= args.size()) break;
    if (args[i] != U',') return std::nullopt;
    ++i;
  }
  return call;
}

Format format_of(const std::optional<std::string>& format,
                 const std::optional<std::string>& keystroke) {
  if (blank(format)) {
    if (!blank(keystroke)) return Format{Format::Custom{"", *keystroke}};
    return Format{};
  }
  const auto custom = [&] { return Format{Format::Custom{*format, keystroke.value_or("")}}; };
  const auto call = parse_call(*format);
  if (!call) return custom();
  const std::string& name = call->name;
  if (name == "AFNumber_Format") {
    Format::Number n;
    n.decimals = u8_arg(*call, 0);
    n.separator = u8_arg(*call, 1);
    n.negative = u8_arg(*call, 2);
    if (const std::string* cur = text_arg(*call, 4)) n.currency = *cur;
    if (call->args.size() < 6) {
      n.prepend = true;
    } else {
      const Arg& a = call->args[5];
      const bool texty = std::holds_alternative<Arg::Text>(a.value) || std::holds_alternative<Arg::List>(a.value);
      n.prepend = texty || a.as_flag();
    }
    return Format{n};
  }
  if (name == "AFPercent_Format") return Format{Format::Percent{u8_arg(*call, 0), u8_arg(*call, 1)}};
  if (name == "AFDate_FormatEx") {
    const std::string* p = text_arg(*call, 0);
    return Format{Format::Date{p ? *p : std::string()}};
  }
  if (name == "AFTime_Format") return Format{Format::Time{u8_arg(*call, 0)}};
  if (name == "AFSpecial_Format") return Format{Format::Special{u8_arg(*call, 0)}};
  return custom();
}

Validation validate_of(const std::optional<std::string>& script) {
  if (blank(script)) return Validation{};
  const auto call = parse_call(*script);
  if (!call || call->name != "AFRange_Validate") return Validation{Validation::Custom{*script}};
  Validation::Range r;
  if (flag_arg(*call, 0)) r.min = num_arg(*call, 1);
  if (flag_arg(*call, 2)) r.max = num_arg(*call, 3);
  return Validation{r};
}

Calculation calculate_of(const std::optional<std::string>& script) {
  if (blank(script)) return Calculation{};
  const auto call = parse_call(*script);
  const std::string* op = call && call->name == "AFSimple_Calculate" && call->args.size() >= 2
                              ? text_arg(*call, 0)
                              : nullptr;
  if (!op) return Calculation{Calculation::Custom{*script}};
  const Arg& second = call->args[1];
  Calculation::Simple simple{*op, {}};
  if (const auto* list = std::get_if<Arg::List>(&second.value)) {
    simple.fields = list->items;
  } else if (const auto* text = std::get_if<Arg::Text>(&second.value)) {
    std::string_view rest = text->text;
    for (;;) {
      const std::size_t comma = rest.find(',');
      simple.fields.emplace_back(utf8::trim_white_space(rest.substr(0, comma)));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  } else {
    return Calculation{Calculation::Custom{*script}};
  }
  return Calculation{std::move(simple)};
}

// ---- writing ----------------------------------------------------------------------------------

std::string js_str(std::string_view text) {
  std::string out = "\"";
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = utf8::next(text, pos);
    switch (c) {
      case U'\n': out += "\\n"; break;
      case U'\r': out += "\\r"; break;
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case 0x2028: out += "\\u2028"; break;
      case 0x2029: out += "\\u2029"; break;
      default: utf8::append(out, c); break;  // invalid bytes become U+FFFD
    }
  }
  out += '"';
  return out;
}

obj::Dict js_action(std::string_view script) {
  return obj::Dict::typed("Action")
      .with("S", obj::Object::name("JavaScript"))
      .with("JS", obj::Object::string(textstr::encode(script)));
}

FormatScripts format_scripts(const Format& format) {
  const auto pair = [](std::string_view fmt, std::string_view key, const std::vector<std::string>& args) {
    return FormatScripts{call_text(fmt, args), call_text(key, args)};
  };
  return std::visit(
      [&](const auto& f) -> FormatScripts {
        using T = std::decay_t<decltype(f)>;
        if constexpr (std::is_same_v<T, Format::None>) {
          return {};
        } else if constexpr (std::is_same_v<T, Format::Number>) {
          return pair("AFNumber_Format", "AFNumber_Keystroke",
                      {num(f.decimals), num(f.separator), num(f.negative), "0", js_str(f.currency),
                       flag(f.prepend)});
        } else if constexpr (std::is_same_v<T, Format::Percent>) {
          return pair("AFPercent_Format", "AFPercent_Keystroke", {num(f.decimals), num(f.separator)});
        } else if constexpr (std::is_same_v<T, Format::Date>) {
          return pair("AFDate_FormatEx", "AFDate_KeystrokeEx", {js_str(f.pattern)});
        } else if constexpr (std::is_same_v<T, Format::Time>) {
          return pair("AFTime_Format", "AFTime_Keystroke", {num(f.style)});
        } else if constexpr (std::is_same_v<T, Format::Special>) {
          return pair("AFSpecial_Format", "AFSpecial_Keystroke", {num(f.style)});
        } else {
          return FormatScripts{unless_blank(f.format), unless_blank(f.keystroke)};
        }
      },
      format.value);
}

std::optional<std::string> validate_script(const Validation& validation) {
  if (const auto* r = std::get_if<Validation::Range>(&validation.value)) {
    return call_text("AFRange_Validate", {flag(r->min.has_value()), appearance::fmt(r->min.value_or(0)),
                                          flag(r->max.has_value()), appearance::fmt(r->max.value_or(0))});
  }
  if (const auto* c = std::get_if<Validation::Custom>(&validation.value)) return unless_blank(c->script);
  return std::nullopt;
}

std::optional<std::string> calculate_script(const Calculation& calculation) {
  if (const auto* s = std::get_if<Calculation::Simple>(&calculation.value)) {
    std::string out = "AFSimple_Calculate(";
    out += js_str(s->operation);
    out += ", new Array (";
    for (std::size_t i = 0; i < s->fields.size(); ++i) {
      if (i > 0) out += ", ";
      out += js_str(s->fields[i]);
    }
    out += "));";
    return out;
  }
  if (const auto* c = std::get_if<Calculation::Custom>(&calculation.value)) return unless_blank(c->script);
  return std::nullopt;
}

}  // namespace quorsel_core::formedit
