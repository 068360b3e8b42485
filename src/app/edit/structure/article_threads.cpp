// The Articles and Article Properties windows, the article box tool's overlay and window, and
// the one save every part goes through.

#include "app/edit/structure/article_threads.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/shell/commands/ext.h"
#include "app/shell/commands/rows.h"
#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/window_keys.h"
#include "app/edit/structure/document_edit.h"
#include "core/syntax/utf8.h"
#include "core/write/edit.h"

namespace tirven::article_threads {

namespace {

namespace arts = quorsel_core::articles;

std::vector<Article> articles_of(const app::QuorselApp& app) {
  const tab::Tab* t = app.active_tab();
  return t ? t->articles : std::vector<Article>{};
}

std::string articles_trim(std::string_view s) { return std::string(quorsel_core::utf8::trim_white_space(s)); }

std::optional<std::string> articles_optional(std::string_view s) {
  std::string t = articles_trim(s);
  if (t.empty()) return std::nullopt;
  return t;
}

// The kept choice when it still holds; otherwise the pending error says so.
const Chosen* articles_still(app::QuorselApp& app, const std::optional<Chosen>& c, const std::vector<Article>& list) {
  if (!c) return nullptr;
  if (!unchanged(list, *c)) {
    app.dialogs.error = std::string(kChanged);
    return nullptr;
  }
  return &*c;
}

void articles_follow_one(std::optional<Chosen>& c, std::size_t index, const std::vector<Article>& after) {
  if (c && c->index == index) {
    if (index < after.size())
      c->beads = after[index].beads;
    else
      c.reset();
  }
}

// Keeps the next button on this line when it fits there, else starts a new line: the rows of
// buttons wrap in narrow windows.
void articles_next_button(const char* label) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const float width = ImGui::CalcTextSize(label, nullptr, true).x + 2 * style.FramePadding.x;
  const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  ImGui::SameLine();
  if (ImGui::GetCursorScreenPos().x + width > right) ImGui::NewLine();
}

void articles_weak_wrapped(std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]);
  app_a11y::text_wrapped(text);
  ImGui::PopStyleColor();
}

constexpr std::uint32_t articles_rgb(unsigned r, unsigned g, unsigned b) { return IM_COL32(r, g, b, 255); }

// A new window goes in front of all others; the overlay belongs right over the document area,
// under the tool windows and any window that was open before it.
void articles_just_above_central(ImGuiWindow* me) {
  ImGuiWindow* central = ImGui::FindWindowByName("central");
  if (!central) return;
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  for (int i = ImGui::FindWindowDisplayIndex(central) + 1; i >= 1 && i < g.Windows.Size; ++i) {
    ImGuiWindow* w = g.Windows[i];
    if (w == me) return;
    if (w->ParentWindow || (w->Flags & (ImGuiWindowFlags_ChildWindow | ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_Popup))) continue;
    ImGui::BringWindowToDisplayBehind(me, w);
    return;
  }
}

