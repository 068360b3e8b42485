#include "core/fdf/comments.h"

#include <charconv>
#include <cmath>
#include <deque>
#include <cstdio>
#include <iterator>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "core/document/document.h"
#include "core/fdf/data_read.h"
#include "core/fdf/data_write.h"
#include "core/fdf/xml.h"
#include "core/syntax/textstr.h"
#include "core/syntax/try.h"
#include "core/syntax/utf8.h"
#include "core/syntax/writer.h"

namespace quorsel_core::fdf {

// Helpers under their own namespace: the unity build puts this file beside the form-data
// reader, whose file-local names would clash.
namespace comment_io {

struct Kind {
  std::string_view subtype;
  std::string_view element;
};

constexpr std::array<Kind, 16> kKinds = {{{"Text", "text"},
                                          {"FreeText", "freetext"},
                                          {"Line", "line"},
                                          {"Square", "square"},
                                          {"Circle", "circle"},
                                          {"Polygon", "polygon"},
                                          {"PolyLine", "polyline"},
                                          {"Highlight", "highlight"},
                                          {"Underline", "underline"},
                                          {"Squiggly", "squiggly"},
                                          {"StrikeOut", "strikeout"},
                                          {"Stamp", "stamp"},
                                          {"Caret", "caret"},
                                          {"Ink", "ink"},
                                          {"Redact", "redact"},
                                          {"FileAttachment", "fileattachment"}}};

std::string_view text_of(std::span<const std::uint8_t> bytes) noexcept {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::span<const std::uint8_t> bytes_of(std::string_view s) noexcept {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A whole part as a decimal number: optional sign, digits with an optional fraction (or a
// fraction alone), optional exponent. "inf", "nan" and hexadecimal forms do not count.
std::optional<double> read_number(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  const std::size_t mantissa = i;
  std::size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const std::size_t exp = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == exp) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  // from_chars takes no "+"; the sign is put back by hand.
  const bool negative = s[0] == '-';
  double v = 0;
  const auto r = std::from_chars(s.data() + mantissa, s.data() + s.size(), v, std::chars_format::general);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return negative ? -v : v;
}

bool is_separator(char c) noexcept { return c == ',' || c == ';' || c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

obj::Object text_string(std::string_view utf8) { return obj::Object::string(textstr::encode(utf8)); }

obj::Object reals(const std::vector<double>& values) { return obj::Object::reals(values); }

// ---- FDF ----

using Objects = std::vector<std::pair<std::uint32_t, obj::Object>>;

using FdfTable = ObjectTable;

const obj::Dict* dict_or_stream_dict(const obj::Object* o) {
  if (o == nullptr) return nullptr;
  if (const obj::Dict* d = o->as_dict()) return d;
  if (const obj::Stream* s = o->as_stream()) return &s->dict;
  return nullptr;
}

bool is_comment_subtype(std::string_view subtype) {
  for (const Kind& k : kKinds) {
    if (k.subtype == subtype) return true;
  }
  return false;
}

// The annotation's subtype, following one reference.
std::optional<std::string> subtype_of(const FdfTable& table, const obj::Dict& d) {
  const obj::Object* s = table.follow(d.get("Subtype"));
  if (s == nullptr || s->as_name() == nullptr) return std::nullopt;
  return *s->as_name();
}

// Replaces every reference in a value by a copy of what it names, through the file's table.
// References that dangle, lead back into the chain being copied, or lie deeper than
// kMaxFdfDepth are removed with the entry or element holding them. Each copy is charged its
// written size, so that a file sharing one large object among many references cannot grow
// the result past the budget.
class Inliner {
 public:
  Inliner(const FdfTable& table, std::uint64_t budget) : table_(table), left_(budget) {}

  std::expected<void, Error> charge(std::uint64_t size) {
    if (size > left_) return std::unexpected(Error::malformed("form data too large"));
    left_ -= size;
    return {};
  }

  // False when the value must go.
  std::expected<bool, Error> inline_refs(obj::Object& o, std::size_t depth) {
    if (depth > kMaxFdfDepth) return false;
    if (const obj::ObjRef* r = o.as_ref()) {
      const std::uint32_t num = r->num;
      const obj::Object* target = table_.find(num);
      if (target == nullptr || target->is_null() || on_path_.contains(num)) return false;
      TRY(charge(written_size(num, *target)));
      obj::Object copy = *target;
      on_path_.insert(num);
      auto kept = inline_refs(copy, depth + 1);
      on_path_.erase(num);
      if (!kept || !*kept) return kept;
      o = std::move(copy);
      return true;
    }
    if (obj::Array* a = o.as_array()) {
      std::size_t out = 0;
      for (std::size_t i = 0; i < a->size(); ++i) {
        if (!TRY(inline_refs((*a)[i], depth + 1))) continue;
        if (out != i) (*a)[out] = std::move((*a)[i]);
        ++out;
      }
      a->resize(out);
      return true;
    }
    if (obj::Dict* d = o.as_dict()) {
      TRY(inline_dict(*d, depth));
      return true;
    }
    if (obj::Stream* s = o.as_stream()) {
      // The writer sets the length of the data it writes.
      s->dict.remove("Length");
      TRY(inline_dict(s->dict, depth));
      return true;
    }
    return true;
  }

  std::expected<void, Error> inline_dict(obj::Dict& d, std::size_t depth) {
    std::vector<bool> keep(d.size(), true);
    bool any_dropped = false;
    for (std::size_t i = 0; i < d.size(); ++i) {
      keep[i] = TRY(inline_refs(d.value_at(i), depth + 1));
      any_dropped = any_dropped || !keep[i];
    }
    if (any_dropped) {
      std::size_t i = 0;
      d.retain([&](const std::string&, const obj::Object&) { return keep[i++]; });
    }
    return {};
  }

 private:
  std::uint64_t written_size(std::uint32_t num, const obj::Object& o) {
    const auto it = sizes_.find(num);
    if (it != sizes_.end()) return it->second;
    writer::Buffer b;
    writer::write_object(b, o);
    sizes_.emplace(num, b.size());
    return b.size();
  }

  const FdfTable& table_;
  std::uint64_t left_;
  std::unordered_set<std::uint32_t> on_path_;
  std::unordered_map<std::uint32_t, std::uint64_t> sizes_;
};

std::size_t page_index(const obj::Object* page) {
  if (page == nullptr) return 0;
  if (const std::int64_t* i = page->as_int()) return *i < 0 ? 0 : static_cast<std::size_t>(*i);
  if (const double* r = page->as_real()) {
    if (!std::isfinite(*r) || *r <= 0) return 0;
    if (*r >= 9.0e15) return 0;
    return static_cast<std::size_t>(*r);
  }
  return 0;
}

bool four_finite_numbers(const obj::Object* rect) {
  const obj::Array* a = rect ? rect->as_array() : nullptr;
  if (a == nullptr || a->size() != 4) return false;
  for (const obj::Object& e : *a) {
    if (e.as_int()) continue;
    const double* r = e.as_real();
    if (r == nullptr || !std::isfinite(*r)) return false;
  }
  return true;
}

// Keys that never come in: links into the document the file was written from (page, pop-up,
// parent, reply), an appearance made anew, and what could run or hide things in the target
// (actions, optional content, structure).
constexpr std::array<std::string_view, 10> kDroppedKeys = {"P",  "Popup", "Parent", "AP",
                                                           "IRT", "A",    "AA",     "OC",
                                                           "StructParent", "Page"};

std::expected<std::vector<ImportedComment>, Error> fdf_comments(std::string_view s, std::size_t input_size) {
  const FdfTable table(fdf_objects(bytes_of(s)));
  const obj::Dict catalog = TRY(fdf_root(bytes_of(s)));
  const obj::Object* fdf = catalog.get("FDF");
  if (fdf == nullptr) return std::unexpected(Error::malformed("missing /FDF"));
  std::vector<ImportedComment> out;
  const obj::Dict* d = dict_or_stream_dict(table.follow(fdf));
  if (d == nullptr) return out;
  const obj::Object* annots_value = table.follow(d->get("Annots"));
  const obj::Array* annots = annots_value ? annots_value->as_array() : nullptr;
  if (annots == nullptr) return out;

  // The names of the file's comments by object number, for the replies that point at them.
  std::unordered_map<std::uint32_t, std::string> names;
  for (const obj::Object& entry : *annots) {
    const obj::ObjRef* r = entry.as_ref();
    const obj::Dict* a = r ? dict_or_stream_dict(table.find(r->num)) : nullptr;
    if (a == nullptr) continue;
    const auto subtype = subtype_of(table, *a);
    if (!subtype || !is_comment_subtype(*subtype)) continue;
    const obj::Object* nm = table.follow(a->get("NM"));
    if (nm && nm->as_string()) names.try_emplace(r->num, textstr::decode(*nm->as_string()));
  }

  Inliner inliner(table, output_budget(input_size));
  for (const obj::Object& entry : *annots) {
    const obj::Dict* found = dict_or_stream_dict(table.follow(&entry));
    if (found == nullptr) continue;
    const auto subtype = subtype_of(table, *found);
    if (!subtype || !is_comment_subtype(*subtype)) continue;
    ImportedComment c;
    c.page = page_index(table.follow(found->get("Page")));
    if (const obj::Object* irt = found->get("IRT"); irt && irt->as_ref()) {
      if (const auto it = names.find(irt->as_ref()->num); it != names.end()) c.in_reply_to = it->second;
    }
    obj::Object copy{obj::Dict(*found)};
    obj::Dict& dict = *copy.as_dict();
    for (std::string_view key : kDroppedKeys) dict.remove(key);
    writer::Buffer written;
    writer::write_dict(written, dict);
    TRY(inliner.charge(written.size()));
    TRY(inliner.inline_refs(copy, 0));
    if (!four_finite_numbers(dict.get("Rect"))) continue;
    dict.set("Subtype", obj::Object::name(*subtype));
    if (const obj::Object* nm = dict.get("NM"); nm && nm->as_string()) c.name = textstr::decode(*nm->as_string());
    c.dict = std::move(dict);
    out.push_back(std::move(c));
  }
  return out;
}

// ---- XFDF ----

std::optional<std::string_view> xfdf_subtype(std::string_view element) {
  // fileattachment is written but not read: its file is not in the XFDF.
  for (const Kind& k : kKinds) {
    if (k.element == element && k.subtype != "FileAttachment") return k.subtype;
  }
  return std::nullopt;
}

std::size_t xfdf_page(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  std::size_t v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || s.empty()) return 0;
  return v;
}

std::int64_t xfdf_flags(std::string_view s) {
  std::int64_t f = 0;
  for (;;) {
    const std::size_t comma = s.find(',');
    const std::string_view part = utf8::trim_white_space(s.substr(0, comma));
    for (std::size_t bit = 0; bit < flag_names.size(); ++bit) {
      if (part == flag_names[bit]) f |= std::int64_t{1} << bit;
    }
    if (comma == std::string_view::npos) break;
    s.remove_prefix(comma + 1);
  }
  return f;
}

obj::Object color_object(const std::array<double, 3>& c) { return obj::Object(obj::Array{c[0], c[1], c[2]}); }

std::optional<ImportedComment> xfdf_comment(const Element& e) {
  const auto subtype = xfdf_subtype(e.local_name());
  if (!subtype) return std::nullopt;
  ImportedComment c;
  obj::Dict& d = c.dict;
  d.set("Subtype", obj::Object::name(*subtype));
  if (const auto page = e.attr("page")) c.page = xfdf_page(*page);
  const auto rect = e.attr("rect");
  const std::vector<double> rect_nums = rect ? parse_nums(*rect) : std::vector<double>{};
  // An annotation without a rectangle is not one.
  if (rect_nums.size() != 4) return std::nullopt;
  d.set("Rect", reals(rect_nums));
  if (const auto flags = e.attr("flags")) d.set("F", obj::Object(xfdf_flags(*flags)));
  if (const auto v = e.attr("title")) d.set("T", text_string(*v));
  if (const auto v = e.attr("subject")) d.set("Subj", text_string(*v));
  if (const auto v = e.attr("date")) d.set("M", text_string(*v));
  if (const auto v = e.attr("creationdate")) d.set("CreationDate", text_string(*v));
  if (const auto v = e.attr("name")) d.set("NM", text_string(*v));
  if (const auto v = e.attr("color")) {
    if (const auto col = parse_hex_color(*v)) d.set("C", color_object(*col));
  }
  if (const auto v = e.attr("interior-color")) {
    if (const auto col = parse_hex_color(*v)) d.set("IC", color_object(*col));
  }
  if (const auto v = e.attr("opacity")) {
    if (const auto n = read_number(utf8::trim_white_space(*v))) d.set("CA", obj::Object(*n));
  }
  if (const auto v = e.attr("width")) {
    if (const auto n = read_number(utf8::trim_white_space(*v))) {
      obj::Dict bs;
      bs.set("W", obj::Object(*n));
      d.set("BS", obj::Object(std::move(bs)));
    }
  }
  if (const auto v = e.attr("icon")) d.set("Name", obj::Object::name(*v));
  if (const auto v = e.attr("intent")) d.set("IT", obj::Object::name(*v));
  if (const auto v = e.attr("state")) d.set("State", text_string(*v));
  if (const auto v = e.attr("statemodel")) d.set("StateModel", text_string(*v));
  if (const auto v = e.attr("replyType"); v && *v == "group") d.set("RT", obj::Object::name("Group"));
  if (const auto v = e.attr("coords")) d.set("QuadPoints", reals(parse_nums(*v)));
  const auto start = e.attr("start");
  const auto end = e.attr("end");
  if (start && end) {
    std::vector<double> l = parse_nums(*start);
    const std::vector<double> tail = parse_nums(*end);
    l.insert(l.end(), tail.begin(), tail.end());
    d.set("L", reals(l));
    d.set("LE", obj::Object(obj::Array{obj::Object::name(e.attr("head").value_or("None")),
                                       obj::Object::name(e.attr("tail").value_or("None"))}));
  }
  if (const Element* contents = e.child("contents")) d.set("Contents", text_string(contents->all_text()));
  if (const Element* vertices = e.child("vertices")) d.set("Vertices", reals(parse_nums(vertices->all_text())));
  if (const Element* inklist = e.child("inklist")) {
    obj::Array strokes;
    for (const Element& g : inklist->children) strokes.push_back(reals(parse_nums(g.all_text())));
    d.set("InkList", obj::Object(std::move(strokes)));
  }
  if (const Element* da = e.child("defaultappearance")) d.set("DA", obj::Object::string(da->all_text()));
  if (const auto v = e.attr("name")) c.name = std::string(*v);
  if (const auto v = e.attr("inreplyto")) c.in_reply_to = std::string(*v);
  return c;
}

std::expected<std::vector<ImportedComment>, Error> xfdf_comments(std::string_view s) {
  const std::string text = utf8::decode_lossy(s);
  const auto root = parse_xml(text);
  if (!root) return std::unexpected(Error::malformed(refusal_text("invalid XFDF", root.error())));
  const Element* annots = root->child("annots");
  if (annots == nullptr) return std::unexpected(Error::malformed("XFDF has no <annots>"));
  std::vector<ImportedComment> out;
  for (const Element& e : annots->children) {
    if (auto c = xfdf_comment(e)) out.push_back(std::move(*c));
  }
  return out;
}

// ---- writing ----

std::string hex_color(const std::vector<float>& c) {
  float r = 1, g = 1, b = 1;
  if (c.size() == 4) {
    r = (1 - c[0]) * (1 - c[3]);
    g = (1 - c[1]) * (1 - c[3]);
    b = (1 - c[2]) * (1 - c[3]);
  } else if (c.size() == 3) {
    r = c[0];
    g = c[1];
    b = c[2];
  } else if (c.size() == 1) {
    r = g = b = c[0];
  }
  const auto byte = [](float v) {
    const float scaled = v * 255.0f;
    if (!(scaled > 0)) return 0;
    if (scaled >= 255.0f) return 255;
    return static_cast<int>(scaled);
  };
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", byte(r), byte(g), byte(b));
  return buf;
}

// The shortest text that reads back as the same 32-bit value.
std::string short_float(float v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Fixed decimals without the locale's say in the decimal point.
std::string fixed(double v, int decimals) {
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, std::isfinite(v) ? v : 0.0, std::chars_format::fixed, decimals);
  return std::string(buf, r.ptr);
}

void attribute(std::string& out, std::string_view name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  append_escaped(out, value, EscapeFor::Attribute);
  out += '"';
}

std::string point_nums(const std::vector<annot::Point>& points, char join) {
  std::vector<double> flat;
  flat.reserve(points.size() * 2);
  for (const auto& [x, y] : points) {
    flat.push_back(x);
    flat.push_back(y);
  }
  std::string s = nums_str(flat);
  if (join != ',') {
    for (char& ch : s) {
      if (ch == ',') ch = join;
    }
  }
  return s;
}

void write_xfdf_comment(std::string& out, std::string_view element, const annot::Annotation& a,
                        const std::map<obj::ObjRef, std::string>& names) {
  out += '<';
  out += element;
  attribute(out, "page", std::to_string(a.page));
  attribute(out, "rect", nums_str(a.rect));
  std::string flags;
  for (std::size_t bit = 0; bit < flag_names.size(); ++bit) {
    if ((a.flags >> bit) & 1u) {
      if (!flags.empty()) flags += ',';
      flags += flag_names[bit];
    }
  }
  attribute(out, "flags", flags);
  if (a.unique_name) attribute(out, "name", *a.unique_name);
  if (a.author) attribute(out, "title", *a.author);
  if (a.subject) attribute(out, "subject", *a.subject);
  if (a.modified) attribute(out, "date", *a.modified);
  if (a.created) attribute(out, "creationdate", *a.created);
  // An empty colour array means no colour: writing it white would paint over the page.
  if (a.color && !a.color->empty()) attribute(out, "color", hex_color(*a.color));
  if (a.interior_color && !a.interior_color->empty()) attribute(out, "interior-color", hex_color(*a.interior_color));
  if (a.opacity < 1.0f) attribute(out, "opacity", short_float(a.opacity));
  if (a.border_width != 1.0f) attribute(out, "width", short_float(a.border_width));
  if (a.in_reply_to) {
    if (const auto it = names.find(*a.in_reply_to); it != names.end()) attribute(out, "inreplyto", it->second);
  }
  if (a.reply_type) attribute(out, "replyType", *a.reply_type == "Group" ? "group" : "reply");
  if (a.state) attribute(out, "state", *a.state);
  if (a.state_model) attribute(out, "statemodel", *a.state_model);
  if (a.icon) attribute(out, "icon", *a.icon);
  if (!a.quads.empty()) {
    std::vector<double> flat;
    flat.reserve(a.quads.size() * 8);
    for (const auto& q : a.quads) flat.insert(flat.end(), q.begin(), q.end());
    attribute(out, "coords", nums_str(flat));
  }
  if (a.line) {
    const auto& l = *a.line;
    attribute(out, "start", nums_str(std::array<double, 2>{l[0], l[1]}));
    attribute(out, "end", nums_str(std::array<double, 2>{l[2], l[3]}));
  }
  if (a.line_endings) {
    attribute(out, "head", a.line_endings->first);
    attribute(out, "tail", a.line_endings->second);
  }
  if (a.intent) attribute(out, "intent", *a.intent);
  out += '>';
  if (a.contents && !a.contents->empty()) {
    out += "<contents>";
    append_escaped(out, *a.contents);
    out += "</contents>";
  }
  if (!a.vertices.empty()) {
    out += "<vertices>";
    out += point_nums(a.vertices, ';');
    out += "</vertices>";
  }
  if (!a.ink.empty()) {
    out += "<inklist>";
    for (const auto& stroke : a.ink) {
      out += "<gesture>";
      bool first = true;
      for (const auto& [x, y] : stroke) {
        if (!first) out += ';';
        first = false;
        out += fixed(x, 2);
        out += ',';
        out += fixed(y, 2);
      }
      out += "</gesture>";
    }
    out += "</inklist>";
  }
  if (a.subtype == "FreeText" && a.default_appearance) {
    out += "<defaultappearance>";
    append_escaped(out, *a.default_appearance);
    out += "</defaultappearance>";
  }
  out += "</";
  out += element;
  out += ">\n";
}

// Copies the objects the written annotations refer to into the FDF file's numbering.
class FdfCopier {
 public:
  FdfCopier(const document::Document& doc, std::map<obj::ObjRef, std::uint32_t> numbers,
            std::unordered_set<std::uint32_t> excluded, std::deque<obj::Object>& further)
      : doc_(doc), numbers_(std::move(numbers)), excluded_(std::move(excluded)), further_(further) {}

  // Rewrites the value's references; false when it must go.
  bool rewrite(obj::Object& o) {
    if (const obj::ObjRef* r = o.as_ref()) {
      const auto n = number_for(*r);
      if (!n) return false;
      o = obj::Object(obj::ObjRef{*n, 0});
      return true;
    }
    if (obj::Array* a = o.as_array()) {
      std::size_t out = 0;
      for (std::size_t i = 0; i < a->size(); ++i) {
        if (!rewrite((*a)[i])) continue;
        if (out != i) (*a)[out] = std::move((*a)[i]);
        ++out;
      }
      a->resize(out);
      return true;
    }
    if (obj::Dict* d = o.as_dict()) {
      rewrite_dict(*d);
      return true;
    }
    if (obj::Stream* s = o.as_stream()) {
      s->dict.remove("Length");
      rewrite_dict(s->dict);
    }
    return true;
  }

  // Copies the objects queued by rewrite until none is left; each object once.
  void drain() {
    while (!queue_.empty()) {
      const std::size_t slot = queue_.front();
      queue_.pop_front();
      rewrite(further_[slot]);
    }
  }

 private:
  void rewrite_dict(obj::Dict& d) {
    std::vector<bool> keep(d.size(), true);
    bool dropped = false;
    for (std::size_t i = 0; i < d.size(); ++i) {
      keep[i] = rewrite(d.value_at(i));
      dropped = dropped || !keep[i];
    }
    if (dropped) {
      std::size_t i = 0;
      d.retain([&](const std::string&, const obj::Object&) { return keep[i++]; });
    }
  }

  std::optional<std::uint32_t> number_for(obj::ObjRef r) {
    if (const auto it = numbers_.find(r); it != numbers_.end()) return it->second;
    if (excluded_.contains(r.num)) return std::nullopt;
    auto object = doc_.owned(r);
    if (!object) return std::nullopt;
    if (const obj::Dict* d = dict_or_stream_dict(&*object)) {
      const auto type = d->get_name("Type");
      // The page tree and the catalog belong to the document, not to the comment.
      if (type && (*type == "Pages" || *type == "Page" || *type == "Catalog")) {
        excluded_.insert(r.num);
        return std::nullopt;
      }
    }
    const auto num = static_cast<std::uint32_t>(further_.size() + 2);
    numbers_.emplace(r, num);
    further_.push_back(std::move(*object));
    queue_.push_back(further_.size() - 1);
    return num;
  }

  const document::Document& doc_;
  std::map<obj::ObjRef, std::uint32_t> numbers_;
  std::unordered_set<std::uint32_t> excluded_;
  std::deque<obj::Object>& further_;  // a deque: objects being rewritten stay in place as it grows
  std::deque<std::size_t> queue_;
};

}  // namespace comment_io

std::optional<std::array<double, 3>> parse_hex_color(std::string_view text) {
  while (text.starts_with('#')) text.remove_prefix(1);
  if (text.size() != 6) return std::nullopt;
  std::string_view digits = text;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  std::uint32_t v = 0;
  const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v, 16);
  if (r.ec != std::errc() || r.ptr != digits.data() + digits.size() || digits.empty()) return std::nullopt;
  return std::array<double, 3>{((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0};
}

std::vector<double> parse_nums(std::string_view text) {
  std::vector<double> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && comment_io::is_separator(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !comment_io::is_separator(text[i])) ++i;
    if (i == start) continue;
    if (const auto v = comment_io::read_number(utf8::trim_white_space(text.substr(start, i - start)))) {
      out.push_back(*v);
    }
  }
  return out;
}

std::optional<std::string_view> subtype_to_xfdf(std::string_view subtype) {
  for (const comment_io::Kind& k : comment_io::kKinds) {
    if (k.subtype == subtype) return k.element;
  }
  return std::nullopt;
}

std::string nums_str(std::span<const double> values) {
  std::string out;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ',';
    std::string s = comment_io::fixed(values[i], 4);
    while (s.ends_with('0')) s.pop_back();
    if (s.ends_with('.')) s.pop_back();
    out += s;
  }
  return out;
}

std::expected<std::vector<ImportedComment>, Error> parse_comments(std::span<const std::uint8_t> bytes) {
  std::string_view s = comment_io::text_of(bytes);
  if (s.starts_with("\xEF\xBB\xBF")) s.remove_prefix(3);
  if (s.substr(0, 64).starts_with("%FDF")) return comment_io::fdf_comments(s, bytes.size());
  return comment_io::xfdf_comments(s);
}

std::vector<std::uint8_t> comments_to_fdf(const document::Document& doc, std::span<const annot::Annotation> annots,
                                          std::string_view target) {
  std::deque<obj::Object> further;
  std::vector<std::pair<obj::ObjRef, std::size_t>> chosen;  // reference, page
  std::map<obj::ObjRef, std::uint32_t> numbers;
  for (const annot::Annotation& a : annots) {
    if (!subtype_to_xfdf(a.subtype) || !a.reference || numbers.contains(*a.reference)) continue;
    auto dict = doc.resolve_dict(*a.reference);
    if (!dict) continue;
    numbers.emplace(*a.reference, static_cast<std::uint32_t>(further.size() + 2));
    chosen.emplace_back(*a.reference, a.page);
    further.emplace_back(std::move(*dict));
  }
  // What a comment must not pull in: pages, the catalog, and the other annotations of the
  // document (pop-ups, widgets, comments left out).
  std::unordered_set<std::uint32_t> excluded;
  if (const auto root = doc.parser_root()) excluded.insert(root->num);
  for (std::size_t p = 0; p < doc.page_count(); ++p) {
    if (const auto ref = doc.page_ref(p)) excluded.insert(ref->num);
    const auto entries = doc.page_entries(p, {"Annots"});
    if (!entries) continue;
    const obj::Object list = doc.resolve(entries->get("Annots") ? *entries->get("Annots") : obj::Object());
    if (const obj::Array* a = list.as_array()) {
      for (const obj::Object& e : *a) {
        if (const obj::ObjRef* r = e.as_ref(); r && !numbers.contains(*r)) excluded.insert(r->num);
      }
    }
  }
  obj::Array listed;
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    obj::Dict& d = *further[i].as_dict();
    for (std::string_view key : {"P", "Popup", "Parent", "AP"}) d.remove(key);
    if (const obj::Object* irt = d.get("IRT"); irt && !(irt->as_ref() && numbers.contains(*irt->as_ref()))) {
      d.remove("IRT");
    }
    d.set("Page", obj::Object(static_cast<std::uint64_t>(chosen[i].second)));
    listed.push_back(obj::Object(obj::ObjRef{static_cast<std::uint32_t>(i + 2), 0}));
  }
  comment_io::FdfCopier copier(doc, std::move(numbers), std::move(excluded), further);
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    copier.rewrite(further[i]);
    copier.drain();
  }
  obj::Dict fdf;
  fdf.set("Annots", obj::Object(std::move(listed)));
  fdf.set("F", comment_io::text_string(target));
  return fdf_file(fdf, std::vector<obj::Object>(std::make_move_iterator(further.begin()),
                                                std::make_move_iterator(further.end())));
}

std::string comments_to_xfdf(const document::Document&, std::span<const annot::Annotation> annots) {
  std::map<obj::ObjRef, std::string> names;
  for (const annot::Annotation& a : annots) {
    if (a.reference && a.unique_name) names.try_emplace(*a.reference, *a.unique_name);
  }
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xfdf xmlns=\"";
  out += kXfdfNamespace;
  out += "\" xml:space=\"preserve\">\n<annots>\n";
  for (const annot::Annotation& a : annots) {
    if (const auto element = subtype_to_xfdf(a.subtype)) comment_io::write_xfdf_comment(out, *element, a, names);
  }
  out += "</annots>\n</xfdf>\n";
  return out;
}

}  // namespace quorsel_core::fdf
