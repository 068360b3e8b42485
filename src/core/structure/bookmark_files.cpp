#include "core/structure/bookmark_files.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <utility>

#include "core/document/action.h"
#include "core/document/document.h"
#include "core/syntax/json.h"
#include "core/syntax/utf8.h"

namespace quorsel_core::docedit::bookmarks {

namespace {

using navedit::Bookmark;
using navedit::Target;

// ---- JSON writing

// Shortest form that reads back to the same value, ".0" after an integral one. JSON has no
// infinity or NaN; they are written as null.
template <class F>
void put_real(std::string& out, F v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  const std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
  out += s;
  if (s.find_first_of(".e") == std::string_view::npos) out += ".0";
}

void indent(std::string& out, std::size_t level) { out.append(level * 2, ' '); }

void put_entry(std::string& out, const BookmarkEntry& e, std::size_t level);

void put_entries(std::string& out, const std::vector<BookmarkEntry>& entries, std::size_t level) {
  if (entries.empty()) {
    out += "[]";
    return;
  }
  out += "[\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    indent(out, level + 1);
    put_entry(out, entries[i], level + 1);
    out += i + 1 < entries.size() ? ",\n" : "\n";
  }
  indent(out, level);
  out += ']';
}

void put_entry(std::string& out, const BookmarkEntry& e, std::size_t level) {
  bool first = true;
  auto key = [&](std::string_view k) {
    out += first ? "{\n" : ",\n";
    first = false;
    indent(out, level + 1);
    json::write_string(out, k);
    out += ": ";
  };
  key("title");
  json::write_string(out, e.title);
  if (e.page) key("page"), out += std::to_string(*e.page);
  if (e.left) key("left"), put_real(out, *e.left);
  if (e.top) key("top"), put_real(out, *e.top);
  if (e.zoom) key("zoom"), put_real(out, *e.zoom);
  if (e.uri) key("uri"), json::write_string(out, *e.uri);
  if (e.file) key("file"), json::write_string(out, *e.file);
  if (e.named) key("named"), json::write_string(out, *e.named);
  if (!e.open) key("open"), out += "false";
  if (e.bold) key("bold"), out += "true";
  if (e.italic) key("italic"), out += "true";
  if (e.color) {
    key("color");
    out += "[\n";
    for (std::size_t i = 0; i < 3; ++i) {
      indent(out, level + 2);
      put_real(out, (*e.color)[i]);
      out += i < 2 ? ",\n" : "\n";
    }
    indent(out, level + 1);
    out += ']';
  }
  if (!e.children.empty()) key("children"), put_entries(out, e.children, level + 1);
  out += '\n';
  indent(out, level);
  out += '}';
}

// ---- JSON reading: the shared strict reader keeps repeated keys, so they can be refused.

using Json = json::Value;

// Files may nest deeper than an outline may (the levels past the last are flattened), but not
// without end.
constexpr std::size_t kMaxJsonDepth = 1000;

// Shape checks: each answers nothing when the value does not fit.
std::optional<double> real_of(const Json& v) {
  if (v.kind != Json::Kind::Number) return std::nullopt;
  double d = 0;
  const auto r = std::from_chars(v.text.data(), v.text.data() + v.text.size(), d);
  // Out of range literals are as far as a double reaches.
  if (r.ec == std::errc::result_out_of_range) return v.text[0] == '-' ? -HUGE_VAL : HUGE_VAL;
  if (r.ec != std::errc()) return std::nullopt;
  return d;
}

std::optional<std::uint64_t> unsigned_of(const Json& v) {
  if (v.kind != Json::Kind::Number || v.text.find_first_of("-.eE") != std::string::npos) return std::nullopt;
  std::uint64_t n = 0;
  const auto r = std::from_chars(v.text.data(), v.text.data() + v.text.size(), n);
  if (r.ec != std::errc() || r.ptr != v.text.data() + v.text.size()) return std::nullopt;
  return n;
}

constexpr std::string_view kFields[] = {"title", "page", "left", "top", "zoom", "uri", "file",
                                        "named", "open", "bold", "italic", "color", "children"};

bool field(BookmarkEntry& e, std::size_t index, const Json& v);

std::optional<BookmarkEntry> entry_of(const Json& v) {
  BookmarkEntry e;
  if (v.kind == Json::Kind::Object) {
    bool seen[std::size(kFields)] = {};
    for (const auto& [key, value] : v.members) {
      std::size_t i = 0;
      while (i < std::size(kFields) && kFields[i] != key) ++i;
      if (i == std::size(kFields)) continue;  // unknown keys are ignored
      if (seen[i]) return std::nullopt;
      seen[i] = true;
      if (!field(e, i, value)) return std::nullopt;
    }
    if (!seen[0]) return std::nullopt;
    return e;
  }
  if (v.kind == Json::Kind::Array) {
    // The fields in table order; trailing ones may be left out, the title may not.
    if (v.items.empty() || v.items.size() > std::size(kFields)) return std::nullopt;
    for (std::size_t i = 0; i < v.items.size(); ++i)
      if (!field(e, i, v.items[i])) return std::nullopt;
    return e;
  }
  return std::nullopt;
}

template <class T, class Read>
bool optional_field(std::optional<T>& out, const Json& v, Read read) {
  if (v.kind == Json::Kind::Null) return true;
  auto r = read(v);
  if (!r) return false;
  out = std::move(*r);
  return true;
}

bool flag(bool& out, const Json& v) {
  if (v.kind != Json::Kind::Bool) return false;
  out = v.boolean;
  return true;
}

std::optional<std::string> string_of(const Json& v) {
  if (v.kind != Json::Kind::String) return std::nullopt;
  return v.text;
}

std::optional<std::array<float, 3>> color_of(const Json& v) {
  if (v.kind != Json::Kind::Array || v.items.size() != 3) return std::nullopt;
  std::array<float, 3> c{};
  for (std::size_t i = 0; i < 3; ++i) {
    auto d = real_of(v.items[i]);
    if (!d) return std::nullopt;
    c[i] = static_cast<float>(*d);
  }
  return c;
}

bool field(BookmarkEntry& e, std::size_t index, const Json& v) {
  switch (index) {
    case 0:
      if (v.kind != Json::Kind::String) return false;
      e.title = v.text;
      return true;
    case 1: return optional_field(e.page, v, unsigned_of);
    case 2: return optional_field(e.left, v, real_of);
    case 3: return optional_field(e.top, v, real_of);
    case 4: return optional_field(e.zoom, v, real_of);
    case 5: return optional_field(e.uri, v, string_of);
    case 6: return optional_field(e.file, v, string_of);
    case 7: return optional_field(e.named, v, string_of);
    case 8: return flag(e.open, v);
    case 9: return flag(e.bold, v);
    case 10: return flag(e.italic, v);
    case 11: return optional_field(e.color, v, color_of);
    default:
      if (v.kind != Json::Kind::Array) return false;
      for (const Json& c : v.items) {
        auto child = entry_of(c);
        if (!child) return false;
        e.children.push_back(std::move(*child));
      }
      return true;
  }
}

std::optional<std::vector<BookmarkEntry>> entries_of(const Json& v) {
  if (v.kind != Json::Kind::Array) return std::nullopt;
  std::vector<BookmarkEntry> out;
  for (const Json& item : v.items) {
    auto e = entry_of(item);
    if (!e) return std::nullopt;
    out.push_back(std::move(*e));
  }
  return out;
}

std::optional<std::vector<BookmarkEntry>> file_of(const Json& v) {
  if (v.kind == Json::Kind::Object) {
    const Json* list = nullptr;
    for (const auto& [key, value] : v.members) {
      if (key != "bookmarks") continue;
      if (list) return std::nullopt;
      list = &value;
    }
    if (list) return entries_of(*list);
  }
  return entries_of(v);
}

Bookmark leaf(const BookmarkEntry& e, std::size_t page_count);

// Converts one level; at the deepest allowed level the descendants of an entry follow it as
// siblings, in file order.
void convert(const std::vector<BookmarkEntry>& entries, std::size_t page_count, std::size_t level,
             std::vector<Bookmark>& out) {
  for (const BookmarkEntry& e : entries) {
    out.push_back(leaf(e, page_count));
    if (level + 1 < navedit::kMaxLevels) convert(e.children, page_count, level + 1, out.back().children);
    else convert(e.children, page_count, level, out);
  }
}

// ---- the text file

bool is_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Byte offset of the last white-space character and its length; npos when there is none.
std::pair<std::size_t, std::size_t> last_white_space(std::string_view s) {
  std::pair<std::size_t, std::size_t> found{std::string_view::npos, 0};
  for (std::size_t pos = 0; pos < s.size();) {
    const std::size_t at = pos;
    if (utf8::is_white_space(utf8::next(s, pos))) found = {at, pos - at};
  }
  return found;
}

std::string_view trim_end(std::string_view s) {
  const std::string_view t = utf8::trim_white_space(s);
  if (t.empty()) return t;
  return s.substr(0, static_cast<std::size_t>(t.data() - s.data()) + t.size());
}

// Strips trailing spaces, no-break spaces, full stops and ellipses (dot leaders).
std::string_view strip_leaders(std::string_view s) {
  for (;;) {
    if (s.ends_with(' ') || s.ends_with('.')) s.remove_suffix(1);
    else if (s.ends_with("\u00a0")) s.remove_suffix(2);
    else if (s.ends_with("\u2026")) s.remove_suffix(3);
    else return s;
  }
}

std::optional<BookmarkEntry> parse_line(std::string_view line, std::size_t& depth) {
  if (utf8::trim_white_space(line).empty()) return std::nullopt;
  std::size_t tabs = 0, spaces = 0, i = 0;
  for (; i < line.size() && (line[i] == '\t' || line[i] == ' '); ++i) (line[i] == '\t' ? tabs : spaces)++;
  depth = tabs + spaces / 2;
  const std::string_view content = line.substr(i);

  std::string_view title = content;
  std::optional<std::string_view> target;
  if (const std::size_t tab = content.rfind('\t'); tab != std::string_view::npos) {
    title = content.substr(0, tab);
    target = utf8::trim_white_space(content.substr(tab + 1));
  } else {
    const std::string_view trimmed = trim_end(content);
    title = trimmed;
    const auto [ws, len] = last_white_space(trimmed);
    const std::string_view word = ws == std::string_view::npos ? std::string_view() : trimmed.substr(ws + len);
    if (ws != std::string_view::npos &&
        (word.starts_with("http://") || word.starts_with("https://") || word.starts_with("mailto:"))) {
      title = trimmed.substr(0, ws);
      target = word;
    } else if (const std::size_t cut = trimmed.find_last_of(". "); cut != std::string_view::npos &&
                                                                     is_digits(trimmed.substr(cut + 1))) {
      title = trimmed.substr(0, cut);
      target = trimmed.substr(cut + 1);
    }
  }

  BookmarkEntry e;
  std::string_view clean = utf8::trim_white_space(strip_leaders(utf8::trim_white_space(title)));
  if (clean.empty()) clean = utf8::trim_white_space(content);
  e.title = std::string(clean);
  if (target && is_digits(*target)) {
    std::uint64_t n = 0;
    const auto r = std::from_chars(target->data(), target->data() + target->size(), n);
    if (r.ec == std::errc()) e.page = n;  // too large for 64 bits: no page
  } else if (target && (target->find("://") != std::string_view::npos ||
                        (target->size() >= 7 && target->starts_with("mailto:")))) {
    e.uri = std::string(*target);
  } else if (target && !target->empty()) {
    // Not a target after all: it belongs to the title.
    e.title += ' ';
    e.title += *target;
  }
  return e;
}

void put_line(std::string& out, const BookmarkEntry& e, std::size_t depth) {
  out.append(depth, '\t');
  for (char c : e.title) out += (c == '\t' || c == '\n' || c == '\r') ? ' ' : c;
  if (e.page) out += '\t', out += std::to_string(*e.page);
  else if (e.uri) out += '\t', out += *e.uri;
  out += '\n';
  for (const auto& c : e.children) put_line(out, c, depth + 1);
}

}  // namespace