void articles_overlay(app::QuorselApp& app, ArticlesState& st, tab::Tab& t) {
  const geom::Rect view = app.doc_area;
  if (view.width() <= 0 || view.height() <= 0) return;
  const ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos({view.x0, view.y0});
  ImGui::SetNextWindowSize({view.width(), view.height()});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                                     ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollWithMouse;
  const bool shown = app_a11y::begin_window("##article_tool", nullptr, flags);
  ImGui::PopStyleVar(2);
  if (shown) {
    if (ImGui::IsWindowAppearing()) articles_just_above_central(ImGui::GetCurrentWindow());
    ImGui::SetCursorScreenPos({view.x0, view.y0});
    app_a11y::invisible_button("article_tool_overlay", {view.width(), view.height()});
    const bool hovered = ImGui::IsItemHovered();
    ToolInput in;
    if ((hovered || ImGui::IsItemActive()) && ImGui::IsMousePosValid(&io.MousePos)) in.pointer = geom::Vec2{io.MousePos.x, io.MousePos.y};
    in.pressed = ImGui::IsItemActivated();
    in.down = ImGui::IsItemActive();
    in.released = ImGui::IsItemDeactivated();
    const auto key = [](ImGuiKey k) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(k), false); };
    in.enter = key(ImGuiKey_Enter) || key(ImGuiKey_KeyPadEnter);
    in.escape = key(ImGuiKey_Escape);
    in.remove = key(ImGuiKey_Delete) || key(ImGuiKey_Backspace);
    in.text_focus = io.WantTextInput;
    if (hovered && (io.MouseWheel != 0 || io.MouseWheelH != 0)) {
      const float unit = std::min(5.0f * ImGui::GetFontSize(), 0.67f * io.DisplaySize.y);
      view::apply_wheel(t, view, in.pointer, {io.MouseWheelH * unit, io.MouseWheel * unit}, 1.0f, false,
                        app.prefs.show_gaps);
    }
    const ToolOutput out = tool_step(app, st, view, app.visible_pages, in);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PushClipRect({view.x0, view.y0}, {view.x1, view.y1}, true);
    for (const auto& b : out.boxes) {
      const std::uint32_t colour = b.look == ToolBox::Look::Pending    ? articles_rgb(220, 110, 0)
                                   : b.look == ToolBox::Look::Selected ? articles_rgb(0, 100, 220)
                                                                       : articles_rgb(30, 30, 30);
      const float width = b.look == ToolBox::Look::Selected ? 2.0f : 1.2f;
      dl->AddRect({b.rect.x0, b.rect.y0}, {b.rect.x1, b.rect.y1}, colour, 0, 0, width);
      const geom::Rect tag = label_tab(b.rect);
      dl->AddRectFilled({tag.x0, tag.y0}, {tag.x1, tag.y1}, colour);
      const ImVec2 size = ImGui::GetFont()->CalcTextSizeA(11, FLT_MAX, 0, b.label.c_str());
      dl->AddText(ImGui::GetFont(), 11, {tag.x0 + (tag.width() - size.x) / 2, tag.y0 + (tag.height() - size.y) / 2},
                  IM_COL32_WHITE, b.label.c_str());
      if (b.look == ToolBox::Look::Selected)
        for (const geom::Vec2 c : {b.rect.min(), geom::Vec2{b.rect.x1, b.rect.y0}, b.rect.max(), geom::Vec2{b.rect.x0, b.rect.y1}})
          dl->AddRectFilled({c.x - 3.5f, c.y - 3.5f}, {c.x + 3.5f, c.y + 3.5f}, colour);
    }
    if (out.preview)
      dl->AddRect({out.preview->x0, out.preview->y0}, {out.preview->x1, out.preview->y1}, articles_rgb(0, 140, 255), 0, 0,
                  1.5f);
    dl->PopClipRect();
    if (hovered) view::apply_cursor(out.grabbing ? view::Cursor::Grabbing : view::Cursor::Crosshair);
  }
  app_a11y::end_window();
}

