#include "core/xfa/render.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <variant>

#include "core/document/document.h"
#include "core/forms/synthesis.h"
#include "core/syntax/textstr.h"
#include "core/syntax/writer.h"
#include "core/write/builder.h"
#include "core/xfa/packets.h"

namespace quorsel_core::xfa {

namespace {

using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

std::string render_real(double v) {
  writer::Buffer b;
  writer::write_real(b, v);
  return std::string(b.begin(), b.end());
}

std::string circle_path(double x, double y, double c) {
  const double k = c * 0.5523;
  const double n[] = {x + c, y,     x + c, y + k, x + k, y + c, x,     y + c, x - k, y + c, x - c, y + k, x - c,
                      y,     x - c, y - k, x - k, y - c, x,     y - c, x + k, y - c, x + c, y - k, x + c, y};
  writer::Buffer b;
  auto num = [&](double v) {
    writer::write_real(b, v);
    b.push_back(' ');
  };
  num(n[0]);
  num(n[1]);
  b.push_back('m');
  for (int seg = 0; seg < 4; ++seg) {
    b.push_back(' ');
    for (int j = 0; j < 6; ++j) num(n[2 + seg * 6 + j]);
    b.push_back('c');
  }
  std::string s(b.begin(), b.end());
  s.append(" h\n");
  return s;
}

Object pdf_text_string(std::string_view utf8) { return Object::string(textstr::encode(utf8)); }

Dict zapf_font() {
  return Dict::typed("Font").with("Subtype", Object::name("Type1")).with("BaseFont", Object::name("ZapfDingbats"));
}

bool check_on(const OutField& f) {
  if (!f.value) return false;
  if (*f.value == f.on_value) return true;
  if (f.group) return false;
  // A lone box holding its off item ("0" without one) is off, so a saved off state reads
  // back as off.
  return !f.value->empty() && *f.value != "0" && *f.value != off_item(f);
}

// Entries that belong to a field rather than to one of its widgets.
bool field_level_key(std::string_view k) {
  return k == "FT" || k == "T" || k == "Ff" || k == "V" || k == "Opt" || k == "TU" || k == "PMD";
}

// A widget with its field entries, as the Part's flat form has it.
Dict widget_dict(const OutField& f, ObjRef page) {
  Dict w = Dict::typed("Annot")
               .with("Subtype", Object::name("Widget"))
               .with("Rect", Object::rect({f.rect[0], f.rect[1], f.rect[2], f.rect[3]}))
               .with("P", Object(page))
               .with("F", Object(4));
  const double fs = std::clamp(f.font_size, 6.0, 24.0);
  w.set("DA", Object::string("/Helv " + render_real(fs) + " Tf 0 g"));
  w.set("MK", Object(Dict().with("BC", Object(Array{0.5, 0.5, 0.5})).with("BG", Object(Array{0.93, 0.95, 1.0}))));
  if (f.tooltip) w.set("TU", pdf_text_string(*f.tooltip));
  const Object name = pdf_text_string(f.name);
  std::visit(
      [&](const auto& ui) {
        using U = std::decay_t<decltype(ui)>;
        if constexpr (std::is_same_v<U, Ui::TextEdit>) {
          w.set("FT", Object::name("Tx"));
          w.set("T", name);
          if (ui.multi_line) w.set("Ff", Object(4096));
          if (f.value) w.set("V", pdf_text_string(*f.value));
        } else if constexpr (std::is_same_v<U, Ui::ChoiceList>) {
          w.set("FT", Object::name("Ch"));
          w.set("T", name);
          if (!ui.open) w.set("Ff", Object(131072));
          Array opt;
          for (std::size_t i = 0; i < f.items.size(); ++i) {
            if (i < f.save_items.size())
              opt.push_back(Object(Array{pdf_text_string(f.save_items[i]), pdf_text_string(f.items[i])}));
            else
              opt.push_back(pdf_text_string(f.items[i]));
          }
          w.set("Opt", Object(std::move(opt)));
          if (f.value) w.set("V", pdf_text_string(*f.value));
        } else if constexpr (std::is_same_v<U, Ui::Button>) {
          w.set("FT", Object::name("Btn"));
          w.set("Ff", Object(65536));
          w.set("T", name);
          w.set("MK", Object(Dict()
                                 .with("BG", Object(Array{0.85, 0.87, 0.9}))
                                 .with("CA", pdf_text_string(f.tooltip ? *f.tooltip : std::string("Button")))));
        } else if constexpr (std::is_same_v<U, Ui::Signature>) {
          w.set("FT", Object::name("Sig"));
          w.set("T", name);
        } else if constexpr (std::is_same_v<U, Ui::Barcode>) {
          std::string t = ui.type;
          for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          const char* sym = t.find("pdf417") != std::string::npos   ? "PDF417"
                            : t.find("matrix") != std::string::npos ? "DataMatrix"
                                                                    : "QRCode";
          w.set("FT", Object::name("Tx"));
          w.set("T", name);
          w.set("PMD", Object(Dict().with("Symbology", Object::name(sym))));
          if (f.value) w.set("V", pdf_text_string(*f.value));
        } else {
          const bool on = check_on(f);
          const std::string state = on ? f.on_value : std::string("Off");
          const double bw = f.rect[2] - f.rect[0], bh = f.rect[3] - f.rect[1];
          w.set("AS", Object::name(state));
          w.set("MK", Object(Dict()
                                 .with("BC", Object(Array{0.3, 0.3, 0.3}))
                                 .with("BG", Object(Array{0.93, 0.95, 1.0}))
                                 .with("CA", Object::string(ui.round ? "l" : "4"))));
          w.set("DA", Object::string("/ZaDb 0 Tf 0 g"));
          Dict n;
          n.set(f.on_value, Object(check_appearance(ui.round, true, bw, bh)));
          n.set("Off", Object(check_appearance(ui.round, false, bw, bh)));
          w.set("AP", Object(Dict().with("N", Object(std::move(n)))));
          if (!f.group) {
            w.set("FT", Object::name("Btn"));
            w.set("T", name);
            w.set("V", Object::name(state));
          }
        }
      },
      f.ui.widget);
  return w;
}

// One node of the field tree: a dot-separated part of the full names below it.
struct TreeNode {
  std::string part;
  std::vector<std::unique_ptr<TreeNode>> kids;
  std::map<std::string, TreeNode*, std::less<>> by_part;
  std::vector<std::size_t> widgets;  // indices into the built widgets
  std::optional<std::string> group;  // a radio group's full name
  ObjRef ref{};
};

std::vector<std::string_view> name_parts(std::string_view name) {
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  while (true) {
    const std::size_t dot = name.find('.', at);
    parts.push_back(name.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at));
    if (dot == std::string_view::npos) break;
    at = dot + 1;
  }
  return parts;
}

struct BuiltWidget {
  Dict dict;
  ObjRef ref;
};

}  // namespace

