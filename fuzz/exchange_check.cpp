#include <algorithm>
#include <array>
#include <cmath>
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/sign/fill_sign/forms_extra.h"
#include "checks.h"
#include "core/fdf/comments.h"
#include "core/fdf/data_read.h"
#include "core/fdf/data_write.h"
#include "core/fdf/xml.h"
#include "core/document/document.h"
#include "core/syntax/textstr.h"
#include "core/syntax/utf8.h"
#include "core/syntax/writer.h"
#include "core/xfa/layout.h"
#include "core/xfa/render.h"
#include "core/xfa/merge.h"
#include "core/xfa/packets.h"
#include "core/xfa/template.h"

namespace tirven::fuzz {

namespace {

namespace fdf = quorsel_core::fdf;
using quorsel_core::forms::FieldValue;

std::string_view text_of_input(Input input) { return {reinterpret_cast<const char*>(input.data()), input.size()}; }

std::span<const std::uint8_t> bytes_of_text(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// XML 1.0 names (prefixes allowed): the trees whose writing is XML at all.
bool xml_name(std::string_view s) {
  if (s.empty() || !quorsel_core::utf8::is_valid(s)) return false;
  std::size_t i = 0;
  bool first = true;
  while (i < s.size()) {
    const char32_t c = quorsel_core::utf8::next(s, i);
    const bool start = c == ':' || c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                       (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
                       (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
                       (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
                       (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
    const bool other = c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 || (c >= 0x300 && c <= 0x36F) ||
                       (c >= 0x203F && c <= 0x2040);
    if (!(start || (!first && other))) return false;
    first = false;
  }
  return true;
}

bool names_are_xml(const fdf::Element& e) {
  if (!xml_name(e.name)) return false;
  for (const auto& a : e.attributes) {
    if (!xml_name(a.first)) return false;
  }
  for (const auto& c : e.children) {
    if (!names_are_xml(c)) return false;
  }
  return true;
}

// The whole text as a writing holds it: each run on its own, as the writer escapes it (two
// halves of a broken sequence in two runs stay two replacement characters).
std::string written_text(const fdf::Element& e) {
  std::string out;
  if (e.content.empty()) {
    out = fdf::xml_clean(e.text);
    for (const auto& c : e.children) out += written_text(c);
    return out;
  }
  for (const auto& item : e.content) {
    if (item.kind == fdf::Content::Kind::Text) {
      out += fdf::xml_clean(item.text);
    } else if (item.child < e.children.size()) {
      out += written_text(e.children[item.child]);
    }
  }
  return out;
}

// Writing normalises once (comments and CDATA become text, runs join, an empty run goes): the
// tree read back from a writing is read back again as itself, and writes the same text.
std::string check_tree(std::string_view text) {
  const auto tree = fdf::parse_xml(text);
  if (!tree) return {};
  (void)tree->all_text();
  if (!names_are_xml(*tree)) return {};
  std::string first;
  tree->write_xml(first);
  const auto once = fdf::parse_xml(first);
  if (!once) return "xml: a tree's own writing does not read back: " + once.error().reason;
  if (once->all_text() != written_text(*tree)) return "xml: written and read back, the text differs";
  std::string second;
  once->write_xml(second);
  const auto twice = fdf::parse_xml(second);
  if (!twice) return "xml: a tree read back does not read back again: " + twice.error().reason;
  if (!(*twice == *once)) return "xml: written and read twice, the trees differ";
  std::string third;
  twice->write_xml(third);
  if (third != second) return "xml: written and read twice, the texts differ";
  return {};
}

std::string pdf_text(std::string_view s) { return quorsel_core::textstr::decode(quorsel_core::textstr::encode(s)); }

// A pair list as a reader of each format gives it back.
fdf::FieldPairs as_fdf_gives(const fdf::FieldPairs& pairs) {
  fdf::FieldPairs out;
  for (const auto& [name, v] : pairs) {
    FieldValue back;
    switch (v.kind) {
      case FieldValue::Kind::None: back = FieldValue::of_text(""); break;
      case FieldValue::Kind::Text: back = FieldValue::of_text(pdf_text(v.text)); break;
      case FieldValue::Kind::Name: back = v; break;
      case FieldValue::Kind::List:
        if (v.list.size() == 1) {
          back = FieldValue::of_text(pdf_text(v.list[0]));
        } else {
          std::vector<std::string> l;
          for (const auto& e : v.list) l.push_back(pdf_text(e));
          back = FieldValue::of_list(std::move(l));
        }
        break;
    }
    out.emplace_back(pdf_text(name), std::move(back));
  }
  return out;
}

struct RefNode {
  std::string part;
  std::optional<FieldValue> value;
  std::vector<std::unique_ptr<RefNode>> kids;
};

void emit_xfdf(const RefNode& node, const std::string* prefix, fdf::FieldPairs& out) {
  for (const auto& k : node.kids) {
    const std::string name = prefix ? *prefix + "." + fdf::xml_clean(k->part) : fdf::xml_clean(k->part);
    if (k->value) {
      const FieldValue& v = *k->value;
      if (v.kind != FieldValue::Kind::List) {
        out.emplace_back(name, FieldValue::of_text(fdf::xml_clean(v.text)));
      } else if (v.list.size() == 1) {
        out.emplace_back(name, FieldValue::of_text(fdf::xml_clean(v.list[0])));
      } else if (v.list.size() > 1) {
        std::vector<std::string> l;
        for (const auto& e : v.list) l.push_back(fdf::xml_clean(e));
        out.emplace_back(name, FieldValue::of_list(std::move(l)));
      }
    }
    emit_xfdf(*k, &name, out);
  }
}

fdf::FieldPairs as_xfdf_gives(const fdf::FieldPairs& pairs) {
  RefNode root;
  for (const auto& [name, v] : pairs) {
    RefNode* node = &root;
    std::string_view rest = name;
    // The writer nests 253 levels at most; the rest of a longer name is one part.
    for (std::size_t depth = 1;; ++depth) {
      const std::size_t dot = depth == 253 ? std::string_view::npos : rest.find('.');
      const std::string_view part = rest.substr(0, dot);
      RefNode* found = nullptr;
      for (const auto& k : node->kids) {
        if (k->part == part) found = k.get();
      }
      if (!found) {
        node->kids.push_back(std::make_unique<RefNode>());
        found = node->kids.back().get();
        found->part = std::string(part);
      }
      node = found;
      if (dot == std::string_view::npos) break;
      rest.remove_prefix(dot + 1);
    }
    node->value = v;
  }
  fdf::FieldPairs out;
  emit_xfdf(root, nullptr, out);
  return out;
}

std::string spaced(std::string s) {
  for (char& c : s) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return s;
}

std::string round_trip(std::string_view what, const std::string& written, const fdf::FieldPairs& expect) {
  const auto back = fdf::parse_any_field_data(bytes_of_text(written));
  if (!back) return std::string(what) + ": its own writing does not read back: " + back.error().debug();
  if (*back != expect) return std::string(what) + ": written and read back, the pairs differ";
  return {};
}

bool holds_ref(const quorsel_core::obj::Object& o) {
  if (o.as_ref()) return true;
  if (const auto* a = o.as_array()) {
    for (const auto& e : *a) {
      if (holds_ref(e)) return true;
    }
  }
  const quorsel_core::obj::Dict* d = o.as_dict() ? o.as_dict() : o.as_stream() ? &o.as_stream()->dict : nullptr;
  if (d) {
    for (const auto& e : *d) {
      if (holds_ref(e.value)) return true;
    }
  }
  return false;
}

// Comments read from the same kinds of files: only comment kinds with a rectangle, nothing that
// points outside the record or could act, and no more than the budget.
std::string check_comments(Input input) {
  const auto comments = fdf::parse_comments(input);
  if (!comments) return {};
  std::uint64_t size = 0;
  for (const fdf::ImportedComment& c : *comments) {
    const auto subtype = c.dict.get_name("Subtype");
    if (!subtype || !fdf::subtype_to_xfdf(*subtype)) return "comments: a record that is no comment";
    const auto* rect = c.dict.get("Rect");
    if (!rect || !rect->as_array() || rect->as_array()->size() != 4) return "comments: a record without a rectangle";
    for (const char* key : {"A", "AA", "OC", "StructParent", "P", "Popup", "Parent", "AP", "IRT", "Page"}) {
      if (c.dict.contains(key)) return std::string("comments: a record keeps /") + key;
    }
    const quorsel_core::obj::Object whole(c.dict);
    if (holds_ref(whole)) return "comments: a record holds a reference";
    quorsel_core::writer::Buffer written;
    quorsel_core::writer::write_object(written, whole);
    size += written.size();
  }
  if (size > fdf::output_budget(input.size())) return "comments: the records exceed the output budget";
  return {};
}

std::string check_field_data(Input input) {
  if (std::string broken = check_comments(input); !broken.empty()) return broken;
  (void)fdf::target_file(input);
  const auto pairs = fdf::parse_any_field_data(input);
  if (!pairs) return {};
  std::uint64_t size = 0;
  for (const auto& [name, v] : *pairs) {
    size += name.size() + v.text.size();
    for (const auto& e : v.list) size += e.size();
  }
  if (size > fdf::output_budget(input.size())) return "field data: the pairs exceed the output budget";
  // The pairs of each format hold only text a writer can write again; a further budget is
  // no concern of these round trips, which any input's own pairs pass.
  std::string broken = round_trip("FDF", [&] {
    const auto b = fdf::fields_to_fdf(*pairs, "target.pdf");
    return std::string(b.begin(), b.end());
  }(), as_fdf_gives(*pairs));
  if (!broken.empty()) return broken;
  broken = round_trip("XFDF", fdf::fields_to_xfdf(*pairs, "target.pdf"), as_xfdf_gives(*pairs));
  if (!broken.empty()) return broken;
  fdf::FieldPairs xml;
  for (const auto& [name, v] : *pairs) {
    xml.emplace_back(fdf::xml_element_name(name), FieldValue::of_text(fdf::xml_clean(v.as_text())));
  }
  broken = round_trip("XML", fdf::fields_to_xml(*pairs), xml);
  if (!broken.empty()) return broken;
  // Tab-delimited text has no signature of its own: a first name that looks like another
  // format's start reads as that format.
  const std::string tab = fdf::fields_to_tab_delimited(*pairs);
  const std::string head = quorsel_core::utf8::decode_lossy(std::string_view(tab).substr(0, 512));
  if (tab.starts_with("\xEF\xBB\xBF") || tab.starts_with("%FDF") ||
      quorsel_core::utf8::trim_white_space(head).starts_with('<')) {
    return {};
  }
  fdf::FieldPairs tabbed;
  for (const auto& [name, v] : *pairs) {
    std::string n = spaced(name);
    if (!n.empty()) tabbed.emplace_back(std::move(n), FieldValue::of_text(spaced(v.as_text())));
  }
  return round_trip("tab-delimited", tab, tabbed);
}

std::string check_xdp(Input input) {
  const auto package = fdf::parse_xdp(input);
  if (!package) return {};
  for (const auto& [name, v] : package->fields) {
    if (v.kind != FieldValue::Kind::Text) return "xdp: a data value that is not a text";
  }
  return {};
}

namespace xfa = quorsel_core::xfa;

std::size_t xfa_value_bytes(const std::vector<xfa::Inst>& insts, std::size_t& count, std::string& broken) {
  std::size_t bytes = 0;
  for (const xfa::Inst& i : insts) {
    ++count;
    if (!i.node) broken = "xfa: an instance without its template node";
    const bool nameless = i.node && (i.node->kind == xfa::NodeKind::Draw ||
                                     (i.node->kind == xfa::NodeKind::Area && !i.node->name));
    if (i.node && !nameless && i.name.empty()) broken = "xfa: an instance without a name";
    if (i.value) bytes += i.value->size();
    bytes += xfa_value_bytes(i.children, count, broken);
  }
  return bytes;
}

bool xfa_node_finite(const xfa::Node& n) {
  for (const double v : {n.x, n.y, n.min_h, n.font.size, n.margin.left, n.margin.top, n.margin.right, n.margin.bottom})
    if (!std::isfinite(v)) return false;
  for (const double c : n.font.rgb)
    if (!(c >= 0 && c <= 1)) return false;
  for (const auto& c : n.children)
    if (!xfa_node_finite(c)) return false;
  return true;
}

bool xfa_rect_finite(const std::array<double, 4>& r) {
  return std::all_of(r.begin(), r.end(), [](double v) { return std::isfinite(v); });
}

// The merged instances laid out as the rendering drives it: within the page bound or failing
// with the bound's error, page sizes within their clamp, every widget rectangle finite.
std::string check_xfa_layout(const fdf::Element& top, const xfa::Node& root, const std::vector<xfa::Inst>& insts) {
  xfa::Layouter lay(xfa::page_areas(top));
  auto run = [&]() -> std::expected<void, quorsel_core::Error> {
    if (auto r = lay.new_page(); !r) return r;
    for (const xfa::Inst& i : insts) {
      if (root.layout != xfa::Layout::Position) {
        if (auto r = lay.flow(i.children); !r) return r;
      } else {
        const xfa::PageArea& a = lay.current_area();
        const xfa::Size s = lay.size(i, a.content_w);
        lay.emit(i, a.content_x, a.content_y, s.w, s.h);
      }
    }
    return {};
  };
  if (auto r = run(); !r) {
    const std::string* why = r.error().text();
    if (!why || *why != "XFA form too large: more than 5000 pages") return "xfa: a layout failed for no bound";
    return {};
  }
  if (lay.pages.empty() || lay.pages.size() > xfa::kMaxLayoutPages) return "xfa: a page count out of bounds";
  for (const xfa::OutPage& p : lay.pages) {
    if (!(p.width >= xfa::kMinPageSide && p.width <= xfa::kMaxPageSide && p.height >= xfa::kMinPageSide &&
          p.height <= xfa::kMaxPageSide))
      return "xfa: a page size outside its clamp";
    for (const xfa::OutField& f : p.fields)
      if (!xfa_rect_finite(f.rect)) return "xfa: a widget rectangle that is not finite";
  }
  // Small layouts are built too: the file opens with a page per laid-out page and a binding
  // per widget.
  if (lay.pages.size() > 20) return {};
  std::size_t widgets = 0;
  for (const xfa::OutPage& p : lay.pages) widgets += p.fields.size();
  if (widgets > 2000) return {};
  const auto built = xfa::build(lay.pages, lay.fonts);
  if (!built) return "xfa: a laid-out form did not build: " + built.error().debug();
  if (built->bindings.size() != widgets || built->fields.size() != widgets) return "xfa: a binding per widget";
  const auto doc = quorsel_core::document::Document::from_bytes(built->bytes);
  if (!doc || doc->page_count() != lay.pages.size()) return "xfa: the built form does not open with its pages";
  return {};
}

// A template text and a data text (split at the first NUL): parsed, turned into nodes and
// merged. The merge stays within its bounds or fails with the bound's error, whole.
std::string check_xfa(std::string_view text) {
  const std::size_t cut = text.find('\0');
  const std::string_view tmpl_text = text.substr(0, cut);
  const std::string_view data_text = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);
  const auto tmpl = fdf::parse_xml(tmpl_text);
  if (!tmpl) return {};
  const fdf::Element* top = xfa::find(*tmpl, "subform");
  if (!top) top = &*tmpl;
  const auto root = xfa::parse_node(*top, xfa::FontStyle{});
  if (!root) return {};
  if (!xfa_node_finite(*root)) return "xfa: a node measure or colour out of range";
  const auto data = fdf::parse_xml(data_text);
  const fdf::Element* data_root = nullptr;
  if (data) data_root = data->local_name() == "datasets" ? data->child("data") : &*data;
  const xfa::Merger merger{data_root, xfa::value_budget_for(text.size())};
  const auto insts = merger.merge(*root);
  if (!insts) {
    const std::string* why = insts.error().text();
    if (!why || !why->starts_with("XFA form too large: ")) return "xfa: a merge failed for no bound";
    return {};
  }
  std::size_t count = 0;
  std::string broken;
  const std::size_t bytes = xfa_value_bytes(*insts, count, broken);
  if (!broken.empty()) return broken;
  if (count > xfa::kMaxInstances) return "xfa: more instances than the bound";
  if (bytes > merger.value_budget) return "xfa: values past the budget";
  return check_xfa_layout(*top, *root, *insts);
}

}  // namespace

// A sheet read from untrusted bytes is written so that it reads back cell for cell, and a
// cell that looked like a formula when read still does not start one when written.
std::string check_sheet(std::string_view text) {
  auto rows = forms_extra::read_csv(text);
  if (!rows) return {};
  const std::string written = forms_extra::write_csv(*rows);
  auto again = forms_extra::read_csv(written);
  if (!again) return "sheet: its own writing does not read back: " + again.error();
  if (*again != *rows) return "sheet: written and read again, the cells differ";
  for (const auto& row : *rows)
    for (const auto& cell : row) {
      const std::string one = forms_extra::write_csv({{cell}});
      const std::size_t start = one.starts_with('"') ? 1 : 0;
      const char first = one.size() > start ? one[start] : '\0';
      if (forms_extra::formula_like(cell) && first != '\'') return "sheet: a formula cell is written unguarded";
    }
  return {};
}

std::string check_exchange(Input input) {
  if (input.empty()) return {};
  if (std::string broken = check_sheet(text_of_input(input)); !broken.empty()) return broken;
  const Input rest = input.subspan(1);
  // A first byte from 0xC0 on picks the XFA merge; the others keep their earlier meaning.
  if (input[0] >= 0xC0) return check_xfa(text_of_input(rest));
  switch (input[0] % 3) {
    case 0: return check_tree(text_of_input(rest));
    case 1: return check_field_data(rest);
    default: return check_xdp(rest);
  }
}

}  // namespace tirven::fuzz
