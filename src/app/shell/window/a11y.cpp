#include "app/shell/window/a11y.h"

#include <GLFW/glfw3.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <tuple>

#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/shell/style/display_text.h"
#include "app/shell/style/glyph_watch.h"
#include "app/shell/window/temp_memory.h"
#include "app/shell/window/ui_services.h"
#include "app/shell/window/window_keys.h"
#include "core/syntax/utf8.h"
#include "core/text/text.h"
#include "platform/gui/access_text.h"
#include "platform/gui/glyph_slots.h"

namespace tirven::app_a11y {

namespace {

namespace utf8 = quorsel_core::utf8;

constexpr std::size_t kDumpTextChars = 160;
constexpr std::size_t kPageTextChars = 100000;

// UI thread only, like every ImGui call.
ImGuiID last_widget = 0;

ImGuiID owner_id() {
  static const ImGuiID id = ImHashStr("tirven-accessibility", 0, 0);
  return id;
}

// At most `count` characters of `s`; invalid bytes count as one character each.
std::string_view first_chars(std::string_view s, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < count && pos < s.size(); ++n) utf8::next(s, pos);
  return s.substr(0, pos);
}

// A text for one dump line: line feeds become spaces, at most 160 characters.
std::string line_text(std::string_view s) {
  std::string out(first_chars(s, kDumpTextChars));
  for (char& c : out)
    if (c == '\n') c = ' ';
  return out;
}

bool is_blank(std::string_view s) { return utf8::trim_white_space(s).empty(); }

bool ascii_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// Where `needle` first stands in `hay` as bytes [first, second), a run of white space in one
// matching any run in the other: a page's lines read as paragraphs keep their words, not
// their line ends.
std::optional<std::pair<std::size_t, std::size_t>> loose_find(std::string_view hay, std::string_view needle) {
  while (!needle.empty() && ascii_space(needle.front())) needle.remove_prefix(1);
  while (!needle.empty() && ascii_space(needle.back())) needle.remove_suffix(1);
  if (needle.empty()) return std::nullopt;
  for (std::size_t start = 0; start < hay.size(); ++start) {
    if (hay[start] != needle[0]) continue;
    std::size_t h = start, k = 0;
    while (k < needle.size() && h < hay.size()) {
      if (ascii_space(needle[k])) {
        if (!ascii_space(hay[h])) break;
        while (k < needle.size() && ascii_space(needle[k])) ++k;
        while (h < hay.size() && ascii_space(hay[h])) ++h;
      } else if (hay[h] == needle[k]) {
        ++h;
        ++k;
      } else {
        break;
      }
    }
    if (k == needle.size()) return std::pair{start, h};
  }
  return std::nullopt;
}

using NodeIndex = std::unordered_map<NodeId, const Node*>;

std::string rect_text(ImVec2 a, ImVec2 b) {
  const auto n = [](float v) { return std::to_string(static_cast<long>(std::lround(v))); };
  return n(a.x) + "," + n(a.y) + "-" + n(b.x) + "," + n(b.y);
}

void dump_node(const NodeIndex& index, NodeId focus, const Node& node, std::size_t depth,
               std::string& out, std::vector<NodeId>& path, bool rects) {
  // A child list that points back up would never end; such a child is skipped like a missing one.
  for (NodeId seen : path)
    if (seen == node.id) return;
  path.push_back(node.id);
  out.append(depth * 2, ' ');
  out += role_name(node.role);
  if (!node.label.empty()) out += " \"" + line_text(node.label) + "\"";
  if (!node.value.empty()) out += " = \"" + line_text(node.value) + "\"";
  if (!node.description.empty()) out += " [" + line_text(node.description) + "]";
  if (node.id == focus) out += "  <focused>";
  // Scripts tell a greyed-out button from a live one of the same label.
  if (node.disabled) out += "  <disabled>";
  if (node.checked) out += *node.checked ? "  <checked>" : "  <unchecked>";
  if (rects) out += " @ " + rect_text(node.min, node.max);
  out += '\n';
  for (NodeId child : node.children)
    if (auto it = index.find(child); it != index.end())
      dump_node(index, focus, *it->second, depth + 1, out, path, rects);
  path.pop_back();
}

const Node* find_labelled(const NodeIndex& index, const Node& node, std::string_view label,
                          std::vector<NodeId>& path) {
  for (NodeId seen : path)
    if (seen == node.id) return nullptr;
  if (node.label == label) return &node;
  path.push_back(node.id);
  const Node* found = nullptr;
  for (NodeId child : node.children) {
    if (auto it = index.find(child); it != index.end()) found = find_labelled(index, *it->second, label, path);
    if (found) break;
  }
  path.pop_back();
  return found;
}

void hook_callback(ImGuiContext*, ImGuiContextHook* hook) {
  auto* plugin = static_cast<A11yPlugin*>(hook->UserData);
  switch (hook->Type) {
    case ImGuiContextHookType_NewFramePost: plugin->begin_frame(); break;
    case ImGuiContextHookType_EndFramePost: plugin->output_hook(); break;
    case ImGuiContextHookType_Shutdown: delete plugin; break;
    default: break;
  }
}

// The window whose action row is drawn now: controls drawn in it are its row's.
const ImGuiWindow* ACTION_ROW_WINDOW = nullptr;

// The plug-in recording in this frame, or null.
A11yPlugin* recording() {
  A11yPlugin* p = A11yPlugin::of();
  return p && p->building() ? p : nullptr;
}

// Widgets of a collapsed or skipped window draw nothing and leave the last item untouched.
bool skipping() {
  ImGuiWindow* w = GImGui ? GImGui->CurrentWindow : nullptr;
  return !w || w->SkipItems;
}

Node* record(A11yPlugin* p, Role role, const ImGuiLastItemData& item, std::string_view label) {
  Node* n = p->add(role, item.ID, label, item.Rect.Min, item.Rect.Max);
  n->disabled = (item.InFlags & ImGuiItemFlags_Disabled) != 0;
  return n;
}

// Every control drawn, for the keyboard focus order; with or without a tree.
void note(Role role, const ImGuiLastItemData& item) {
  if (A11yPlugin* p = A11yPlugin::of()) p->note_control(role, item);
}

// The item a widget left: when the widget opened a popup (combo, menu), the popup's Begin has
// replaced the last item, and the widget's own item is the backup of its parent.
const ImGuiLastItemData& widget_item(bool opened_popup) {
  ImGuiContext& g = *GImGui;
  if (opened_popup && !g.CurrentWindowStack.empty())
    return g.CurrentWindowStack.back().ParentLastItemDataBackup;
  return g.LastItemData;
}

std::string shown(const char* label) { return label ? std::string(shown_label(label)) : std::string(); }

// Records a window-like container (window, child, popup) just begun and makes it the parent.
void record_window(A11yPlugin* p, Role role, std::string_view label) {
  ImGuiWindow* w = GImGui->CurrentWindow;
  Node* n = p->add(role, w->ID, label, w->Pos, w->Pos + w->Size);
  n->scroll_range = w->ScrollMax.y;
  p->push_parent(n->id);
}

void pop_if_recording() {
  if (A11yPlugin* p = recording()) p->pop_parent();
}

ImVec4 rgb(int r, int g, int b) { return ImVec4(r / 255.f, g / 255.f, b / 255.f, 1.f); }

}  // namespace

// ---- tree and labels ---------------------------------------------------------------------------

std::string_view role_name(Role role) {
  switch (role) {
    case Role::Unknown: return "Unknown";
    case Role::Window: return "Window";
    case Role::Dialog: return "Dialog";
    case Role::Group: return "Group";
    case Role::Label: return "Label";
    case Role::Button: return "Button";
    case Role::ToggleButton: return "ToggleButton";
    case Role::CheckBox: return "CheckBox";
    case Role::RadioButton: return "RadioButton";
    case Role::TextInput: return "TextInput";
    case Role::MultilineTextInput: return "MultilineTextInput";
    case Role::ComboBox: return "ComboBox";
    case Role::List: return "List";
    case Role::ListItem: return "ListItem";
    case Role::MenuBar: return "MenuBar";
    case Role::Menu: return "Menu";
    case Role::MenuItem: return "MenuItem";
    case Role::TabList: return "TabList";
    case Role::Tab: return "Tab";
    case Role::TreeItem: return "TreeItem";
    case Role::Slider: return "Slider";
    case Role::ProgressIndicator: return "ProgressIndicator";
    case Role::Image: return "Image";
    case Role::Link: return "Link";
  }
  return "Unknown";
}

const Node* Tree::find(NodeId id) const {
  for (const Node& n : nodes)
    if (n.id == id) return &n;
  return nullptr;
}

Node* Tree::find(NodeId id) {
  return const_cast<Node*>(static_cast<const Tree&>(*this).find(id));
}

std::string_view shown_label(std::string_view imgui_label) {
  std::size_t cut = imgui_label.find("##");
  return cut == std::string_view::npos ? imgui_label : imgui_label.substr(0, cut);
}

namespace {
// The label without icon-font glyphs (U+E000..U+F8FF).
std::string without_icons(std::string_view label) {
  std::string cleaned;
  cleaned.reserve(label.size());
  for (std::size_t pos = 0; pos < label.size();) {
    std::size_t start = pos;
    char32_t c = utf8::next(label, pos);
    if (c >= 0xE000 && c <= 0xF8FF) continue;
    cleaned.append(label.substr(start, pos - start));
  }
  return cleaned;
}

// A letter or digit of any script: something a screen reader can say.
bool readable(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t c = utf8::next(text, pos);
    if (quorsel_core::text::is_alphabetic(c) || quorsel_core::text::is_numeric(c)) return true;
  }
  return false;
}
}  // namespace

std::string better_label(std::string_view label, std::string_view description) {
  const std::string cleaned = without_icons(label);
  std::string_view trimmed = utf8::trim_white_space(cleaned);
  if (readable(trimmed)) return std::string(trimmed);
  if (!description.empty()) return std::string(description);
  return std::string(label);
}

std::string dump_text(const Tree& tree, bool rects) {
  std::string out;
  const Node* start = tree.root ? tree.find(tree.root) : (tree.nodes.empty() ? nullptr : &tree.nodes.front());
  NodeIndex index;
  for (const Node& n : tree.nodes) index.emplace(n.id, &n);
  std::vector<NodeId> path;
  if (start) dump_node(index, tree.focus, *start, 0, out, path, rects);
  out += "focus: ";
  if (const Node* f = tree.find(tree.focus)) {
    out += role_name(f->role);
    out += " \"" + line_text(f->label.empty() ? f->value : f->label) + "\"";
  }
  out += '\n';
  return out;
}

// Nodes are kept in drawing order, so a label's row follows it.
const Node& labelled_field(const Tree& tree, const Node& node) {
  if (node.role != Role::Label || !node.labels || tree.nodes.empty() || &node < tree.nodes.data() ||
      &node >= tree.nodes.data() + tree.nodes.size())
    return node;
  for (auto it = tree.nodes.begin() + (&node - tree.nodes.data()) + 1; it != tree.nodes.end(); ++it) {
    if (it->window != node.window) continue;
    if (it->role == Role::Label) break;
    if (is_control(it->role) && it->label == node.label) return *it;
  }
  return node;
}

namespace {
const Node* field_of(const Tree& tree, const Node* found) { return found ? &labelled_field(tree, *found) : nullptr; }
}  // namespace

const Node* first_labelled(const Tree& tree, std::string_view label) {
  // An empty label is "none": it names no widget.
  const Node* start = tree.root ? tree.find(tree.root) : (tree.nodes.empty() ? nullptr : &tree.nodes.front());
  if (!start || label.empty()) return nullptr;
  NodeIndex index;
  for (const Node& n : tree.nodes) index.emplace(n.id, &n);
  std::vector<NodeId> path;
  // "Print > Print": the widget labelled Print inside the window labelled Print.
  if (const auto cut = label.find(" > "); cut != std::string_view::npos) {
    const std::string_view window = label.substr(0, cut), inner = label.substr(cut + 3);
    for (const Node& scope : tree.nodes) {
      if ((scope.role != Role::Window && scope.role != Role::Dialog) || scope.label != window) continue;
      for (NodeId child : scope.children)
        if (auto it = index.find(child); it != index.end())
          if (const Node* found = find_labelled(index, *it->second, inner, path)) return field_of(tree, found);
    }
    return nullptr;
  }
  return field_of(tree, find_labelled(index, *start, label, path));
}

namespace {
// ImGui counts a rectangle within a pixel of a window's inner edges as in view (and scrolls no
// further for it); so do we, with rounding on top.
constexpr float kShownSlack = 1.5f;
}  // namespace

std::optional<std::pair<ImVec2, ImVec2>> clickable_part(const Node& node) {
  constexpr float kEnough = 4.0f;
  const ImVec2 lo = ImMax(node.min, node.clip_min), hi = ImMin(node.max, node.clip_max);
  const ImVec2 size = node.max - node.min;
  if (hi.x - lo.x < std::min(kEnough, size.x) || hi.y - lo.y < std::min(kEnough, size.y) || hi.x <= lo.x ||
      hi.y <= lo.y)
    return std::nullopt;
  return std::pair{lo, hi};
}

namespace {

bool is_container(Role role) {
  return role == Role::Window || role == Role::Dialog || role == Role::Group || role == Role::Menu;
}

// Calls `visit` for every node below `node` that is not a container, in drawing order.
template <class Visit>
void walk_leaves(const NodeIndex& index, const Node& node, std::size_t depth, Visit& visit) {
  // A child list that points back up would never end.
  if (depth > 256) return;
  for (NodeId child : node.children) {
    const auto it = index.find(child);
    if (it == index.end()) continue;
    const Node& c = *it->second;
    if (!is_container(c.role)) visit(c);
    walk_leaves(index, c, depth + 1, visit);
  }
}

std::string node_text(const Node& n) {
  std::string out = std::string(role_name(n.role)) + " \"" + line_text(n.label) + "\"";
  if (!n.value.empty()) out += " = \"" + line_text(n.value) + "\"";
  return out;
}

// Calls `visit(w, screen, index, lines)` for each window or dialog labelled `window` but the
// screen, with the nodes indexed and the lines to add to; none when there is no such window.
template <class Visit>
std::optional<std::vector<std::string>> for_each_window(const Tree& tree, std::string_view window, Visit visit) {
  NodeIndex index;
  for (const Node& n : tree.nodes) index.emplace(n.id, &n);
  const Node* screen = tree.root ? tree.find(tree.root) : nullptr;
  std::optional<std::vector<std::string>> out;
  for (const Node& w : tree.nodes) {
    if ((w.role != Role::Window && w.role != Role::Dialog) || w.label != window || &w == screen) continue;
    if (!out) out.emplace();
    visit(w, screen, index, *out);
  }
  return out;
}

// The lines `line` gives for the leaves of each window labelled `window` (not the screen).
template <class Line>
std::optional<std::vector<std::string>> window_lines(const Tree& tree, std::string_view window, Line line) {
  return for_each_window(tree, window, [&](const Node& w, const Node* screen, const NodeIndex& index, std::vector<std::string>& out) {
    line(w, screen, static_cast<const Node*>(nullptr), out);
    auto visit = [&](const Node& c) { line(w, screen, &c, out); };
    walk_leaves(index, w, 0, visit);
  });
}

}  // namespace

