#include "core/fdf/xml.h"

#include <cstring>

#include "core/syntax/utf8.h"
#include "core/write/limits.h"

namespace quorsel_core::fdf {

namespace {

// The code point at `pos` when it is Unicode white space (advancing `pos` past it).
bool take_xml_white(std::string_view s, std::size_t& pos) noexcept {
  const unsigned char c = static_cast<unsigned char>(s[pos]);
  if (c < 0x80) {
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
      ++pos;
      return true;
    }
    return false;
  }
  std::size_t next = pos;
  if (utf8::is_white_space(utf8::next(s, next))) {
    pos = next;
    return true;
  }
  return false;
}

std::size_t find_in(std::string_view s, std::string_view needle, std::size_t from) noexcept {
  const std::size_t at = s.find(needle, from);
  return at == std::string_view::npos ? s.size() : at;
}

// Where a start tag beginning at `open` (its "<") ends: the first ">" that is not inside a
// quoted attribute value. A quote counts as opening a value only after "=" and white space,
// as attribute reading sees it. Nothing when the tag never ends, or a quoted value never
// closes (the two faults the reader refuses anyway).
std::optional<std::size_t> start_tag_end(std::string_view s, std::size_t open) {
  std::size_t i = open + 1;
  // The name runs to white space; a ">" ends the tag there already.
  while (i < s.size() && s[i] != '>') {
    std::size_t at = i;
    if (take_xml_white(s, at)) break;
    ++i;
  }
  for (;;) {
    const std::size_t stop = s.find_first_of("=>", i);
    if (stop == std::string_view::npos) return std::nullopt;
    if (s[stop] == '>') return stop;
    i = stop + 1;
    while (i < s.size() && take_xml_white(s, i)) {
    }
    if (i >= s.size()) return std::nullopt;
    if (s[i] != '"' && s[i] != '\'') {
      // An unquoted value ends attribute reading; the tag ends at the next ">".
      const std::size_t end = s.find('>', i);
      if (end == std::string_view::npos) return std::nullopt;
      return end;
    }
    const std::size_t close = s.find(s[i], i + 1);
    if (close == std::string_view::npos) return std::nullopt;
    i = close + 1;
  }
}

std::string_view trim_xml_white(std::string_view s) noexcept { return utf8::trim_white_space(s); }

bool is_hex(char c) noexcept {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Digits after "#" or "#x": an optional "+", then at least one digit, read as an unsigned
// 32-bit number that must be a Unicode scalar value.
std::optional<char32_t> reference_number(std::string_view digits, unsigned base) {
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : digits) {
    unsigned d = 0;
    if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (base == 16 && is_hex(c)) {
      d = static_cast<unsigned>((c | 0x20) - 'a' + 10);
    } else {
      return std::nullopt;
    }
    v = v * base + d;
    if (v > 0xFFFF'FFFFu) return std::nullopt;
  }
  if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return std::nullopt;
  return static_cast<char32_t>(v);
}

std::optional<char32_t> decode_reference(std::string_view name) {
  if (name == "lt") return U'<';
  if (name == "gt") return U'>';
  if (name == "amp") return U'&';
  if (name == "quot") return U'"';
  if (name == "apos") return U'\'';
  if (name.starts_with("#x")) return reference_number(name.substr(2), 16);
  if (name.starts_with("#")) return reference_number(name.substr(1), 10);
  return std::nullopt;
}

// Code points XML 1.0 cannot hold.
bool xml_forbidden(char32_t c) noexcept {
  return (c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D) || c == 0xFFFE || c == 0xFFFF;
}

class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}

  std::expected<Element, XmlRefusal> run();