obj::Stream check_appearance(bool circle, bool on, double w, double h) {
  const double r = std::min(w, h);
  std::string c = "0.3 G 1 w\n";
  if (circle) {
    const double rad = r / 2 - 0.5;
    c += circle_path(w / 2, h / 2, rad) + "S\n";
    if (on) c += "0 g\n" + circle_path(w / 2, h / 2, rad * 0.45) + "f\n";
  } else {
    c += "0.5 0.5 " + render_real(w - 1) + " " + render_real(h - 1) + " re S\n";
    if (on) {
      const double s = r * 0.8;
      c += "BT /ZaDb " + render_real(s) + " Tf 0 g " + render_real((w - 0.75 * s) / 2) + " " +
           render_real((h - 0.7 * s) / 2) + " Td (4) Tj ET\n";
    }
  }
  Dict d = Dict::typed("XObject")
               .with("Subtype", Object::name("Form"))
               .with("BBox", Object::rect({0, 0, w, h}))
               .with("Resources", Object(Dict().with("Font", Object(Dict().with("ZaDb", Object(zapf_font()))))));
  const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(c.data()), c.size());
  return obj::Stream::deflated(std::move(d), data);
}

std::expected<Rendered, Error> build(const std::vector<OutPage>& pages, const std::vector<unifont::LineFont>& fonts) {
  builder::PdfBuilder b;
  Rendered out;
  // Shared font objects: the standard fonts once, each embedded font once with every glyph
  // any page drew.
  Dict std_fonts;
  {
    const Dict res = builder::helvetica_resources();
    if (const Object* f = res.get("Font"); f && f->as_dict())
      for (const auto& e : *f->as_dict())
        if (const Dict* fd = e.value.as_dict()) std_fonts.set(e.key, Object(b.add(*fd)));
  }
  // By font: the name and object of each of its faces.
  std::vector<std::vector<std::pair<std::string, ObjRef>>> embedded(fonts.size());
  for (std::size_t i = 0; i < fonts.size(); ++i)
    if (auto r = fonts[i].resources())
      for (auto& [name, dict] : *r) embedded[i].emplace_back(name, b.add(std::move(dict)));

  std::vector<BuiltWidget> widgets;
  std::vector<ObjRef> page_refs;
  for (const OutPage& page : pages) {
    const ObjRef pref = b.alloc();
    page_refs.push_back(pref);
    Array annots;
    for (const OutField& f : page.fields) {
      const ObjRef wref = b.alloc();
      widgets.push_back({widget_dict(f, pref), wref});
      annots.emplace_back(wref);
      out.bindings.emplace_back(f.name, f.path);
      out.fields.push_back(f);
    }
    const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(page.content.data()),
                                             page.content.size());
    const ObjRef content = b.add(obj::Stream::deflated(Dict(), data));
    Dict font_res = std_fonts;
    for (std::size_t fi : page.fonts)
      if (fi < embedded.size())
        for (const auto& [name, ref] : embedded[fi]) font_res.set(name, Object(ref));
    Dict page_dict = Dict::typed("Page")
                         .with("MediaBox", Object::rect({0, 0, page.width, page.height}))
                         .with("Resources", Object(Dict().with("Font", Object(std::move(font_res)))))
                         .with("Contents", Object(content))
                         .with("Annots", Object(std::move(annots)));
    if (auto set = b.set_page(pref, std::move(page_dict)); !set) return std::unexpected(set.error());
  }

  // The field tree: one node per name part, widgets of one full name under one node.
  TreeNode root;
  for (std::size_t wi = 0; wi < out.fields.size(); ++wi) {
    TreeNode* at = &root;
    for (std::string_view part : name_parts(out.fields[wi].name)) {
      auto found = at->by_part.find(part);
      if (found == at->by_part.end()) {
        at->kids.push_back(std::make_unique<TreeNode>());
        at->kids.back()->part = std::string(part);
        found = at->by_part.emplace(std::string(part), at->kids.back().get()).first;
      }
      at = found->second;
    }
    at->widgets.push_back(wi);
    if (out.fields[wi].group) at->group = out.fields[wi].name;
  }
  // A node holding a single non-radio widget and nothing else is that widget; any other
  // node is a field object of its own.
  auto merged = [&](const TreeNode& n) { return n.kids.empty() && n.widgets.size() == 1 && !n.group; };
  auto assign = [&](auto& self, TreeNode& n) -> void {
    n.ref = merged(n) ? widgets[n.widgets.front()].ref : b.alloc();
    for (auto& k : n.kids) self(self, *k);
  };
  for (auto& k : root.kids) assign(assign, *k);

  std::optional<Error> failed;
  auto emit = [&](auto& self, TreeNode& n, std::optional<ObjRef> parent) -> void {
    for (auto& k : n.kids) self(self, *k, n.ref);
    if (merged(n)) {
      Dict w = std::move(widgets[n.widgets.front()].dict);
      w.set("T", pdf_text_string(n.part));
      if (parent) w.set("Parent", Object(*parent));
      if (auto s = b.set(n.ref, Object(std::move(w))); !s && !failed) failed = s.error();
      return;
    }
    Dict field;
    Array kids;
    for (auto& k : n.kids) kids.push_back(Object(k->ref));
    if (n.group) {
      std::optional<std::string> value;
      for (std::size_t wi : n.widgets)
        if (check_on(out.fields[wi])) value = out.fields[wi].on_value;
      field.set("FT", Object::name("Btn"));
      field.set("Ff", Object(49152));
      field.set("V", Object::name(value ? *value : std::string("Off")));
    } else if (!n.widgets.empty()) {
      // The field entries come from its first widget; every widget keeps only its own.
      for (const auto& e : widgets[n.widgets.front()].dict)
        if (field_level_key(e.key) && e.key != "T") field.set(e.key, e.value);
    }
    field.set("T", pdf_text_string(n.part));
    if (parent) field.set("Parent", Object(*parent));
    for (std::size_t wi : n.widgets) {
      Dict w = std::move(widgets[wi].dict);
      w.retain([](std::string_view k, const Object&) { return !field_level_key(k); });
      w.set("Parent", Object(n.ref));
      if (auto s = b.set(widgets[wi].ref, Object(std::move(w))); !s && !failed) failed = s.error();
      kids.push_back(Object(widgets[wi].ref));
    }
    field.set("Kids", Object(std::move(kids)));
    if (auto s = b.set(n.ref, Object(std::move(field))); !s && !failed) failed = s.error();
  };
  Array top;
  for (auto& k : root.kids) {
    emit(emit, *k, std::nullopt);
    top.push_back(Object(k->ref));
  }
  if (failed) return std::unexpected(*failed);

  Dict helv = Dict::typed("Font")
                  .with("Subtype", Object::name("Type1"))
                  .with("BaseFont", Object::name("Helvetica"))
                  .with("Encoding", Object::name("WinAnsiEncoding"));
  Dict form = Dict()
                  .with("Fields", Object(std::move(top)))
                  .with("DA", Object::string("/Helv 0 Tf 0 g"))
                  .with("DR", Object(Dict().with(
                                  "Font", Object(Dict().with("Helv", Object(std::move(helv))).with("ZaDb", Object(zapf_font()))))));
  const ObjRef form_ref = b.add(std::move(form));
  auto bytes = std::move(b).finish_with(Dict().with("AcroForm", Object(form_ref)), std::nullopt, std::nullopt);
  if (!bytes) return std::unexpected(bytes.error());
  auto doc = document::Document::from_bytes(*bytes);
  if (!doc) return std::unexpected(doc.error());
  auto synth = forms::synthesize_widget_appearances(*doc);
  if (!synth) return std::unexpected(synth.error());
  out.bytes = *synth ? std::move(**synth) : std::move(*bytes);
  return out;
}