bool is_control(Role role) {
  switch (role) {
    case Role::Button:
    case Role::ToggleButton:
    case Role::CheckBox:
    case Role::RadioButton:
    case Role::TextInput:
    case Role::MultilineTextInput:
    case Role::ComboBox:
    case Role::ListItem:
    case Role::MenuItem:
    case Role::Tab:
    case Role::TreeItem:
    case Role::Slider:
    case Role::Link: return true;
    default: return false;
  }
}

std::vector<std::string> window_labels(const Tree& tree) {
  std::vector<std::string> out;
  for (const Node& n : tree.nodes) {
    if ((n.role != Role::Window && n.role != Role::Dialog) || n.id == tree.root || n.label.empty()) continue;
    if (std::ranges::find(out, n.label) == out.end()) out.push_back(n.label);
  }
  return out;
}

std::optional<std::vector<std::string>> unnamed_controls(const Tree& tree, std::string_view window) {
  return window_lines(tree, window, [](const Node& w, const Node*, const Node* c, std::vector<std::string>& out) {
    if (!c || !is_control(c->role) || readable(without_icons(c->label))) return;
    out.push_back(node_text(*c) + " " + rect_text(c->min, c->max) + " in " + std::string(role_name(w.role)) + " \"" +
                  line_text(w.label) + "\"");
  });
}

namespace {
// A text shortened to fit: it ends in an ellipsis and its description (its tooltip) holds the
// whole text, of which the shown part is the start.
bool shortened_whole(const Node& n) {
  constexpr std::string_view kEllipsis = "\u2026";
  if (n.role != Role::Label || !n.label.ends_with(kEllipsis)) return false;
  const std::string_view start = utf8::trim_white_space(std::string_view(n.label).substr(0, n.label.size() - kEllipsis.size()));
  return n.description.size() > start.size() && std::string_view(n.description).starts_with(start);
}
}  // namespace

namespace {

// A window's action buttons: those drawn after its action_row or marked as such (the buttons
// Enter and Escape press), and the last row of buttons drawn in the window itself (not in a
// region inside it) when the last control drawn there is a button and the row holds two or more
// or a marked one (a lone button at the end of a page is the page's).
std::vector<const Node*> action_buttons(const NodeIndex& index, const Node& w) {
  std::vector<const Node*> marked, direct;
  auto visit = [&](const Node& c) {
    if (!is_control(c.role)) return;
    if (c.action) marked.push_back(&c);
    if (c.window == w.id) direct.push_back(&c);
  };
  walk_leaves(index, w, 0, visit);
  if (direct.empty() || direct.back()->role != Role::Button) return marked;
  const Node& last = *direct.back();
  std::vector<const Node*> row;
  for (const Node* c : direct)
    if (c->role == Role::Button && c->max.y > last.min.y && c->min.y < last.max.y) row.push_back(c);
  if (row.size() < 2 && !last.action) return marked;
  for (const Node* c : row)
    if (!c->action) marked.push_back(c);
  return marked;
}

// Whether `inner` lies inside `outer` in the tree.
bool lies_in(const NodeIndex& index, const Node& outer, NodeId inner, std::size_t depth = 0) {
  if (depth > 256) return false;
  for (NodeId child : outer.children) {
    if (child == inner) return true;
    if (const auto it = index.find(child); it != index.end() && lies_in(index, *it->second, inner, depth + 1)) return true;
  }
  return false;
}

constexpr float kTouch = 1.5f;  // neighbours may share an edge

bool overlaps(const Node& a, const Node& b) {
  const ImVec2 lo = ImMax(a.min, b.min), hi = ImMin(a.max, b.max);
  return hi.x - lo.x > kTouch && hi.y - lo.y > kTouch;
}

bool covers_whole(const Node& outer, const Node& inner) {
  return outer.min.x <= inner.min.x + kTouch && outer.min.y <= inner.min.y + kTouch && outer.max.x >= inner.max.x - kTouch &&
         outer.max.y >= inner.max.y - kTouch;
}

std::string placed(const Node& n) {
  return std::string(role_name(n.role)) + " \"" + line_text(n.label) + "\" " + rect_text(n.min, n.max);
}

}  // namespace

std::optional<std::vector<std::string>> cut_controls(const Tree& tree, std::string_view window) {
  NodeIndex index;
  for (const Node& n : tree.nodes) index.emplace(n.id, &n);
  // Controls of one ImGui window drawn over one another: where they meet the earlier takes the
  // pointer, so the later is cut there. A later one that holds an earlier one whole lies under it
  // by design (a tab around its close button). A text and a control meeting hide each other
  // whichever comes first, unless the control holds the text whole (a list row behind its cells).
  std::vector<const Node*> drawn;
  std::vector<const Node*> row;
  auto found = window_lines(tree, window, [&](const Node& w, const Node* screen, const Node* c, std::vector<std::string>& lines) {
    const bool text = c && c->role == Role::Label && !c->label.empty();
    if (c && (is_control(c->role) || text) && c->window != 0) {
      for (const Node* d : drawn) {
        if (d->window != c->window || !overlaps(*c, *d)) continue;
        const bool d_text = d->role == Role::Label;
        if (text && d_text) continue;
        if (!text && !d_text) {
          if (!covers_whole(*c, *d)) lines.push_back(placed(*c) + " over " + placed(*d));
          continue;
        }
        const Node& control = text ? *d : *c;
        const Node& covered = text ? *c : *d;
        if (!covers_whole(control, covered)) lines.push_back(placed(control) + " over " + placed(covered));
      }
      drawn.push_back(c);
    }
    const std::string where = std::string(role_name(w.role)) + " \"" + line_text(w.label) + "\" " + rect_text(w.min, w.max);
    if (!c) {
      if (screen && (w.min.x < screen->min.x - 0.5f || w.min.y < screen->min.y - 0.5f ||
                     w.max.x > screen->max.x + 0.5f || w.max.y > screen->max.y + 0.5f))
        lines.push_back(where + " outside the screen " + rect_text(screen->min, screen->max));
      // A scroll bar that moves the content by less than a couple of points shows nothing more:
      // the window is short of its content by rounding, not by room.
      if (w.scroll_range > 0 && w.scroll_range < 2) {
        char range[32];
        std::snprintf(range, sizeof range, "%.2f", static_cast<double>(w.scroll_range));
        lines.push_back(where + " has a scroll bar for " + range + " points");
      }
      // A bar or pane of the main window drawn over another, or under one.
      if (w.fixed)
        for (const Node& o : tree.nodes) {
          if (&o == &w || o.role != Role::Window || !o.fixed || (screen && &o == screen) || !overlaps(w, o) ||
              lies_in(index, w, o.id) || lies_in(index, o, w.id) || covers_whole(w, o) || covers_whole(o, w))
            continue;
          const bool later = &o > &w;
          lines.push_back(placed(later ? o : w) + " over " + placed(later ? w : o));
        }
      row = action_buttons(index, w);
      return;
    }
    constexpr float kSlack = kShownSlack;
    const ImVec2 lo = c->min + c->pad, hi = c->max - c->pad;
    const bool sideways = lo.x < c->clip_min.x - kSlack || hi.x > c->clip_max.x + kSlack;
    const bool upright = !c->scrolls && (lo.y < c->clip_min.y - kSlack || hi.y > c->clip_max.y + kSlack);
    // The action row stays in view whether or not its window scrolls.
    const bool action = std::ranges::find(row, c) != row.end();
    const bool off_row = action && (lo.y < c->clip_min.y - kSlack || hi.y > c->clip_max.y + kSlack || lo.y < w.min.y - kSlack ||
                                    hi.y > w.max.y + kSlack);
    const bool off_screen = action && screen && (lo.x < screen->min.x - kSlack || lo.y < screen->min.y - kSlack ||
                                                 hi.x > screen->max.x + kSlack || hi.y > screen->max.y + kSlack);
    if (sideways || upright || off_row)
      lines.push_back(placed(*c) + " outside " + where);
    else if (off_screen)
      lines.push_back(placed(*c) + " outside the screen " + rect_text(screen->min, screen->max));
    // A row scrolled wholly out of view is fitted when it is drawn in view (long lists measure
    // only the rows they show): it is not judged before then.
    else if (c->scrolls && (hi.y <= c->clip_min.y || lo.y >= c->clip_max.y)) {
    } else if (const float wide = c->max.x - c->min.x; c->needs > wide + kSlack && !shortened_whole(*c))
      lines.push_back(placed(*c) + " squeezed: " + std::to_string(std::lround(wide)) + " wide, needs " +
                      std::to_string(std::lround(c->needs)) + " in " + where);
  });
  return found;
}

namespace {
bool is_field(Role role) {
  switch (role) {
    case Role::TextInput:
    case Role::MultilineTextInput:
    case Role::ComboBox:
    case Role::Slider:
    case Role::CheckBox:
    case Role::RadioButton: return true;
    default: return false;
  }
}

std::string points(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(v));
  return text;
}
}  // namespace

std::optional<std::vector<std::string>> misaligned_fields(const Tree& tree, std::string_view window, float frame_pad) {
  constexpr float kLine = 1.0f;  // what one point of rounding leaves
  constexpr long kLabelWords = 4;  // a label names a field in a few words
  return for_each_window(tree, window, [&](const Node& w, const Node*, const NodeIndex& index, std::vector<std::string>& lines) {
    std::vector<const Node*> leaves;
    auto visit = [&](const Node& c) { leaves.push_back(&c); };
    walk_leaves(index, w, 0, visit);
    // A text is a field's label when the field is the next thing drawn, in the same ImGui window.
    std::vector<std::pair<const Node*, const Node*>> pairs;  // label, field
    for (std::size_t i = 0; i < leaves.size(); ++i) {
      const Node& label = *leaves[i];
      const Node* next = i + 1 < leaves.size() ? leaves[i + 1] : nullptr;
      // A prompt goes above its field by design: right above it and at its x, so that it reads as
      // the field's own.
      if (label.role == Role::Label && label.prompt) {
        if (!next || !is_field(next->role) || next->window != label.window) {
          lines.push_back(placed(label) + " asks for no field");
        } else if (const float gap = next->min.y - label.max.y; gap < -kTouch || gap > label.max.y - label.min.y ||
                                                               std::abs(next->min.x - label.min.x) > kLine) {
          lines.push_back(placed(label) + " not right above " + placed(*next));
        }
        continue;
      }
      if (!next) continue;
      const Node& field = *next;
      if (label.role != Role::Label || !readable(label.label) || !is_field(field.role) || label.window != field.window) continue;
      const bool beside = field.min.x >= label.max.x - kTouch && field.min.y < label.max.y && field.max.y > label.min.y;
      if (beside) {
        pairs.emplace_back(&label, &field);
        const float off = field.role == Role::MultilineTextInput
                              ? label.min.y - (field.min.y + frame_pad)
                              : (label.min.y + label.max.y) / 2 - (field.min.y + field.max.y) / 2;
        if (std::abs(off) > kLine)
          lines.push_back(placed(label) + " " + points(std::abs(off)) + (off < 0 ? " above" : " below") +
                          " the text line of " + placed(field));
        continue;
      }
      // A short label naming the field under it: a wrapped text is a paragraph, and a sentence
      // ending in ":" a prompt for what follows, not a label.
      const bool frame = field.role == Role::TextInput || field.role == Role::MultilineTextInput ||
                         field.role == Role::ComboBox || field.role == Role::Slider;
      const bool name = label.label.ends_with(':') && label.needs > 0 && std::ranges::count(label.label, ' ') < kLabelWords;
      const float gap = field.min.y - label.max.y;
      if (frame && name && gap >= -kTouch && gap <= label.max.y - label.min.y && field.min.x < label.max.x &&
          field.max.x > label.min.x)
        lines.push_back(placed(label) + " on the line above its field " + placed(field));
    }
    // In each region of the window (a list scrolling in its own region is not its form), the x
    // most fields start at, the leftmost of equals, is the form's field column. A label that
    // starts in the column names a further field of a row ("before: [ ] after: [ ]"), which goes
    // where its row puts it.
    std::vector<ImGuiID> regions;
    for (const auto& pair : pairs)
      if (std::ranges::find(regions, pair.second->window) == regions.end()) regions.push_back(pair.second->window);
    for (const ImGuiID region : regions) {
      std::optional<float> column;
      std::size_t most = 0;
      for (const auto& [l, f] : pairs) {
        if (f->window != region) continue;
        const auto sharing = static_cast<std::size_t>(std::ranges::count_if(pairs, [&](const auto& other) {
          return other.second->window == region && std::abs(other.second->min.x - f->min.x) <= kLine;
        }));
        if (sharing > most || (sharing == most && column && f->min.x < *column)) {
          most = sharing;
          column = f->min.x;
        }
      }
      for (const auto& [l, f] : pairs)
        if (f->window == region && std::abs(f->min.x - *column) > kLine && l->min.x < *column - kLine)
          lines.push_back(placed(*f) + " starts at x " + points(f->min.x) + ", the other fields of " +
                          std::string(role_name(w.role)) + " \"" + line_text(w.label) + "\" at " + points(*column));
    }
  });
}

void request_dump(A11yState& state, std::filesystem::path path, std::uint32_t frames, bool rects) {
  std::lock_guard lock(state.mutex);
  state.dump = DumpRequest{std::move(path), frames, rects};
}

// ---- the plug-in ---------------------------------------------------------------------------------

A11yPlugin& A11yPlugin::install(ImGuiContext* ctx, std::shared_ptr<A11yState> state,
                                bool is_main, app::Repaint* repaint) {
  if (A11yPlugin* existing = of(ctx)) return *existing;
  auto* plugin = new A11yPlugin(ctx, std::move(state), is_main, repaint);
  for (ImGuiContextHookType type : {ImGuiContextHookType_NewFramePost,
                                    ImGuiContextHookType_EndFramePost,
                                    ImGuiContextHookType_Shutdown}) {
    ImGuiContextHook hook;
    hook.Type = type;
    hook.Owner = owner_id();
    hook.Callback = hook_callback;
    hook.UserData = plugin;
    ImGui::AddContextHook(ctx, &hook);
  }
  return *plugin;
}

A11yPlugin* A11yPlugin::of(ImGuiContext* ctx) {
  if (!ctx) ctx = ImGui::GetCurrentContext();
  if (!ctx) return nullptr;
  for (const ImGuiContextHook& hook : ctx->Hooks)
    if (hook.Owner == owner_id() && hook.Type == ImGuiContextHookType_Shutdown)
      return static_cast<A11yPlugin*>(hook.UserData);
  return nullptr;
}

Node* A11yPlugin::node(NodeId id) {
  auto it = index_.find(id);
  return it == index_.end() ? nullptr : &tree_.nodes[it->second];
}