void articles_tool_window(app::QuorselApp& app, ArticlesState& st) {
  const geom::Rect view = app.doc_area;
  ImGui::SetNextWindowSize({240, 0}, ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowPos({view.x1 - 260, view.y0 + 20}, ImGuiCond_FirstUseEver);
  enum class Act { None, End, Undo, DeleteBox, DeleteArticle, Props, AddAfter, Escape, Close } act = Act::None;
  if (app_a11y::begin_window("Article Boxes", nullptr, ImGuiWindowFlags_NoCollapse)) {
    const ArticleBoxTool& tool = *st.box_tool;
    // Escape here does what it does on the page: drops the new boxes, else ends the tool.
    if (window_keys::escape()) act = Act::Escape;
    if (tool.mode) {
      const auto list = articles_of(app);
      const std::string title = tool.mode->article.index < list.size() ? list[tool.mode->article.index].title : "";
      app_a11y::text_wrapped("Drag boxes to add to \u201c" + title + "\u201d.");
    } else {
      app_a11y::text_wrapped("Drag a box around each part of the article, in reading order.");
    }
    articles_weak_wrapped("Click a box's label to select it, then drag it or its corners. Enter ends the article.");
    const bool pending = !tool.pending.empty();
    if (pending) app_a11y::text(std::to_string(tool.pending.size()) + " new box(es)");
    ImGui::BeginDisabled(!pending);
    if (app_a11y::button("End Article")) act = Act::End;
    articles_next_button("Undo Box");
    if (app_a11y::button("Undo Box")) act = Act::Undo;
    ImGui::EndDisabled();
    ImGui::BeginDisabled(!tool.selection);
    if (app_a11y::button("Delete Box")) act = Act::DeleteBox;
    articles_next_button("Delete Article");
    if (app_a11y::button("Delete Article")) act = Act::DeleteArticle;
    articles_next_button("Properties\u2026");
    if (app_a11y::button("Properties\u2026")) act = Act::Props;
    articles_next_button("Add Boxes After");
    if (app_a11y::button("Add Boxes After")) act = Act::AddAfter;
    app_a11y::tooltip("New boxes continue this article after the selected box");
    ImGui::EndDisabled();
    if (app_a11y::button("Close")) act = Act::Close;
  }
  app_a11y::end_window();
  switch (act) {
    case Act::None: break;
    case Act::End: finish_chain(app, st); break;
    case Act::Undo:
      if (!st.box_tool->pending.empty()) st.box_tool->pending.pop_back();
      break;
    case Act::DeleteBox: delete_box(app, st); break;
    case Act::DeleteArticle: delete_article(app, st); break;
    case Act::Props: open_props_for_selected(app, st); break;
    case Act::AddAfter: add_after_selected(app, st); break;
    case Act::Escape:
      if (!st.box_tool->pending.empty())
        st.box_tool->pending.clear();
      else
        st.box_tool.reset();
      break;
    case Act::Close: st.box_tool.reset(); break;
  }
}

void articles_list_window(app::QuorselApp& app, ArticlesState& st) {
  const std::vector<Article> list = articles_of(app);
  ArticlesWindow& w = *st.articles_window;
  bool open = true;
  enum class Act { None, Read, Rename, RenameDone, RenameCancel, Props, AddBoxes, Delete, Combine } act = Act::None;
  ImGui::SetNextWindowSize({320, 0}, ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowPos({900, 160}, ImGuiCond_FirstUseEver);
  if (app_a11y::begin_window("Articles", &open, ImGuiWindowFlags_NoCollapse)) {
    if (list.empty()) articles_weak_wrapped("This document has no articles. Use Add Article Box to define one.");
    const float row = ImGui::GetTextLineHeightWithSpacing() + ImGui::GetFrameHeightWithSpacing();
    const float height = std::min(240.0f, row * static_cast<float>(list.size()) + 2 * ImGui::GetStyle().WindowPadding.y);
    if (app_a11y::begin_child("##article_rows", {0, height})) {
      for (std::size_t i = 0; i < list.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        const std::string row = std::to_string(i + 1) + ". " + list[i].title;
        if (w.rename && w.rename->first.index == i) {
          if (w.focus_rename) {
            ImGui::SetKeyboardFocusHere();
            w.focus_rename = false;
          }
          ImGui::SetNextItemWidth(220);
          const bool enter = app_a11y::input_text("##article_rename", &w.rename->second, ImGuiInputTextFlags_EnterReturnsTrue);
          app_a11y::name("Title");
          if (enter)
            act = Act::RenameDone;
          else if (ImGui::IsItemDeactivated())
            act = Act::RenameCancel;
        } else {
          const bool selected = w.selection && w.selection->index == i;
          if (app_a11y::selectable(row.c_str(), selected, ImGuiSelectableFlags_AllowDoubleClick)) {
            w.selection = choose(list, i);
            if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) act = Act::Read;
          }
        }
        const std::size_t first_page = list[i].beads.empty() ? 0 : list[i].beads.front().page + 1;
        app_a11y::text_disabled("    " + std::to_string(list[i].beads.size()) + " box(es), starts on page " +
                                std::to_string(first_page));
        ImGui::PopID();
      }
    }
    app_a11y::end_child();
    ImGui::Separator();
    const bool has = w.selection && w.selection->index < list.size();
    ImGui::BeginDisabled(!has);
    if (app_a11y::button("Read")) act = Act::Read;
    articles_next_button("Rename");
    if (app_a11y::button("Rename")) act = Act::Rename;
    articles_next_button("Properties\u2026");
    if (app_a11y::button("Properties\u2026")) act = Act::Props;
    articles_next_button("Add Boxes");
    if (app_a11y::button("Add Boxes")) act = Act::AddBoxes;
    articles_next_button("Delete");
    if (app_a11y::button("Delete")) act = Act::Delete;
    app_a11y::name("Delete article");  // beside the other windows' Delete buttons
    ImGui::EndDisabled();
    dialogs::label_for_field("Combine with:");
    ImGui::SameLine();
    const bool target_ok = w.combine_target && w.combine_target->index < list.size() &&
                           !(w.selection && w.selection->index == w.combine_target->index);
    const std::string shown = target_ok ? list[w.combine_target->index].title : std::string();
    ImGui::SetNextItemWidth(140);
    if (app_a11y::begin_combo("##art_combine", shown.c_str())) {
      for (std::size_t i = 0; i < list.size(); ++i) {
        if (w.selection && w.selection->index == i) continue;
        ImGui::PushID(static_cast<int>(i));
        if (app_a11y::selectable(list[i].title.c_str(), w.combine_target && w.combine_target->index == i))
          w.combine_target = choose(list, i);
        ImGui::PopID();
      }
      app_a11y::end_combo();
    }
    app_a11y::name("Combine with");
    ImGui::BeginDisabled(!(has && target_ok));
    articles_next_button("Combine");
    if (app_a11y::button("Combine")) act = Act::Combine;
    app_a11y::tooltip("Append that article's boxes to the selected article");
    ImGui::EndDisabled();
  }
  app_a11y::end_window();
  if (!open) {
    st.articles_window.reset();
    return;
  }
  switch (act) {
    case Act::None: break;
    case Act::Read: read_selected(app, st); break;
    case Act::Rename: start_rename(app, st); break;
    case Act::RenameDone: finish_rename(app, st); break;
    case Act::RenameCancel: st.articles_window->rename.reset(); break;
    case Act::Props: props_selected(app, st); break;
    case Act::AddBoxes: add_boxes_selected(app, st); break;
    case Act::Delete: delete_selected(app, st); break;
    case Act::Combine: combine_selected(app, st); break;
  }
}

void articles_props_window(app::QuorselApp& app, ArticlesState& st) {
  PropsDialog& d = *st.properties_window;
  bool open = true, ok = false;
  const bool can = !articles_trim(d.title).empty();
  const bool request = can && std::exchange(app.ext_ok, false);
  ImGui::SetNextWindowPos({640, 380}, ImGuiCond_FirstUseEver, {0.5f, 0.5f});
  // As wide as its labels and fields: shared columns would squeeze the fields past the edge.
  if (app_a11y::begin_action_window("Article Properties", &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize)) {
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, {6, 3});
    if (ImGui::BeginTable("art_props", 2, ImGuiTableFlags_SizingFixedFit)) {
      document_edit::field("Title:", d.title);
      document_edit::field("Subject:", d.subject);
      document_edit::field("Author:", d.author);
      document_edit::field("Keywords:", d.keywords);
      ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    app_a11y::action_row();
    ImGui::BeginDisabled(!can);
    ok = window_keys::default_button("OK");
    ImGui::EndDisabled();
  }
  app_a11y::end_window();
  if (!open) {
    st.properties_window.reset();
    return;
  }
  if (ok || request) props_ok(app, st);
}

}  // namespace