 private:
  std::expected<void, XmlRefusal> start_tag();
  std::expected<void, XmlRefusal> count(std::size_t n);
  Element& top() { return stack_.back(); }
  void add_text(std::string run) {
    Element& t = top();
    t.text += run;
    t.content.push_back(Content::of_text(std::move(run)));
  }
  void close_top() {
    Element done = std::move(stack_.back());
    stack_.pop_back();
    stack_.back().push_child(std::move(done));
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  std::vector<Element> stack_;  // [0] is the holder of the top-level items
  std::size_t nodes_ = 0;
  bool root_seen_ = false;
};

std::expected<void, XmlRefusal> Reader::count(std::size_t n) {
  nodes_ += n;
  if (nodes_ > kMaxXmlNodes) return std::unexpected(XmlRefusal{"more than 1,000,000 elements and attributes"});
  return {};
}

std::expected<void, XmlRefusal> Reader::start_tag() {
  const auto end = start_tag_end(s_, pos_);
  if (!end) return std::unexpected(XmlRefusal{});
  std::string_view tag = s_.substr(pos_ + 1, *end - pos_ - 1);
  pos_ = *end + 1;
  const bool self_closing = !tag.empty() && tag.back() == '/';
  if (self_closing) tag.remove_suffix(1);

  if (stack_.size() > kMaxXmlDepth) {
    return std::unexpected(XmlRefusal{"nested deeper than 256 levels"});
  }
  if (auto c = count(1); !c) return c;

  Element e;
  std::size_t i = 0;
  while (i < tag.size()) {
    std::size_t at = i;
    if (take_xml_white(tag, at)) break;
    ++i;
  }
  e.name.assign(tag.substr(0, i));
  for (;;) {
    const std::size_t eq = tag.find('=', i);
    if (eq == std::string_view::npos) break;
    std::string_view name = trim_xml_white(tag.substr(i, eq - i));
    i = eq + 1;
    while (i < tag.size() && take_xml_white(tag, i)) {
    }
    if (i >= tag.size()) return std::unexpected(XmlRefusal{});
    const char quote = tag[i];
    if (quote != '"' && quote != '\'') break;
    const std::size_t close = tag.find(quote, i + 1);
    if (close == std::string_view::npos) return std::unexpected(XmlRefusal{});
    if (auto c = count(1); !c) return c;
    e.attributes.emplace_back(std::string(name), unescape(tag.substr(i + 1, close - i - 1)));
    i = close + 1;
  }
  root_seen_ = true;
  if (self_closing) {
    top().push_child(std::move(e));
  } else {
    stack_.push_back(std::move(e));
  }
  return {};
}

std::expected<Element, XmlRefusal> Reader::run() {
  const std::uint64_t limit = limits::application_limits().max_stream_bytes;
  if (s_.size() > limit) {
    return std::unexpected(XmlRefusal{"longer than " + limits::human(limit)});
  }
  stack_.emplace_back();
  stack_.back().name = "#root";
  while (pos_ < s_.size()) {
    if (s_[pos_] != '<') {
      const std::size_t end = find_in(s_, "<", pos_);
      add_text(unescape(s_.substr(pos_, end - pos_)));
      pos_ = end;
      continue;
    }
    const char next = pos_ + 1 < s_.size() ? s_[pos_ + 1] : '\0';
    const std::string_view rest = s_.substr(pos_);
    if (next == '!' && rest.starts_with("<!--")) {
      const std::size_t end = find_in(s_, "-->", pos_ + 4);
      pos_ = end == s_.size() ? end : end + 3;
    } else if (next == '!' && rest.starts_with("<![CDATA[")) {
      const std::size_t from = pos_ + 9;
      const std::size_t end = find_in(s_, "]]>", from);
      add_text(std::string(s_.substr(from, end - from)));
      pos_ = end == s_.size() ? end : end + 3;
    } else if (next == '?' || next == '!') {
      const std::size_t end = find_in(s_, ">", pos_ + 2);
      // Declared entities would silently change what the document says: refuse them. The
      // first declaration is either a declaration of its own or inside the DOCTYPE's text
      // up to its first ">".
      if (!root_seen_) {
        const std::string_view decl = s_.substr(pos_, end - pos_);
        if (decl.starts_with("<!ENTITY") ||
            (decl.starts_with("<!DOCTYPE") && decl.find("<!ENTITY") != std::string_view::npos)) {
          return std::unexpected(XmlRefusal{"the document declares entities"});
        }
      }
      pos_ = end == s_.size() ? end : end + 1;
    } else if (next == '/') {
      const std::size_t end = find_in(s_, ">", pos_ + 2);
      pos_ = end == s_.size() ? end : end + 1;
      if (stack_.size() == 1) return std::unexpected(XmlRefusal{});
      close_top();
    } else {
      if (auto r = start_tag(); !r) return std::unexpected(std::move(r).error());
    }
  }
  while (stack_.size() > 1) close_top();
  Element& holder = stack_.front();
  if (holder.children.empty()) return std::unexpected(XmlRefusal{});
  return std::move(holder.children.front());
}

}  // namespace