Node* A11yPlugin::add(Role role, NodeId id, std::string_view label, ImVec2 min, ImVec2 max) {
  if (id != 0 && id == named_id_ && label.empty()) label = named_text_;
  if (id != 0) {
    if (Node* existing = node(id)) {
      bool container = role == Role::Window || role == Role::Dialog || role == Role::Group ||
                       role == Role::Menu;
      if (container && existing->role == role) {
        last_id_ = id;
        return existing;
      }
      id = 0;  // two widgets with one ImGui id: the second gets one of its own
    }
  }
  NodeId parent_id = parent();
  while (id == 0 || index_.contains(id)) {
    std::uint32_t seed[2] = {parent_id, ++made_up_};
    id = ImHashData(seed, sizeof seed, 0x0a11u);
  }
  Node n;
  n.id = id;
  n.role = role;
  n.label = std::string(label);
  n.min = min;
  n.max = max;
  const bool container = role == Role::Window || role == Role::Dialog || role == Role::Group || role == Role::Menu;
  if (const ImGuiWindow* w = GImGui ? GImGui->CurrentWindow : nullptr; w && !container) {
    n.clip_min = w->ClipRect.Min;
    n.clip_max = w->ClipRect.Max;
    n.window = w->ID;
    n.action = w == ACTION_ROW_WINDOW;
    for (const ImGuiWindow* up = w; up && !n.scrolls; up = (up->Flags & ImGuiWindowFlags_ChildWindow) ? up->ParentWindow : nullptr)
      n.scrolls = up->ScrollMax.y > 0;
  }
  if (Node* parent_node = node(parent_id)) parent_node->children.push_back(id);
  index_.emplace(id, tree_.nodes.size());
  tree_.nodes.push_back(std::move(n));
  last_id_ = id;
  return &tree_.nodes.back();
}

void A11yPlugin::pop_parent() {
  if (!parents_.empty()) parents_.pop_back();
}

void A11yPlugin::note_control(Role role, const ImGuiLastItemData& item) {
  if (!next_name_.empty()) {
    named_id_ = item.ID;
    named_text_ = std::exchange(next_name_, {});
  }
  const ImGuiWindow* w = ctx_->CurrentWindow;
  if (!w || item.ID == 0) return;
  FocusStop s;
  s.id = item.ID;
  s.window = w->ID;
  s.root = w->RootWindow ? w->RootWindow->ID : w->ID;
  s.nav_layer = w->DC.NavLayerCurrent;
  s.focus_scope = w->DC.NavFocusScopeIdCurrent;
  const ImRect rel = ImGui::WindowRectAbsToRel(const_cast<ImGuiWindow*>(w), item.NavRect);
  s.rel_min = rel.Min;
  s.rel_max = rel.Max;
  s.min = item.Rect.Min;
  s.max = item.Rect.Max;
  constexpr ImGuiItemFlags kNoFocus = ImGuiItemFlags_Disabled | ImGuiItemFlags_NoNav | ImGuiItemFlags_NoTabStop;
  s.role = role;
  s.stop = is_control(role) && (item.InFlags & kNoFocus) == 0;
  s.inputable = (item.InFlags & ImGuiItemFlags_Inputable) != 0 || role == Role::TextInput ||
                role == Role::MultilineTextInput;
  stops_.push_back(s);
}

void A11yPlugin::note_stop(const ImGuiLastItemData& item) {
  note_control(Role::Button, item);
  if (!stops_.empty() && stops_.back().id == item.ID) {
    stops_.back().inputable = false;
    stops_.back().page = true;
  }
}

void A11yPlugin::set_region(focus_order::Region region) {
  const ImGuiWindow* w = ctx_->CurrentWindow;
  if (!w) return;
  const ImGuiID root = w->RootWindow ? w->RootWindow->ID : w->ID;
  regions_.try_emplace(root, region);
}

bool A11yPlugin::focus(ImGuiID id) {
  const auto at = std::ranges::find_if(shown_stops_, [&](const FocusStop& s) { return s.id == id && s.stop; });
  if (at == shown_stops_.end()) return false;
  const FocusStop target = *at;
  move_focus_to(target);
  return true;
}

void A11yPlugin::step_buttons(ImGuiID field, const ImGuiLastItemData& minus, const ImGuiLastItemData& plus) {
  note_control(Role::Button, minus);
  note_control(Role::Button, plus);
  if (!building_) return;
  for (const ImGuiLastItemData* item : {&minus, &plus}) {
    Node* n = add(Role::Button, item->ID, {}, item->Rect.Min, item->Rect.Max);
    n->disabled = (item->InFlags & ImGuiItemFlags_Disabled) != 0;
    steps_.push_back({n->id, field, item == &plus});
  }
}

ImGuiID A11yPlugin::page_id() const {
  const auto page = std::ranges::find_if(stops_, [](const FocusStop& s) { return s.page; });
  return page != stops_.end() ? page->id : 0;
}

bool A11yPlugin::focus_drawn() const {
  const ImGuiID id = ctx_->NavId;
  return id != 0 && std::ranges::any_of(shown_stops_, [&](const FocusStop& s) { return s.id == id; });
}

void A11yPlugin::set_last_role(Role role, bool tab_stop) {
  if (stops_.empty() || stops_.back().id != last_widget) return;
  stops_.back().role = role;
  stops_.back().tab_skip = !tab_stop;
}

bool A11yPlugin::focus_takes_arrows() const {
  const ImGuiContext& g = *ctx_;
  if (g.NavWindow && (g.NavWindow->Flags & ImGuiWindowFlags_Popup) && !(g.NavWindow->Flags & ImGuiWindowFlags_Modal))
    return true;
  // A row has the arrows whether the keyboard or the pointer put the focus on it.
  if (g.NavId == 0 || !g.NavWindow) return false;
  const auto at = std::ranges::find_if(shown_stops_, [&](const FocusStop& s) { return s.id == g.NavId; });
  return at != shown_stops_.end() && (at->role == Role::ListItem || at->role == Role::TreeItem || at->role == Role::Tab);
}

bool A11yPlugin::keyboard_focus_on(ImGuiID id) const {
  return id != 0 && tab_focus_ && ctx_->NavId == id;
}

namespace {

// Moves the keyboard focus to `id` in `window`, with the focus ring showing even when the
// pointer was used last.
void focus_control(ImGuiContext& g, ImGuiWindow* window, ImGuiID id, int nav_layer, ImGuiID focus_scope,
                   ImVec2 rel_min, ImVec2 rel_max) {
  if (g.NavWindow != window) ImGui::FocusWindow(window);
  g.NavInitRequest = false;
  ImGui::SetNavID(id, static_cast<ImGuiNavLayer>(nav_layer), focus_scope, ImRect(rel_min, rel_max));
  g.NavDisableHighlight = false;
  g.NavDisableMouseHover = true;
}

bool key_pressed(const ImGuiIO& io, ImGuiKey key) {
  const int code = io.KeyMap[key];
  return code >= 0 && code < IM_ARRAYSIZE(io.KeysDown) && io.KeysDown[code] && io.KeysDownDuration[code] == 0.0f;
}

// Hides a press from the widgets drawn after this (ImGui tests the duration for exactly zero).
void consume_key(ImGuiIO& io, ImGuiKey key) {
  const int code = io.KeyMap[key];
  if (code >= 0 && code < IM_ARRAYSIZE(io.KeysDown)) io.KeysDownDuration[code] = 1e-6f;
}

}  // namespace

void A11yPlugin::keyboard_at_frame_start() {
  ImGuiContext& g = *ctx_;
  ImGuiIO& io = g.IO;
  if (tab_focus_ && std::ranges::any_of(io.MouseClicked, [](bool b) { return b; })) {
    // The pointer takes over: the highlight goes, as ImGui hides it after a click.
    tab_focus_ = false;
    g.NavDisableHighlight = true;
  }
  const int tab = io.KeyMap[ImGuiKey_Tab];
  tab_pressed_ = tab >= 0 && tab < IM_ARRAYSIZE(io.KeysDown) && ImGui::IsKeyPressed(tab, true) && !io.KeyCtrl &&
                 !io.KeyAlt && !io.KeySuper;
  // F6 is read by its key code: the toolkit names no function keys. The press is the regions'.
  constexpr int kF6 = GLFW_KEY_F6;
  f6_pressed_ = io.KeysDown[kF6] && io.KeysDownDuration[kF6] == 0.0f && !io.KeyCtrl && !io.KeyAlt && !io.KeySuper;
  f6_back_ = f6_pressed_ && io.KeyShift;
  if (f6_pressed_) io.KeysDownDuration[kF6] = 1e-6f;
  const bool plain = !io.KeyCtrl && !io.KeyAlt && !io.KeySuper;
  up_ = plain && key_pressed(io, ImGuiKey_UpArrow);
  down_ = plain && key_pressed(io, ImGuiKey_DownArrow);
  left_ = plain && key_pressed(io, ImGuiKey_LeftArrow);
  right_ = plain && key_pressed(io, ImGuiKey_RightArrow);
  // ImGui's own Tab request visits text fields only; the end of the frame moves the focus instead.
  if (g.NavMoveSubmitted && (g.NavMoveFlags & ImGuiNavMoveFlags_Tabbing) && !(g.NavMoveFlags & ImGuiNavMoveFlags_FocusApi))
    ImGui::NavMoveRequestCancel();

  // A press a reader asked for goes the way of a key press on the control, focus or not; one
  // a frame, as ImGui activates one control at a time.
  if (!presses_.empty() && g.ActiveId == 0) {
    const NodeId id = presses_.front();
    presses_.erase(presses_.begin());
    const auto at = std::ranges::find_if(shown_stops_, [&](const FocusStop& s) { return s.id == id && s.stop; });
    if (at != shown_stops_.end()) {
      g.NavActivateId = g.NavActivateDownId = g.NavActivatePressedId = at->id;
      g.NavActivateFlags = ImGuiActivateFlags_None;
      g.NavInputSource = ImGuiInputSource_Keyboard;
    }
    if (repaint_) repaint_->request();
  }

  if (!tab_focus_ || g.NavId == 0 || !g.NavWindow) return;
  // ImGui hides its highlight when its own keyboard navigation is off; the focus that Tab
  // moved keeps it until the pointer is used.
  g.NavDisableHighlight = false;
  if (g.ActiveId != 0) return;
  if (io.KeyCtrl || io.KeyAlt || io.KeySuper) return;
  // Down on the menu button opens the menu, as Space does; Right opens a submenu.
  const auto focused = std::ranges::find_if(shown_stops_, [&](const FocusStop& s) { return s.id == g.NavId; });
  const bool right_opens = focused != shown_stops_.end() && focused->opens_menu && key_pressed(io, ImGuiKey_RightArrow);
  const bool down_opens = (anchor_ && anchor_->id == g.NavId && key_pressed(io, ImGuiKey_DownArrow)) || right_opens;
  const bool space = key_pressed(io, ImGuiKey_Space) || down_opens;
  const bool enter = key_pressed(io, ImGuiKey_Enter) || key_pressed(io, ImGuiKey_KeyPadEnter);
  if (!space && !enter) return;
  const auto at = std::ranges::find_if(shown_stops_, [&](const FocusStop& s) { return s.id == g.NavId && s.stop; });
  if (at == shown_stops_.end()) return;
  // As ImGui's keyboard navigation does: Enter opens a field or slider for typing, Space (or
  // Enter elsewhere) presses.
  if (enter && at->inputable) {
    g.NavActivateInputId = at->id;
    g.NavActivateFlags = ImGuiActivateFlags_PreferInput;
  } else {
    g.NavActivateId = g.NavActivateDownId = g.NavActivatePressedId = at->id;
    g.NavActivateFlags = ImGuiActivateFlags_None;
  }
  g.NavInputSource = ImGuiInputSource_Keyboard;
  // The press is the control's, not a default button's or a shortcut's.
  if (space) {
    consume_key(io, ImGuiKey_Space);
    if (down_opens) {
      consume_key(io, right_opens ? ImGuiKey_RightArrow : ImGuiKey_DownArrow);
      down_ = right_ = false;
    }
    io.InputQueueCharacters.resize(0);
  }
  if (enter) {
    consume_key(io, ImGuiKey_Enter);
    consume_key(io, ImGuiKey_KeyPadEnter);
  }
}

std::vector<const A11yPlugin::FocusStop*> A11yPlugin::tab_order(ImGuiID root, int nav_layer) const {
  std::vector<const FocusStop*> order;
  for (const FocusStop& s : stops_)
    if (s.root == root && s.nav_layer == nav_layer && !(s.tab_skip && s.id != ctx_->NavId)) order.push_back(&s);
  const auto region = regions_.find(root);
  if (region == regions_.end() || !focus_order::ordered_by_position(region->second)) return order;
  // A bar is drawn from both ends towards its middle: Tab follows where its controls sit.
  std::vector<focus_order::Box> boxes;
  boxes.reserve(order.size());
  for (const FocusStop* s : order) boxes.push_back({s->min.x, s->min.y, s->max.x, s->max.y});
  std::vector<const FocusStop*> sorted;
  sorted.reserve(order.size());
  for (std::size_t i : focus_order::visual_order(boxes)) sorted.push_back(order[i]);
  return sorted;
}

std::vector<A11yPlugin::RegionStops> A11yPlugin::regions_in_order() const {
  ImGuiContext& g = *ctx_;
  std::vector<RegionStops> found;
  for (const FocusStop& s : stops_) {
    if (!s.stop || s.nav_layer != 0) continue;
    if (std::ranges::any_of(found, [&](const RegionStops& r) { return r.root == s.root; })) continue;
    const ImGuiWindow* w = ImGui::FindWindowByID(s.root);
    // Menus, drop-downs and tooltips belong to the control that opened them.
    if (!w || (w->Flags & (ImGuiWindowFlags_Popup | ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_ChildMenu))) continue;
    RegionStops r;
    r.root = s.root;
    if (const auto it = regions_.find(s.root); it != regions_.end()) r.region = it->second;
    r.stops = tab_order(s.root, 0);
    std::erase_if(r.stops, [](const FocusStop* f) { return !f->stop; });
    found.push_back(std::move(r));
  }
  std::vector<focus_order::Present> present;
  for (const RegionStops& r : found) {
    focus_order::Present p;
    p.region = r.region;
    const ImGuiWindow* w = ImGui::FindWindowByID(r.root);
    p.box = {w->Pos.x, w->Pos.y, w->Pos.x + w->Size.x, w->Pos.y + w->Size.y};
    // The focus order lists windows from the back; the front one is last.
    for (int i = g.WindowsFocusOrder.Size - 1; i >= 0; --i)
      if (g.WindowsFocusOrder[i] == w) {
        p.stacking = static_cast<std::size_t>(g.WindowsFocusOrder.Size - 1 - i);
        break;
      }
    present.push_back(p);
  }
  std::vector<RegionStops> ordered;
  for (std::size_t i : focus_order::region_order(present)) ordered.push_back(std::move(found[i]));
  return ordered;
}

void A11yPlugin::move_focus_to(const FocusStop& target) {
  ImGuiContext& g = *ctx_;
  ImGuiWindow* window = ImGui::FindWindowByID(target.window);
  if (!window) return;
  // Leaving a field commits what was typed, as a click elsewhere does.
  if (g.ActiveId != 0) ImGui::ClearActiveID();
  focus_control(g, window, target.id, target.nav_layer, target.focus_scope, target.rel_min, target.rel_max);
  ImGui::ScrollToRect(window, ImRect(target.min, target.max), ImGuiScrollFlags_KeepVisibleEdgeX | ImGuiScrollFlags_KeepVisibleEdgeY);
  if (target.inputable) {
    g.NavNextActivateId = target.id;
    g.NavNextActivateFlags = ImGuiActivateFlags_PreferInput | ImGuiActivateFlags_TryToPreserveState;
  }
  tab_focus_ = true;
  // The focus ring shows from the next frame, as after a Tab.
  temp_memory::insert(temp_memory::id("tirven-keyboard-mode"), true);
  if (repaint_) repaint_->request();
}

