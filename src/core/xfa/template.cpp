#include "core/xfa/template.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace quorsel_core::xfa {

namespace {

constexpr std::size_t kMaxNodeDepth = 256;

bool is_template_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim_template_text(std::string_view s) {
  while (!s.empty() && is_template_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_template_space(s.back())) s.remove_suffix(1);
  return s;
}

std::optional<double> xfa_decimal(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Occur numbers are 32-bit: a larger one does not read.
std::optional<std::uint32_t> xfa_occur_number(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint32_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 10);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

bool xfa_is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

double xfa_attr_measure(const fdf::Element& e, std::string_view name, double fallback) {
  const auto a = e.attr(name);
  return a ? measure(*a) : fallback;
}

// The thickness of a line's or rectangle's first edge; 0.5 without one.
double xfa_edge_thickness(const fdf::Element& shape) {
  const fdf::Element* edge = shape.child("edge");
  return edge ? xfa_attr_measure(*edge, "thickness", 0.5) : 0.5;
}

std::optional<Rgb> xfa_fill_color(const fdf::Element& parent) {
  const fdf::Element* fill = parent.child("fill");
  if (!fill) return std::nullopt;
  const fdf::Element* c = fill->child("color");
  if (!c) return std::nullopt;
  const auto v = c->attr("value");
  if (!v) return std::nullopt;
  return color_rgb(*v);
}

const fdf::Element* xfa_first_child(const fdf::Element& e) {
  return e.children.empty() ? nullptr : &e.children.front();
}

std::optional<Border> xfa_border(const fdf::Element& node) {
  const fdf::Element* border = node.child("border");
  if (!border)
    if (const fdf::Element* ui = node.child("ui"))
      if (const fdf::Element* widget = xfa_first_child(*ui)) border = widget->child("border");
  if (!border) return std::nullopt;
  if (const auto p = border->attr("presence"); p && *p != "visible") return std::nullopt;
  const fdf::Element* edge = border->child("edge");
  bool edge_hidden = false;
  Rgb stroke{0, 0, 0};
  double thickness = 0.5;
  if (edge) {
    if (const auto p = edge->attr("presence"); p && *p != "visible") edge_hidden = true;
    if (const fdf::Element* c = edge->child("color"))
      if (const auto v = c->attr("value")) stroke = color_rgb(*v);
    thickness = xfa_attr_measure(*edge, "thickness", 0.5);
  }
  const std::optional<Rgb> fill = xfa_fill_color(*border);
  if (fill) return Border{stroke, edge_hidden ? 0.0 : thickness, fill};
  if (edge_hidden) return std::nullopt;
  return Border{stroke, thickness, std::nullopt};
}

Ui xfa_ui(const fdf::Element& node) {
  Ui ui{Ui::TextEdit{}};
  const fdf::Element* u = node.child("ui");
  if (!u) return ui;
  const fdf::Element* w = xfa_first_child(*u);
  if (!w) return ui;
  const std::string_view kind = w->local_name();
  if (kind == "button") {
    ui.widget = Ui::Button{};
  } else if (kind == "barcode") {
    ui.widget = Ui::Barcode{std::string(w->attr("type").value_or("QRCode"))};
  } else if (kind == "textEdit") {
    ui.widget = Ui::TextEdit{w->attr("multiLine") == "1"};
  } else if (kind == "signature") {
    ui.widget = Ui::Signature{};
  } else if (kind == "choiceList") {
    const auto open = w->attr("open");
    ui.widget = Ui::ChoiceList{open == "multiSelect" || open == "always"};
  } else if (kind == "checkButton") {
    ui.widget = Ui::CheckButton{w->attr("shape") == "round"};
  }
  return ui;
}

std::optional<Node> parse_node_at(const fdf::Element& e, const FontStyle& inherited, std::size_t depth) {
  Node n;
  const std::string_view local = e.local_name();
  if (local == "subform" || local == "subformSet") n.kind = NodeKind::Subform;
  else if (local == "field") n.kind = NodeKind::Field;
  else if (local == "draw") n.kind = NodeKind::Draw;
  else if (local == "exclGroup") n.kind = NodeKind::ExclGroup;
  else if (local == "area") n.kind = NodeKind::Area;
  else return std::nullopt;

  n.font = inherited;
  if (const fdf::Element* f = e.child("font")) {
    n.font.size = xfa_attr_measure(*f, "size", inherited.size);
    if (const auto weight = f->attr("weight")) n.font.bold = *weight == "bold";
    if (const auto rgb = xfa_fill_color(*f)) n.font.rgb = *rgb;
  }
  if (const fdf::Element* m = e.child("margin")) {
    n.margin = {xfa_attr_measure(*m, "leftInset", 0), xfa_attr_measure(*m, "topInset", 0),
                xfa_attr_measure(*m, "rightInset", 0), xfa_attr_measure(*m, "bottomInset", 0)};
  }
  if (const auto l = e.attr("layout")) {
    if (*l == "tb") n.layout = Layout::Tb;
    else if (*l == "lr-tb" || *l == "rl-tb") n.layout = Layout::LrTb;
    else if (*l == "table") n.layout = Layout::Table;
    else if (*l == "row") n.layout = Layout::Row;
  }
  if (const auto p = e.attr("presence")) {
    n.hidden = *p == "hidden" || *p == "inactive";
    n.invisible = *p == "invisible";
  }
  if (const fdf::Element* o = e.child("occur")) {
    const auto min = o->attr("min");
    n.min = min ? xfa_occur_number(*min).value_or(1) : 1;
    const auto max = o->attr("max");
    n.max = max ? xfa_occur_number(*max) : std::optional<std::uint32_t>(1);
    const auto initial = o->attr("initial");
    const std::optional<std::uint32_t> init = initial ? xfa_occur_number(*initial) : std::nullopt;
    n.initial = init.value_or(std::max<std::uint32_t>(n.min, 1));
  }
  if (const fdf::Element* b = e.child("bind"))
    if (const auto match = b->attr("match")) {
      Bind bind{std::string(*match), std::nullopt};
      if (const auto ref = b->attr("ref")) bind.ref_path = std::string(*ref);
      n.bind = std::move(bind);
    }
  if (const fdf::Element* c = e.child("caption")) {
    const auto presence = c->attr("presence");
    const fdf::Element* v = c->child("value");
    if ((!presence || *presence == "visible") && v)
      if (auto text = value_text(v->children)) {
        n.caption = Caption{std::move(*text), std::string(c->attr("placement").value_or("left")),
                            xfa_attr_measure(*c, "reserve", -1)};
      }
  }
  n.ui = xfa_ui(e);
  for (const fdf::Element& items : e.children) {
    if (items.local_name() != "items") continue;
    std::vector<std::string> list;
    for (const fdf::Element& item : items.children) list.push_back(item.all_text());
    if (items.attr("save") == "1" || !n.items.empty()) n.save_items = std::move(list);
    else n.items = std::move(list);
  }
  if (const fdf::Element* v = e.child("value")) {
    n.value = value_text(v->children);
    const fdf::Element* first = xfa_first_child(*v);
    if (first && first->local_name() == "line") {
      n.draw.shape = DrawValue::Line{xfa_edge_thickness(*first), first->attr("slope") == "/"};
    } else if (first && first->local_name() == "rectangle") {
      n.draw.shape = DrawValue::Rectangle{xfa_edge_thickness(*first)};
    } else if (n.value) {
      n.draw.shape = DrawValue::Text{*n.value};
    }
  }
  n.border = xfa_border(e);
  if (const auto name = e.attr("name")) n.name = std::string(*name);
  n.x = xfa_attr_measure(e, "x", 0);
  n.y = xfa_attr_measure(e, "y", 0);
  if (const auto w = e.attr("w")) n.w = measure(*w);
  if (const auto h = e.attr("h")) n.h = measure(*h);
  n.min_h = xfa_attr_measure(e, "minH", 0);
  if (const auto widths = e.attr("columnWidths")) {
    std::string_view rest = *widths;
    while (!rest.empty()) {
      while (!rest.empty() && is_template_space(rest.front())) rest.remove_prefix(1);
      std::size_t end = 0;
      while (end < rest.size() && !is_template_space(rest[end])) ++end;
      if (end > 0) n.column_widths.push_back(measure(rest.substr(0, end)));
      rest.remove_prefix(end);
    }
  }
  if (const fdf::Element* para = e.child("para")) n.h_align = std::string(para->attr("hAlign").value_or("left"));
  const fdf::Element* bb = e.child("breakBefore");
  if (bb && bb->attr("targetType") == "pageArea") {
    n.break_before = true;
  } else if (const fdf::Element* br = e.child("break")) {
    n.break_before = br->attr("before") == "pageArea";
  }
  if (depth + 1 < kMaxNodeDepth) {
    for (const fdf::Element& c : e.children)
      if (auto child = parse_node_at(c, n.font, depth + 1)) n.children.push_back(std::move(*child));
  }
  return n;
}

}  // namespace

double measure(std::string_view text) {
  const std::string_view t = trim_template_text(text);
  std::size_t letter = 0;
  while (letter < t.size() && !xfa_is_letter(t[letter])) ++letter;
  const double number = xfa_decimal(trim_template_text(t.substr(0, letter))).value_or(0);
  const std::string_view unit = trim_template_text(t.substr(letter));
  double points = number * 72;
  if (unit.size() == 2) {
    if (unit == "pt") points = number;
    else if (unit == "mm") points = number * 72 / 25.4;
    else if (unit == "cm") points = number * 72 / 2.54;
    else if (unit == "px") points = number * 72 / 96;
    else if (unit == "mp") points = number / 1000;
  }
  return std::isfinite(points) ? points : 0;
}

std::vector<double> color(std::string_view text) {
  std::vector<double> out;
  while (true) {
    const std::size_t comma = text.find(',');
    if (const auto v = xfa_decimal(trim_template_text(text.substr(0, comma))); v && std::isfinite(*v))
      out.push_back(*v);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return out;
}

Rgb color_rgb(std::string_view text) {
  const std::vector<double> v = color(text);
  if (v.size() < 3) return {0, 0, 0};
  return {std::clamp(v[0] / 255, 0.0, 1.0), std::clamp(v[1] / 255, 0.0, 1.0), std::clamp(v[2] / 255, 0.0, 1.0)};
}

std::optional<std::string> value_text(std::span<const fdf::Element> elements) {
  for (const fdf::Element& e : elements) {
    const std::string_view n = e.local_name();
    if (n == "exData") {
      const std::string all = e.all_text();
      std::string out;
      std::size_t i = 0;
      while (i < all.size()) {
        while (i < all.size() && is_template_space(all[i])) ++i;
        std::size_t j = i;
        while (j < all.size() && !is_template_space(all[j])) ++j;
        if (j > i) {
          if (!out.empty()) out += ' ';
          out.append(all, i, j - i);
        }
        i = j;
      }
      return out;
    }
    if (n == "text" || n == "date" || n == "time" || n == "float" || n == "integer" || n == "decimal" ||
        n == "boolean" || n == "dateTime")
      return e.all_text();
  }
  return std::nullopt;
}

std::optional<Node> parse_node(const fdf::Element& element, const FontStyle& inherited) {
  return parse_node_at(element, inherited, 0);
}

}  // namespace quorsel_core::xfa
