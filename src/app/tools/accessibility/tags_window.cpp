// The Reading Order / Tags window: the structure tree in reading order, the selected
// element's type and alternate text, the structure changes and the role map. Every change is
// one undoable edit after which the tree is read again.

#include <imgui.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "a11y/tags.h"
#include "a11y/tags_edit.h"
#include "app/tools/accessibility/a11y_ui.h"
#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/shell/window/a11y.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "core/document/document.h"
#include "core/text/text.h"
#include "core/syntax/utf8.h"

namespace tirven::a11y_ui {

const std::array<std::string_view, 41> kStandardTypes{
    "Document", "Part",  "Art",  "Sect",  "Div",   "BlockQuote", "Caption", "TOC",       "TOCI",     "Index", "NonStruct",
    "P",        "H",     "H1",   "H2",    "H3",    "H4",         "H5",      "H6",        "L",        "LI",    "Lbl",
    "LBody",    "Table", "THead", "TBody", "TFoot", "TR",        "TH",      "TD",        "Span",     "Quote", "Note",
    "Reference", "BibEntry", "Code", "Link", "Annot", "Figure",  "Formula", "Form"};

namespace a11y_tags {

namespace ui = tirven::app_a11y;
namespace tags = quorsel_a11y::tags;

bool space_char(char32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string trim_both(std::string_view s) {
  while (!s.empty() && space_char(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && space_char(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

std::map<std::size_t, std::string> build_previews(const quorsel_core::document::Document& doc, const tags::Tree& tree) {
  std::map<std::pair<std::size_t, std::int32_t>, std::string> collected;
  std::set<std::size_t> pages;
  for (const auto& [page, mcid] : tree.all_content()) pages.insert(page);
  for (std::size_t page : pages) {
    auto text = quorsel_core::text::extract(doc, page);
    if (!text) continue;
    for (const auto& ch : text->chars) {
      if (!ch.mcid) continue;
      quorsel_core::utf8::append(collected[{page, static_cast<std::int32_t>(*ch.mcid)}], ch.ch == U'\n' ? U' ' : ch.ch);
    }
  }
  std::map<std::size_t, std::string> out;
  for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
    std::string joined;
    for (const auto& kid : tree.nodes[i].kids)
      if (const auto* c = std::get_if<tags::Kid::Content>(&kid.value))
        if (auto it = collected.find({c->page, c->mcid}); it != collected.end()) {
          if (!joined.empty()) joined += ' ';
          joined += it->second;
        }
    std::string preview = preview_text(joined);
    if (!preview.empty()) out.emplace(i, std::move(preview));
  }
  return out;
}

bool has_elem_kid(const tags::Node& n) {
  return std::any_of(n.kids.begin(), n.kids.end(), [](const tags::Kid& k) { return std::holds_alternative<tags::Kid::Elem>(k.value); });
}

void select(TagsView& v, std::size_t index) {
  v.selected = index;
  v.kind_edit = v.tree->nodes[index].kind;
  v.alt_edit = v.tree->nodes[index].alt.value_or("");
}

struct Asked {
  std::optional<std::size_t> clicked;
  bool change_type = false;
  bool set_alt = false;
  bool refresh = false;
  bool autotag = false;
  std::optional<TagOp> op;
  bool open = true;
};

bool button_if(const char* label, bool enabled) {
  ImGui::BeginDisabled(!enabled);
  const bool pressed = ui::button(label);
  ImGui::EndDisabled();
  return pressed && enabled;
}

void type_combo(const char* id, const char* name, std::string& value) {
  // All 41 types at once, as tall as the window allows.
  if (ui::begin_combo(id, value.c_str(), ImGuiComboFlags_HeightLargest)) {
    for (std::string_view t : kStandardTypes) {
      const std::string label(t);
      if (ui::selectable(label.c_str(), value == t)) value = label;
    }
    ui::end_combo();
  }
  ui::name(name);
}

void draw(TagsView& v, std::uint64_t generation, Asked& a) {
  ImGui::SetNextWindowPos({40, 90}, ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSize({420, 560}, ImGuiCond_FirstUseEver);
  if (ui::begin_window("Reading Order / Tags", &a.open)) {
    if (!v.tree) {
      ui::text("This document has no tags.");
      if (ui::button("Autotag Document")) a.autotag = true;
    } else {
      const tags::Tree& tree = *v.tree;
      ui::text_disabled("Tags in reading order. Select a tag to show its content on the page.");
      if (generation != v.generation) {
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(200 / 255.0f, 140 / 255.0f, 0, 1));
        ui::text("The document changed.");
        ImGui::PopStyleColor();
        ImGui::SameLine();
        if (ui::button("Refresh")) a.refresh = true;
      }
      if (ui::begin_child("a11y_tags", {0, 360}, true)) {
        dialogs::strong("Tags");
        tag_tree(v, tree.roots, 0, a.clicked);
      }
      ui::end_child();
      ImGui::Separator();
      if (v.selected && *v.selected < tree.nodes.size()) {
        const tags::Node& n = tree.nodes[*v.selected];
        const bool has_obj = n.obj.has_value();
        if (dialogs::begin_form("a11y_tag_form")) {
          dialogs::form_row("Type:");
          ImGui::SetNextItemWidth(140);
          type_combo("##a11y_type", "Type", v.kind_edit);
          ImGui::SameLine();
          if (button_if("Change Type", has_obj && v.kind_edit != n.kind)) a.change_type = true;
          dialogs::form_row("Alternate text:");
          ImGui::SetNextItemWidth(200);
          ui::input_text("##a11y_alt", &v.alt_edit);
          ui::name("Alternate text");
          ImGui::SameLine();
          if (button_if("Set", has_obj && (!n.alt || trim_both(v.alt_edit) != trim_both(*n.alt)))) a.set_alt = true;
          dialogs::end_form();
        }
        if (n.lang) ui::text_disabled("Language: " + *n.lang);
        if (button_if("New Child", has_obj)) a.op = tagop::NewChild{v.kind_edit};
        ui::tooltip("Add an empty tag of the chosen type inside this one");
        ImGui::SameLine();
        if (button_if("Move Up", has_obj)) a.op = tagop::MoveUp{};
        ImGui::SameLine();
        if (button_if("Move Down", has_obj)) a.op = tagop::MoveDown{};
        ImGui::SameLine();
        if (button_if("Move Out", has_obj && n.parent.has_value())) a.op = tagop::MoveOut{};
        ui::tooltip("Make it a sibling of its parent");
        // On a row of its own: five buttons do not fit the window's default width.
        if (button_if("Delete Tag", has_obj)) a.op = tagop::Delete{};
        ui::tooltip("Removes the tag; its content and child tags stay tagged under the parent");
      } else {
        ui::text_disabled("No tag selected.");
      }
      if (ui::collapsing_header("Role Map")) {
        for (std::size_t i = 0; i < v.role_map.size(); ++i) {
          const auto& [custom, standard] = v.role_map[i];
          ImGui::PushID(static_cast<int>(i));
          ui::text(custom + " \u2192 " + standard);
          ImGui::SameLine();
          if (ui::small_button("Remove")) a.op = tagop::RoleMap{custom, std::nullopt};
          ImGui::PopID();
        }
        ImGui::SetNextItemWidth(110);
        ui::input_text_with_hint("##a11y_role_from", "Custom type", &v.role_from);
        ui::name("Custom type");
        ImGui::SameLine();
        ui::text("\u2192");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(120);
        type_combo("##a11y_role_std", "Standard type", v.role_to);
        ImGui::SameLine();
        if (button_if("Add", !trim_both(v.role_from).empty())) a.op = tagop::RoleMap{trim_both(v.role_from), v.role_to};
      }
    }
  }
  ui::end_window();
}

void activate(app::QuorselApp& app, std::uint64_t id) {
  for (std::size_t i = 0; i < app.tabs.size(); ++i)
    if (app.tabs[i].id == id) app.active = i;
}

// The element change of a request; none for an element request without a selected element
// that has an object.
std::optional<std::pair<std::string, Change>> change_of(const TagsView& v, const Asked& a) {
  const tags::Node* n = v.tree && v.selected && *v.selected < v.tree->nodes.size() ? &v.tree->nodes[*v.selected] : nullptr;
  const std::optional<ObjRef> elem = n ? n->obj : std::nullopt;
  if (a.change_type && elem) {
    const std::string kind = v.kind_edit;
    return std::pair<std::string, Change>{"Tag type changed to " + kind,
                                          [e = *elem, kind](quorsel_core::edit::Edit& ed) { return tags::set_kind(ed, e, kind); }};
  }
  if (a.set_alt && elem) {
    const std::string alt = v.alt_edit;
    return std::pair<std::string, Change>{"Alternate text set",
                                          [e = *elem, alt](quorsel_core::edit::Edit& ed) { return tags::set_alt(ed, e, alt); }};
  }
  if (!a.op) return std::nullopt;
  if (const auto* rm = std::get_if<tagop::RoleMap>(&*a.op))
    return std::pair<std::string, Change>{"Role map changed", [rm = *rm](quorsel_core::edit::Edit& ed) {
                                            return tags::set_role(ed, rm.custom, rm.standard);
                                          }};
  if (!elem) return std::nullopt;
  const ObjRef e = *elem;
  if (const auto* nc = std::get_if<tagop::NewChild>(&*a.op))
    return std::pair<std::string, Change>{"New " + nc->type + " tag added",
                                          [e, type = nc->type](quorsel_core::edit::Edit& ed) -> std::expected<void, quorsel_core::Error> {
                                            auto r = tags::create_tag(ed, e, type, std::nullopt);
                                            if (!r) return std::unexpected(r.error());
                                            return {};
                                          }};
  if (std::holds_alternative<tagop::Delete>(*a.op))
    return std::pair<std::string, Change>{"Tag deleted; its content stays tagged",
                                          [e](quorsel_core::edit::Edit& ed) { return tags::delete_tag(ed, e, true); }};
  if (std::holds_alternative<tagop::MoveUp>(*a.op))
    return std::pair<std::string, Change>{"Tag moved up", [e](quorsel_core::edit::Edit& ed) { return tags::move_tag(ed, e, -1); }};
  if (std::holds_alternative<tagop::MoveDown>(*a.op))
    return std::pair<std::string, Change>{"Tag moved down", [e](quorsel_core::edit::Edit& ed) { return tags::move_tag(ed, e, 1); }};
  // Move Out: under the parent's parent, or the root when that has no object of its own.
  std::optional<ObjRef> target;
  if (n->parent)
    if (const auto& grand = v.tree->nodes[*n->parent].parent) target = v.tree->nodes[*grand].obj;
  return std::pair<std::string, Change>{"Tag moved out of its parent", [e, target](quorsel_core::edit::Edit& ed) {
                                          return tags::reparent_tag(ed, e, target, std::nullopt);
                                        }};
}

}  // namespace a11y_tags

std::string preview_text(std::string_view text) {
  std::string collapsed;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && a11y_tags::space_char(static_cast<unsigned char>(text[i]))) ++i;
    std::size_t j = i;
    while (j < text.size() && !a11y_tags::space_char(static_cast<unsigned char>(text[j]))) ++j;
    if (j > i) {
      if (!collapsed.empty()) collapsed += ' ';
      collapsed.append(text.substr(i, j - i));
    }
    i = j;
  }
  // 48 characters, not bytes: count the lead bytes.
  std::size_t chars = 0, cut = collapsed.size();
  for (std::size_t k = 0; k < collapsed.size(); ++k)
    if ((static_cast<unsigned char>(collapsed[k]) & 0xC0) != 0x80) {
      if (chars == 48) {
        cut = k;
        break;
      }
      ++chars;
    }
  if (cut == collapsed.size()) return collapsed;
  return collapsed.substr(0, cut) + "\u2026";
}

std::string tag_label(const quorsel_a11y::tags::Tree& tree, std::size_t node, const std::map<std::size_t, std::string>& previews) {
  const auto& n = tree.nodes[node];
  std::string label = "<" + n.role + ">";
  if (n.kind != n.role) label += " (" + n.kind + ")";
  const std::optional<std::string>& said = n.alt ? n.alt : n.actual_text;
  if (said && !a11y_tags::trim_both(*said).empty())
    label += "  alt: \u201c" + *said + "\u201d";
  else if (n.role == "Figure")
    label += "  (no alternate text)";
  if (auto it = previews.find(node); it != previews.end()) label += "  " + it->second;
  // Without element kids the subtree is the element's own kids: no walk of the tree below.
  if (!a11y_tags::has_elem_kid(n) && std::any_of(n.kids.begin(), n.kids.end(), [](const quorsel_a11y::tags::Kid& k) {
        return std::holds_alternative<quorsel_a11y::tags::Kid::Object>(k.value);
      }))
    label += "  [annotation]";
  return label;
}

namespace a11y_tags {

// The rows `kids` and their open descendants make, in reading order.
void walk_rows(const TagsView& view, const std::vector<quorsel_a11y::tags::Kid>& kids, std::size_t depth,
               std::vector<TagsView::Row>& rows) {
  namespace tags = quorsel_a11y::tags;
  const auto& tree = *view.tree;
  struct Level {
    const std::vector<tags::Kid>* kids;
    std::size_t at, depth;
  };
  std::vector<Level> stack{{&kids, 0, depth}};
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.at == level.kids->size()) {
      stack.pop_back();
      continue;
    }
    const tags::Kid& kid = (*level.kids)[level.at++];
    const auto* e = std::get_if<tags::Kid::Elem>(&kid.value);
    if (!e || e->node >= tree.nodes.size()) continue;
    const std::size_t d = level.depth;
    const bool header = has_elem_kid(tree.nodes[e->node]) && d < tags::kMaxDepth;
    rows.push_back({e->node, d, header});
    if (!header) continue;
    const auto it = view.open.find(e->node);
    if (it != view.open.end() ? it->second : d == 0) stack.push_back({&tree.nodes[e->node].kids, 0, d + 1});
  }
}

}  // namespace a11y_tags

void tag_tree(TagsView& view, const std::vector<quorsel_a11y::tags::Kid>& kids, std::size_t depth,
              std::optional<std::size_t>& clicked) {
  namespace ui = tirven::app_a11y;
  const auto& tree = *view.tree;
  // The rows as shown, made once per change, then only those in view drawn: a tree of
  // thousands of elements would otherwise be walked and labelled every frame.
  TagsView::Rows& shown = view.shown;
  if (shown.kids != kids.data() || shown.count != kids.size() || shown.depth != depth ||
      shown.nodes != tree.nodes.data() || shown.node_count != tree.nodes.size() || shown.open != view.open) {
    shown.kids = kids.data();
    shown.count = kids.size();
    shown.depth = depth;
    shown.nodes = tree.nodes.data();
    shown.node_count = tree.nodes.size();
    shown.open = view.open;
    shown.rows.clear();
    a11y_tags::walk_rows(view, kids, depth, shown.rows);
  }
  const std::vector<TagsView::Row>& rows = shown.rows;
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(rows.size()));
  while (clipper.Step())
    for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
      const TagsView::Row& row = rows[static_cast<std::size_t>(r)];
      const float indent = static_cast<float>(row.depth) * ImGui::GetStyle().IndentSpacing;
      if (indent > 0) ImGui::Indent(indent);
      const std::string label = tag_label(tree, row.node, view.previews) + "##a11y_tag" + std::to_string(row.node);
      ImGuiTreeNodeFlags flags = ImGuiTreeNodeFlags_SpanAvailWidth | ImGuiTreeNodeFlags_NoTreePushOnOpen;
      flags |= row.header ? ImGuiTreeNodeFlags_OpenOnArrow : ImGuiTreeNodeFlags_Leaf;
      if (view.selected == row.node) flags |= ImGuiTreeNodeFlags_Selected;
      if (row.header) {
        const auto it = view.open.find(row.node);
        ImGui::SetNextItemOpen(it != view.open.end() ? it->second : row.depth == 0, ImGuiCond_Always);
      }
      const bool open = ui::tree_node(label.c_str(), flags);
      if (row.header) view.open[row.node] = open;
      if (ImGui::IsItemClicked() && !ImGui::IsItemToggledOpen()) clicked = row.node;
      if (indent > 0) ImGui::Unindent(indent);
    }
}