BookmarkEntry entry(const outline::OutlineItem& item) {
  BookmarkEntry e;
  e.title = item.title;
  e.open = item.open;
  e.bold = item.bold;
  e.italic = item.italic;
  e.color = item.color;
  std::optional<dest::Destination> d = item.dest;
  if (!d && item.action) {
    const auto& a = item.action->action.value;
    if (const auto* g = std::get_if<action::Action::GoTo>(&a)) d = g->destination;
    else if (const auto* u = std::get_if<action::Action::Uri>(&a)) e.uri = u->address;
    else if (const auto* l = std::get_if<action::Action::Launch>(&a)) e.file = l->file;
    else if (const auto* n = std::get_if<action::Action::Named>(&a)) e.named = n->name;
  }
  if (d) {
    e.page = static_cast<std::uint64_t>(d->page) + 1;
    using K = dest::DestKind;
    if (const auto* x = std::get_if<K::Xyz>(&d->kind.value)) {
      e.left = x->left;
      e.top = x->top;
      e.zoom = x->zoom;
    } else if (const auto* h = std::get_if<K::FitH>(&d->kind.value)) {
      e.top = h->top;
    } else if (const auto* bh = std::get_if<K::FitBH>(&d->kind.value)) {
      e.top = bh->top;
    } else if (const auto* r = std::get_if<K::FitR>(&d->kind.value)) {
      e.left = r->left;
      e.top = r->top;
    }
  }
  for (const auto& c : item.children) e.children.push_back(entry(c));
  return e;
}