void Element::write_xml(std::string& out) const {
  out += '<';
  out += name;
  for (const auto& [key, value] : attributes) {
    out += ' ';
    out += key;
    out += "=\"";
    append_escaped(out, value, EscapeFor::Attribute);
    out += '"';
  }
  const auto write_child = [&](std::size_t index) {
    if (index < children.size()) children[index].write_xml(out);
  };
  if (!content.empty()) {
    out += '>';
    for (const Content& item : content) {
      if (item.kind == Content::Kind::Text) {
        append_escaped(out, item.text);
      } else {
        write_child(item.child);
      }
    }
  } else if (!text.empty() || !children.empty()) {
    out += '>';
    append_escaped(out, text);
    for (std::size_t i = 0; i < children.size(); ++i) write_child(i);
  } else {
    out += "/>";
    return;
  }
  out += "</";
  out += name;
  out += '>';
}

std::string_view Element::local_name() const noexcept {
  const std::size_t colon = name.rfind(':');
  return colon == std::string::npos ? std::string_view(name) : std::string_view(name).substr(colon + 1);
}

std::optional<std::string_view> Element::attr(std::string_view key) const noexcept {
  for (const auto& [k, v] : attributes) {
    if (k == key) return v;
  }
  return std::nullopt;
}

const Element* Element::child(std::string_view key) const noexcept {
  for (const Element& c : children) {
    if (c.local_name() == key) return &c;
  }
  return nullptr;
}

namespace {

// One buffer for the whole subtree: joining each level's result would copy the text once per
// level.
void append_all_text(const Element& e, std::string& out) {
  if (e.content.empty()) {
    out += e.text;
    for (const Element& c : e.children) append_all_text(c, out);
    return;
  }
  for (const Content& item : e.content) {
    if (item.kind == Content::Kind::Text) {
      out += item.text;
    } else if (item.child < e.children.size()) {
      append_all_text(e.children[item.child], out);
    }
  }
}

}  // namespace

std::string Element::all_text() const {
  std::string out;
  append_all_text(*this, out);
  return out;
}

void Element::set_text(std::string t) {
  children.clear();
  content.clear();
  text = t;
  content.push_back(Content::of_text(std::move(t)));
}

Element& Element::push_child(Element c) {
  content.push_back(Content::of_child(children.size()));
  children.push_back(std::move(c));
  return children.back();
}

std::expected<Element, XmlRefusal> parse_xml(std::string_view text) { return Reader(text).run(); }

std::string refusal_text(std::string_view what, const XmlRefusal& refusal) {
  std::string out(what);
  if (!refusal.reason.empty()) {
    out += ": ";
    out += refusal.reason;
  }
  return out;
}

void append_escaped(std::string& out, std::string_view text, EscapeFor where) {
  const bool attribute = where == EscapeFor::Attribute;
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const std::size_t start = i;
      const char32_t cp = utf8::next(text, i);
      // Invalid UTF-8 reads as U+FFFD, which is what it is written as.
      if (xml_forbidden(cp) || cp == utf8::kReplacement) {
        utf8::append(out, utf8::kReplacement);
      } else {
        out.append(text.substr(start, i - start));
      }
      continue;
    }
    ++i;
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\r': out += "&#13;"; break;
      case '\t': attribute ? out += "&#9;" : out += '\t'; break;
      case '\n': attribute ? out += "&#10;" : out += '\n'; break;
      default:
        if (c < 0x20) {
          utf8::append(out, utf8::kReplacement);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
}

std::string escape(std::string_view text, EscapeFor where) {
  std::string out;
  out.reserve(text.size());
  append_escaped(out, text, where);
  return out;
}

std::string unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t amp = text.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, amp - i));
    // A candidate reference ends at the next ";" or "&", so that every byte is looked at by
    // one candidate at most; only a ";" ends one that decodes.
    const std::size_t stop = text.find_first_of(";&", amp + 1);
    if (stop != std::string_view::npos && text[stop] == ';') {
      if (const auto cp = decode_reference(text.substr(amp + 1, stop - amp - 1))) {
        utf8::append(out, *cp);
        i = stop + 1;
        continue;
      }
    }
    out += '&';
    i = amp + 1;
  }
  return out;
}

std::string xml_clean(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    const char32_t cp = utf8::next(text, i);
    if (xml_forbidden(cp) || cp == utf8::kReplacement) {
      utf8::append(out, utf8::kReplacement);
    } else {
      out.append(text.substr(start, i - start));
    }
  }
  return out;
}

}  // namespace quorsel_core::fdf