void A11yPlugin::move_focus_on_tab() {
  if (!tab_pressed_ || tab_claimed_) return;
  tab_pressed_ = false;
  ImGuiContext& g = *ctx_;
  ImGuiWindow* nav = g.NavWindow;
  if (g.NavWindowingTarget || (nav && (nav->Flags & ImGuiWindowFlags_NoNavInputs))) return;
  // A field that takes Tab as a character, or a widget of its own that is held (a window being
  // moved, a canvas), keeps it.
  if (g.ActiveId != 0 && ImGui::IsActiveIdUsingKey(ImGuiKey_Tab)) return;
  const bool back = g.IO.KeyShift;
  const ImGuiID root = nav ? (nav->RootWindow ? nav->RootWindow->ID : nav->ID) : 0;
  const std::vector<const FocusStop*> order = nav ? tab_order(root, static_cast<int>(g.NavLayer)) : std::vector<const FocusStop*>{};
  // A panel with nothing focused in it is where a fresh window starts; a window that took the
  // focus as it opened keeps Tab to itself.
  const auto region = regions_.find(root);
  const bool fresh = nav && g.NavId == 0 && g.ActiveId == 0 && region != regions_.end() &&
                     region->second != focus_order::Region::Window;
  if (fresh || std::ranges::none_of(order, [](const FocusStop* s) { return s->stop; })) {
    // Nothing to move along where the focus is (a fresh window, the page before it drew a
    // control): the first region's first control, or with Shift the last region's last.
    if (ImGui::GetTopMostPopupModal()) return;
    const std::vector<RegionStops> regions = regions_in_order();
    if (regions.empty()) return;
    const RegionStops& r = back ? regions.back() : regions.front();
    if (!r.stops.empty()) move_focus_to(back ? *r.stops.back() : *r.stops.front());
    return;
  }
  const ImGuiID current = g.ActiveId ? g.ActiveId : g.NavId;
  const auto here = std::ranges::find_if(order, [&](const FocusStop* s) { return s->id == current; });
  if (g.ActiveId != 0 && here == order.end()) return;
  const std::size_t n = order.size();
  std::size_t start = 0;
  bool from_current = here != order.end();
  if (from_current) {
    start = static_cast<std::size_t>(here - order.begin());
  } else if (g.NavId != 0) {
    // A widget of its own (a field's step button): go on from where it sits, by rows.
    const ImRect cur = ImGui::WindowRectRelToAbs(nav, nav->NavRectRel[g.NavLayer]);
    const auto after = [&](const FocusStop* s) {
      return s->min.y >= cur.Max.y - 1 || (s->min.y < cur.Max.y && s->min.x >= cur.Max.x - 1);
    };
    std::size_t k = 0;
    if (back) {
      k = n;
      for (std::size_t i = 0; i < n; ++i)
        if (order[i]->max.y <= cur.Min.y + 1 || (order[i]->max.y > cur.Min.y && order[i]->max.x <= cur.Min.x + 1)) k = i;
      from_current = k < n;
      start = (k + 1) % n;
    } else {
      while (k < n && !after(order[k])) ++k;
      from_current = k < n;
      start = (k + n - 1) % n;
    }
  }
  const FocusStop* target = nullptr;
  for (std::size_t step = from_current ? 1 : 0; step <= n && !target; ++step) {
    std::size_t i = 0;
    if (from_current) i = back ? (start + n - step % n) % n : (start + step) % n;
    else i = back ? n - 1 - step : step;
    if (i < n && order[i]->stop) target = order[i];
  }
  if (!target || target->id == current) return;
  move_focus_to(*target);
}

void A11yPlugin::move_focus_on_arrows() {
  const bool up = std::exchange(up_, false), down = std::exchange(down_, false), left = std::exchange(left_, false),
             right = std::exchange(right_, false);
  ImGuiContext& g = *ctx_;
  ImGuiWindow* nav = g.NavWindow;
  if (!nav || g.ActiveId != 0) return;
  const bool menu = (nav->Flags & ImGuiWindowFlags_Popup) && !(nav->Flags & ImGuiWindowFlags_Modal);
  if (menu) {
    std::vector<const FocusStop*> items;
    for (const FocusStop& s : stops_)
      if (s.stop && s.window == nav->ID) items.push_back(&s);
    if (items.empty()) return;
    const auto here = std::ranges::find_if(items, [&](const FocusStop* s) { return s->id == g.NavId; });
    if (here == items.end()) {
      // A menu opened by the keyboard starts at its first item.
      if (tab_focus_ || up || down) move_focus_to(up ? *items.back() : *items.front());
      return;
    }
    if (left && (nav->Flags & ImGuiWindowFlags_ChildMenu)) {
      // Back to the item that opened this submenu.
      ImGuiWindow* parent = nav->ParentWindow;
      for (int i = g.OpenPopupStack.Size - 1; i >= 0; --i)
        if (g.OpenPopupStack[i].Window == nav) {
          const ImGuiID source = g.OpenPopupStack[i].OpenParentId;
          ImGui::ClosePopupToLevel(i, true);
          const auto back = std::ranges::find_if(stops_, [&](const FocusStop& s) { return s.id == source; });
          if (back != stops_.end()) move_focus_to(*back);
          else if (parent) ImGui::FocusWindow(parent);
          break;
        }
      return;
    }
    if (!up && !down) return;
    const std::size_t n = items.size();
    const std::size_t i = static_cast<std::size_t>(here - items.begin());
    move_focus_to(*items[down ? (i + 1) % n : (i + n - 1) % n]);
    return;
  }
  const auto here = std::ranges::find_if(stops_, [&](const FocusStop& s) { return s.id == g.NavId; });
  if (here == stops_.end() || here->window != nav->ID) return;
  // Rows go with Up and Down, a row of tabs with Left and Right.
  const bool row = here->role == Role::ListItem || here->role == Role::TreeItem;
  const bool tab = here->role == Role::Tab;
  if (!(row && (up || down)) && !(tab && (left || right))) return;
  const bool next = row ? down : right;
  // The rows of one list, in the order they were drawn.
  std::vector<const FocusStop*> rows;
  for (const FocusStop& s : stops_)
    if (s.stop && s.window == here->window && s.role == here->role) rows.push_back(&s);
  const auto at = std::ranges::find(rows, &*here);
  if (at == rows.end()) return;
  if (next && at + 1 != rows.end()) move_focus_to(**(at + 1));
  if (!next && at != rows.begin()) move_focus_to(**(at - 1));
}

void A11yPlugin::move_focus_on_f6() {
  if (!f6_pressed_) return;
  f6_pressed_ = false;
  ImGuiContext& g = *ctx_;
  // A modal keeps the keyboard until it is answered.
  if (ImGui::GetTopMostPopupModal()) return;
  const std::vector<RegionStops> regions = regions_in_order();
  // The region of the focused control; a menu just closed may still be the focused window.
  std::optional<std::size_t> current;
  ImGuiID root = 0;
  if (const auto at = std::ranges::find_if(stops_, [&](const FocusStop& s) { return s.id == g.NavId; });
      g.NavId != 0 && at != stops_.end())
    root = at->root;
  else if (const ImGuiWindow* nav = g.NavWindow)
    root = nav->RootWindow ? nav->RootWindow->ID : nav->ID;
  for (std::size_t i = 0; i < regions.size(); ++i)
    if (regions[i].root == root) current = i;
  const auto next = focus_order::next_region(regions.size(), current, f6_back_);
  if (!next) return;
  const RegionStops& r = regions[*next];
  if (r.stops.empty()) return;
  // The control the region had last, where it is still drawn; else its first.
  const FocusStop* target = r.stops.front();
  if (const auto kept = region_focus_.find(r.root); kept != region_focus_.end())
    for (const FocusStop* s : r.stops)
      if (s->id == kept->second) target = s;
  move_focus_to(*target);
}

void A11yPlugin::begin_frame() {
  shown_stops_ = std::move(stops_);
  stops_.clear();
  regions_.clear();
  tab_claimed_ = false;
  next_name_.clear();
  named_id_ = 0;
  keyboard_at_frame_start();
  // After the Tab focus pressed its control, so that the press is not a window's as well.
  window_keys::frame_start(ctx_);
  bool dump_pending = false;
  if (is_main_ && state_) {
    std::lock_guard lock(state_->mutex);
    dump_pending = state_->dump.has_value();
  }
  // A pending dump needs a tree, so it turns building on for its frames.
  building_ = want_building_ || dump_pending;
  tree_ = Tree{};
  index_.clear();
  parents_.clear();
  last_id_ = 0;
  made_up_ = 0;
  if (!building_) return;
  const ImGuiIO& io = ctx_->IO;
  static const ImGuiID root_id = ImHashStr("tirven-accessibility-root", 0, 0);
  Node* root = add(Role::Window, root_id, {}, ImVec2(0, 0), io.DisplaySize);
  tree_.root = root->id;
}

void A11yPlugin::output_hook() {
  move_focus_on_tab();
  move_focus_on_f6();
  move_focus_on_arrows();
  if (std::exchange(page_wanted_, false)) {
    const auto page = std::ranges::find_if(stops_, [](const FocusStop& s) { return s.page && s.stop; });
    if (page != stops_.end()) move_focus_to(*page);
  }
  // A reader's "focus this" reaches the control as Tab would.
  if (const NodeId asked = std::exchange(focus_asked_, 0)) {
    const auto at = std::ranges::find_if(stops_, [&](const FocusStop& s) { return s.id == asked && s.stop; });
    if (at != stops_.end()) move_focus_to(*at);
  }
  for (const StepButton& step : steps_)
    if (Node* button = tree_.find(step.button)) {
      const Node* field = tree_.find(step.field);
      const std::string name = field ? better_label(field->label, field->description) : std::string();
      button->label = (step.increase ? "Increase " : "Decrease ") + name;
    }
  steps_.clear();
  if (const ImGuiWindow* nav = ctx_->NavWindow; nav && ctx_->NavId != 0) {
    const ImGuiID root = nav->RootWindow ? nav->RootWindow->ID : nav->ID;
    if (std::ranges::any_of(stops_, [&](const FocusStop& s) { return s.id == ctx_->NavId && s.stop; }))
      region_focus_[root] = ctx_->NavId;
  }
  bool updated = building_;
  if (updated) {
    for (Node& n : tree_.nodes) n.label = better_label(n.label, n.description);
    const ImGuiContext& g = *ctx_;
    // ImGui's navigation id follows both keyboard navigation and clicks.
    NodeId focus = g.NavId ? g.NavId : g.ActiveId;
    tree_.focus = focus ? focus : tree_.root;
    last_ = tree_;
  } else {
    last_ = Tree{};
  }
  building_ = false;
  if (is_main_ && state_) dump_if_due(updated);
}

void A11yPlugin::dump_if_due(bool updated) {
  std::lock_guard lock(state_->mutex);
  if (!state_->dump) return;
  DumpRequest& request = *state_->dump;
  if (request.frames > 0) {
    --request.frames;
    if (repaint_) repaint_->request();
    return;
  }
  if (!updated) {
    if (repaint_) repaint_->request();
    return;
  }
  std::string text = dump_text(last_, request.rects);
  std::string path = request.path.string();
  state_->dump.reset();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  bool ok = f != nullptr;
  int error = errno;
  if (ok) {
    ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (!ok) error = errno;
    if (std::fclose(f) != 0 && ok) {
      ok = false;
      error = errno;
    }
  }
  if (ok) {
    std::cout << "automation: accessibility tree " << path << std::endl;
  } else {
    std::cerr << "automation: ASSERT FAILED: could not write " << path << ": "
              << std::strerror(error) << std::endl;
  }
}

// ---- application functions -------------------------------------------------------------------------

void name(std::string_view text) {
  if (A11yPlugin* p = recording())
    if (Node* n = p->last()) n->label = std::string(text);
}

void name(ImGuiID id, std::string_view text) {
  if (A11yPlugin* p = recording())
    if (Node* n = p->node(id)) n->label = std::string(text);
}

void label_next(bool above) {
  if (A11yPlugin* p = recording())
    if (Node* n = p->last(); n && n->role == Role::Label) {
      n->labels = true;
      n->prompt = above;
    }
}

void describe(std::string_view text) {
  if (A11yPlugin* p = recording())
    if (Node* n = p->last()) n->description = std::string(text);
}

void elided(std::string_view whole) {
  if (A11yPlugin* p = recording())
    if (Node* n = p->last()) (n->role == Role::ComboBox ? n->value : n->label) = std::string(whole);
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(whole.data(), whole.data() + whole.size());
    ImGui::EndTooltip();
  }
}

void mark_action() {
  if (A11yPlugin* p = recording())
    if (Node* n = p->last(); n && n->id == GImGui->LastItemData.ID) n->action = true;
}

void mark_selected(bool selected) {
  if (A11yPlugin* p = recording())
    if (Node* n = p->last()) n->selected = selected;
}

void tooltip(std::string_view text) {
  describe(text);
  // A disabled control explains itself on hover too (why it is disabled).
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::EndTooltip();
  }
}

ImGuiID last_item_id() { return last_widget; }

void name_next(std::string_view text) {
  if (A11yPlugin* p = A11yPlugin::of()) p->name_next(text);
}

void claim_tab() {
  if (A11yPlugin* p = A11yPlugin::of()) p->claim_tab();
}

void item(Role role, std::string_view label, std::string_view value) {
  if (!skipping()) {
    last_widget = GImGui->LastItemData.ID;
    note(role, GImGui->LastItemData);
  }
  if (A11yPlugin* p = recording()) {
    Node* n = record(p, role, GImGui->LastItemData, label);
    n->value = std::string(value);
  }
}

void page_stop() {
  if (skipping()) return;
  if (A11yPlugin* p = A11yPlugin::of()) p->note_stop(GImGui->LastItemData);
}

bool keyboard_focus_on(ImGuiID id) {
  const A11yPlugin* p = A11yPlugin::of();
  return p && p->keyboard_focus_on(id);
}

bool focus_takes_arrows() {
  const A11yPlugin* p = A11yPlugin::of();
  return p && p->focus_takes_arrows();
}

void row(Role role, std::optional<bool> expanded, bool tab_stop) {
  if (A11yPlugin* p = A11yPlugin::of()) p->set_last_role(role, tab_stop);
  if (A11yPlugin* p = recording())
    if (Node* n = p->node(last_widget)) {
      n->role = role;
      n->expanded = expanded;
    }
}

bool focused_key(ImGuiKey key) {
  ImGuiIO& io = ImGui::GetIO();
  const ImGuiContext& g = *GImGui;
  const bool focused = last_widget != 0 && g.NavId == last_widget && g.NavWindow == g.CurrentWindow;
  if (!focused || !key_pressed(io, key) || io.KeyCtrl || io.KeyAlt || io.KeySuper) return false;
  consume_key(io, key);
  return true;
}