namespace {

struct MergedForm {
  Packets packets;
  std::unique_ptr<Node> root;
  const fdf::Element* root_element = nullptr;
  std::vector<Inst> insts;
};

std::expected<MergedForm, Error> merged_form(const document::Document& doc) {
  auto p = packets(doc);
  if (!p) return std::unexpected(p.error());
  if (!*p) return std::unexpected(Error::malformed("no XFA packets"));
  MergedForm m{std::move(**p), nullptr, nullptr, {}};
  if (!m.packets.template_) return std::unexpected(Error::malformed("no XFA template"));
  m.root_element = m.packets.template_->child("subform");
  if (!m.root_element) return std::unexpected(Error::malformed("XFA template has no root subform"));
  auto node = parse_node(*m.root_element, FontStyle{});
  if (!node) return std::unexpected(Error::malformed("XFA template has no root subform"));
  m.root = std::make_unique<Node>(std::move(*node));
  auto insts = Merger::of(m.packets).merge(*m.root);
  if (!insts) return std::unexpected(insts.error());
  m.insts = std::move(*insts);
  return m;
}

}  // namespace

std::expected<Rendered, Error> render(const document::Document& doc) {
  auto m = merged_form(doc);
  if (!m) return std::unexpected(m.error());
  Layouter lay(page_areas(*m->root_element));
  if (auto s = lay.new_page(); !s) return std::unexpected(s.error());
  for (const Inst& i : m->insts) {
    if (m->root->layout != Layout::Position) {
      if (auto s = lay.flow(i.children); !s) return std::unexpected(s.error());
    } else {
      const PageArea& a = lay.current_area();
      const Size s = lay.size(i, a.content_w);
      lay.emit(i, a.content_x, a.content_y, s.w, s.h);
    }
  }
  if (!lay.missing.empty()) return std::unexpected(unifont::LineFont::refusal(lay.missing));
  return build(lay.pages, lay.fonts);
}

std::vector<Binding> bindings(const document::Document& doc) {
  std::vector<Binding> out;
  if (auto m = merged_form(doc)) walk_bindings(m->insts, out);
  return out;
}

}  // namespace quorsel_core::xfa
