#include "app/comment/calculator/calculator.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "core/syntax/json.h"
#include "core/syntax/utf8.h"

namespace tirven::calculator {

namespace {

namespace cjson = quorsel_core::json;
namespace cutf8 = quorsel_core::utf8;

constexpr std::string_view kNoBreakSpace = "\u00A0";

std::string_view trim_ascii_space(std::string_view s) {
  constexpr std::string_view ws = " \t\n\r\f\v";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

std::size_t code_points(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < s.size(); ++n) cutf8::next(s, pos);
  return n;
}

// Digits with at most one '.', which may lead or trail.
std::optional<double> read_plain_decimal(std::string_view plain) {
  std::string s = plain.starts_with('.') ? "0" : "";
  s += plain;
  if (plain.ends_with('.')) s += '0';
  double d = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), d, std::chars_format::fixed);
  if (end != s.data() + s.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Too many integer digits overflow; a fraction too small for a double is zero.
    const std::string_view whole = std::string_view(s).substr(0, s.find('.'));
    const bool overflow = whole.find_first_not_of('0') != std::string_view::npos;
    return overflow ? std::numeric_limits<double>::infinity() : 0.0;
  }
  if (ec != std::errc{}) return std::nullopt;
  return d;
}

std::string amount_literal(double d) {
  if (!std::isfinite(d)) return "null";
  std::array<char, 64> buf{};
  const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), d);
  std::string out(buf.data(), ec == std::errc{} ? end : buf.data());
  if (out.find_first_of(".eEn") == std::string::npos) out += ".0";
  return out;
}

// The one member named `key`, or null when it is missing or given more than once.
const cjson::Value* only_member(const cjson::Value& object, std::string_view key) {
  const cjson::Value* found = nullptr;
  for (const auto& m : object.members) {
    if (m.key != key) continue;
    if (found != nullptr) return nullptr;
    found = &m.value;
  }
  return found;
}

std::optional<std::string> string_member(const cjson::Value& object, std::string_view key) {
  const auto* v = only_member(object, key);
  if (v == nullptr || v->kind != cjson::Value::Kind::String) return std::nullopt;
  return v->text;
}

std::optional<Op> op_of(std::string_view name) {
  for (Op op : {Op::Add, Op::Sub, Op::Mul, Op::Div})
    if (op_name(op) == name) return op;
  return std::nullopt;
}

std::optional<Rounding> rounding_of(std::string_view name) {
  for (Rounding r : {Rounding::Nearest, Rounding::Up, Rounding::Down})
    if (rounding_name(r) == name) return r;
  return std::nullopt;
}

std::optional<Line> read_line(const cjson::Value& v) {
  if (v.kind != cjson::Value::Kind::Object) return std::nullopt;
  const auto* amount = only_member(v, "amount");
  if (amount == nullptr || amount->kind != cjson::Value::Kind::Number) return std::nullopt;
  double d = 0;
  const auto& t = amount->text;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
  if (ec != std::errc{} || end != t.data() + t.size() || !std::isfinite(d)) return std::nullopt;
  const auto op_text = string_member(v, "op");
  if (!op_text) return std::nullopt;
  const auto op = op_of(*op_text);
  auto comment = string_member(v, "comment");
  if (!op || !comment) return std::nullopt;
  return Line{d, *op, std::move(*comment)};
}

}  // namespace

std::string_view op_name(Op op) {
  switch (op) {
    case Op::Add: return "Add";
    case Op::Sub: return "Sub";
    case Op::Mul: return "Mul";
    case Op::Div: return "Div";
  }
  return "Add";
}

std::string_view op_screen_symbol(Op op) {
  switch (op) {
    case Op::Add: return "+";
    case Op::Sub: return "\u2212";
    case Op::Mul: return "\u00D7";
    case Op::Div: return "\u00F7";
  }
  return "+";
}

std::string_view op_print_symbol(Op op) {
  return op == Op::Sub ? std::string_view("-") : op_screen_symbol(op);
}

std::string_view rounding_name(Rounding r) {
  switch (r) {
    case Rounding::Nearest: return "Nearest";
    case Rounding::Up: return "Up";
    case Rounding::Down: return "Down";
  }
  return "Nearest";
}

std::vector<double> running_totals(const std::vector<Line>& lines) {
  std::vector<double> out;
  out.reserve(lines.size());
  double total = 0;
  for (const auto& l : lines) {
    switch (l.op) {
      case Op::Add: total += l.amount; break;
      case Op::Sub: total -= l.amount; break;
      case Op::Mul: total *= l.amount; break;
      case Op::Div:
        if (l.amount != 0) total /= l.amount;
        break;
    }
    out.push_back(total);
  }
  return out;
}