void menu_anchor(ImGuiContext* ctx, ImGuiID id) {
  A11yPlugin* p = A11yPlugin::of(ctx);
  if (!p || id == 0) return;
  ImGuiContext& g = *ctx;
  ImGuiWindow* window = g.CurrentWindow;
  const ImGuiLastItemData* data = &g.LastItemData;
  if (window && data->ID != id && !g.CurrentWindowStack.empty() &&
      g.CurrentWindowStack.back().ParentLastItemDataBackup.ID == id) {
    // The control has just opened its popup, which is the current window now.
    data = &g.CurrentWindowStack.back().ParentLastItemDataBackup;
    window = window->ParentWindow;
  }
  // A control inside a menu is never the anchor: the control that opened the menu stays it.
  if (window && (window->Flags & ImGuiWindowFlags_Popup)) return;
  A11yPlugin::Anchor anchor;
  anchor.id = id;
  if (window) {
    anchor.window = window->ID;
    anchor.nav_layer = window->DC.NavLayerCurrent;
    anchor.focus_scope = window->DC.NavFocusScopeIdCurrent;
    if (data->ID == id) {
      // The toolkit keeps navigation rectangles relative to the window's content start.
      const ImRect rel = ImGui::WindowRectAbsToRel(window, data->NavRect);
      anchor.rel_min = rel.Min;
      anchor.rel_max = rel.Max;
    }
  }
  p->anchor() = anchor;
}

void focus_menu_bar(ImGuiContext* ctx) {
  if (!ctx) return;
  {
    // The shell's frame reads the request and turns keyboard mode on.
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(ctx);
    temp_memory::insert(temp_memory::id("tirven-keyboard-mode"), true);
    ImGui::SetCurrentContext(previous);
  }
  A11yPlugin* p = A11yPlugin::of(ctx);
  if (!p) return;
  p->set_keyboard_mode();
  const auto& anchor = p->anchor();
  if (!anchor || anchor->window == 0) return;
  auto* window = static_cast<ImGuiWindow*>(ctx->WindowsById.GetVoidPtr(anchor->window));
  if (!window) return;
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(ctx);
  ImGui::FocusWindow(window);
  focus_control(*ctx, window, anchor->id, anchor->nav_layer, anchor->focus_scope, anchor->rel_min, anchor->rel_max);
  // Enter, Space or Down then open the menu the anchor stands for.
  p->keyboard_focused();
  ImGui::SetCurrentContext(previous);
}

void document_node(ImGuiID area, app::QuorselApp& app, ImVec2 min, ImVec2 max) {
  tab::Tab* tab = app.active_tab();
  if (!tab) return;
  A11yPlugin* p = recording();
  if (!p) return;
  // The node of the widget that takes the keyboard focus, so that the focused page is it.
  if (area == 0) area = p->page_id();
  Node* n = area ? p->node(area) : nullptr;
  if (!n) n = p->add(Role::MultilineTextInput, area, {}, min, max);

  PageTextCache& cache = p->page_text_cache();
  std::weak_ptr<const void> doc = std::shared_ptr<const void>(tab->doc);
  bool same_doc = !cache.document.owner_before(doc) && !doc.owner_before(cache.document);
  if (!cache.valid || !same_doc || cache.tab_id != tab->id ||
      cache.generation != tab->generation || cache.page != tab->page) {
    std::string text;
    for (const std::string& paragraph : tab->reading_paragraphs(tab->page, app.prefs)) {
      if (!text.empty()) text += "\n\n";
      text += paragraph;
    }
    cache = PageTextCache{tab->id, doc, tab->generation, tab->page, true, std::move(text), {0, 0}, std::nullopt};
  }

  std::size_t pages = tab->doc ? tab->doc->page_count() : 0;
  std::string page_label = tab->page < tab->page_labels.size() ? tab->page_labels[tab->page] : "";
  n->role = Role::MultilineTextInput;
  n->read_only = true;
  n->document = true;
  n->label = tab->title + ", page " + page_label + " of " + std::to_string(pages);
  n->value = is_blank(cache.text) ? std::string("This page has no text.")
                                  : std::string(first_chars(cache.text, kPageTextChars));
  n->min = min;
  n->max = max;
  // The part of the text selection on this page, found in the page's text as the node reads it.
  const std::optional<tab::TextSel>& sel = tab->text_sel;
  const tab::TextEnd first = sel ? std::min(sel->anchor, sel->head) : tab::TextEnd{};
  const tab::TextEnd last = sel ? std::max(sel->anchor, sel->head) : tab::TextEnd{};
  const bool on_page = sel && first.page <= tab->page && tab->page <= last.page;
  const std::array<std::size_t, 2> ends{first.page == tab->page ? first.index : 0,
                                        last.page == tab->page ? last.index : SIZE_MAX - 1};
  if (!on_page) {
    cache.selection.reset();
  } else if (!cache.selection || cache.selected != ends) {
    cache.selected = ends;
    cache.selection = std::pair{0, 0};
    if (const auto page = tab->text_page(tab->page); page && ends[0] < page->chars.size()) {
      const std::string picked = page->text_in(ends[0], std::min(ends[1] + 1, page->chars.size()));
      if (const auto at = loose_find(n->value, picked)) {
        const auto chars = [&](std::size_t bytes) {
          return static_cast<int>(platform::gui::access::char_count(std::string_view(n->value).substr(0, bytes)));
        };
        cache.selection = std::pair{chars(at->first), chars(at->second)};
      }
    }
  }
  if (cache.selection && cache.selection->first != cache.selection->second) {
    std::tie(n->selection_start, n->selection_end) = *cache.selection;
    n->caret = n->selection_end;
  }
}

Visuals high_contrast_visuals() {
  const ImVec4 black = rgb(0, 0, 0), white = rgb(255, 255, 255), yellow = rgb(255, 214, 0);
  const ImVec4 grey200 = rgb(200, 200, 200), fill16 = rgb(16, 16, 16), fill40 = rgb(40, 40, 40),
               faint = rgb(24, 24, 24);
  Visuals v;
  ImGuiStyle& s = v.style;
  ImGui::StyleColorsDark(&s);
  ImVec4* c = s.Colors;
  c[ImGuiCol_Text] = white;
  c[ImGuiCol_TextDisabled] = rgb(215, 215, 215);
  c[ImGuiCol_WindowBg] = black;
  c[ImGuiCol_ChildBg] = black;
  c[ImGuiCol_PopupBg] = black;
  c[ImGuiCol_Border] = white;
  c[ImGuiCol_BorderShadow] = ImVec4(0, 0, 0, 0);
  // Frames are text fields, check boxes and sliders: black like a text field.
  c[ImGuiCol_FrameBg] = black;
  c[ImGuiCol_FrameBgHovered] = fill40;
  c[ImGuiCol_FrameBgActive] = fill40;
  c[ImGuiCol_TitleBg] = black;
  c[ImGuiCol_TitleBgActive] = faint;
  c[ImGuiCol_TitleBgCollapsed] = black;
  c[ImGuiCol_MenuBarBg] = faint;
  c[ImGuiCol_ScrollbarBg] = black;
  c[ImGuiCol_ScrollbarGrab] = grey200;
  c[ImGuiCol_ScrollbarGrabHovered] = yellow;
  c[ImGuiCol_ScrollbarGrabActive] = white;
  c[ImGuiCol_CheckMark] = white;
  c[ImGuiCol_SliderGrab] = white;
  c[ImGuiCol_SliderGrabActive] = yellow;
  c[ImGuiCol_Button] = fill16;
  c[ImGuiCol_ButtonHovered] = fill40;
  // Labels stay white on every state, so the yellow of pressed and selected items is dimmed
  // until white text keeps 4.5:1 on it.
  const ImVec4 dim_yellow(yellow.x, yellow.y, yellow.z, 0.4f);
  c[ImGuiCol_ButtonActive] = dim_yellow;
  c[ImGuiCol_Header] = dim_yellow;
  c[ImGuiCol_HeaderHovered] = fill40;
  c[ImGuiCol_HeaderActive] = dim_yellow;
  c[ImGuiCol_Separator] = grey200;
  c[ImGuiCol_SeparatorHovered] = yellow;
  c[ImGuiCol_SeparatorActive] = white;
  c[ImGuiCol_ResizeGrip] = grey200;
  c[ImGuiCol_ResizeGripHovered] = yellow;
  c[ImGuiCol_ResizeGripActive] = white;
  c[ImGuiCol_Tab] = fill16;
  c[ImGuiCol_TabHovered] = fill40;
  c[ImGuiCol_TabActive] = dim_yellow;
  c[ImGuiCol_TabUnfocused] = fill16;
  c[ImGuiCol_TabUnfocusedActive] = fill40;
  c[ImGuiCol_PlotHistogram] = yellow;
  c[ImGuiCol_PlotHistogramHovered] = white;
  c[ImGuiCol_PlotLines] = white;
  c[ImGuiCol_PlotLinesHovered] = yellow;
  c[ImGuiCol_TableHeaderBg] = faint;
  c[ImGuiCol_TableBorderStrong] = grey200;
  c[ImGuiCol_TableBorderLight] = grey200;
  c[ImGuiCol_TableRowBg] = black;
  c[ImGuiCol_TableRowBgAlt] = faint;
  c[ImGuiCol_TextSelectedBg] = dim_yellow;
  c[ImGuiCol_DragDropTarget] = yellow;
  c[ImGuiCol_NavHighlight] = yellow;
  c[ImGuiCol_NavWindowingHighlight] = yellow;
  c[ImGuiCol_NavWindowingDimBg] = ImVec4(0, 0, 0, 0.6f);
  c[ImGuiCol_ModalWindowDimBg] = ImVec4(0, 0, 0, 0.6f);
  s.WindowBorderSize = 2.0f;
  s.ChildBorderSize = 1.0f;
  s.PopupBorderSize = 2.0f;
  s.FrameBorderSize = 1.5f;
  s.TabBorderSize = 1.5f;
  v.hyperlink = rgb(0, 230, 255);
  v.warning = yellow;
  v.error = rgb(255, 120, 120);
  v.code_bg = faint;
  v.faint_bg = faint;
  v.field_edge = white;
  v.striped = true;
  return v;
}

// ---- widget wrappers -------------------------------------------------------------------------

namespace {

// One entry per begin_window not yet ended.
struct Begun {
  bool waited = false;   // the window waits for a modal: nothing was begun
  bool popup = false;    // a modal dialog, ended by end_popup
  ImGuiWindow* window = nullptr;  // an action window's, while its content region is open or its row drawn
  bool content = false;  // its content region is open
  bool row = false;      // its action row is being drawn
  // In a window's first frame the row follows its content inside the region (which fills the
  // window then), with the ids it has outside, so that it is where it will stay: the region is
  // fitted to the content from the next frame on.
  bool row_in_content = false;
  float row_top = 0;     // where the row starts, in screen points
  ImVec2 reach_before_row{0, 0};  // how far the window's items reached before the row
};
std::vector<Begun> WINDOWS_BEGUN;

// What an action window measured of itself in the frame before, by window id: its content's
// size, its row's height and width, and the size last asked of the window for them.
struct ActionFit {
  ImVec2 content{0, 0};
  float row = 0;
  float row_width = 0;
  ImVec2 asked{0, 0};
  bool measured = false;
  bool scrolled = false;  // its content region scrolled up and down
};
std::unordered_map<int, ActionFit> ACTION_FITS;

// An action window's measures, found through a key kept in the window's own storage, so that a
// window of another toolkit context (another main window, or a context made anew) never takes
// those of a same-named one.
ActionFit& fit_of(const ImGuiWindow* w) {
  static int last_slot = 0;
  ImGuiStorage& kept = const_cast<ImGuiWindow*>(w)->StateStorage;
  const ImGuiID key = ImHashStr("##action_fit");
  int slot = kept.GetInt(key, 0);
  if (slot == 0) {
    slot = ++last_slot;
    kept.SetInt(key, slot);
  }
  return ACTION_FITS[slot];
}

// ImGui 1.86 fails an assertion when a window that takes focus appears in the frame in which a
// modal first shows: it finds the modal on the popup stack but not among the windows shown.
// Such a window waits a frame, then appears behind the modal.
bool waits_for_new_modal(const char* id, ImGuiWindowFlags flags) {
  if (flags & (ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_Popup | ImGuiWindowFlags_ChildWindow |
               ImGuiWindowFlags_Tooltip))
    return false;
  ImGuiWindow* modal = ImGui::GetTopMostPopupModal();
  if (modal == nullptr || modal->WasActive) return false;
  const ImGuiWindow* current = ImGui::GetCurrentContext()->CurrentWindow;
  if (current != nullptr && ImGui::IsWindowWithinBeginStackOf(const_cast<ImGuiWindow*>(current), modal))
    return false;
  const ImGuiWindow* window = ImGui::FindWindowByName(id);
  return window == nullptr || !window->WasActive;
}

// Every window opens inside the screen (the main viewport's work area) and fits it: what does
// not fit scrolls inside it. Its size is bounded by the screen unless the caller set bounds of
// its own; a position the caller asks for, or where it was last drawn, that would leave the
// screen is moved in.
void fit_next_window(const char* id) {
  ImGuiContext& g = *GImGui;
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const ImVec2 lo = viewport->WorkPos, room = viewport->WorkSize;
  if (room.x <= 0 || room.y <= 0) return;
  ImGuiNextWindowData& next = g.NextWindowData;
  // The toolkit rounds a constrained size down, which would leave a window that sizes itself
  // to a fractional height short of its content by a fraction of a point, and so with a
  // scroll bar for nothing: the size is rounded up first.
  // The caller's own bounds keep, and get the same rounding unless they round on their own.
  const ImGuiSizeCallback round_up = [](ImGuiSizeCallbackData* data) {
    data->DesiredSize = ImVec2(std::ceil(data->DesiredSize.x), std::ceil(data->DesiredSize.y));
  };
  if (!(next.Flags & ImGuiNextWindowDataFlags_HasSizeConstraint))
    ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), room, round_up);
  else if (!next.SizeCallback)
    next.SizeCallback = round_up;
  const ImGuiWindow* last = ImGui::FindWindowByName(id);
  // The size it will have: what the caller asks for, else what it had, within the screen.
  ImVec2 size = last ? last->SizeFull : ImVec2(0, 0);
  if ((next.Flags & ImGuiNextWindowDataFlags_HasSize) && (!last || next.SizeCond == ImGuiCond_Always || !last->WasActive)) {
    if (next.SizeVal.x > 0) size.x = next.SizeVal.x;
    if (next.SizeVal.y > 0) size.y = next.SizeVal.y;
  }
  size = ImMin(size, room);
  const auto inside = [&](ImVec2 pos) {
    return ImVec2(ImClamp(pos.x, lo.x, lo.x + room.x - size.x), ImClamp(pos.y, lo.y, lo.y + room.y - size.y));
  };
  if (next.Flags & ImGuiNextWindowDataFlags_HasPos) {
    // The pivot stays: ImGui places by it once it knows the size of a window that is new.
    next.PosVal = inside(next.PosVal - next.PosPivotVal * size) + next.PosPivotVal * size;
    if (next.PosCond == ImGuiCond_Always || next.PosCond == 0) return;
  }
  // Where it was drawn last, once it leaves the screen (the screen became smaller, or a
  // position held from an earlier run).
  if (!last || !last->WasActive) return;
  const ImVec2 pos = inside(last->Pos);
  if (pos.x != last->Pos.x || pos.y != last->Pos.y || last->SizeFull.x > room.x || last->SizeFull.y > room.y)
    ImGui::SetNextWindowPos(pos, ImGuiCond_Always);
}

}  // namespace

