// The Comments pane: the document's comments as cards, filtered, searched and sorted.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include <imgui.h>

#include "app/shell/chrome/fit_text.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/shell/chrome/glyphs.h"
#include "app/comment/tools/properties.h"
#include "app/document/tabs/tab.h"
#include "app/view/panes/panes.h"
#include "app/shell/window/a11y.h"
#include "app/shell/style/style.h"
#include "core/structure/autobookmarks.h"
#include "core/syntax/textstr.h"
#include "core/syntax/utf8.h"

namespace tirven::panes {

namespace a11y = app_a11y;

namespace {

constexpr const char* kStatuses[] = {"Accepted", "Rejected", "Cancelled", "Completed", "None"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::uint32_t kHiddenFlag = 2;
// A card's height before it was first drawn: the header, type and text lines.
constexpr float kCardGuess = 84;

std::string lower(std::string_view s) { return quorsel_core::docedit::bookmarks::to_lower(s); }

bool top_level(const Annotation& a) {
  if (!a.is_markup() || a.subtype == "Popup" || a.in_reply_to) return false;
  return !(a.subtype == "Text" && (a.flags & kHiddenFlag) != 0);
}

std::vector<std::string> sorted_unique(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

using detail::strong_text;

// No italic face is installed: the glyphs' quads are slanted instead.
void slanted_text(std::string_view text) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const int first = dl->VtxBuffer.Size;
  a11y::text(text);
  const float base = ImGui::GetItemRectMax().y;
  for (int i = first; i < dl->VtxBuffer.Size; ++i) dl->VtxBuffer[i].pos.x += (base - dl->VtxBuffer[i].pos.y) * 0.2f;
}

// Keeps the next small button on the row while it fits before `right` (screen x).
void flow(std::string_view shown, float right) {
  const ImGuiStyle& st = ImGui::GetStyle();
  const std::string text(shown);
  const float width = ImGui::CalcTextSize(text.c_str()).x + 2 * st.FramePadding.x;
  if (ImGui::GetItemRectMax().x + st.ItemSpacing.x + width <= right) ImGui::SameLine();
}

// The width of a filter combo showing `shown`: its value's, and at least eight characters.
float combo_width(std::string_view shown) {
  const ImGuiStyle& st = ImGui::GetStyle();
  const float text = std::max(ImGui::CalcTextSize(std::string(shown).c_str()).x, ImGui::CalcTextSize("MMMMMMMM").x);
  return text + 2 * st.FramePadding.x + ImGui::GetFrameHeight();
}

// A filter combo as wide as its value, on the row while it fits and on a row of its own
// otherwise; a value wider than the pane ends in an ellipsis.
bool begin_fitted_combo(const char* id, const char* name, std::string_view shown, bool first,
                        chrome::fit::Fitted& preview) {
  const ImGuiStyle& st = ImGui::GetStyle();
  const float wanted = combo_width(shown);
  if (!first) dialogs::beside_if_fits(wanted);
  const float width = std::min(wanted, ImGui::GetContentRegionAvail().x);
  preview = chrome::fit::fit(shown, width - 2 * st.FramePadding.x - ImGui::GetFrameHeight());
  ImGui::SetNextItemWidth(width);
  const bool open = a11y::begin_combo(id, preview.shown.c_str());
  a11y::name(name);
  // While open, the hover belongs to the list.
  if (!open) chrome::fit::explain(preview);
  else if (preview.cut) a11y::describe(preview.whole);
  return open;
}

bool combo(const char* id, const char* name, bool first, std::string_view shown, const std::vector<std::string>& items,
           std::string_view all, std::optional<std::string>& value) {
  bool changed = false;
  chrome::fit::Fitted preview;
  if (begin_fitted_combo(id, name, shown, first, preview)) {
    const std::string first_item(all);
    if (a11y::selectable(first_item.c_str(), !value)) value.reset(), changed = true;
    for (const auto& item : items)
      if (a11y::selectable(item.c_str(), value == item)) value = item, changed = true;
    a11y::end_combo();
  }
  return changed;
}

void rebuild(tab::Tab& tab, const CommentFilter& filter, CommentCache& cache) {
  cache.pages.clear();
  std::vector<const Annotation*> all;
  for (std::size_t page = 0; page < tab.doc->page_count(); ++page) {
    auto list = tab.annotations(page);
    if (!list || list->empty()) continue;
    for (const auto& a : *list) all.push_back(&a);
    cache.pages.push_back(std::move(list));
  }
  cache.list = build_comments(all, filter);
  cache.heights.assign(cache.list.shown.size(), 0);
  cache.tab = tab.id;
  cache.generation = tab.generation;
  cache.filter = filter;
  cache.built = true;
}

// One card; returns whether its background was clicked.
bool card(tab::Tab& tab, const Annotation& a, const std::vector<const Annotation*>& replies, PaneState& state,
          std::vector<PaneAction>& out) {
  const ObjRef ref = *a.reference;
  const bool selected = tab.selected_annot && tab.selected_annot->ref == ref;
  const ImGuiStyle& st = ImGui::GetStyle();
  const float width = ImGui::GetContentRegionAvail().x;
  const ImVec2 top_left = ImGui::GetCursorScreenPos();
  const float right_edge = top_left.x + width - 6;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->ChannelsSplit(2);
  dl->ChannelsSetCurrent(1);
  ImGui::SetCursorScreenPos({top_left.x + 6, top_left.y + 6});
  ImGui::BeginGroup();
  ImGui::PushTextWrapPos(ImGui::GetCursorPos().x + width - 12);
  const std::string id = std::to_string(ref.num) + "." + std::to_string(ref.generation);
  ImGui::PushID(id.c_str());

  // Header: swatch, author, page.
  const auto c = swatch_colour(a.color);
  const ImVec2 sw = ImGui::GetCursorScreenPos();
  const float line = ImGui::GetTextLineHeight();
  ImGui::Dummy({10, line});
  dl->AddRectFilled({sw.x, sw.y + (line - 10) / 2}, {sw.x + 10, sw.y + (line + 10) / 2}, IM_COL32(c[0], c[1], c[2], 255),
                    2);
  ImGui::SameLine();
  strong_text(a.author.value_or("Unknown"));
  const std::string page = "p. " + (a.page < tab.page_labels.size() ? tab.page_labels[a.page] : std::string());
  const float pw = ImGui::CalcTextSize(page.c_str()).x;
  ImGui::SameLine();
  const ImVec2 after = ImGui::GetCursorScreenPos();
  const float right = top_left.x + width - 6 - pw;
  if (right > after.x) ImGui::SetCursorScreenPos({right, after.y});
  a11y::text_disabled(page);

  a11y::text_disabled(type_line(a));
  if (a.contents && !a.contents->empty()) a11y::text_wrapped(*a.contents);
  if (auto status = review_status(replies)) slanted_text("Status: " + *status);
  for (const Annotation* r : replies) {
    if (!reply_row(*r)) continue;
    ImGui::Indent(12);
    strong_text(r->author.value_or("") + ":");
    ImGui::SameLine();
    a11y::text_wrapped(r->contents.value_or(""));
    ImGui::Unindent(12);
  }

  if (selected) {
    std::optional<PendingReply>& pending = state.pending_reply;
    if (pending && pending->ref == ref && pending->tab == tab.id) {
      std::string text = pending->text;
      const ImVec2 at = ImGui::GetCursorScreenPos();
      a11y::input_text_multiline("##reply", &text, {width - 12, ImGui::GetTextLineHeight() * 2 + st.FramePadding.y * 2});
      a11y::describe("Add a reply");
      if (text.empty() && !ImGui::IsItemActive())
        dl->AddText({at.x + st.FramePadding.x, at.y + st.FramePadding.y}, ImGui::GetColorU32(ImGuiCol_TextDisabled),
                    "Add a reply");
      const bool post = a11y::small_button("Post");
      flow("Cancel", right_edge);
      const bool cancel = a11y::small_button("Cancel");
      if (post && !quorsel_core::utf8::trim_white_space(text).empty()) {
        out.push_back(act::AddReply{ref, a.page, text});
        pending.reset();
      } else if (cancel) {
        pending.reset();
      } else {
        pending->text = std::move(text);
      }
    } else {
      if (a11y::small_button("Reply")) pending = PendingReply{ref, {}, tab.id};
      flow("Open note", right_edge);
      if (a11y::small_button("Open note")) out.push_back(act::OpenNote{ref, a.page});
      flow("Status", right_edge);
      if (a11y::small_button("Status")) ImGui::OpenPopup("cstatus");
      if (a11y::begin_popup("cstatus")) {
        for (const char* s : kStatuses)
          if (a11y::menu_item(s)) out.push_back(act::SetReviewStatus{ref, std::string(s)});
        a11y::end_popup();
      }
      const std::string bin = chrome::utf8(chrome::icon::kDelete);
      flow(bin, right_edge);
      // A locked comment is not to be deleted.
      const bool locked = (a.flags & editors::properties::kLocked) != 0;
      ImGui::BeginDisabled(locked);
      const bool remove = a11y::small_button((bin + "##delete").c_str());
      a11y::name("Delete");
      a11y::tooltip("Delete");
      ImGui::EndDisabled();
      if (remove && !locked) out.push_back(act::DeleteAnnot{ref});
    }
  }
  ImGui::PopID();
  ImGui::PopTextWrapPos();
  ImGui::EndGroup();
  const ImVec2 inner = ImGui::GetItemRectMax();
  const ImVec2 bottom_right{top_left.x + width, inner.y + 6};
  dl->ChannelsSetCurrent(0);
  ImU32 fill = ImGui::GetColorU32(ImGuiCol_FrameBg);
  if (selected) {
    const ImVec4 sel = st.Colors[ImGuiCol_Header];
    auto ch = [](float v) { return static_cast<ImU32>(std::clamp(std::round(v * 255 * 0.35f), 0.0f, 255.0f)); };
    fill = ch(sel.x) | ch(sel.y) << 8 | ch(sel.z) << 16 | ch(sel.w) << 24;
  }
  dl->AddRectFilled(top_left, bottom_right, fill, st.FrameRounding);
  dl->AddRect(top_left, bottom_right, ImGui::GetColorU32(ImGuiCol_Border), st.FrameRounding, 0, st.FrameBorderSize);
  dl->ChannelsMerge();
  ImGui::SetCursorScreenPos(top_left);
  ImGui::Dummy({width, bottom_right.y - top_left.y});
  // The whole card senses a press that no control inside it took.
  return ImGui::IsMouseClicked(0) && ImGui::IsWindowHovered() && !ImGui::IsAnyItemHovered() &&
         ImGui::IsMouseHoveringRect(top_left, bottom_right);
}

}  // namespace

std::string_view sort_label(CommentSort sort) {
  switch (sort) {
    case CommentSort::Page: return "Page";
    case CommentSort::Author: return "Author";
    case CommentSort::Date: return "Date";
    case CommentSort::Type: return "Type";
  }
  return "Page";
}

CommentList build_comments(const std::vector<const Annotation*>& all, const CommentFilter& filter) {
  CommentList out;
  std::vector<const Annotation*> top;
  for (const Annotation* a : all) {
    if (a->in_reply_to) out.replies[*a->in_reply_to].push_back(a);
    if (!top_level(*a)) continue;
    top.push_back(a);
    out.types.emplace_back(a->display_type());
    if (a->author) out.authors.push_back(*a->author);
  }
  out.types = sorted_unique(std::move(out.types));
  out.authors = sorted_unique(std::move(out.authors));
  const std::string needle = lower(filter.search);
  for (const Annotation* a : top) {
    if (filter.type && a->display_type() != *filter.type) continue;
    if (filter.author && a->author != filter.author) continue;
    if (!needle.empty() && lower(a->contents.value_or("")).find(needle) == std::string::npos &&
        lower(a->author.value_or("")).find(needle) == std::string::npos)
      continue;
    out.shown.push_back(a);
  }
  auto& v = out.shown;
  switch (filter.sort) {
    case CommentSort::Page:
      std::stable_sort(v.begin(), v.end(), [](const Annotation* x, const Annotation* y) {
        if (x->page != y->page) return x->page < y->page;
        return std::trunc(x->rect[3]) > std::trunc(y->rect[3]);
      });
      break;
    case CommentSort::Author:
      std::stable_sort(v.begin(), v.end(), [](const Annotation* x, const Annotation* y) {
        if (!x->author || !y->author) return !x->author && y->author;
        return *x->author < *y->author;
      });
      break;
    case CommentSort::Date:
      std::stable_sort(v.begin(), v.end(), [](const Annotation* x, const Annotation* y) {
        if (!x->modified || !y->modified) return x->modified && !y->modified;
        return *x->modified > *y->modified;
      });
      break;
    case CommentSort::Type:
      std::stable_sort(v.begin(), v.end(),
                       [](const Annotation* x, const Annotation* y) { return x->display_type() < y->display_type(); });
      break;
  }
  return out;
}

std::string count_label(std::size_t n) { return std::to_string(n) + (n == 1 ? " comment" : " comments"); }

std::array<std::uint8_t, 3> swatch_colour(const std::optional<std::vector<float>>& c) {
  auto ch = [](double v) {
    return static_cast<std::uint8_t>(std::isfinite(v) ? std::clamp(v * 255.0, 0.0, 255.0) : 0.0);
  };
  if (!c) return {255, 210, 0};
  const auto& v = *c;
  if (v.size() == 4) {
    const double k = 1.0 - v[3];
    return {ch((1.0 - v[0]) * k), ch((1.0 - v[1]) * k), ch((1.0 - v[2]) * k)};
  }
  if (v.size() == 3) return {ch(v[0]), ch(v[1]), ch(v[2])};
  if (v.size() == 1) return {ch(v[0]), ch(v[0]), ch(v[0])};
  return {255, 210, 0};
}

std::string type_line(const Annotation& a) {
  std::string out(a.display_type());
  if (!a.modified) return out;
  const auto d = quorsel_core::textstr::parse_date(*a.modified);
  if (!d) return out;
  // In the date's own offset; month names in English whatever the locale.
  const auto local = d->instant + std::chrono::seconds(d->offset_seconds);
  const auto days = std::chrono::floor<std::chrono::days>(local);
  const std::chrono::year_month_day ymd{days};
  const std::chrono::hh_mm_ss hms{local - days};
  char buf[64];
  std::snprintf(buf, sizeof buf, " \u00B7 %s %u, %d %02d:%02d", kMonths[static_cast<unsigned>(ymd.month()) - 1],
                static_cast<unsigned>(ymd.day()), static_cast<int>(ymd.year()), static_cast<int>(hms.hours().count()),
                static_cast<int>(hms.minutes().count()));
  return out + buf;
}

std::optional<std::string> review_status(const std::vector<const Annotation*>& replies) {
  for (auto it = replies.rbegin(); it != replies.rend(); ++it) {
    if ((*it)->state_model != "Review") continue;
    if (!(*it)->state || *(*it)->state == "None") return std::nullopt;
    return (*it)->state;
  }
  return std::nullopt;
}

bool reply_row(const Annotation& reply) { return !reply.state_model && reply.reply_type != "Group"; }

void comments(tab::Tab& tab, PaneState& state, std::vector<PaneAction>& out) {
  CommentFilter& f = state.comments;
  ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 4);
  a11y::input_text_with_hint("##csearch", "Search comments", &f.search);
  CommentCache& cache = state.comment_cache;
  // The cards open note editors, whose replies come from the reply index: a long document
  // reads it on a thread of its own while the list is shown (once the opening pass is done,
  // which a list shown at start-up would otherwise compete with).
  if (!tab.display_pending()) tab.want_reply_index();
  if (!cache.built || cache.tab != tab.id || cache.generation != tab.generation || cache.filter != f)
    rebuild(tab, f, cache);
  const CommentList& list = cache.list;
  combo("##ctype", "Comment type", true, f.type.value_or("All types"), list.types, "All types", f.type);
  combo("##cauthor", "Reviewer", false, f.author.value_or("All reviewers"), list.authors, "All reviewers", f.author);
  const std::string sort(sort_label(f.sort));
  chrome::fit::Fitted sort_preview;
  if (begin_fitted_combo("##csort", "Order", sort, false, sort_preview)) {
    for (CommentSort s : {CommentSort::Page, CommentSort::Author, CommentSort::Date, CommentSort::Type}) {
      const std::string label(sort_label(s));
      if (a11y::selectable(label.c_str(), f.sort == s)) f.sort = s;
    }
    a11y::end_combo();
  }
  a11y::text_disabled(count_label(list.shown.size()));