Summary Tape::summary(const std::vector<Line>& lines) {
  Summary s;
  const auto totals = running_totals(lines);
  if (!totals.empty()) s.total = totals.back();
  for (const auto& l : lines) {
    if (l.op == Op::Add) s.sum += l.amount;
    else if (l.op == Op::Sub) s.sum -= l.amount;
    else continue;
    ++s.count;
  }
  if (s.count > 0) s.average = s.sum / static_cast<double>(s.count);
  return s;
}

std::optional<double> parse_number(std::string_view text) {
  const std::string_view t = trim_ascii_space(text);
  std::string work;
  bool negative = false;
  for (std::size_t pos = 0; pos < t.size();) {
    // Invalid UTF-8 reads as U+FFFD, which is not a number either.
    const char32_t c = cutf8::next(t, pos);
    if ((c >= U'0' && c <= U'9') || c == U',' || c == U'.') {
      work.push_back(static_cast<char>(c));
      continue;
    }
    switch (c) {
      case U' ': case U'$': case U'%': case U'\'': case U')': case U'+':
      case U'\u00A0': case U'\u00A3': case U'\u00A5': case U'\u20AC':
        continue;
      case U'(': case U'-': case U'\u2013': case U'\u2212':
        negative = true;
        continue;
      default:
        return std::nullopt;
    }
  }
  if (work.find_first_of("0123456789") == std::string::npos) return std::nullopt;
  const auto d = static_cast<std::size_t>(std::ranges::count(work, '.'));
  const auto c = static_cast<std::size_t>(std::ranges::count(work, ','));
  std::string plain;
  if (c == 0 && d <= 1) {
    plain = work;
  } else if (d >= 1) {
    if (work.rfind('.') > work.rfind(',') || c == 0) {
      if (d != 1) return std::nullopt;
      std::ranges::remove_copy(work, std::back_inserter(plain), ',');
    } else {
      if (c > 1) return std::nullopt;
      for (char ch : work)
        if (ch != '.') plain.push_back(ch == ',' ? '.' : ch);
    }
  } else {
    std::vector<std::string_view> parts;
    std::string_view rest = work;
    for (std::size_t comma; (comma = rest.find(',')) != std::string_view::npos; rest.remove_prefix(comma + 1))
      parts.push_back(rest.substr(0, comma));
    parts.push_back(rest);
    if (parts.size() == 2) {
      plain = std::string(parts[0]) + (parts[1].size() == 3 ? "" : ".") + std::string(parts[1]);
    } else {
      for (std::size_t i = 1; i < parts.size(); ++i)
        if (parts[i].size() != 3) return std::nullopt;
      std::ranges::remove_copy(work, std::back_inserter(plain), ',');
    }
  }
  auto value = read_plain_decimal(plain);
  if (value && negative) *value = -*value;
  return value;
}

std::string format_amount(std::uint32_t decimals, Rounding rounding, double value) {
  const int places = static_cast<int>(std::min(decimals, kMaxDecimals));
  const double p = std::pow(10.0, places);
  double x = value * p;
  // Snapping removes float noise (0.29 × 100 is 28.999...); values this large are whole
  // already, and scaling them must not overflow.
  if (const double snapped = std::round(x * 1'000'000.0) / 1'000'000.0; std::isfinite(snapped)) x = snapped;
  switch (rounding) {
    case Rounding::Nearest: x = std::round(x); break;
    case Rounding::Up: x = std::copysign(std::ceil(std::fabs(x)), x); break;
    case Rounding::Down: x = std::trunc(x); break;
  }
  const double r = std::isfinite(x) || !std::isfinite(value) ? x / p : value;
  // A double's fixed form has at most 309 integer digits.
  std::array<char, 400> buf{};
  const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(r),
                                       std::chars_format::fixed, places);
  const std::string_view fixed(buf.data(), ec == std::errc{} ? end : buf.data());
  const std::size_t point = std::min(fixed.find('.'), fixed.size());
  std::string out;
  if (r < 0) out += '-';
  for (std::size_t i = 0; i < point; ++i) {
    if (i > 0 && (point - i) % 3 == 0 && fixed[i - 1] >= '0' && fixed[i - 1] <= '9') out += ',';
    out += fixed[i];
  }
  out += fixed.substr(point);
  return out;
}