namespace {

// The height an action window needs for what it measured: its decorations, padding, content,
// and the row below with the spacing before it.
float action_need(const ImGuiWindow& w, const ActionFit& fit) {
  const ImGuiStyle& style = ImGui::GetStyle();
  // A point to spare: a region short of its content by a rounding shows a scroll bar, which
  // narrows and so lengthens what it lays out.
  constexpr float kSpare = 1;
  return w.TitleBarHeight() + w.MenuBarHeight() + 2 * w.WindowPadding.y + fit.content.y + kSpare + style.ItemSpacing.y +
         fit.row;
}

// Before an action window is begun: when the height its content and row need changed since it
// was last fitted, it is asked for that height (the screen bounds it). A window that sizes
// itself is given its size every frame; one whose caller sets its size now is left alone.
void fit_action_window(const char* id, ImGuiWindowFlags flags) {
  const ImGuiWindow* last = ImGui::FindWindowByName(id);
  // A window opened again shows other content (another report, another message): it is
  // measured afresh, as when first shown.
  if (last && !last->WasActive) fit_of(last).measured = false;
  if (!last || !last->WasActive || last->Collapsed) return;
  ActionFit& kept = fit_of(last);
  if (!kept.measured) return;
  ImGuiNextWindowData& next = GImGui->NextWindowData;
  const ImVec2 room = ImGui::GetMainViewport()->WorkSize;
  if ((next.Flags & ImGuiNextWindowDataFlags_HasSize) && next.SizeCond == ImGuiCond_Always) {
    // A width set every frame with the height left to the toolkit (0): the height is what the
    // content and row need, so that the row is not fitted away with the content.
    if (next.SizeVal.y == 0) next.SizeVal.y = std::min(std::ceil(action_need(*last, kept)), room.y);
    return;
  }
  const ActionFit& fit = kept;
  const float need = std::min(std::ceil(action_need(*last, fit)), room.y);
  // A window that sizes itself takes its content's and row's width in the same frame as its
  // region does. Another, when it began narrower than its content (one that fitted its width to a
  // region still empty), widens to it.
  const bool sizes_itself = (flags & ImGuiWindowFlags_AlwaysAutoResize) != 0;
  const float scroll_bar = need < action_need(*last, fit) ? ImGui::GetStyle().ScrollbarSize : 0.0f;
  const float wide =
      std::min(std::ceil(std::max(fit.content.x + scroll_bar, fit.row_width) + 2 * last->WindowPadding.x), room.x);
  ImVec2 size(sizes_itself ? wide : std::max(last->SizeFull.x, wide), need);
  // The caller's bounds hold, so that placing the window inside the screen goes by its real size.
  if (next.Flags & ImGuiNextWindowDataFlags_HasSizeConstraint)
    size = ImClamp(size, next.SizeConstraintRect.Min, ImMax(next.SizeConstraintRect.Min, next.SizeConstraintRect.Max));
  const bool changed = std::fabs(need - fit.asked.y) >= 0.5f || (sizes_itself && std::fabs(wide - fit.asked.x) >= 0.5f);
  if (!changed) {
    // A window that sizes itself keeps the size it was given: the toolkit would fit it to the
    // region of the frame before.
    if (sizes_itself) ImGui::SetNextWindowSize(ImVec2(fit.asked.x, fit.asked.y), ImGuiCond_Always);
    return;
  }
  kept.asked = size;
  ImGui::SetNextWindowSize(size, ImGuiCond_Always);
}

// Opens the content region of the action window just begun: as high as the window leaves above
// its row, or, in a window that sizes itself, as high as its content up to what the screen
// leaves (and as wide as its content, so that the window keeps fitting it).
void begin_action_content(Begun& begun) {
  ImGuiWindow* w = GImGui->CurrentWindow;
  const ActionFit& fit = fit_of(w);
  // The frame that measures the content is not shown (the toolkit hides a window fitting itself
  // alike): the window appears at the size its content and row take, never first at another.
  if (!fit.measured && !w->Hidden) {
    w->Hidden = true;
    if (w->HiddenFramesCannotSkipItems < 1) w->HiddenFramesCannotSkipItems = 1;
  }
  const ImGuiStyle& style = ImGui::GetStyle();
  ImVec2 size(0, fit.measured ? -(style.ItemSpacing.y + fit.row) : 0.0f);
  // Content that fitted the region takes no scroll bar, also in the frame in which it grew before
  // the window follows: a bar there would narrow what wraps, lengthen it and make the window
  // jump twice.
  bool scroll_bar = fit.measured && fit.content.y > ImGui::GetContentRegionAvail().y + size.y + 0.5f;
  if ((w->Flags & ImGuiWindowFlags_AlwaysAutoResize) && fit.measured) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const float room = viewport->WorkSize.y - action_need(*w, ActionFit{.content = ImVec2(0, 0), .row = fit.row});
    size.y = std::max(1.0f, std::min(fit.content.y, room));
    scroll_bar = fit.content.y > room;
    size.x = fit.content.x > 0 ? fit.content.x + (scroll_bar ? style.ScrollbarSize : 0.0f) : 0.0f;
  }
  // The region draws nothing of its own and is no node: its controls are the window's, also for
  // the keyboard (a window that appears focuses its first control, not the region). In the first
  // frame, which the window fits itself to, it has no scroll bar to narrow what it lays out.
  ImGui::BeginChild("##content", size, false,
                    ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NavFlattened |
                        (scroll_bar ? 0 : ImGuiWindowFlags_NoScrollbar));
  begun.window = w;
  begun.content = true;
}

// What the content region holds so far, kept for the next frame.
void measure_action_content(const Begun& begun) {
  const ImGuiWindow* c = GImGui->CurrentWindow;
  ActionFit& fit = fit_of(begun.window);
  // What the content would take with room to spare, as the toolkit fits a window to it (a table
  // squeezed into a narrow region still reports the width it wants).
  const ImVec2 reach = ImMax(c->DC.CursorMaxPos, c->DC.IdealMaxPos);
  fit.content = ImVec2(std::max(0.0f, reach.x - c->DC.CursorStartPos.x), std::max(0.0f, reach.y - c->DC.CursorStartPos.y));
  fit.scrolled = c->ScrollMax.y > 0;
}

// Closes the content region, keeping what its content measured for the next frame.
void end_action_content(Begun& begun) {
  if (!begun.content) return;
  measure_action_content(begun);
  ImGui::EndChild();
  begun.content = false;
}

bool begin_window_as(const char* name, bool* open, ImGuiWindowFlags flags, bool actions) {
  std::string scoped;
  if (!WINDOW_SCOPE.empty()) {
    scoped = name;
    scoped += "##";
    scoped += WINDOW_SCOPE;
  }
  const char* id = WINDOW_SCOPE.empty() ? name : scoped.c_str();
  if (waits_for_new_modal(id, flags)) {
    // What the caller set for this window must not fall to the next one begun.
    ImGui::GetCurrentContext()->NextWindowData.ClearFlags();
    WINDOWS_BEGUN.push_back(Begun{.waited = true});
    return false;
  }
  WINDOWS_BEGUN.push_back(Begun{});
  if (actions) fit_action_window(id, flags);
  // Child windows and tooltips sit where their parent or the pointer puts them.
  if (!(flags & (ImGuiWindowFlags_ChildWindow | ImGuiWindowFlags_Tooltip))) fit_next_window(id);
  const bool visible = ImGui::Begin(id, open, flags);
  if (!(flags & ImGuiWindowFlags_ChildWindow))
    if (A11yPlugin* p = A11yPlugin::of()) p->set_region(focus_order::region_of_panel(id));
  // A window with a close button closes on Escape as on that button.
  if (open && window_keys::escape()) *open = false;
  if (A11yPlugin* p = recording()) {
    record_window(p, Role::Window, shown_label(name));
    constexpr ImGuiWindowFlags kFloating = ImGuiWindowFlags_ChildWindow | ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_Popup;
    // Bars and panes: no title bar, no moving, and no focus when they appear (unlike a menu or
    // a palette, which also lack a title bar).
    constexpr ImGuiWindowFlags kFixed = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoFocusOnAppearing;
    if (Node* n = p->last(); n && (flags & kFixed) == kFixed && !(flags & kFloating)) n->fixed = true;
  }
  if (actions && visible) begin_action_content(WINDOWS_BEGUN.back());
  return visible;
}

}  // namespace

bool begin_window(const char* name, bool* open, ImGuiWindowFlags flags) {
  return begin_window_as(name, open, flags, false);
}

bool begin_action_window(const char* name, bool* open, ImGuiWindowFlags flags) {
  return begin_window_as(name, open, flags, true);
}

void action_row() {
  if (WINDOWS_BEGUN.empty()) return;
  Begun& begun = WINDOWS_BEGUN.back();
  if (!begun.content || begun.row || GImGui->CurrentWindow->ParentWindow != begun.window) return;
  if (!fit_of(begun.window).measured) {
    measure_action_content(begun);
    ImGui::PushOverrideID(begun.window->IDStack.back());
    begun.row_in_content = true;
  } else {
    end_action_content(begun);
    // The row's own width is measured from here on; what came before is added back at the end.
    ImGuiWindow* w = begun.window;
    begun.reach_before_row = ImVec2(w->DC.CursorMaxPos.x, w->DC.IdealMaxPos.x);
    w->DC.CursorMaxPos.x = w->DC.IdealMaxPos.x = w->DC.CursorStartPos.x;
  }
  begun.row = true;
  begun.row_top = ImGui::GetCursorScreenPos().y;
  ACTION_ROW_WINDOW = GImGui->CurrentWindow;
}

namespace {

// Closes what begin_window_as or begin_popup_modal_as opened inside the window and keeps its
// measures; the window itself is still to be ended.
void finish_begun(Begun& begun) {
  if (begun.row_in_content) {
    ImGui::PopID();
    const ImGuiWindow* c = GImGui->CurrentWindow;
    fit_of(begun.window).row = std::max(0.0f, c->DC.CursorMaxPos.y - begun.row_top);
    if (ACTION_ROW_WINDOW == c) ACTION_ROW_WINDOW = nullptr;
    ImGui::EndChild();
  } else if (begun.content) {
    // No row this frame: the content region ends here.
    end_action_content(begun);
    fit_of(begun.window).row = 0;
  } else if (begun.row) {
    ImGuiWindow* w = GImGui->CurrentWindow;
    ActionFit& fit = fit_of(w);
    fit.row = std::max(0.0f, w->DC.CursorMaxPos.y - begun.row_top);
    fit.row_width = std::max(0.0f, std::max(w->DC.CursorMaxPos.x, w->DC.IdealMaxPos.x) - w->DC.CursorStartPos.x);
    w->DC.CursorMaxPos.x = std::max(w->DC.CursorMaxPos.x, begun.reach_before_row.x);
    w->DC.IdealMaxPos.x = std::max(w->DC.IdealMaxPos.x, begun.reach_before_row.y);
  }
  if (begun.window) fit_of(begun.window).measured = true;
  if (ACTION_ROW_WINDOW == begun.window) ACTION_ROW_WINDOW = nullptr;
}

}  // namespace

void end_window() {
  if (WINDOWS_BEGUN.empty()) return;
  Begun begun = WINDOWS_BEGUN.back();
  WINDOWS_BEGUN.pop_back();
  if (begun.waited) return;
  finish_begun(begun);
  pop_if_recording();
  ImGui::End();
}

bool begin_child(const char* id, ImVec2 size, bool border, ImGuiWindowFlags flags) {
  bool visible = ImGui::BeginChild(id, size, border, flags);
  if (A11yPlugin* p = recording()) record_window(p, Role::Group, {});
  return visible;
}

void end_child() {
  pop_if_recording();
  ImGui::EndChild();
}

bool begin_popup(const char* id, ImGuiWindowFlags flags) {
  bool open = ImGui::BeginPopup(id, flags);
  if (open)
    if (A11yPlugin* p = recording()) record_window(p, Role::Menu, {});
  return open;
}

bool begin_popup_context_item(const char* id, ImGuiPopupFlags flags) {
  bool open = ImGui::BeginPopupContextItem(id, flags);
  if (open)
    if (A11yPlugin* p = recording()) record_window(p, Role::Menu, {});
  return open;
}

namespace {

bool begin_popup_modal_as(const char* name, bool* open, ImGuiWindowFlags flags, bool actions) {
  // Only an open modal takes what was set for it; a closed one leaves that to the next window.
  if (ImGui::IsPopupOpen(name)) {
    if (actions) fit_action_window(name, flags);
    fit_next_window(name);
  }
  bool shown_now = ImGui::BeginPopupModal(name, open, flags);
  if (shown_now) {
    if (A11yPlugin* p = recording()) record_window(p, Role::Dialog, shown_label(name));
    if (actions) {
      WINDOWS_BEGUN.push_back(Begun{.popup = true});
      begin_action_content(WINDOWS_BEGUN.back());
    }
  }
  return shown_now;
}

}  // namespace

bool begin_popup_modal(const char* name, bool* open, ImGuiWindowFlags flags) {
  return begin_popup_modal_as(name, open, flags, false);
}

bool begin_action_popup_modal(const char* name, bool* open, ImGuiWindowFlags flags) {
  return begin_popup_modal_as(name, open, flags, true);
}

void end_popup() {
  // The action dialog being ended, not a menu opened inside it: the current window is the
  // dialog, or its content region before the row.
  if (!WINDOWS_BEGUN.empty() && WINDOWS_BEGUN.back().popup) {
    const Begun& top = WINDOWS_BEGUN.back();
    const ImGuiWindow* w = GImGui->CurrentWindow;
    if (w == top.window || ((w->Flags & ImGuiWindowFlags_ChildWindow) && w->ParentWindow == top.window)) {
      Begun begun = top;
      WINDOWS_BEGUN.pop_back();
      finish_begun(begun);
    }
  }
  pop_if_recording();
  ImGui::EndPopup();
}

