#include "core/annot/annot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "core/document/document.h"
#include "core/syntax/textstr.h"
#include "core/syntax/utf8.h"

namespace quorsel_core::annot {

namespace {

using document::Document;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

// A dictionary's value with one indirect reference followed. Holds the fetched object when
// there was a reference, so it can be neither copied nor moved.
class Value {
 public:
  Value(const Document& doc, const Object* o) {
    if (o && o->as_ref()) {
      held_ = doc.owned(*o->as_ref());
      p_ = held_ ? &*held_ : nullptr;
    } else {
      p_ = o;
    }
  }
  Value(const Value&) = delete;
  Value& operator=(const Value&) = delete;

  explicit operator bool() const noexcept { return p_ != nullptr; }
  const Object* operator->() const noexcept { return p_; }
  const Object* get() const noexcept { return p_; }

 private:
  std::optional<Object> held_;
  const Object* p_ = nullptr;
};

std::string name_string(const std::string& text) {
  return utf8::is_valid(text) ? text : std::string("{non-ascii key}");
}

std::optional<double> number_of(const Document& doc, const Object& o) {
  Value v(doc, &o);
  if (!v) return std::nullopt;
  if (const std::int64_t* i = v->as_int()) return static_cast<double>(*i);
  if (const double* d = v->as_real()) return *d;
  return std::nullopt;
}

std::vector<double> numbers_of(const Document& doc, const Object* array) {
  std::vector<double> out;
  const obj::Array* a = array ? array->as_array() : nullptr;
  if (!a) return out;
  out.reserve(a->size());
  for (const Object& e : *a) {
    auto n = number_of(doc, e);
    if (!n) break;
    out.push_back(*n);
  }
  return out;
}

std::vector<Point> pairs_of(const std::vector<double>& v) {
  std::vector<Point> out;
  out.reserve(v.size() / 2);
  for (std::size_t i = 0; i + 1 < v.size(); i += 2) out.emplace_back(v[i], v[i + 1]);
  return out;
}

std::vector<float> floats_of(const std::vector<double>& v) {
  return std::vector<float>(v.begin(), v.end());
}

std::optional<double> number(const Document& doc, const Dict& d, std::string_view key) {
  const Object* o = d.get(key);
  if (!o) return std::nullopt;
  return number_of(doc, *o);
}

std::optional<std::int64_t> integer(const Document& doc, const Dict& d, std::string_view key) {
  Value v(doc, d.get(key));
  if (!v) return std::nullopt;
  if (const std::int64_t* i = v->as_int()) return *i;
  return std::nullopt;
}

std::optional<bool> boolean(const Document& doc, const Dict& d, std::string_view key) {
  Value v(doc, d.get(key));
  if (!v) return std::nullopt;
  if (const bool* b = v->as_bool()) return *b;
  return std::nullopt;
}

bool is_dict(const Document& doc, const Dict& d, std::string_view key) {
  Value v(doc, d.get(key));
  return v && v->as_dict();
}

// C and IC: absent unless an array; an empty array gives an empty list.
std::optional<std::vector<float>> colour(const Document& doc, const Dict& d, std::string_view key) {
  Value v(doc, d.get(key));
  if (!v || !v->as_array()) return std::nullopt;
  return floats_of(numbers_of(doc, v.get()));
}

std::array<double, 4> rect_of(const Document& doc, const Dict& d) {
  const std::vector<double> n = nums(doc, d, "Rect");
  if (n.size() < 4) return {0, 0, 0, 0};
  // fmin and fmax drop a NaN operand.
  return {std::fmin(n[0], n[2]), std::fmin(n[1], n[3]), std::fmax(n[0], n[2]),
          std::fmax(n[1], n[3])};
}

std::vector<std::array<double, 8>> quads_of(const Document& doc, const Dict& d) {
  const std::vector<double> n = nums(doc, d, "QuadPoints");
  std::vector<std::array<double, 8>> out;
  for (std::size_t i = 0; i + 8 <= n.size(); i += 8) {
    std::array<double, 8> q;
    std::copy_n(n.begin() + static_cast<std::ptrdiff_t>(i), 8, q.begin());
    out.push_back(q);
  }
  return out;
}

std::vector<std::vector<Point>> ink_of(const Document& doc, const Dict& d) {
  std::vector<std::vector<Point>> out;
  Value list(doc, d.get("InkList"));
  const obj::Array* strokes = list ? list->as_array() : nullptr;
  if (!strokes) return out;
  for (const Object& e : *strokes) {
    Value stroke(doc, &e);
    if (!stroke || !stroke->as_array()) break;
    out.push_back(pairs_of(numbers_of(doc, stroke.get())));
  }
  return out;
}

std::optional<std::pair<std::string, std::string>> line_endings_of(const Document& doc,
                                                                   const Dict& d) {
  Value le(doc, d.get("LE"));
  const obj::Array* a = le ? le->as_array() : nullptr;
  if (!a) return std::nullopt;
  std::vector<std::string> names;
  for (const Object& e : *a) {
    const std::string* n = e.as_name();
    if (!n) break;
    names.push_back(name_string(*n));
    if (names.size() == 2) break;
  }
  while (names.size() < 2) names.emplace_back("None");
  return std::pair{std::move(names[0]), std::move(names[1])};
}

void read_border(const Document& doc, const Dict& d, Annotation& a) {
  auto bs = dict_entry(doc, d, "BS");
  std::optional<double> width;
  if (bs) {
    width = number(doc, *bs, "W");
    a.border_style = name_text(doc, *bs, "S");
    a.dash = floats_of(nums(doc, *bs, "D"));
  }
  if (!width) {
    // Border [h v w ...]: the width counts only when the first three are numbers.
    const std::vector<double> border = nums(doc, d, "Border");
    width = border.size() >= 3 ? border[2] : 1.0;
  }
  a.border_width = static_cast<float>(*width);
}

// Whether the object is a stream, without reading more than a little of its data: asking for
// at most zero decoded bytes fails for a non-stream with its own message.
bool is_stream(const Document& doc, ObjRef ref) {
  auto probe = doc.stream_data(ref, 0);
  if (probe) return true;
  const std::string* why = probe.error().text();
  return !why || *why != "object is not a stream";
}

std::optional<std::string> rich_text_of(const Document& doc, const Dict& d) {
  const Object* rc = d.get("RC");
  Value v(doc, rc);
  if (!v) return std::nullopt;
  if (const std::string* s = v->as_string()) return textstr::decode(*s);
  if (v->as_stream() && rc->as_ref()) {
    auto data = doc.stream_data(*rc->as_ref());
    if (!data) return std::nullopt;
    return textstr::decode(
        std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
  }
  return std::nullopt;
}

// A itself when it is a dictionary, even when its chain does not read: Dest is then not
// consulted. Otherwise Dest, one reference followed.
std::optional<LinkTarget> link_of(const Document& doc, const Dict& d) {
  if (auto a = dict_entry(doc, d, "A")) {
    auto chain = action::parse_chain_depth(doc, *a, 0);
    if (!chain) return std::nullopt;
    return LinkTarget{LinkTarget::Action{std::move(*chain)}};
  }
  Value dest(doc, d.get("Dest"));
  if (!dest) return std::nullopt;
  auto resolved = dest::resolve(doc, *dest.get());
  if (!resolved) return std::nullopt;
  return LinkTarget{LinkTarget::Destination{std::move(*resolved)}};
}

}  // namespace

// ---- reading one entry

std::optional<std::string> text(const Document& doc, const Dict& dict, std::string_view key) {
  Value v(doc, dict.get(key));
  if (!v) return std::nullopt;
  if (const std::string* s = v->as_string()) return textstr::decode(*s);
  return std::nullopt;
}

std::vector<double> nums(const Document& doc, const Dict& dict, std::string_view key) {
  Value v(doc, dict.get(key));
  return numbers_of(doc, v.get());
}

std::optional<std::string> name_text(const Document& doc, const Dict& dict, std::string_view key) {
  Value v(doc, dict.get(key));
  if (!v) return std::nullopt;
  if (const std::string* n = v->as_name()) return name_string(*n);
  return std::nullopt;
}

std::optional<ObjRef> reference(const Dict& dict, std::string_view key) {
  const Object* o = dict.get(key);
  if (!o || !o->as_ref()) return std::nullopt;
  return *o->as_ref();
}

std::optional<Dict> dict_entry(const Document& doc, const Dict& dict, std::string_view key) {
  const Object* o = dict.get(key);
  if (!o) return std::nullopt;
  if (const Dict* d = o->as_dict()) return *d;
  if (const ObjRef* r = o->as_ref()) {
    auto fetched = doc.owned(*r);
    if (fetched) {
      if (Dict* d = fetched->as_dict()) return std::move(*d);
    }
  }
  return std::nullopt;
}

// ---- records

std::string_view Annotation::display_type() const noexcept {
  const std::string_view s = subtype;
  const std::string_view it = intent ? std::string_view(*intent) : std::string_view();
  if (s == "Text") return "Sticky Note";
  if (s == "FreeText") {
    if (intent && it == "FreeTextCallout") return "Callout";
    if (intent && it == "FreeTextTypeWriter") return "Typewriter";
    return "Text Box";
  }
  if (s == "Line") return measured ? "Distance" : "Line";
  if (s == "PolyLine") return measured ? "Perimeter" : "Polygonal Line";
  if (s == "Polygon") return measured ? "Area" : cloudy ? "Cloud" : "Polygon";
  if (s == "Square") return "Rectangle";
  if (s == "Circle") return "Oval";
  if (s == "Ink") return "Pencil";
  if (s == "Highlight") return "Highlight";
  if (s == "Underline") return "Underline";
  if (s == "Squiggly") return "Squiggly Underline";
  if (s == "StrikeOut") return "Strikethrough";
  if (s == "Caret") return intent && it == "Replace" ? "Replace Text" : "Inserted Text";
  if (s == "Stamp") return "Stamp";
  if (s == "Sound") return "Sound";
  if (s == "FileAttachment") return "File Attachment";
  if (s == "Redact") return "Redaction";
  if (s == "Widget") return "Form Field";
  if (s == "Link") return "Link";
  if (s == "Popup") return "Popup";
  return "Annotation";
}

bool Annotation::is_markup() const noexcept {
  static constexpr std::array<std::string_view, 11> kNotMarkup = {
      "Link",      "Popup",     "Movie",      "Widget",      "Screen", "TrapNet",
      "Watermark", "RichMedia", "Projection", "PrinterMark", "3D"};
  return std::find(kNotMarkup.begin(), kNotMarkup.end(), subtype) == kNotMarkup.end();
}

std::optional<Annotation> read(const Document& doc, std::size_t page, const Dict& d,
                               std::optional<ObjRef> ref) {
  auto subtype = name_text(doc, d, "Subtype");
  if (!subtype) return std::nullopt;

  Annotation a;
  a.reference = ref;
  a.page = page;
  a.subtype = std::move(*subtype);
  const bool widget = a.subtype == "Widget";
  a.rect = rect_of(doc, d);
  a.contents = text(doc, d, "Contents");
  if (!widget) a.author = text(doc, d, "T");
  a.subject = text(doc, d, "Subj");
  a.unique_name = text(doc, d, "NM");
  a.modified = text(doc, d, "M");
  a.created = text(doc, d, "CreationDate");
  a.color = colour(doc, d, "C");
  a.interior_color = colour(doc, d, "IC");
  if (auto ca = number(doc, d, "CA")) a.opacity = static_cast<float>(*ca);
  // F is a bit field: the low 32 bits of whatever integer is written.
  if (auto f = integer(doc, d, "F")) a.flags = static_cast<std::uint32_t>(*f);
  read_border(doc, d, a);
  if (auto be = dict_entry(doc, d, "BE")) {
    const Object* s = be->get("S");
    Value v(doc, s);
    a.cloudy = v && v->as_name() && *v->as_name() == "C";
  }
  a.quads = quads_of(doc, d);
  a.ink = ink_of(doc, d);
  if (auto l = nums(doc, d, "L"); l.size() == 4)
    a.line = std::array<double, 4>{l[0], l[1], l[2], l[3]};
  a.line_endings = line_endings_of(doc, d);
  a.vertices = pairs_of(nums(doc, d, "Vertices"));
  a.callout = pairs_of(nums(doc, d, "CL"));
  a.icon = name_text(doc, d, "Name");
  a.in_reply_to = reference(d, "IRT");
  a.reply_type = name_text(doc, d, "RT");
  a.state = text(doc, d, "State");
  a.state_model = text(doc, d, "StateModel");
  a.popup = reference(d, "Popup");
  a.parent = reference(d, "Parent");
  a.open = boolean(doc, d, "Open").value_or(false);
  if (a.subtype == "Link") a.link = link_of(doc, d);
  a.has_appearance = is_dict(doc, d, "AP");
  a.default_appearance = text(doc, d, "DA");
  a.rich_text = rich_text_of(doc, d);
  a.intent = name_text(doc, d, "IT");
  if (a.subtype == "FileAttachment") {
    if (auto fs = dict_entry(doc, d, "FS")) a.file = file_spec_info(doc, *fs);
  }
  if (widget) {
    if (std::string name = qualified_field_name(doc, d); !name.empty())
      a.field_name = std::move(name);
  }
  a.quadding = integer(doc, d, "Q").value_or(0);
  a.measured = is_dict(doc, d, "Measure");
  a.overlay_text = text(doc, d, "OverlayText");
  return a;
}

std::vector<Annotation> page_annotations(const Document& doc, std::size_t page) {
  std::vector<Annotation> out;
  auto page_dict = doc.page_dict(page);
  if (!page_dict) return out;
  Value annots(doc, page_dict->get("Annots"));
  const obj::Array* items = annots ? annots->as_array() : nullptr;
  if (!items) return out;
  for (const Object& item : *items) {
    std::optional<Annotation> a;
    if (const Dict* d = item.as_dict()) {
      a = read(doc, page, *d, std::nullopt);
    } else if (const ObjRef* r = item.as_ref()) {
      if (auto d = doc.resolve_dict(*r)) a = read(doc, page, *d, *r);
    }
    if (a) out.push_back(std::move(*a));
  }
  return out;
}

std::vector<Annotation> all_annotations(const Document& doc) {
  std::vector<Annotation> out;
  for (std::size_t i = 0; i < doc.page_count(); ++i) {
    auto page = page_annotations(doc, i);
    out.insert(out.end(), std::make_move_iterator(page.begin()),
               std::make_move_iterator(page.end()));
  }
  return out;
}

std::vector<Annotation> comments(const Document& doc) {
  std::vector<Annotation> all = all_annotations(doc);
  std::erase_if(all, [](const Annotation& a) { return !a.is_markup(); });
  return all;
}

FileSpecInfo file_spec_info(const Document& doc, const Dict& spec) {
  FileSpecInfo info;
  for (std::string_view key : {"UF", "F", "Unix", "DOS", "Mac"}) {
    if (auto name = text(doc, spec, key)) {
      info.file_name = std::move(*name);
      break;
    }
  }
  info.description = text(doc, spec, "Desc");

  auto ef = dict_entry(doc, spec, "EF");
  if (!ef) return info;
  info.embedded = reference(*ef, "UF");
  if (!info.embedded) info.embedded = reference(*ef, "F");
  if (!info.embedded) return info;

  if (!is_stream(doc, *info.embedded)) return info;
  auto stream = doc.resolve_dict(*info.embedded);
  if (!stream) return info;
  if (auto type = name_text(doc, *stream, "Subtype")) {
    // Some writers leave the slash of a media type escaped in the name's text.
    const std::string_view t = *type;
    std::string out;
    for (std::size_t at = 0; at < t.size();) {
      if (t.substr(at, 3) == "#2F") {
        out += '/';
        at += 3;
      } else {
        out += t[at++];
      }
    }
    info.mime_type = std::move(out);
  }
  if (auto params = dict_entry(doc, *stream, "Params")) {
    info.size = integer(doc, *params, "Size");
    info.created = text(doc, *params, "CreationDate");
    info.modified = text(doc, *params, "ModDate");
  }
  return info;
}

std::string qualified_field_name(const Document& doc, const Dict& dict) {
  // The widget and at most 32 ancestors; the bound also ends a Parent cycle.
  constexpr int kMaxVisited = 33;
  std::vector<std::string> parts;
  Dict current = dict;
  for (int visited = 1;; ++visited) {
    if (auto t = text(doc, current, "T")) parts.push_back(std::move(*t));
    if (visited == kMaxVisited) break;
    auto parent = dict_entry(doc, current, "Parent");
    if (!parent) break;
    current = std::move(*parent);
  }
  std::string name;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (it != parts.rbegin()) name += '.';
    name += *it;
  }
  return name;
}

}  // namespace quorsel_core::annot