std::string Tape::text(const Tape& tape) {
  const auto fmt = [&](double v) { return format_amount(tape.decimals, tape.rounding, v); };
  std::vector<std::string> amounts;
  amounts.reserve(tape.lines.size());
  for (const auto& l : tape.lines) amounts.push_back(fmt(l.amount));
  const Summary s = summary(tape.lines);
  const std::string total = fmt(s.total);
  std::size_t w = std::max<std::size_t>(8, code_points(total));
  for (const auto& a : amounts) w = std::max(w, code_points(a));
  const auto padded = [&](const std::string& a) {
    std::string out;
    for (std::size_t i = code_points(a); i < w; ++i) out += kNoBreakSpace;
    return out + a;
  };
  std::vector<std::string> rows;
  if (const auto name = trim_ascii_space(tape.name); !name.empty()) rows.emplace_back(name);
  if (tape.show_date && !tape.date.empty()) rows.push_back(tape.date);
  for (std::size_t i = 0; i < tape.lines.size(); ++i) {
    std::string row = padded(amounts[i]) + " " + std::string(op_print_symbol(tape.lines[i].op));
    if (const auto c = trim_ascii_space(tape.lines[i].comment); !c.empty()) row += "  " + std::string(c);
    rows.push_back(std::move(row));
  }
  rows.push_back(std::string(w + 2, '-'));
  rows.push_back(padded(total) + " T");
  rows.push_back("Count " + std::to_string(s.count) + "  Average " + fmt(s.average));
  std::string out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) out += '\n';
    out += rows[i];
  }
  return out;
}

std::string write_tape(const Tape& tape) {
  std::string out = "{\"name\":";
  cjson::write_string(out, tape.name);
  out += ",\"lines\":[";
  for (std::size_t i = 0; i < tape.lines.size(); ++i) {
    const auto& l = tape.lines[i];
    if (i > 0) out += ',';
    out += "{\"amount\":" + amount_literal(l.amount) + ",\"op\":\"" + std::string(op_name(l.op)) + "\",\"comment\":";
    cjson::write_string(out, l.comment);
    out += '}';
  }
  out += "],\"decimals\":" + std::to_string(tape.decimals) + ",\"rounding\":\"" +
         std::string(rounding_name(tape.rounding)) + "\",\"show_date\":" + (tape.show_date ? "true" : "false") +
         ",\"date\":";
  cjson::write_string(out, tape.date);
  out += '}';
  return out;
}

std::optional<Tape> read_tape(std::string_view json) {
  auto parsed = cjson::parse(json);
  if (!parsed || parsed->kind != cjson::Value::Kind::Object) return std::nullopt;
  const cjson::Value& v = *parsed;
  Tape tape;
  auto name = string_member(v, "name");
  if (!name) return std::nullopt;
  tape.name = std::move(*name);
  const auto* lines = only_member(v, "lines");
  if (lines == nullptr || lines->kind != cjson::Value::Kind::Array) return std::nullopt;
  for (const auto& item : lines->items) {
    auto line = read_line(item);
    if (!line) return std::nullopt;
    tape.lines.push_back(std::move(*line));
  }
  const auto* decimals = only_member(v, "decimals");
  if (decimals == nullptr) return std::nullopt;
  const auto n = cjson::to_unsigned(*decimals, std::numeric_limits<std::uint32_t>::max());
  if (!n) return std::nullopt;
  tape.decimals = static_cast<std::uint32_t>(std::min<std::uint64_t>(*n, kMaxDecimals));
  const auto rounding_text = string_member(v, "rounding");
  if (!rounding_text) return std::nullopt;
  const auto rounding = rounding_of(*rounding_text);
  if (!rounding) return std::nullopt;
  tape.rounding = *rounding;
  const auto* show_date = only_member(v, "show_date");
  if (show_date == nullptr || show_date->kind != cjson::Value::Kind::Bool) return std::nullopt;
  tape.show_date = show_date->boolean;
  auto date = string_member(v, "date");
  if (!date) return std::nullopt;
  tape.date = std::move(*date);
  return tape;
}

void Calc::snapshot() {
  undo.push_back(tape.lines);
  redo.clear();
}

void Calc::push(Op op, std::string comment, double amount) {
  snapshot();
  Line line{amount, op, std::move(comment)};
  if (selected && *selected < tape.lines.size()) {
    tape.lines.insert(tape.lines.begin() + static_cast<std::ptrdiff_t>(*selected + 1), std::move(line));
    selected = *selected + 1;
  } else {
    tape.lines.push_back(std::move(line));
  }
}

bool Calc::enter(Op op) {
  const std::string_view t = trim_ascii_space(entry);
  if (t.empty()) return true;
  const auto value = parse_number(t);
  if (!value || !std::isfinite(*value)) return false;
  push(op, {}, *value);
  entry.clear();
  return true;
}