namespace {
// A text `width` wide starting at the cursor would run past the right edge of its window, and
// wrapping it there is how it fits. A window that sizes itself to its content (also while it
// first fits itself), scrolls sideways or lays out a table or columns keeps it on one line, as
// does one with too little room left to wrap into.
bool wraps_to_fit(float width) {
  const ImGuiContext& g = *GImGui;
  const ImGuiWindow* w = g.CurrentWindow;
  if (!w || w->SkipItems || w->DC.TextWrapPos >= 0.0f || g.CurrentTable || w->DC.CurrentColumns) return false;
  constexpr ImGuiWindowFlags kOwnWidth = ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_HorizontalScrollbar;
  for (const ImGuiWindow* up = w; up; up = (up->Flags & ImGuiWindowFlags_ChildWindow) ? up->ParentWindow : nullptr)
    if ((up->Flags & kOwnWidth) || up->AutoFitFramesX > 0) return false;
  const float x = w->DC.CursorPos.x, edge = w->WorkRect.Max.x;
  return x + width > edge + 1.0f && edge - x >= 8 * g.FontSize;
}

// A control `width` wide placed beside the one before it would run past the right edge of its
// window, and on a line of its own it fits: it moves there, as a row of controls wraps. Windows
// keep their layout where wraps_to_fit keeps a text on one line.
void flow_to_fit(float width) {
  const ImGuiContext& g = *GImGui;
  const ImGuiWindow* w = g.CurrentWindow;
  if (!w || w->SkipItems || width <= 0 || g.CurrentTable || w->DC.CurrentColumns) return;
  constexpr ImGuiWindowFlags kOwnWidth = ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_HorizontalScrollbar;
  for (const ImGuiWindow* up = w; up; up = (up->Flags & ImGuiWindowFlags_ChildWindow) ? up->ParentWindow : nullptr)
    if ((up->Flags & kOwnWidth) || up->AutoFitFramesX > 0) return;
  const float start = IM_FLOOR(w->Pos.x + w->DC.Indent.x + w->DC.ColumnsOffset.x);
  const float x = w->DC.CursorPos.x, edge = w->WorkRect.Max.x;
  const bool beside = x > start + 0.5f && w->DC.CursorPos.y == w->DC.CursorPosPrevLine.y;
  if (beside && x + width > edge + 1.0f && start + width <= edge + 1.0f) ImGui::NewLine();
}

void text_item(std::string_view text) {
  bool skip = skipping();
  const float width = skip ? 0.0f : ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
  // A text that cannot fit wraps.
  const bool wrap = !skip && wraps_to_fit(width);
  const bool wrapped = wrap || (!skip && GImGui->CurrentWindow->DC.TextWrapPos >= 0.0f);
  if (wrap) ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  if (wrap) ImGui::PopTextWrapPos();
  if (!skip) last_widget = 0;
  if (A11yPlugin* p = recording(); p && !skip) {
    Node* n = record(p, Role::Label, GImGui->LastItemData, text);
    // A wrapped text fits whatever its width.
    if (!wrapped) n->needs = width;
  }
}
}  // namespace

void text(std::string_view text) { text_item(text); }

void text_disabled(std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]);
  text_item(text);
  ImGui::PopStyleColor();
}

void text_wrapped(std::string_view text) {
  ImGui::PushTextWrapPos(0.0f);
  text_item(text);
  ImGui::PopTextWrapPos();
}

namespace {
// The width of a label as ImGui shows it, up to its "##".
float label_width(const char* label) {
  if (!label) return 0;
  const std::string_view text = shown_label(label);
  return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
}

// What a framed field needs, with its label beside it: a field that shows a value (a number, a
// combo's choice, a slider's position) its value (`value` wide) with the frame's padding and
// `extra` besides; a field for text, or one showing nothing, eight characters of the current font.
float field_needs(const char* label, float value, float extra = 0) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const float eight = ImGui::CalcTextSize("abcdefgh").x + 2 * style.FramePadding.x;
  const float frame = value > 0 ? value + 2 * style.FramePadding.x + extra : eight;
  const float beside = label_width(label);
  return frame + (beside > 0 ? style.ItemInnerSpacing.x + beside : 0.0f);
}

float text_width(std::string_view text) { return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x; }

// Draws a widget through `draw` and records it from the last item.
template <class Draw>
bool simple(Role role, const char* label, Draw draw, Node** out = nullptr) {
  bool skip = skipping();
  bool result = draw();
  if (!skip) {
    last_widget = GImGui->LastItemData.ID;
    note(role, GImGui->LastItemData);
  }
  if (A11yPlugin* p = recording(); p && !skip) {
    Node* n = record(p, role, GImGui->LastItemData, shown(label));
    if (out) *out = n;
  }
  return result;
}

// The width ImGui gives a button of this label and asked size.
float button_width(const char* label, ImVec2 size) {
  if (size.x > 0) return size.x;
  if (size.x < 0) return 0;  // sized from the room left: it fits
  return label_width(label) + 2 * ImGui::GetStyle().FramePadding.x;
}
}  // namespace

bool button(const char* label, ImVec2 size) {
  if (!skipping()) flow_to_fit(button_width(label, size));
  Node* n = nullptr;
  const bool pressed = simple(Role::Button, label, [&] { return ImGui::Button(label, size); }, &n);
  if (n) n->needs = label_width(label) + 2 * ImGui::GetStyle().FramePadding.x;
  return pressed;
}

bool small_button(const char* label) {
  if (!skipping()) flow_to_fit(button_width(label, ImVec2(0, 0)));
  Node* n = nullptr;
  const bool pressed = simple(Role::Button, label, [&] { return ImGui::SmallButton(label); }, &n);
  if (n) n->needs = label_width(label) + 2 * ImGui::GetStyle().FramePadding.x;
  return pressed;
}

bool invisible_button(const char* id, ImVec2 size, ImGuiButtonFlags flags, Role role) {
  return simple(role, id, [&] { return ImGui::InvisibleButton(id, size, flags); });
}

namespace {
// A check box or radio button whose label cannot fit on its line: the box without a label,
// then the label wrapped beside it, which presses the box as its own label would. Recorded as
// one control over both.
template <class Draw>
bool wrapped_choice(Role role, const char* label, Draw draw, bool* checked_now) {
  const std::string text = shown(label);
  ImGui::PushID(label);
  bool pressed = draw("##box");
  ImGui::PopID();
  const ImGuiLastItemData box = GImGui->LastItemData;
  ImGui::SameLine(0, ImGui::GetStyle().ItemInnerSpacing.x);
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  const ImRect words = GImGui->LastItemData.Rect;
  if (!(box.InFlags & ImGuiItemFlags_Disabled) && ImGui::IsItemClicked(ImGuiMouseButton_Left)) {
    pressed = true;
    if (checked_now) *checked_now = !*checked_now;
  }
  last_widget = box.ID;
  note(role, box);
  if (A11yPlugin* p = recording()) {
    Node* n = record(p, role, box, text);
    n->min = ImMin(box.Rect.Min, words.Min);
    n->max = ImMax(box.Rect.Max, words.Max);
  }
  return pressed;
}

// The width of a check box or radio button with its label.
float choice_width(const char* label) {
  return ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x + label_width(label);
}
}  // namespace

namespace {
// Boxes and fields are stroked with the look's field edge, which reads on the surface they sit
// on; the window border colour the toolkit uses is too faint to find them by, and the classic
// look draws no stroke at all.
class Edged {
 public:
  Edged() : on_(FIELD_EDGE.w > 0) {
    if (!on_) return;
    ImGui::PushStyleColor(ImGuiCol_Border, FIELD_EDGE);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, std::max(1.0f, ImGui::GetStyle().FrameBorderSize));
  }
  ~Edged() {
    if (!on_) return;
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
  }
  Edged(const Edged&) = delete;
  Edged& operator=(const Edged&) = delete;

 private:
  bool on_;
};
}  // namespace

bool checkbox(const char* label, bool* value) {
  if (!skipping()) flow_to_fit(choice_width(label));
  if (!skipping() && !shown(label).empty() && wraps_to_fit(choice_width(label))) {
    const bool changed = wrapped_choice(Role::CheckBox, label, [&](const char* id) {
      const Edged edged;
      return ImGui::Checkbox(id, value);
    }, value);
    if (A11yPlugin* p = recording())
      if (Node* n = p->last()) n->checked = *value;
    return changed;
  }
  Node* n = nullptr;
  bool changed = simple(Role::CheckBox, label, [&] {
    const Edged edged;
    return ImGui::Checkbox(label, value);
  }, &n);
  if (n) n->checked = *value;
  return changed;
}

bool radio_button(const char* label, bool active) {
  if (!skipping()) flow_to_fit(choice_width(label));
  if (!skipping() && !shown(label).empty() && wraps_to_fit(choice_width(label))) {
    const bool pressed =
        wrapped_choice(Role::RadioButton, label, [&](const char* id) {
          const Edged edged;
          return ImGui::RadioButton(id, active);
        }, nullptr);
    if (A11yPlugin* p = recording())
      if (Node* n = p->last()) n->checked = active;
    return pressed;
  }
  Node* n = nullptr;
  bool pressed = simple(Role::RadioButton, label, [&] {
    const Edged edged;
    return ImGui::RadioButton(label, active);
  }, &n);
  if (n) n->checked = active;
  return pressed;
}

bool selectable(const char* label, bool selected, ImGuiSelectableFlags flags, ImVec2 size) {
  Role role = Role::ToggleButton;
  if (A11yPlugin* p = recording())
    if (const Node* parent = p->node(p->parent())) {
      if (parent->role == Role::List || parent->role == Role::ComboBox) role = Role::ListItem;
      if (parent->role == Role::Menu || parent->role == Role::MenuItem) role = Role::MenuItem;
    }
  Node* n = nullptr;
  bool pressed = simple(role, label, [&] { return ImGui::Selectable(label, selected, flags, size); }, &n);
  if (n) {
    n->selected = selected;
    // A toggle outside a list is on or off, and says so.
    if (role == Role::ToggleButton) n->checked = selected;
    n->needs = label_width(label);
    // ImGui widens a selectable by half the item spacing on each side, so that rows touch.
    if (!(flags & ImGuiSelectableFlags_NoPadWithHalfSpacing)) {
      const ImVec2 spacing = ImGui::GetStyle().ItemSpacing;
      n->pad = ImVec2((flags & ImGuiSelectableFlags_SpanAllColumns) ? 0.0f : std::floor(spacing.x * 0.5f),
                      std::floor(spacing.y * 0.5f));
      n->needs += 2 * n->pad.x;
    }
  }
  return pressed;
}

bool with_visual_caret(ImGuiID id, std::string_view value, ImGuiInputTextFlags flags, const std::function<bool()>& draw) {
  const bool own_caret = GImGui->ActiveId == id &&
                         !(flags & (ImGuiInputTextFlags_Password | ImGuiInputTextFlags_ReadOnly)) &&
                         tirven::style::has_right_to_left(value);
  if (!own_caret) return draw();
  bool edited = false;
  {
    const tirven::style::glyph_watch::TransparentTextShown shown(
        ImGui::GetColorU32(ImGuiCol_Text), id, ImGui::GetColorU32(ImGuiCol_Text), ImGui::GetColorU32(ImGuiCol_TextSelectedBg));
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, IM_COL32(0, 0, 0, 0));
    edited = draw();
    ImGui::PopStyleColor(2);
  }
  return edited;
}