std::vector<BookmarkEntry> export_entries(const document::Document& doc) {
  std::vector<BookmarkEntry> out;
  for (const auto& item : outline::outline(doc)) out.push_back(entry(item));
  return out;
}

std::string json_text(const std::vector<BookmarkEntry>& entries) {
  std::string out = "{\n  \"bookmarks\": ";
  put_entries(out, entries, 1);
  out += "\n}";
  return out;
}

std::string text_lines(const std::vector<BookmarkEntry>& entries) {
  std::string out;
  for (const auto& e : entries) put_line(out, e, 0);
  return out;
}

std::string export_json(const document::Document& doc) { return json_text(export_entries(doc)); }
std::string export_text(const document::Document& doc) { return text_lines(export_entries(doc)); }

std::expected<std::vector<Bookmark>, std::string> import_json(std::string_view text, std::size_t page_count) {
  static constexpr std::string_view kPrefix = "The file is not a bookmark file: ";
  auto read = json::parse(text, kMaxJsonDepth);
  if (!read) return std::unexpected(std::string(kPrefix) + read.error().text());
  auto entries = file_of(*read);
  if (!entries)
    return std::unexpected(std::string(kPrefix) +
                           "the data is neither a list of bookmarks nor an object holding one under \"bookmarks\"");
  std::vector<Bookmark> out;
  convert(*entries, page_count, 0, out);
  return out;
}