std::optional<Chosen> choose(const std::vector<Article>& list, std::size_t index) {
  if (index >= list.size()) return std::nullopt;
  return Chosen{index, list[index].beads};
}

bool unchanged(const std::vector<Article>& list, const Chosen& c) {
  return c.index < list.size() && list[c.index].beads == c.beads;
}

void follow(ArticlesState& st, std::size_t index, const std::vector<Article>& after) {
  if (st.box_tool) {
    if (st.box_tool->selection && st.box_tool->selection->article.index == index) {
      std::optional<Chosen> c = st.box_tool->selection->article;
      articles_follow_one(c, index, after);
      if (c)
        st.box_tool->selection->article = *c;
      else
        st.box_tool->selection.reset();
    }
    if (st.box_tool->mode && st.box_tool->mode->article.index == index) {
      std::optional<Chosen> c = st.box_tool->mode->article;
      articles_follow_one(c, index, after);
      if (c)
        st.box_tool->mode->article = *c;
      else
        st.box_tool->mode.reset();
    }
  }
  if (st.articles_window) {
    articles_follow_one(st.articles_window->selection, index, after);
    articles_follow_one(st.articles_window->combine_target, index, after);
    if (st.articles_window->rename && st.articles_window->rename->first.index == index) {
      std::optional<Chosen> c = st.articles_window->rename->first;
      articles_follow_one(c, index, after);
      if (c)
        st.articles_window->rename->first = *c;
      else
        st.articles_window->rename.reset();
    }
  }
  if (st.properties_window) articles_follow_one(st.properties_window->target, index, after);
}

