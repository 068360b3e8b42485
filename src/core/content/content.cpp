#include "core/content/content.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "core/syntax/lexer.h"
#include "core/syntax/utf8.h"
#include "core/syntax/writer.h"

namespace quorsel_core::content {
namespace {

using obj::Object;

constexpr char kBareWordMark = '\0';

enum : std::uint8_t { kOther = 0, kObjectStart = 1, kStray = 2 };

constexpr std::array<std::uint8_t, 256> make_starts() {
  std::array<std::uint8_t, 256> t{};
  for (char c : {'(', '+', '-', '.', '/', '<', '['}) t[static_cast<std::uint8_t>(c)] = kObjectStart;
  for (int c = '0'; c <= '9'; ++c) t[c] = kObjectStart;
  for (char c : {'>', ']', '{', '}', ')'}) t[static_cast<std::uint8_t>(c)] = kStray;
  return t;
}
constexpr auto kStart = make_starts();

inline bool ws(char c) noexcept { return lexer::is_whitespace(static_cast<std::uint8_t>(c)); }
inline bool regular(char c) noexcept { return lexer::is_regular(static_cast<std::uint8_t>(c)); }

// Plain decimals are most of the tokens of page content: find the token's end here and
// let the lexer's plain-number reader give exactly what the general path would.
bool push_plain_number(std::string_view in, std::size_t& pos, std::vector<Object>& stack) {
  std::size_t i = pos;
  const std::size_t n = in.size();
  while (i < n && regular(in[i])) ++i;
  auto number = lexer::plain_number(in.substr(pos, i - pos));
  if (!number) return false;
  stack.push_back(std::move(*number));
  pos = i;
  return true;
}

// Hands the operand stack to a new operation, keeping the stack's capacity for reuse.
void emit(std::vector<Op>& out, std::string_view keyword, std::vector<Object>& stack) {
  Op& op = out.emplace_back();
  op.op = utf8::decode_lossy(keyword);
  if (!stack.empty()) {
    op.operands.reserve(stack.size());
    for (Object& o : stack) op.operands.push_back(std::move(o));
    stack.clear();
  }
}

// At "ID" followed by white space or the end: the end of an inline-image dictionary.
bool at_id(std::string_view in, std::size_t pos) noexcept {
  return pos + 1 < in.size() && in[pos] == 'I' && in[pos + 1] == 'D' &&
         (pos + 2 == in.size() || ws(in[pos + 2]));
}

// Reads an inline image after its "BI" keyword and leaves the lexer after its "EI". `clean`
// turns false when something was skipped or the image has no "ID" or "EI".
Op inline_image(lexer::Lexer& lx, bool& clean) {
  const std::string_view in = lx.input();
  const std::size_t n = in.size();
  Op op;
  op.op = "BI";
  std::size_t data_start = n;
  while (true) {
    lx.skip_ws();
    const std::size_t pos = lx.pos();
    if (pos >= n) {
      clean = false;
      break;
    }
    if (at_id(in, pos)) {
      // The data starts after exactly one white-space byte.
      data_start = pos + 2 < n ? pos + 3 : n;
      break;
    }
    if (regular(in[pos])) {
      // A run of regular bytes: a number, true/false/null, the keyword R, or a bare word.
      const std::string_view word = *lx.token();
      if (auto o = lexer::classify_token(word)) {
        op.operands.push_back(std::move(*o));
      } else {
        op.operands.push_back(bare_word(utf8::decode_lossy(word)));
      }
    } else if (auto o = lx.object()) {
      op.operands.push_back(std::move(*o));
    } else {
      clean = false;
      if (lx.pos() == pos) lx.set_pos(pos + 1);
    }
  }

  // The data ends at the first "EI" with white space before it (the separator after "ID"
  // counts) and white space or the end after it. Exactly one white-space byte before "EI"
  // is the separator: the serializer writes one LF there, so data ending in white-space
  // bytes survives a round trip.
  std::size_t data_end = n, resume = n;
  bool ended = false;
  for (std::size_t from = data_start; from < n;) {
    const std::size_t k = in.find("EI", from);
    if (k == std::string_view::npos) break;
    if (ws(in[k - 1]) && (k + 2 == n || ws(in[k + 2]))) {
      data_end = k > data_start ? k - 1 : data_start;
      resume = k + 2;
      ended = true;
      break;
    }
    from = k + 1;
  }
  if (!ended) clean = false;
  const auto* base = reinterpret_cast<const std::uint8_t*>(in.data());
  op.inline_data.emplace(base + data_start, base + data_end);
  lx.set_pos(resume);
  return op;
}

inline void put(obj::Bytes& out, std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }

// A bare word is written back as itself only where that reads back as the same Name: a
// non-empty run of regular bytes that is no other object and does not end the dictionary.
// Names made by hand that fail this are written as escaped names, which read back equal.
bool writable_bare(std::string_view word) {
  if (word.empty() || word == "ID") return false;
  for (char c : word) {
    if (!regular(c)) return false;
  }
  return word == "R" || !lexer::classify_token(word);
}

}  // namespace

Object bare_word(std::string_view word) {
  std::string text;
  text.reserve(word.size() + 1);
  text.push_back(kBareWordMark);
  text.append(word);
  return Object(obj::Name{std::move(text)});
}

std::optional<std::string_view> as_bare_word(const Object& o) noexcept {
  const std::string* name = o.as_name();
  if (!name || name->empty() || (*name)[0] != kBareWordMark) return std::nullopt;
  return std::string_view(*name).substr(1);
}

namespace {

// From `from` on; with `stop`, ends after `most` operations (or at the end) and puts where the
// next one starts in `stop`: each operation is read from its own bytes alone, so reading on
// from there gives what one reading of the whole gives.
std::vector<Op> parse_into(std::string_view in, bool& clean, std::vector<Span>* spans, std::size_t from = 0,
                           std::size_t most = SIZE_MAX, std::size_t* stop = nullptr) {
  std::vector<Op> out;
  std::size_t start = 0;
  out.reserve(std::min(most, (in.size() - std::min(from, in.size())) / 32));
  std::vector<Object> stack;
  stack.reserve(16);
  lexer::Lexer lx(in);
  lx.set_streams(false);
  lx.set_pos(from);
  const std::size_t n = in.size();
  while (true) {
    if (stop && out.size() >= most) {
      *stop = lx.pos();
      return out;
    }
    lx.skip_ws();
    const std::size_t pos = lx.pos();
    if (pos >= n) break;
    if (stack.empty()) start = pos;
    switch (kStart[static_cast<std::uint8_t>(in[pos])]) {
      case kObjectStart: {
        std::size_t end = pos;
        if (push_plain_number(in, end, stack)) {
          lx.set_pos(end);
        } else if (auto o = lx.object()) {
          stack.push_back(std::move(*o));
        } else {
          // A reader that moved without an object passed over malformed text: dropped.
          clean = false;
          if (lx.pos() == pos) lx.set_pos(pos + 1);
        }
        break;
      }
      case kStray:
        clean = false;
        lx.set_pos(pos + 1);
        break;
      default: {
        const auto token = lx.token();
        if (!token) {
          clean = false;
          lx.set_pos(pos + 1);
          break;
        }
        const std::string_view t = *token;
        if (t == "true") {
          stack.emplace_back(true);
        } else if (t == "false") {
          stack.emplace_back(false);
        } else if (t == "null") {
          stack.emplace_back();
        } else if (t == "BI") {
          if (!stack.empty()) clean = false;
          stack.clear();  // operands before an inline image belong to nothing
          out.push_back(inline_image(lx, clean));
          if (spans) spans->push_back({start, lx.pos()});
        } else {
          emit(out, t, stack);
          if (spans) spans->push_back({start, lx.pos()});
        }
      }
    }
  }
  if (!stack.empty()) clean = false;
  if (stop) *stop = n;
  return out;
}

}  // namespace

std::vector<Op> parse_some(std::string_view in, std::size_t& at, std::size_t most, bool& clean) {
  return parse_into(in, clean, nullptr, at, std::max<std::size_t>(most, 1), &at);
}

std::vector<Op> parse(std::string_view in) {
  bool clean = true;
  return parse_into(in, clean, nullptr);
}

std::vector<Op> parse(std::string_view in, std::vector<Span>& spans) {
  bool clean = true;
  spans.clear();
  return parse_into(in, clean, &spans);
}

std::optional<std::vector<Op>> parse_checked(std::string_view in) {
  bool clean = true;
  auto ops = parse_into(in, clean, nullptr);
  if (!clean) return std::nullopt;
  return ops;
}

obj::Bytes serialize(std::span<const Op> ops) {
  std::size_t estimate = 0;
  for (const Op& op : ops) {
    estimate += op.op.size() + 1 + 8 * op.operands.size();
    if (op.inline_data) estimate += op.inline_data->size() + 12;
  }
  obj::Bytes out;
  out.reserve(estimate);
  for (const Op& op : ops) {
    if (!op.inline_data) {
      for (const Object& o : op.operands) {
        writer::write_object(out, o);
        out.push_back(' ');
      }
      put(out, op.op);
      out.push_back('\n');
      continue;
    }
    put(out, "BI ");
    for (const Object& o : op.operands) {
      const auto word = as_bare_word(o);
      if (word && writable_bare(*word)) {
        put(out, *word);
      } else {
        writer::write_object(out, o);
      }
      out.push_back(' ');
    }
    put(out, "ID ");
    out.insert(out.end(), op.inline_data->begin(), op.inline_data->end());
    put(out, "\nEI\n");
  }
  return out;
}

}  // namespace quorsel_core::content
