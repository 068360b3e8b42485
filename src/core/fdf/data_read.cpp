#include "core/fdf/data_read.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "core/fdf/xml.h"
#include "core/syntax/lexer.h"
#include "core/syntax/textstr.h"
#include "core/syntax/try.h"
#include "core/syntax/utf8.h"

namespace quorsel_core::fdf {

namespace {

using forms::FieldValue;

std::string_view as_text(std::span<const std::uint8_t> bytes) noexcept {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Without a leading UTF-8 byte-order mark: producers put one before XML as often as not.
std::string_view without_bom(std::string_view s) noexcept {
  if (s.starts_with("\xEF\xBB\xBF")) s.remove_prefix(3);
  return s;
}

bool is_fdf(std::string_view s) noexcept { return s.starts_with("%FDF"); }

// Counts the text of the pairs one read gives against output_budget.
class Budget {
 public:
  explicit Budget(std::size_t input_size) : left_(output_budget(input_size)) {}

  std::expected<void, Error> add(std::string name, FieldValue value, FieldPairs& out) {
    std::uint64_t size = name.size() + value.text.size();
    for (const std::string& s : value.list) size += s.size();
    TRY(charge(size));
    out.emplace_back(std::move(name), std::move(value));
    return {};
  }
  // A name built for a field that gives no pair (a parent without a value): a long prefix
  // over many such fields costs as much as over many pairs.
  std::expected<void, Error> charge(std::uint64_t size) {
    if (size > left_) return std::unexpected(Error::malformed("form data too large"));
    left_ -= size;
    return {};
  }

 private:
  std::uint64_t left_;
};

// ---- FDF ----

using Objects = std::vector<std::pair<std::uint32_t, obj::Object>>;

using Table = ObjectTable;

const obj::Dict* dict_of(const obj::Object* o) {
  if (o == nullptr) return nullptr;
  if (const obj::Dict* d = o->as_dict()) return d;
  if (const obj::Stream* s = o->as_stream()) return &s->dict;
  return nullptr;
}

bool pdf_white(char c) noexcept { return lexer::is_whitespace(static_cast<std::uint8_t>(c)); }

// The first white-space-separated word of an object header as an unsigned 32-bit number
// ("+" allowed); the generation is not read.
std::optional<std::uint32_t> header_number(std::string_view header) {
  std::size_t i = 0;
  while (i < header.size() && pdf_white(header[i])) ++i;
  if (i < header.size() && header[i] == '+') ++i;
  const std::size_t start = i;
  std::uint64_t v = 0;
  while (i < header.size() && !pdf_white(header[i])) {
    const char c = header[i];
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
    if (v > 0xFFFF'FFFFu) return std::nullopt;
    ++i;
  }
  if (i == start) return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

Objects scan_objects(std::string_view s) {
  Objects out;
  lexer::Lexer lex(s);  // one lexer, so that its endstream searches are remembered
  const std::uint64_t lex_budget = 4 * static_cast<std::uint64_t>(s.size());
  std::uint64_t lexed = 0;
  std::size_t from = 0;
  std::size_t line_start = 0;
  std::size_t searched_back_to = 0;  // no line break lies in [line_start, searched_back_to)
  std::size_t number_line = static_cast<std::size_t>(-1);
  std::optional<std::uint32_t> number;
  while (from < s.size()) {
    const std::size_t at = s.find(" obj", from);
    if (at == std::string_view::npos) break;
    // The line's start, searching back only over bytes not searched before.
    for (std::size_t i = at; i > searched_back_to; --i) {
      if (s[i - 1] == '\r' || s[i - 1] == '\n') {
        line_start = i;
        break;
      }
    }
    searched_back_to = at;
    // The first word of a line holding many headers is read once.
    if (number_line != line_start) {
      number_line = line_start;
      number = header_number(s.substr(line_start, at - line_start));
    }
    const std::size_t body = at + 4;
    lex.set_pos(body);
    auto object = lex.object();
    const std::size_t end = std::max(lex.pos(), body);
    lexed += end - body;
    if (object) {
      if (number) out.emplace_back(*number, std::move(*object));
      // What lies inside this object (a string or a stream holding another file) holds no
      // objects of this file.
      from = end;
    } else {
      from = body;
    }
    if (lexed > lex_budget) break;
  }
  return out;
}

std::expected<obj::Dict, Error> root_of(std::string_view s, const Table& table) {
  if (const auto at = lexer::rfind(s, "trailer")) {
    lexer::Lexer lex(s, *at + 7);
    if (const auto trailer = lex.object()) {
      if (const obj::Dict* d = trailer->as_dict()) {
        if (const obj::Object* root = d->get("Root"); root && root->as_ref()) {
          const obj::Object* catalog = table.find(root->as_ref()->num);
          if (catalog && catalog->as_dict()) return *catalog->as_dict();
        }
      }
    }
  }
  for (const auto& entry : table.objects()) {
    if (const obj::Dict* d = dict_of(&entry.second); d && d->contains("FDF")) return *d;
  }
  return std::unexpected(Error::malformed("not an FDF file"));
}

FieldValue fdf_value(const obj::Object& v) {
  if (const std::string* s = v.as_string()) return FieldValue::of_text(textstr::decode(*s));
  if (const std::string* n = v.as_name()) return FieldValue::of_name(*n);
  if (const obj::Array* a = v.as_array()) {
    std::vector<std::string> list;
    for (const obj::Object& e : *a) {
      if (const std::string* s = e.as_string()) list.push_back(textstr::decode(*s));
    }
    return FieldValue::of_list(std::move(list));
  }
  return FieldValue::none();
}

class FieldWalk {
 public:
  FieldWalk(const Table& table, Budget& budget, FieldPairs& out) : table_(table), budget_(budget), out_(out) {}

  // `prefix` is null at the top level: an empty prefix below a field without /T still
  // counts, so its kid "x" is named ".x".
  std::expected<void, Error> walk(const obj::Object& list, const std::string* prefix, std::size_t depth) {
    if (depth > kMaxFdfDepth || !claim(list)) return {};
    const obj::Object* target = table_.follow(&list);
    const obj::Array* array = target ? target->as_array() : nullptr;
    if (array == nullptr) return {};
    for (const obj::Object& entry : *array) {
      if (!claim(entry)) continue;
      const obj::Dict* field = dict_of(table_.follow(&entry));
      if (field == nullptr) continue;
      std::string partial;
      if (const obj::Object* t = field->get("T"); t && t->as_string()) partial = textstr::decode(*t->as_string());
      std::string full;
      if (prefix == nullptr) {
        full = std::move(partial);
      } else if (partial.empty()) {
        full = *prefix;
      } else {
        full = *prefix + "." + partial;
      }
      if (const obj::Object* v = table_.follow(field->get("V"))) {
        TRY(budget_.add(full, fdf_value(*v), out_));
      } else {
        TRY(budget_.charge(full.size()));
      }
      if (const obj::Object* kids = field->get("Kids")) TRY(walk(*kids, &full, depth + 1));
    }
    return {};
  }

 private:
  // Each indirect object is walked once: a field listed twice gives its pairs once, and an
  // array shared by many parents is not walked again for each.
  bool claim(const obj::Object& o) {
    const obj::ObjRef* r = o.as_ref();
    return r == nullptr || seen_.insert(r->num).second;
  }

  const Table& table_;
  Budget& budget_;
  FieldPairs& out_;
  std::unordered_set<std::uint32_t> seen_;
};

std::expected<FieldPairs, Error> fdf_fields(std::string_view s, Budget& budget) {
  const Table table(scan_objects(s));
  const obj::Dict catalog = TRY(root_of(s, table));
  const obj::Object* fdf = catalog.get("FDF");
  if (fdf == nullptr) return std::unexpected(Error::malformed("missing /FDF"));
  FieldPairs out;
  const obj::Dict* d = dict_of(table.follow(fdf));
  if (d == nullptr) return out;
  if (const obj::Object* fields = d->get("Fields")) {
    FieldWalk walk(table, budget, out);
    TRY(walk.walk(*fields, nullptr, 0));
  }
  return out;
}

// ---- XML ----

std::expected<void, Error> xfdf_walk(const Element& parent, const std::string* prefix, Budget& budget,
                                     FieldPairs& out) {
  for (const Element& field : parent.children) {
    if (field.local_name() != "field") continue;
    const std::string_view name = field.attr("name").value_or("");
    const std::string full = prefix ? *prefix + "." + std::string(name) : std::string(name);
    std::vector<std::string> values;
    for (const Element& v : field.children) {
      if (v.local_name() == "value" || v.local_name() == "value-richtext") values.push_back(v.all_text());
    }
    if (values.size() == 1) {
      TRY(budget.add(full, FieldValue::of_text(std::move(values.front())), out));
    } else if (values.size() > 1) {
      TRY(budget.add(full, FieldValue::of_list(std::move(values)), out));
    } else {
      TRY(budget.charge(full.size()));
    }
    TRY(xfdf_walk(field, &full, budget, out));
  }
  return {};
}

std::expected<FieldPairs, Error> xml_fields(std::string_view s, Budget& budget) {
  const std::string text = utf8::decode_lossy(s);
  auto root = parse_xml(text);
  if (!root) return std::unexpected(Error::malformed(refusal_text("invalid XML", root.error())));
  FieldPairs out;
  if (root->local_name() == "xfdf") {
    if (const Element* fields = root->child("fields")) TRY(xfdf_walk(*fields, nullptr, budget, out));
    return out;
  }
  for (const Element& c : root->children) TRY(budget.add(c.name, FieldValue::of_text(c.all_text()), out));
  return out;
}

std::vector<std::string_view> split_at(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) break;
    s.remove_prefix(at + 1);
  }
  return parts;
}

std::expected<FieldPairs, Error> tab_fields(std::string_view s, Budget& budget) {
  FieldPairs out;
  const std::string text = utf8::decode_lossy(s);
  if (text.empty()) return out;
  std::string_view rest = text;
  const auto next_line = [&rest]() {
    const std::size_t lf = rest.find('\n');
    std::string_view l = rest.substr(0, lf);
    rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
    if (l.ends_with('\r')) l.remove_suffix(1);
    return l;
  };
  const auto names = split_at(next_line(), '\t');
  const auto values = split_at(next_line(), '\t');
  for (std::size_t i = 0; i < names.size() && i < values.size(); ++i) {
    if (names[i].empty()) continue;
    TRY(budget.add(std::string(names[i]), FieldValue::of_text(std::string(values[i])), out));
  }
  return out;
}

std::expected<void, Error> xdp_walk(const Element& e, const std::string& path, Budget& budget, FieldPairs& out) {
  if (e.children.empty()) return budget.add(path, FieldValue::of_text(e.all_text()), out);
  TRY(budget.charge(path.size()));
  for (const Element& c : e.children) {
    const std::string next = path.empty() ? std::string(c.local_name()) : path + "." + std::string(c.local_name());
    TRY(xdp_walk(c, next, budget, out));
  }
  return {};
}

}  // namespace

std::uint64_t output_budget(std::size_t input_size) noexcept {
  return 16 * static_cast<std::uint64_t>(input_size) + 1'048'576;
}

std::expected<FieldPairs, Error> parse_any_field_data(std::span<const std::uint8_t> bytes) {
  const std::string_view s = without_bom(as_text(bytes));
  Budget budget(bytes.size());
  if (is_fdf(s)) return fdf_fields(s, budget);
  // The first 512 bytes decide.
  const std::string head = utf8::decode_lossy(s.substr(0, 512));
  if (utf8::trim_white_space(head).starts_with('<')) return xml_fields(s, budget);
  return tab_fields(s, budget);
}

std::expected<XdpPackage, Error> parse_xdp(std::span<const std::uint8_t> bytes) {
  const std::string text = utf8::decode_lossy(without_bom(as_text(bytes)));
  auto root = parse_xml(text);
  if (!root) return std::unexpected(Error::malformed(refusal_text("invalid XDP", root.error())));
  if (root->local_name() != "xdp") return std::unexpected(Error::malformed("not an XDP package"));
  XdpPackage out;
  if (const Element* pdf = root->child("pdf")) {
    if (const auto href = pdf->attr("href")) out.href = std::string(*href);
    std::string embedded;
    for (const Element& document : pdf->children) {
      if (document.local_name() != "document") continue;
      for (const Element& chunk : document.children) {
        if (chunk.local_name() == "chunk") embedded += chunk.all_text();
      }
    }
    if (!utf8::trim_white_space(embedded).empty()) out.pdf = base64_decode(embedded);
  }
  if (const Element* datasets = root->child("datasets")) {
    if (const Element* data = datasets->child("data")) {
      Budget budget(bytes.size());
      TRY(xdp_walk(*data, "", budget, out.fields));
    }
  }
  return out;
}

std::optional<std::string> target_file(std::span<const std::uint8_t> bytes) {
  const std::string_view s = without_bom(as_text(bytes));
  if (is_fdf(s)) {
    const Table table(scan_objects(s));
    const auto catalog = root_of(s, table);
    if (!catalog) return std::nullopt;
    const obj::Dict* fdf = dict_of(table.follow(catalog->get("FDF")));
    if (fdf == nullptr) return std::nullopt;
    const obj::Object* f = table.follow(fdf->get("F"));
    if (f == nullptr) return std::nullopt;
    if (const std::string* str = f->as_string()) return textstr::decode(*str);
    if (const obj::Dict* spec = f->as_dict()) {
      const obj::Object* name = spec->contains("UF") ? spec->get("UF") : spec->get("F");
      if (name && name->as_string()) return textstr::decode(*name->as_string());
    }
    return std::nullopt;
  }
  const auto root = parse_xml(utf8::decode_lossy(s));
  if (!root) return std::nullopt;
  const Element* holder = nullptr;
  if (root->local_name() == "xfdf") {
    holder = root->child("f");
  } else if (root->local_name() == "xdp") {
    holder = root->child("pdf");
  }
  if (holder == nullptr) return std::nullopt;
  const auto href = holder->attr("href");
  if (!href || href->empty()) return std::nullopt;
  return std::string(*href);
}

std::vector<std::pair<std::uint32_t, obj::Object>> fdf_objects(std::span<const std::uint8_t> bytes) {
  return scan_objects(as_text(bytes));
}

std::expected<obj::Dict, Error> fdf_root(std::span<const std::uint8_t> bytes) {
  const std::string_view s = as_text(bytes);
  const Table table(scan_objects(s));
  return root_of(s, table);
}

std::string xfa_plain_name(std::string_view name) {
  std::string out;
  bool first = true;
  for (std::string_view part : split_at(name, '.')) {
    if (part.starts_with('#')) continue;
    if (!first) out += '.';
    first = false;
    out.append(part.substr(0, part.find('[')));
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t group = 0;
  int have = 0;
  for (char c : text) {
    int v = 0;
    if (c >= 'A' && c <= 'Z') {
      v = c - 'A';
    } else if (c >= 'a' && c <= 'z') {
      v = c - 'a' + 26;
    } else if (c >= '0' && c <= '9') {
      v = c - '0' + 52;
    } else if (c == '+') {
      v = 62;
    } else if (c == '/') {
      v = 63;
    } else if (c == '=') {
      break;
    } else if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ') {
      continue;
    } else {
      return std::nullopt;
    }
    group = (group << 6) | static_cast<std::uint32_t>(v);
    if (++have == 4) {
      out.push_back(static_cast<std::uint8_t>(group >> 16));
      out.push_back(static_cast<std::uint8_t>(group >> 8));
      out.push_back(static_cast<std::uint8_t>(group));
      group = 0;
      have = 0;
    }
  }
  // The bytes a final group of two or three digits holds whole; a lone digit holds none.
  if (have == 2) {
    out.push_back(static_cast<std::uint8_t>(group >> 4));
  } else if (have == 3) {
    out.push_back(static_cast<std::uint8_t>(group >> 10));
    out.push_back(static_cast<std::uint8_t>(group >> 2));
  }
  return out;
}


ObjectTable::ObjectTable(Objects objects) : objects_(std::move(objects)) {
  index_.reserve(objects_.size());
  for (std::size_t i = 0; i < objects_.size(); ++i) index_.try_emplace(objects_[i].first, i);
}

const obj::Object* ObjectTable::find(std::uint32_t num) const {
  const auto it = index_.find(num);
  return it == index_.end() ? nullptr : &objects_[it->second].second;
}

const obj::Object* ObjectTable::follow(const obj::Object* o) const {
  if (o == nullptr) return nullptr;
  if (const obj::ObjRef* r = o->as_ref()) return find(r->num);
  return o;
}

}  // namespace quorsel_core::fdf