PropsDialog new_props(std::uint64_t tab, const std::vector<Article>& list, std::size_t index, std::vector<Bead> boxes) {
  PropsDialog d;
  d.tab = tab;
  d.boxes = std::move(boxes);
  if (index < list.size()) {
    const Article& a = list[index];
    d.target = choose(list, index);
    d.title = a.title;
    d.subject = a.subject.value_or("");
    d.author = a.author.value_or("");
    d.keywords = a.keywords.value_or("");
  } else {
    d.title = arts::next_title(list);
  }
  return d;
}

bool save(app::QuorselApp& app, const std::vector<Article>& list, std::string_view message) {
  if (!document_edit::editable(app)) return false;
  return document_edit::apply(app, message, [&](quorsel_core::edit::Edit& e) { return arts::write_articles(e, list); });
}

// ---- the Articles window's actions

void read_selected(app::QuorselApp& app, ArticlesState& st) {
  if (!st.articles_window) return;
  const auto list = articles_of(app);
  if (const Chosen* c = articles_still(app, st.articles_window->selection, list)) {
    app.read_article(c->index, 0);
    // Reading goes on in the page: Escape stops it there rather than closing this window.
    window_keys::keys_to_page();
  }
}

void start_rename(app::QuorselApp& app, ArticlesState& st) {
  if (!st.articles_window) return;
  const auto list = articles_of(app);
  if (const Chosen* c = articles_still(app, st.articles_window->selection, list)) {
    st.articles_window->rename = std::pair{*c, list[c->index].title};
    st.articles_window->focus_rename = true;
  }
}

void finish_rename(app::QuorselApp& app, ArticlesState& st) {
  if (!st.articles_window || !st.articles_window->rename) return;
  const auto [chosen, typed] = *std::exchange(st.articles_window->rename, std::nullopt);
  const std::string title = articles_trim(typed);
  if (title.empty()) return;
  auto list = articles_of(app);
  if (!articles_still(app, chosen, list)) return;
  list[chosen.index].title = title;
  save(app, list, "Article renamed");
}

void props_selected(app::QuorselApp& app, ArticlesState& st) {
  if (!st.articles_window) return;
  const auto list = articles_of(app);
  if (const Chosen* c = articles_still(app, st.articles_window->selection, list))
    st.properties_window = new_props(st.articles_window->tab, list, c->index, {});
}

void add_boxes_selected(app::QuorselApp& app, ArticlesState& st) {
  if (!st.articles_window) return;
  const auto list = articles_of(app);
  if (const Chosen* c = articles_still(app, st.articles_window->selection, list)) {
    ArticleBoxTool tool;
    tool.tab = st.articles_window->tab;
    tool.mode = AddTo{*c, c->beads.empty() ? std::nullopt : std::optional<std::size_t>(c->beads.size() - 1)};
    st.box_tool = std::move(tool);
  }
}

void delete_selected(app::QuorselApp& app, ArticlesState& st) {
  if (!st.articles_window) return;
  auto list = articles_of(app);
  const Chosen* c = articles_still(app, st.articles_window->selection, list);
  if (!c) return;
  const std::string title = list[c->index].title;
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(c->index));
  if (save(app, list, "Article \u201c" + title + "\u201d deleted")) st.articles_window->selection.reset();
}