void Calc::add_line() {
  snapshot();
  if (selected) {
    const std::size_t at = std::min(*selected, tape.lines.size());
    tape.lines.insert(tape.lines.begin() + static_cast<std::ptrdiff_t>(at), Line{});
    selected = at;
  } else {
    tape.lines.push_back(Line{});
    selected = tape.lines.size() - 1;
  }
}

void Calc::delete_line() {
  if (!selected || *selected >= tape.lines.size()) return;
  snapshot();
  tape.lines.erase(tape.lines.begin() + static_cast<std::ptrdiff_t>(*selected));
  selected.reset();
}

void Calc::clear_tape() {
  snapshot();
  tape.lines.clear();
  selected.reset();
}

void Calc::undo_step() {
  if (undo.empty()) return;
  redo.push_back(std::move(tape.lines));
  tape.lines = std::move(undo.back());
  undo.pop_back();
}

void Calc::redo_step() {
  if (redo.empty()) return;
  undo.push_back(std::move(tape.lines));
  tape.lines = std::move(redo.back());
  redo.pop_back();
}

void Calc::entry_key(std::string_view key) {
  if (key == "C") {
    entry.clear();
  } else if (key == "\u232B") {
    if (entry.empty()) return;
    std::size_t last = entry.size() - 1;
    while (last > 0 && (static_cast<unsigned char>(entry[last]) & 0xC0) == 0x80) --last;
    entry.erase(last);
  } else if (key == "\u00B1") {
    if (entry.starts_with('-')) entry.erase(0, 1);
    else entry.insert(0, "-");
  } else if (key == "00" || key == "." || (key.size() == 1 && key[0] >= '0' && key[0] <= '9')) {
    entry += key;
  }
}

bool pick(Calc& calc, std::size_t page_index, std::string_view text) {
  const auto value = parse_number(text);
  if (!value || !std::isfinite(*value)) return false;
  calc.push(calc.pick_op.value_or(Op::Add), "p. " + std::to_string(page_index + 1), *value);
  return true;
}

std::vector<double> numbers_in_text(std::string_view text) {
  constexpr std::u32string_view marks = U",.()-\u2212$\u20AC\u00A3\u00A5%";
  const auto in_token = [&](char32_t c) { return (c >= U'0' && c <= U'9') || marks.find(c) != marks.npos; };
  // Letters beyond ASCII count as letters, except the multiplication and division signs.
  const auto word_char = [](char32_t c) {
    return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') ||
           (c >= 0xC0 && c != 0xD7 && c != 0xF7 && c != 0x2212 && c != 0x20AC && !cutf8::is_white_space(c) &&
            c != cutf8::kReplacement);
  };
  std::vector<double> out;
  char32_t before = U' ';
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t next = pos;
    char32_t c = cutf8::next(text, next);
    if (!in_token(c)) {
      before = c;
      pos = next;
      continue;
    }
    std::u32string token;
    while (in_token(c)) {
      token.push_back(c);
      pos = next;
      if (pos >= text.size()) break;
      c = cutf8::next(text, next);
    }
    const char32_t preceding = before;
    while (!token.empty() && (token.back() == U',' || token.back() == U'.')) token.pop_back();
    if (!token.empty() && word_char(preceding) && (token.front() == U'-' || token.front() == U'\u2212'))
      token.erase(0, 1);
    const bool opens = token.find(U'(') != token.npos;
    const bool closes = token.find(U')') != token.npos;
    if (!token.empty() && token.front() == U'(' && !closes) token.erase(0, 1);
    if (!token.empty() && token.back() == U')' && !opens) token.pop_back();
    std::string utf;
    for (char32_t t : token) cutf8::append(utf, t);
    if (const auto v = parse_number(utf); v && std::isfinite(*v)) out.push_back(*v);
  }
  return out;
}

BoxSize tape_box(std::string_view printed) {
  std::size_t longest = 0;
  std::size_t rows = 0;
  for (std::size_t start = 0;; ++rows) {
    const std::size_t end = std::min(printed.find('\n', start), printed.size());
    longest = std::max(longest, code_points(printed.substr(start, end - start)));
    if (end == printed.size()) {
      ++rows;
      break;
    }
    start = end + 1;
  }
  return {static_cast<double>(longest) * 9 * 0.6 + 14, static_cast<double>(std::max<std::size_t>(rows, 1)) * 9 * 1.15 + 12};
}

std::array<double, 4> new_tape_rect(double right, double top, BoxSize box) {
  return {right - 24 - box.width, top - 24 - box.height, right - 24, top - 24};
}

std::array<double, 4> updated_tape_rect(double x0, double y1, BoxSize box) {
  return {x0, y1 - box.height, x0 + box.width, y1};
}

}  // namespace tirven::calculator
