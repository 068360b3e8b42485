#include "platform/pdf/page_scan.h"

#include <charconv>
#include <cstring>
#include <string_view>

namespace tirven::platform::pdf {

namespace {

constexpr int kMaxNesting = 32;

bool white(std::uint8_t c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }
bool delimiter(std::uint8_t c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
         c == '/' || c == '%';
}
bool regular(std::uint8_t c) { return !white(c) && !delimiter(c); }
bool digit(std::uint8_t c) { return c >= '0' && c <= '9'; }
bool hex(std::uint8_t c) { return digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A number as every reader takes it the same way: a sign, digits, at most one point.
bool plain_number(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  bool digits = false, point = false;
  for (; i < t.size(); ++i) {
    if (digit(static_cast<std::uint8_t>(t[i]))) {
      digits = true;
    } else if (t[i] == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digits;
}

bool plain_integer(std::string_view t) {
  if (t.empty() || t.size() > 9) return false;
  for (char c : t)
    if (!digit(static_cast<std::uint8_t>(c))) return false;
  return true;
}

struct Scanner {
  std::span<const std::uint8_t> b;
  std::size_t i;

  bool at_end() const { return i >= b.size(); }
  std::uint8_t peek(std::size_t k = 0) const { return i + k < b.size() ? b[i + k] : 0; }

  // White space and comments.
  void skip_white() {
    while (i < b.size()) {
      if (white(b[i])) {
        ++i;
      } else if (b[i] == '%') {
        while (i < b.size() && b[i] != '\n' && b[i] != '\r') ++i;
      } else {
        break;
      }
    }
  }
  // A run of regular bytes (a number or keyword), or empty.
  std::string_view word() {
    const std::size_t start = i;
    while (i < b.size() && regular(b[i])) ++i;
    return {reinterpret_cast<const char*>(b.data()) + start, i - start};
  }
  // A name after its slash; false when it holds an escape (it might spell a key we read).
  bool name(std::string_view& out) {
    if (peek() != '/') return false;
    ++i;
    out = word();
    return out.find('#') == std::string_view::npos;
  }
  bool literal_string() {
    ++i;  // '('
    int depth = 1;
    while (i < b.size()) {
      const std::uint8_t c = b[i++];
      if (c == '\\') {
        if (i < b.size()) ++i;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')' && --depth == 0) {
        return true;
      }
    }
    return false;
  }
  bool hex_string() {
    ++i;  // '<'
    while (i < b.size()) {
      const std::uint8_t c = b[i++];
      if (c == '>') return true;
      if (!hex(c) && !white(c)) return false;
    }
    return false;
  }
  // Any value, nested ones included; false for anything but plain syntax.
  bool value(int depth) {
    if (depth > kMaxNesting) return false;
    skip_white();
    const std::uint8_t c = peek();
    if (c == '/') {
      std::string_view n;
      (void)name(n);  // a value's escapes do not matter
      return true;
    }
    if (c == '(') return literal_string();
    if (c == '<' && peek(1) == '<') return dictionary(depth + 1, nullptr);
    if (c == '<') return hex_string();
    if (c == '[') {
      ++i;
      for (;;) {
        skip_white();
        if (at_end()) return false;
        if (peek() == ']') {
          ++i;
          return true;
        }
        if (!value(depth + 1)) return false;
      }
    }
    const std::string_view w = word();
    if (w == "true" || w == "false" || w == "null") return true;
    if (!plain_number(w)) return false;
    // Only an integer starts a reference; "1.5 0 R" is no value the engine reads.
    if (plain_integer(w)) (void)reference_after();
    return true;
  }
  // After a number: when "gen R" follows, it was a reference, whose rest is read too.
  bool reference_after() {
    const std::size_t after = i;
    skip_white();
    if (plain_integer(word())) {
      skip_white();
      if (word() == "R") return true;
    }
    i = after;
    return false;
  }
  // "[ n n n n ... ]" of direct numbers only.
  bool number_array() {
    if (peek() != '[') return false;
    ++i;
    for (;;) {
      skip_white();
      if (peek() == ']') {
        ++i;
        return true;
      }
      if (at_end() || !regular(peek()) || !plain_number(word())) return false;
    }
  }
  // A direct number, not the start of a reference.
  bool lone_number() {
    if (!plain_number(word())) return false;
    const std::size_t end = i;
    if (reference_after()) return false;
    i = end;
    return true;
  }
  // "<< key value ... >>"; with `page`, records the entries a page list reads.
  bool dictionary(int depth, PageText* page) {
    if (depth > kMaxNesting) return false;
    i += 2;  // "<<"
    bool type_page = false, seen_type = false;
    for (;;) {
      skip_white();
      if (peek() == '>' && peek(1) == '>') {
        i += 2;
        return !page || type_page;
      }
      std::string_view key;
      if (!name(key)) return false;
      if (!page) {
        if (!value(depth)) return false;
        continue;
      }
      skip_white();
      const std::size_t start = i;
      std::span<const std::uint8_t>* box = nullptr;
      if (key == "MediaBox") box = &page->media_box;
      if (key == "CropBox") box = &page->crop_box;
      if (box) {
        if (!box->empty() || !number_array()) return false;
        *box = b.subspan(start, i - start);
      } else if (key == "Rotate") {
        if (!page->rotate.empty() || !lone_number()) return false;
        page->rotate = b.subspan(start, i - start);
      } else if (key == "Type") {
        std::string_view type;
        if (seen_type || !name(type)) return false;
        seen_type = true;
        type_page = type == "Page";
      } else if (!value(depth)) {
        return false;
      }
    }
  }
};

}  // namespace

std::optional<PageText> scan_page_object(std::span<const std::uint8_t> bytes, std::size_t at, int num) {
  if (at >= bytes.size() || num <= 0) return std::nullopt;
  Scanner s{bytes, at};
  s.skip_white();
  const std::string_view n = s.word();
  if (!plain_integer(n)) return std::nullopt;
  int written = 0;
  for (char c : n) written = written * 10 + (c - '0');
  if (written != num) return std::nullopt;
  s.skip_white();
  if (!plain_integer(s.word())) return std::nullopt;
  s.skip_white();
  if (s.word() != "obj") return std::nullopt;
  s.skip_white();
  if (s.peek() != '<' || s.peek(1) != '<') return std::nullopt;
  PageText page;
  if (!s.dictionary(0, &page)) return std::nullopt;
  s.skip_white();
  // Not a stream, nothing else before the end of the object.
  if (s.word() != "endobj") return std::nullopt;
  return page;
}

std::optional<std::size_t> last_page_object(std::span<const std::uint8_t> bytes, int num, int gen) {
  if (num <= 0 || gen < 0) return std::nullopt;
  // Built in place: the engine's walk calls this, and nothing here may need a destructor.
  char buffer[40];
  char* end = std::to_chars(buffer, buffer + 12, num).ptr;
  *end++ = ' ';
  end = std::to_chars(end, end + 12, gen).ptr;
  std::memcpy(end, " obj", 4);
  const std::string_view head(buffer, static_cast<std::size_t>(end + 4 - buffer));
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  for (std::size_t at = text.rfind(head); at != std::string_view::npos; at = at ? text.rfind(head, at - 1) : at) {
    const std::size_t end = at + head.size();
    const bool starts = at == 0 || !regular(bytes[at - 1]);
    const bool ends = end >= bytes.size() || !regular(bytes[end]);
    // The last definition is the one a reader takes; an earlier one was replaced.
    if (starts && ends) return scan_page_object(bytes, at, num) ? std::optional<std::size_t>(at) : std::nullopt;
    if (at == 0) break;
  }
  return std::nullopt;
}

}  // namespace tirven::platform::pdf