void combine_selected(app::QuorselApp& app, ArticlesState& st) {
  if (!st.articles_window) return;
  ArticlesWindow& w = *st.articles_window;
  auto list = articles_of(app);
  if (!w.selection || !w.combine_target || w.selection->index == w.combine_target->index) return;
  const Chosen* s = articles_still(app, w.selection, list);
  const Chosen* t = s ? articles_still(app, w.combine_target, list) : nullptr;
  if (!t) return;
  const std::size_t into = s->index, from = t->index;
  if (!arts::combine(list, into, from)) return;
  const std::size_t kept = from < into ? into - 1 : into;
  if (!save(app, list, "Articles combined into \u201c" + list[kept].title + "\u201d")) return;
  w.selection = choose(articles_of(app), kept);
  w.combine_target.reset();
}

void props_ok(app::QuorselApp& app, ArticlesState& st) {
  if (!st.properties_window) return;
  const PropsDialog& d = *st.properties_window;
  const std::string title = articles_trim(d.title);
  if (title.empty()) return;
  auto list = articles_of(app);
  std::string message;
  std::optional<std::size_t> edited;
  if (d.target) {
    if (!articles_still(app, d.target, list)) return;
    Article& a = list[d.target->index];
    a.title = title;
    a.subject = articles_optional(d.subject);
    a.author = articles_optional(d.author);
    a.keywords = articles_optional(d.keywords);
    message = "Article properties saved";
    edited = d.target->index;
  } else {
    Article a;
    a.title = title;
    a.beads = d.boxes;
    a.subject = articles_optional(d.subject);
    a.author = articles_optional(d.author);
    a.keywords = articles_optional(d.keywords);
    list.push_back(std::move(a));
    message = "Article \u201c" + title + "\u201d saved with " + std::to_string(d.boxes.size()) + " box(es)";
  }
  if (!save(app, list, message)) return;
  st.properties_window.reset();
  if (edited) follow(st, *edited, articles_of(app));
}

// ---- the module

namespace {

// Each works on the active tab; false without a tab.
bool start_article_box(app::QuorselApp& app) {
  const tab::Tab* t = app.active_tab();
  if (!t) return false;
  ArticleBoxTool tool;
  tool.tab = t->id;
  ext::state<ArticlesState>(app).box_tool = std::move(tool);
  return true;
}

bool open_articles(app::QuorselApp& app) {
  const tab::Tab* t = app.active_tab();
  if (!t) return false;
  ArticlesWindow w;
  w.tab = t->id;
  ext::state<ArticlesState>(app).articles_window = std::move(w);
  return true;
}

constexpr ext::CommandRow kModuleRows[] = {
    {"-", "Edit PDF", "", "", 0},
    {"articles.add_box", "Edit PDF", "Add Article Box", "article thread bead box define", 1, start_article_box},
    {"articles.manage", "Edit PDF", "Articles…", "article thread rename delete combine properties", 1, open_articles},
};

}  // namespace

RowSpan module_rows() { return kModuleRows; }

bool box_tool_on(app::QuorselApp& app) { return ext::state<ArticlesState>(app).box_tool.has_value(); }

void frame(app::QuorselApp& app) {
  ArticlesState st = std::move(ext::state<ArticlesState>(app));
  ext::state<ArticlesState>(app) = ArticlesState{};
  const auto here = [&](std::uint64_t id) {
    const tab::Tab* t = app.active_tab();
    return t && t->id == id;
  };
  if (st.box_tool && !here(st.box_tool->tab)) st.box_tool.reset();
  if (st.articles_window && !here(st.articles_window->tab)) st.articles_window.reset();
  if (st.properties_window && !here(st.properties_window->tab)) st.properties_window.reset();
  if (st.box_tool) {
    articles_overlay(app, st, *app.active_tab());
    if (st.box_tool) articles_tool_window(app, st);
  }
  if (st.articles_window && app.active_tab()) articles_list_window(app, st);
  if (st.properties_window && app.active_tab()) articles_props_window(app, st);
  ext::state<ArticlesState>(app) = std::move(st);
}

}  // namespace tirven::article_threads