void open_tags(app::QuorselApp& app, std::optional<ObjRef> select) {
  tab::Tab* t = app.active_tab();
  if (!t) return;
  TagsView v;
  v.tab = t->id;
  v.generation = t->generation;
  v.tree = quorsel_a11y::tags::read(*t->doc);
  if (v.tree) {
    v.previews = a11y_tags::build_previews(*t->doc, *v.tree);
    if (select)
      for (std::size_t i = 0; i < v.tree->nodes.size(); ++i)
        if (v.tree->nodes[i].obj == select) {
          a11y_tags::select(v, i);
          break;
        }
  }
  v.role_map = quorsel_a11y::tags::role_map(*t->doc);
  state(app).tags = std::move(v);
}

void tags_window(app::QuorselApp& app) {
  A11y& st = state(app);
  if (!st.tags) return;
  TagsView v = std::move(*st.tags);
  st.tags.reset();
  tab::Tab* t = app.tab_by_id(v.tab);
  if (!t) return;
  a11y_tags::Asked a;
  a11y_tags::draw(v, t->generation, a);
  const bool stale = t->generation != v.generation;
  const std::uint64_t tab_id = v.tab;
  if (a.autotag) {
    a11y_tags::activate(app, tab_id);
    ext::run(app, "a11y.autotag");
    return;
  }
  if (a.clicked && v.tree && *a.clicked < v.tree->nodes.size()) {
    a11y_tags::select(v, *a.clicked);
    quorsel_a11y::tags::BoxCache cache;
    if (auto area = v.tree->area(*t->doc, *a.clicked, cache)) {
      a11y_tags::activate(app, tab_id);
      reveal(app, area->first, {area->second.x0, area->second.y0, area->second.x1, area->second.y1});
    }
  }
  const std::optional<ObjRef> reselect = v.tree && v.selected && *v.selected < v.tree->nodes.size()
                                             ? v.tree->nodes[*v.selected].obj
                                             : std::nullopt;
  auto change = a11y_tags::change_of(v, a);
  if (a.open) state(app).tags = std::move(v);
  bool rebuild = a.refresh;
  if (change) {
    a11y_tags::activate(app, tab_id);
    // The object numbers of an older reading may name other elements now.
    if (stale)
      app.dialogs.notice = kStaleTags;
    else if (modifiable(app) && edit(app, change->first, change->second))
      rebuild = true;
  }
  if (rebuild && state(app).tags) {
    a11y_tags::activate(app, tab_id);
    open_tags(app, reselect);
  }
}

}  // namespace tirven::a11y_ui