std::vector<BookmarkEntry> parse_text(std::string_view text) {
  std::vector<BookmarkEntry> top;
  // The list each level appends to: [0] the top level, [n] the children of the last entry
  // placed at level n - 1.
  std::vector<std::vector<BookmarkEntry>*> lists{&top};
  std::size_t last_level = 0;
  bool any = false;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    std::size_t depth = 0;
    auto e = parse_line(line, depth);
    if (!e) continue;
    std::size_t level = any ? std::min(depth, last_level + 1) : 0;
    level = std::min(level, navedit::kMaxLevels - 1);
    lists.resize(level + 1);
    lists[level]->push_back(std::move(*e));
    lists.push_back(&lists[level]->back().children);
    last_level = level;
    any = true;
  }
  return top;
}

std::expected<std::vector<Bookmark>, std::string> import_text(std::string_view text, std::size_t page_count) {
  const auto entries = parse_text(text);
  if (entries.empty()) return std::unexpected(std::string("The file has no bookmarks."));
  std::vector<Bookmark> out;
  convert(entries, page_count, 0, out);
  return out;
}

namespace {

Bookmark leaf(const BookmarkEntry& e, std::size_t page_count) {
  Target target;
  if (e.page && *e.page >= 1 && *e.page <= page_count) {
    std::optional<double> zoom;
    if (e.zoom && *e.zoom > 0) zoom = e.zoom;
    target.value = Target::Page{static_cast<std::size_t>(*e.page - 1), e.left, e.top, zoom};
  } else if (e.uri) {
    target.value = Target::Uri{*e.uri};
  } else if (e.file) {
    target.value = Target::File{*e.file};
  } else if (e.named) {
    target.value = Target::Named{*e.named};
  }
  Bookmark b = Bookmark::create(e.title, std::move(target));
  b.open = e.open;
  b.bold = e.bold;
  b.italic = e.italic;
  b.color = e.color;
  return b;
}

}  // namespace

Bookmark to_bookmark(const BookmarkEntry& e, std::size_t page_count) {
  Bookmark b = leaf(e, page_count);
  for (const auto& c : e.children) b.children.push_back(to_bookmark(c, page_count));
  return b;
}

bool is_text_name(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || file_name.find('/', dot) != std::string_view::npos) return false;
  const std::string_view ext = file_name.substr(dot + 1);
  return ext.size() == 3 && (ext[0] | 0x20) == 't' && (ext[1] | 0x20) == 'x' && (ext[2] | 0x20) == 't';
}

std::string export_file(const document::Document& doc, std::string_view file_name) {
  return is_text_name(file_name) ? export_text(doc) : export_json(doc);
}

std::expected<std::vector<Bookmark>, std::string> import_file(std::string_view bytes, std::size_t page_count) {
  const std::string text = utf8::decode_lossy(bytes);
  const std::string_view body = utf8::trim_white_space(text);
  if (body.starts_with('{') || body.starts_with('[')) return import_json(text, page_count);
  return import_text(text, page_count);
}

}  // namespace quorsel_core::docedit::bookmarks
