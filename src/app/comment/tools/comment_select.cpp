// Selecting several comments of a page, the clipboard of copied comments, deleting them and
// arranging them.

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "app/shell/commands/catalog.h"
#include "app/shell/commands/ext.h"
#include "app/comment/tools/comment_tools.h"
#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/shell/window/a11y.h"
#include "core/annot/annot_edit.h"
#include "core/document/security.h"

namespace tirven::comment_tools {

namespace {

namespace annot = quorsel_core::annot;
namespace comment_ops = quorsel_core::comment_ops;
using quorsel_core::Error;

constexpr std::uint32_t kHiddenFlag = 2;
constexpr std::uint32_t kNoViewFlag = 32;
constexpr obj::Rect kLetterBox{0, 0, 612, 792};
constexpr const char* kNoSelection = "Select one or more comments first.";
constexpr const char* kNoChanging = "This document does not allow changing comments.";

bool may_annotate(const tab::Tab& t) { return t.doc && quorsel_core::document::permissions(t.rights()).annotate; }

obj::Rect page_box(const tab::Tab& t, std::size_t page) {
  if (!t.doc) return kLetterBox;
  auto box = t.doc->crop_box(page);
  return box ? *box : kLetterBox;
}

// Cut and Delete: the unlocked selected comments go in one edit. The references deleted, or
// none when nothing was (the status or the pending error says why).
std::optional<std::vector<obj::ObjRef>> delete_selected(app::QuorselApp& app, tab::Tab& t, const Selection& sel) {
  if (!may_annotate(t)) {
    app.set_status(kNoChanging);
    return std::nullopt;
  }
  // PDF forbids deleting a Locked annotation (flag bit 8): it stays behind.
  const auto list = t.annotations(sel.page);
  std::vector<obj::ObjRef> doomed;
  for (const auto& r : sel.refs) {
    const annot::Annotation* a = list ? find_annotation(*list, r) : nullptr;
    if (a && (a->flags & kLockedFlag)) continue;
    doomed.push_back(r);
  }
  if (doomed.empty()) {
    app.set_status("The selected comments are locked.");
    return std::nullopt;
  }
  const bool ok =
      tools::commit(t, app.tool_state, [&doomed](quorsel_core::edit::Edit& e) -> std::expected<void, Error> {
        for (const auto& r : doomed)
          if (auto d = quorsel_core::edit::delete_annotation(e, r); !d) return d;
        return {};
      });
  if (!ok) return std::nullopt;
  t.selected_annot.reset();
  set_temp(kSelection, MultiSel{});
  return doomed;
}

}  // namespace

void copy_or_cut(app::QuorselApp& app, bool cut) {
  tab::Tab* t = app.active_tab();
  if (!t) return;
  auto sel = current_selection(app);
  if (!sel) {
    app.set_status(kNoSelection);
    return;
  }
  // Taken before a cut deletes the comments: the clip reads them from this version.
  auto before = t->doc;
  std::vector<obj::ObjRef> refs = sel->refs;
  if (cut) {
    auto deleted = delete_selected(app, *t, *sel);
    if (!deleted) return;
    refs = std::move(*deleted);
  }
  Clip clip;
  clip.refs = refs;
  clip.doc = before;
  clip.tab = t->id;
  clip.page = sel->page;
  if (before)
    if (auto b = comment_ops::bounds(*before, sel->page, refs)) clip.bounds = *b;
  clip.cut = cut;
  ext::state<State>(app).clip = std::move(clip);
  app.set_status(std::string(cut ? "Cut " : "Copied ") + std::to_string(refs.size()) + " comment(s)");
}

void select_all(app::QuorselApp& app) {
  tab::Tab* t = app.active_tab();
  if (!t) return;
  MultiSel sel;
  sel.tab = t->id;
  sel.page = t->page;
  if (auto list = t->annotations(t->page))
    for (const auto& a : *list)
      if (selectable(a)) sel.refs.push_back(*a.reference);
  if (!sel.refs.empty()) sel.anchor = sel.refs.back();
  const std::size_t n = sel.refs.size();
  set_temp(kSelection, std::move(sel));
  select_comments_mode(app);
  app.set_status(std::to_string(n) + " comment(s) selected on page " + std::to_string(t->page + 1));
}

void delete_command(app::QuorselApp& app) {
  tab::Tab* t = app.active_tab();
  if (!t) return;
  auto sel = current_selection(app);
  if (!sel) {
    app.set_status(kNoSelection);
    return;
  }
  if (auto deleted = delete_selected(app, *t, *sel))
    app.set_status("Deleted " + std::to_string(deleted->size()) + " comment(s)");
}


void select_comments_mode(app::QuorselApp& app) {
  app.tool_state.drop_gestures();
  app.tool_state.stamp.clear();
  app.tool = tools::Tool::CommentTool;
  app.tool_state.comment = tools::CommentKind::SelectComments;
}

const annot::Annotation* find_annotation(const std::vector<annot::Annotation>& list, const obj::ObjRef& ref) {
  for (const auto& a : list)
    if (a.reference == ref) return &a;
  return nullptr;
}

bool selectable(const annot::Annotation& a) {
  return a.reference && a.is_markup() && a.subtype != "Popup" && !a.in_reply_to &&
         (a.flags & (kHiddenFlag | kNoViewFlag)) == 0;
}

std::optional<Selection> current_selection(app::QuorselApp& app) {
  tab::Tab* t = app.active_tab();
  if (!t) return std::nullopt;
  if (auto ms = temp<MultiSel>(kSelection); ms && ms->tab == t->id && !ms->refs.empty()) {
    Selection out;
    out.page = ms->page;
    if (auto list = t->annotations(ms->page))
      for (const auto& r : ms->refs)
        if (find_annotation(*list, r)) out.refs.push_back(r);
    if (!out.refs.empty()) {
      out.primary = out.refs.size() - 1;
      if (ms->anchor)
        for (std::size_t i = 0; i < out.refs.size(); ++i)
          if (out.refs[i] == *ms->anchor) out.primary = i;
      return out;
    }
  }
  if (!t->selected_annot || !t->doc) return std::nullopt;
  const obj::ObjRef want = t->selected_annot->ref;
  const std::size_t pages = t->doc->page_count();
  auto on = [&](std::size_t p) {
    auto list = t->annotations(p);
    return list && find_annotation(*list, want);
  };
  if (t->page < pages && on(t->page)) return Selection{{want}, t->page, 0};
  for (std::size_t p = 0; p < pages; ++p)
    if (on(p)) return Selection{{want}, p, 0};
  return std::nullopt;
}

std::size_t arrangement_minimum(int mode) {
  if (mode <= 5) return 2;
  if (mode <= 8) return 1;
  return 3;
}

bool move_comments(tab::Tab& t, tools::ToolState& state, const std::vector<Move>& moves) {
  return tools::commit(t, state, [&moves](quorsel_core::edit::Edit& e) -> std::expected<void, Error> {
    for (const auto& m : moves)
      if (auto r = comment_ops::translate_annotation(e, m.ref, m.dx, m.dy); !r) return r;
    return {};
  });
}

void arrange(app::QuorselApp& app, int mode) {
  tab::Tab* t = app.active_tab();
  if (!t) return;
  auto sel = current_selection(app);
  if (!sel) {
    app.set_status("Select the comments to arrange first (Comment > Select Comments).");
    return;
  }
  const std::size_t minimum = arrangement_minimum(mode);
  if (sel->refs.size() < minimum) {
    app.set_status("Select at least " + std::to_string(minimum) + " comments for this arrangement.");
    return;
  }
  if (!can_annotate(app)) return;
  const auto list = t->annotations(sel->page);
  std::vector<obj::Rect> rects;
  std::vector<bool> locked;
  for (const auto& r : sel->refs) {
    const annot::Annotation* a = list ? find_annotation(*list, r) : nullptr;
    rects.push_back(a ? obj::Rect{a->rect[0], a->rect[1], a->rect[2], a->rect[3]} : obj::Rect{});
    locked.push_back(a && (a->flags & kLockedFlag));
  }
  // Locked comments still count for the anchor, the group and the spacing; they only stay.
  const auto deltas = comment_ops::arrange_deltas(rects, sel->primary, page_box(*t, sel->page),
                                                  static_cast<comment_ops::ArrangeMode>(mode));
  std::vector<Move> moves;
  for (std::size_t i = 0; i < deltas.size() && i < sel->refs.size(); ++i) {
    if (locked[i]) continue;
    if (std::abs(deltas[i].first) > 1e-6 || std::abs(deltas[i].second) > 1e-6)
      moves.push_back({sel->refs[i], deltas[i].first, deltas[i].second});
  }
  if (moves.empty()) {
    app.set_status("The comments are already arranged that way.");
    return;
  }
  if (move_comments(*t, app.tool_state, moves)) app.set_status("Moved " + std::to_string(moves.size()) + " comment(s)");
}

comment_ops::Offset paste_offset(const obj::Rect& b, const obj::Rect& box, bool in_place, bool nudge) {
  double dx = 0, dy = 0;
  if (!in_place) {
    dx = (box.x0 + box.x1) / 2 - (b.x0 + b.x1) / 2;
    dy = (box.y0 + box.y1) / 2 - (b.y0 + b.y1) / 2;
  } else if (nudge) {
    // A copy dropped exactly on its original would look as if nothing happened.
    dx += 12;
    dy -= 12;
  }
  if (b.x1 - b.x0 > box.x1 - box.x0 || b.x0 + dx < box.x0) dx = box.x0 - b.x0;
  else if (b.x1 + dx > box.x1) dx = box.x1 - b.x1;
  if (b.y1 - b.y0 > box.y1 - box.y0) dy = box.y1 - b.y1;
  else if (b.y0 + dy < box.y0) dy = box.y0 - b.y0;
  else if (b.y1 + dy > box.y1) dy = box.y1 - b.y1;
  return {dx, dy};
}

void paste(app::QuorselApp& app, bool in_place) {
  tab::Tab* t = app.active_tab();
  if (!t) return;
  if (!can_annotate(app)) return;
  const auto& stored = ext::state<State>(app).clip;
  if (!stored || !stored->doc) {
    app.set_status("There are no copied comments to paste.");
    return;
  }
  const Clip clip = *stored;
  const std::size_t page = t->page;
  const bool own_place = !clip.cut && clip.tab == t->id && clip.page == page;
  const auto [dx, dy] = paste_offset(clip.bounds, page_box(*t, page), in_place, own_place);
  std::vector<obj::ObjRef> fresh;
  const bool ok = tools::commit(*t, app.tool_state, [&](quorsel_core::edit::Edit& e) -> std::expected<void, Error> {
    auto refs = comment_ops::paste(e, *clip.doc, clip.refs, page, dx, dy);
    if (!refs) return std::unexpected(refs.error());
    fresh = std::move(*refs);
    return {};
  });
  if (!ok) return;
  MultiSel sel;
  sel.refs = fresh;
  sel.tab = t->id;
  sel.page = page;
  if (!fresh.empty()) sel.anchor = fresh.back();
  set_temp(kSelection, std::move(sel));
  select_comments_mode(app);
  app.set_status("Pasted " + std::to_string(fresh.size()) + " comment(s) on page " + std::to_string(page + 1));
}

std::optional<std::string> arrange_panel(app::QuorselApp& app) {
  std::optional<std::string> pressed;
  const auto sel = current_selection(app);
  app_a11y::text_wrapped(std::to_string(sel ? sel->refs.size() : 0) +
                         " comment(s) selected. Alignment follows the anchor (outlined in red).");
  if (app_a11y::button("Select comments…")) select_comments_mode(app);
  app_a11y::tooltip("Drag around comments; Shift-click adds or removes one");
  const auto entries = catalog::all(app);
  auto title_of = [&](std::string_view id) {
    for (const auto& e : entries)
      if (e.id == id) return e.title;
    return std::string(id);
  };
  auto group = [&](const char* heading, std::initializer_list<std::string_view> ids) {
    ImGui::Separator();
    app_a11y::text(heading);
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    bool first = true;
    for (std::string_view id : ids) {
      const std::string title = title_of(id);
      const float width = ImGui::CalcTextSize(title.c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
      // The buttons wrap onto a new row when the next one would pass the window's edge.
      if (!first && ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + width < right) ImGui::SameLine();
      first = false;
      ImGui::PushID(std::string(id).c_str());
      if (app_a11y::button(title.c_str())) pressed = std::string(id);
      ImGui::PopID();
    }
  };
  group("Align", {"comment.align_left", "comment.align_vertical", "comment.align_right", "comment.align_top",
                  "comment.align_horizontal", "comment.align_bottom"});
  group("Centre on page", {"comment.center_horizontal", "comment.center_vertical", "comment.center_both"});
  group("Distribute", {"comment.distribute_horizontal", "comment.distribute_vertical"});
  return pressed;
}

}  // namespace tirven::comment_tools