namespace {
bool text_field(Role role, const char* label, std::string* value, ImGuiInputTextFlags flags,
                const char* hint, auto draw) {
  Node* n = nullptr;
  bool changed = simple(role, label, [&] {
    const Edged edged;
    // The toolkit's fields hold characters above U+FFFF as their slots; the caller's value
    // holds the characters.
    namespace glyph_slots = tirven::platform::gui::glyph_slots;
    const bool slotted = glyph_slots::has_astral(*value);
    if (slotted) *value = glyph_slots::to_slots(*value);
    const bool edited = role == Role::TextInput || role == Role::MultilineTextInput
                            ? with_visual_caret(ImGui::GetID(label), *value, flags, draw)
                            : draw();
    if (slotted || glyph_slots::has_slots(*value)) *value = glyph_slots::from_slots(*value);
    return edited;
  }, &n);
  if (role == Role::MultilineTextInput || (flags & ImGuiInputTextFlags_EnterReturnsTrue))
    window_keys::keeps_enter(GImGui->LastItemData.ID);
  // A field shows the start of a line longer than it (the toolkit wraps no field): hovering it
  // shows the value whole, wrapped.
  if (!(flags & ImGuiInputTextFlags_Password) && !skipping() && ImGui::IsItemHovered() &&
      GImGui->ActiveId != ImGui::GetID(label)) {
    const float inner = GImGui->LastItemData.Rect.GetWidth() - 2 * ImGui::GetStyle().FramePadding.x;
    float widest = 0;
    for (std::string_view rest = *value; !rest.empty();) {
      const std::size_t end = std::min(rest.find('\n'), rest.size());
      widest = std::max(widest, ImGui::CalcTextSize(rest.data(), rest.data() + end).x);
      rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    if (widest > inner) {
      ImGui::BeginTooltip();
      ImGui::PushTextWrapPos(ImGui::GetFontSize() * 35);
      ImGui::TextUnformatted(value->c_str());
      ImGui::PopTextWrapPos();
      ImGui::EndTooltip();
    }
  }
  if (n) {
    // A password's characters never leave the field.
    if (!(flags & ImGuiInputTextFlags_Password)) n->value = *value;
    // While it is typed in: its caret and selection (the toolkit keeps a unit per character).
    if (GImGui->ActiveId == n->id && !(flags & ImGuiInputTextFlags_Password))
      if (const ImGuiInputTextState* st = ImGui::GetInputTextState(n->id)) {
        n->caret = st->Stb.cursor;
        n->selection_start = st->Stb.select_start;
        n->selection_end = st->Stb.select_end;
      }
    n->read_only = (flags & ImGuiInputTextFlags_ReadOnly) != 0;
    if (hint) n->description = hint;
    // A one-line field shows at least eight characters; a box of lines as much.
    n->needs = field_needs(role == Role::MultilineTextInput ? nullptr : label, 0);
  }
  return changed;
}
}  // namespace

bool input_text(const char* label, std::string* value, ImGuiInputTextFlags flags) {
  return text_field(Role::TextInput, label, value, flags, nullptr,
                    [&] { return ImGui::InputText(label, value, flags); });
}

bool input_text_with_hint(const char* label, const char* hint, std::string* value,
                          ImGuiInputTextFlags flags) {
  return text_field(Role::TextInput, label, value, flags, hint,
                    [&] { return ImGui::InputTextWithHint(label, hint, value, flags); });
}

bool input_text_multiline(const char* label, std::string* value, ImVec2 size,
                          ImGuiInputTextFlags flags) {
  return text_field(Role::MultilineTextInput, label, value, flags, nullptr,
                    [&] { return ImGui::InputTextMultiline(label, value, size, flags); });
}

namespace {
// A number field: with a step its - and + buttons make a group, whose last item is not the field
// (ImGui gives the field the id of the label).
template <class Draw, class Text>
bool number_field(const char* label, bool stepped, Draw draw, Text value_text) {
  const bool skip = skipping();
  const ImGuiID id = skip ? 0 : ImGui::GetID(label);
  bool changed = false;
  {
    const Edged edged;
    changed = draw();
  }
  if (skip) return changed;
  ImGuiLastItemData item = GImGui->LastItemData;
  ImGuiLastItemData minus, plus;
  if (stepped) {
    // The field is the group less its two square buttons.
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImRect group = item.Rect;
    const float h = ImGui::GetFrameHeight();
    item.ID = id;
    // The group's own item is no tab stop; the field is one unless disabled.
    item.InFlags = GImGui->CurrentItemFlags | ImGuiItemFlags_Inputable;
    item.Rect.Max.x = std::max(item.Rect.Min.x + 1, item.Rect.Max.x - 2 * (h + style.ItemInnerSpacing.x));
    item.NavRect = item.Rect;
    // The toolkit's "-" and "+" buttons, under the field's id.
    plus.ID = ImHashStr("+", 0, id);
    plus.InFlags = GImGui->CurrentItemFlags;
    plus.Rect = ImRect({group.Max.x - h, group.Min.y}, {group.Max.x, group.Min.y + h});
    plus.NavRect = plus.Rect;
    minus = plus;
    minus.ID = ImHashStr("-", 0, id);
    minus.Rect.Min.x -= h + style.ItemInnerSpacing.x;
    minus.Rect.Max.x -= h + style.ItemInnerSpacing.x;
    minus.NavRect = minus.Rect;
  }
  last_widget = item.ID;
  note(Role::TextInput, item);
  // The step buttons are stops after the field; their nodes go first, so that a name given to
  // the last widget names the field.
  if (stepped)
    if (A11yPlugin* p = A11yPlugin::of()) p->step_buttons(id, minus, plus);
  if (A11yPlugin* p = recording()) {
    Node* n = record(p, Role::TextInput, item, shown(label));
    n->value = value_text();
    n->needs = field_needs(label, text_width(n->value));
  }
  return changed;
}
}  // namespace

bool input_int(const char* label, int* value, int step, int step_fast, ImGuiInputTextFlags flags) {
  return number_field(label, step > 0, [&] { return ImGui::InputInt(label, value, step, step_fast, flags); },
                      [&] { return std::to_string(*value); });
}

bool input_float(const char* label, float* value, float step, float step_fast, const char* format,
                 ImGuiInputTextFlags flags) {
  return number_field(label, step > 0, [&] { return ImGui::InputFloat(label, value, step, step_fast, format, flags); },
                      [&] {
                        char buf[64];
                        ImFormatString(buf, sizeof buf, format ? format : "%.3f", *value);
                        return std::string(buf);
                      });
}

namespace {

// The toolkit draws a slider's grab under its value, in a colour that hides the text; the grab
// is drawn instead as a bar along the frame's lower edge, in the padding below the text.
template <class Draw>
bool slider_with_low_grab(const char* label, double fraction, float grab_width, Draw draw) {
  ImGui::PushStyleColor(ImGuiCol_SliderGrab, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_SliderGrabActive, ImVec4(0, 0, 0, 0));
  const bool changed = draw();
  ImGui::PopStyleColor(2);
  const ImRect item = GImGui->LastItemData.Rect;
  if (!ImGui::IsItemVisible() || item.GetWidth() <= 0) return changed;
  const ImGuiStyle& style = ImGui::GetStyle();
  const float label_width = ImGui::CalcTextSize(label, nullptr, true).x;
  const float right = item.Max.x - (label_width > 0 ? label_width + style.ItemInnerSpacing.x : 0);
  const float height = std::max(2.0f, std::floor(style.FramePadding.y) - 1);
  const float bottom = item.Max.y - 1;
  const float left = item.Min.x + 2, end = right - 2;
  const float knob = std::clamp(grab_width, 6.0f, std::max(6.0f, end - left));
  const float t = static_cast<float>(std::clamp(std::isfinite(fraction) ? fraction : 0.0, 0.0, 1.0));
  const float x0 = left + t * std::max(0.0f, end - left - knob);
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImU32 colour = ImGui::GetColorU32(ImGui::IsItemActive() ? ImGuiCol_SliderGrabActive : ImGuiCol_SliderGrab);
  list->AddRectFilled({left, bottom - height}, {x0, bottom}, ImGui::GetColorU32(ImGuiCol_SliderGrab, 0.45f));
  list->AddRectFilled({x0, bottom - height}, {x0 + knob, bottom}, colour, height / 2);
  return changed;
}

}  // namespace

bool slider_float(const char* label, float* value, float min, float max, const char* format,
                  ImGuiSliderFlags flags) {
  Node* n = nullptr;
  bool changed = simple(Role::Slider, label, [&] {
    const Edged edged;
    return slider_with_low_grab(label, max != min ? (static_cast<double>(*value) - min) / (static_cast<double>(max) - min) : 0.0,
                                ImGui::GetStyle().GrabMinSize,
                                [&] { return ImGui::SliderFloat(label, value, min, max, format, flags); });
  }, &n);
  if (n) {
    char buf[64];
    ImFormatString(buf, sizeof buf, format ? format : "%.3f", *value);
    n->value = buf;
    n->needs = field_needs(label, text_width(n->value));
  }
  return changed;
}

bool slider_int(const char* label, int* value, int min, int max, const char* format,
                ImGuiSliderFlags flags) {
  Node* n = nullptr;
  bool changed = simple(Role::Slider, label, [&] {
    const Edged edged;
    // As the toolkit sizes an integer slider's grab: one step's share of the frame.
    const float steps = static_cast<float>(std::abs(static_cast<double>(max) - min)) + 1;
    const float grab = std::max(ImGui::GetStyle().GrabMinSize, ImGui::CalcItemWidth() / steps);
    return slider_with_low_grab(label, max != min ? (static_cast<double>(*value) - min) / (static_cast<double>(max) - min) : 0.0,
                                grab, [&] { return ImGui::SliderInt(label, value, min, max, format, flags); });
  }, &n);
  if (n) {
    char buf[64];
    ImFormatString(buf, sizeof buf, format ? format : "%d", *value);
    n->value = buf;
    n->needs = field_needs(label, text_width(n->value));
  }
  return changed;
}

void progress_bar(float fraction, ImVec2 size, const char* overlay) {
  Node* n = nullptr;
  simple(Role::ProgressIndicator, nullptr, [&] {
    ImGui::ProgressBar(fraction, size, overlay);
    return false;
  }, &n);
  if (n) n->value = overlay ? std::string(overlay)
                            : std::to_string(static_cast<int>(ImSaturate(fraction) * 100 + 0.01f)) + "%";
}

bool begin_combo(const char* label, const char* preview, ImGuiComboFlags flags) {
  bool skip = skipping();
  bool open = false;
  {
    const Edged edged;
    open = ImGui::BeginCombo(label, preview, flags);
  }
  if (!skip) {
    last_widget = widget_item(open).ID;
    note(Role::ComboBox, widget_item(open));
  }
  if (A11yPlugin* p = recording(); p && !skip) {
    Node* n = record(p, Role::ComboBox, widget_item(open), shown(label));
    n->value = preview ? preview : "";
    n->expanded = open;
    // ImGui clips the preview where the arrow begins, with no padding on that side.
    const float arrow = (flags & ImGuiComboFlags_NoArrowButton) ? 0.0f : ImGui::GetFrameHeight();
    n->needs = (flags & ImGuiComboFlags_NoPreview)
                   ? arrow
                   : field_needs(label, text_width(n->value), arrow - (arrow > 0 ? ImGui::GetStyle().FramePadding.x : 0.0f));
    if (open) p->push_parent(n->id);
  }
  return open;
}

void end_combo() {
  pop_if_recording();
  ImGui::EndCombo();
}

bool begin_list_box(const char* label, ImVec2 size) {
  bool skip = skipping();
  bool open = ImGui::BeginListBox(label, size);
  if (A11yPlugin* p = recording(); p && !skip && open) {
    // The list's frame is a child window; its label sits beside it.
    ImGuiWindow* w = GImGui->CurrentWindow;
    Node* n = p->add(Role::List, w->ID, shown(label), w->Pos, w->Pos + w->Size);
    p->push_parent(n->id);
  }
  return open;
}

void end_list_box() {
  pop_if_recording();
  ImGui::EndListBox();
}

namespace {
NodeId menu_bar_id(ImGuiWindow* w) {
  std::uint32_t seed[2] = {w->ID, 0x6d656e75u};
  return ImHashData(seed, sizeof seed, 0);
}

void record_menu_bar() {
  if (A11yPlugin* p = recording()) {
    ImGuiWindow* w = GImGui->CurrentWindow;
    ImRect bar = w->MenuBarRect();
    Node* n = p->add(Role::MenuBar, menu_bar_id(w), {}, bar.Min, bar.Max);
    p->push_parent(n->id);
  }
}
}  // namespace

bool begin_menu_bar() {
  bool open = ImGui::BeginMenuBar();
  if (open) record_menu_bar();
  return open;
}

void end_menu_bar() {
  pop_if_recording();
  ImGui::EndMenuBar();
}

namespace {

// The main menu bar's menus that do not fit its width go, from the first that does not, under
// one last menu, "»", as its submenus: every menu stays reachable in a narrow window.
struct MainBarSpill {
  bool in_bar = false;    // between begin_main_menu_bar and its end
  int depth = 0;          // menus begun in it and not yet ended
  bool spilled = false;   // "»" is drawn
  bool more_open = false; // and open: the menus after it are begun inside it
};
MainBarSpill main_bar;

bool begin_menu_item(const char* label, bool enabled) {
  bool skip = skipping();
  bool open = ImGui::BeginMenu(label, enabled);
  if (!skip) {
    last_widget = widget_item(open).ID;
    note(Role::MenuItem, widget_item(open));
    if (A11yPlugin* p = A11yPlugin::of()) p->mark_opens_menu(last_widget);
  }
  if (A11yPlugin* p = recording(); p && !skip) {
    Node* n = record(p, Role::MenuItem, widget_item(open), shown(label));
    n->expanded = open;
    if (open) p->push_parent(n->id);
  }
  if (open && main_bar.in_bar) ++main_bar.depth;
  return open;
}

}  // namespace

bool begin_main_menu_bar() {
  bool open = ImGui::BeginMainMenuBar();
  if (open) {
    if (A11yPlugin* p = A11yPlugin::of()) p->set_region(focus_order::Region::TopBar);
    record_menu_bar();
    main_bar = MainBarSpill{true};
  }
  return open;
}

void end_main_menu_spill() {
  if (!main_bar.more_open) return;
  main_bar.more_open = false;
  end_menu();
}

void end_main_menu_bar() {
  end_main_menu_spill();
  main_bar = MainBarSpill{};
  pop_if_recording();
  ImGui::EndMainMenuBar();
}

bool begin_menu(const char* label, bool enabled) {
  const bool top = main_bar.in_bar && main_bar.depth == (main_bar.more_open ? 1 : 0);
  if (top && !main_bar.spilled) {
    // Room for this menu and for "»" after it; ImGui spaces a bar's menus by ItemSpacing.
    const ImGuiStyle& st = ImGui::GetStyle();
    const float more = ImGui::CalcTextSize(kMoreMenus, nullptr, true).x + 2 * st.ItemSpacing.x;
    const float need = ImGui::CalcTextSize(label, nullptr, true).x + 2 * st.ItemSpacing.x;
    ImGuiWindow* bar = ImGui::GetCurrentWindow();
    const float right = bar->Pos.x + bar->Size.x - st.WindowPadding.x;
    if (bar->DC.CursorPos.x + need + more > right) {
      main_bar.spilled = true;
      main_bar.more_open = begin_menu_item(kMoreMenus, true);
      name("More menus");
    }
  }
  if (top && main_bar.spilled && !main_bar.more_open) return false;
  return begin_menu_item(label, enabled);
}

void end_menu() {
  if (main_bar.in_bar && main_bar.depth > 0) --main_bar.depth;
  pop_if_recording();
  ImGui::EndMenu();
}

bool menu_item(const char* label, const char* shortcut, bool selected, bool enabled) {
  Node* n = nullptr;
  bool pressed = simple(Role::MenuItem, label,
                        [&] { return ImGui::MenuItem(label, shortcut, selected, enabled); }, &n);
  if (n && selected) n->checked = true;
  return pressed;
}

bool menu_item(const char* label, const char* shortcut, bool* selected, bool enabled) {
  Node* n = nullptr;
  bool pressed = simple(Role::MenuItem, label,
                        [&] { return ImGui::MenuItem(label, shortcut, selected, enabled); }, &n);
  if (n && selected) n->checked = *selected;
  return pressed;
}

bool begin_tab_bar(const char* id, ImGuiTabBarFlags flags) {
  bool skip = skipping();
  bool open = ImGui::BeginTabBar(id, flags);
  if (A11yPlugin* p = recording(); p && !skip && open) {
    ImGuiTabBar* bar = GImGui->CurrentTabBar;
    Node* n = p->add(Role::TabList, bar->ID, {}, bar->BarRect.Min, bar->BarRect.Max);
    p->push_parent(n->id);
  }
  return open;
}

void end_tab_bar() {
  pop_if_recording();
  ImGui::EndTabBar();
}

namespace {
// Tabs report their close button as the last item, so the tab is found in its bar.
ImRect tab_rect(ImGuiID id) {
  ImGuiTabBar* bar = GImGui->CurrentTabBar;
  ImRect r = bar->BarRect;
  if (ImGuiTabItem* tab = ImGui::TabBarFindTabByID(bar, id)) {
    r.Min.x = bar->BarRect.Min.x + tab->Offset - bar->ScrollingAnim;
    r.Max.x = r.Min.x + tab->Width;
  }
  return r;
}

Node* record_tab(A11yPlugin* p, Role role, ImGuiID id, const char* label, bool closes) {
  const ImRect r = tab_rect(id);
  Node* n = p->add(role, id, shown(label), r.Min, r.Max);
  n->needs = ImGui::TabItemCalcSize(label, closes).x;
  return n;
}

void note_tab(Role role, ImGuiID id) {
  ImGuiLastItemData item;
  item.ID = id;
  item.InFlags = GImGui->CurrentItemFlags;
  item.Rect = item.NavRect = tab_rect(id);
  note(role, item);
}
}  // namespace

bool begin_tab_item(const char* label, bool* open, ImGuiTabItemFlags flags) {
  A11yPlugin* p = recording();
  bool skip = skipping() || !GImGui->CurrentTabBar;
  ImGuiID id = skip ? 0 : ImGui::GetID(label);
  bool selected = ImGui::BeginTabItem(label, open, flags);
  if (!skip) {
    last_widget = id;
    note_tab(Role::Tab, id);
  }
  if (p && !skip) {
    Node* n = record_tab(p, Role::Tab, id, label, open != nullptr);
    n->selected = selected;
    if (selected) p->push_parent(n->id);
  }
  return selected;
}

void end_tab_item() {
  pop_if_recording();
  ImGui::EndTabItem();
}

bool tab_item_button(const char* label, ImGuiTabItemFlags flags) {
  A11yPlugin* p = recording();
  bool skip = skipping() || !GImGui->CurrentTabBar;
  ImGuiID id = skip ? 0 : ImGui::GetID(label);
  bool pressed = ImGui::TabItemButton(label, flags);
  if (!skip) {
    last_widget = id;
    note_tab(Role::Button, id);
  }
  if (p && !skip) record_tab(p, Role::Button, id, label, false);
  return pressed;
}

bool tree_node(const char* label, ImGuiTreeNodeFlags flags) {
  Node* n = nullptr;
  bool open = simple(Role::TreeItem, label, [&] { return ImGui::TreeNodeEx(label, flags); }, &n);
  if (n) {
    if (!(flags & ImGuiTreeNodeFlags_Leaf)) n->expanded = open;
    if (open && !(flags & ImGuiTreeNodeFlags_NoTreePushOnOpen))
      if (A11yPlugin* p = recording()) p->push_parent(n->id);
  }
  return open;
}

void tree_pop() {
  pop_if_recording();
  ImGui::TreePop();
}

bool collapsing_header(const char* label, ImGuiTreeNodeFlags flags) {
  Node* n = nullptr;
  bool open = simple(Role::Button, label, [&] { return ImGui::CollapsingHeader(label, flags); }, &n);
  if (n) n->expanded = open;
  return open;
}

}  // namespace tirven::app_a11y