  if (!a11y::begin_child("comments", {0, 0})) {
    a11y::end_child();
    return;
  }
  // Cards of unknown height count as a guess; only those in the visible band are laid out.
  const float spacing = ImGui::GetStyle().ItemSpacing.y;
  const ImVec2 origin = ImGui::GetCursorPos();
  const float top = ImGui::GetScrollY() - origin.y;
  const float bottom = top + ImGui::GetWindowHeight();
  static const std::vector<const Annotation*> kNoReplies;
  float y = 0;
  for (std::size_t i = 0; i < list.shown.size(); ++i) {
    const Annotation& a = *list.shown[i];
    if (!a.reference) continue;  // counted, but without a card
    float& h = cache.heights[i];
    const float height = h > 0 ? h : kCardGuess;
    if (y + height >= top && y <= bottom) {
      ImGui::SetCursorPos({origin.x, origin.y + y});
      const auto found = list.replies.find(*a.reference);
      const bool clicked = card(tab, a, found == list.replies.end() ? kNoReplies : found->second, state, out);
      h = ImGui::GetItemRectSize().y;
      if (clicked) out.push_back(act::SelectAnnot{*a.reference, a.page});
    }
    y += (h > 0 ? h : kCardGuess) + spacing;
  }
  ImGui::SetCursorPos({origin.x, origin.y + std::max(0.0f, y - spacing)});
  ImGui::Dummy({0, 0});
  a11y::end_child();
}

}  // namespace tirven::panes
