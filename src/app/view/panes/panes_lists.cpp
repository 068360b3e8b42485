// The list panes: attachments, layers, named destinations, search results and articles.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/shell/chrome/fit_text.h"
#include "app/view/panes/name_order.h"
#include "app/shell/chrome/glyphs.h"
#include "app/document/tabs/tab.h"
#include "app/view/panes/panes.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/session.h"
#include "app/shell/style/style.h"
#include "core/syntax/textstr.h"

namespace tirven::panes {

namespace a11y = app_a11y;

namespace {

std::string label_of(const std::vector<std::string>& labels, std::size_t page) {
  return page < labels.size() ? labels[page] : std::string();
}

void list_strong(std::string_view text) { detail::strong_text(text); }

// The lists of the tab's document, read again only after it changed.
ListCache& lists_of(tab::Tab& tab, PaneState& state) {
  ListCache& c = state.list_cache;
  if (c.tab != tab.id || c.generation != tab.generation) {
    c = ListCache{};
    c.tab = tab.id;
    c.generation = tab.generation;
  }
  return c;
}

}  // namespace

std::string size_text(std::int64_t bytes) {
  char buf[48];
  if (bytes < 1024) return std::to_string(bytes) + " bytes";
  if (bytes < 1024 * 1024)
    std::snprintf(buf, sizeof buf, "%.1f KB", static_cast<double>(bytes) / 1024);
  else
    std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return buf;
}

std::string attachment_meta(const quorsel_core::attachments::Attachment& a, const std::vector<std::string>& labels) {
  std::vector<std::string> parts;
  if (a.info.size) parts.push_back(size_text(*a.info.size));
  if (const auto* on = std::get_if<quorsel_core::attachments::AttachmentSource::Annotation>(&a.source.value))
    parts.push_back("page " + label_of(labels, on->page));
  if (a.info.modified)
    if (const auto d = quorsel_core::textstr::parse_date(*a.info.modified)) {
      const auto days = std::chrono::floor<std::chrono::days>(d->instant + std::chrono::seconds(d->offset_seconds));
      const std::chrono::year_month_day ymd{days};
      char buf[32];
      std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                    static_cast<unsigned>(ymd.day()));
      parts.emplace_back(buf);
    }
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : " \u00B7 ") + p;
  return out;
}

std::string results_header(std::size_t results, std::string_view query) {
  return std::to_string(results) + (results == 1 ? " result" : " results") + " for \u201C" + std::string(query) +
         "\u201D";
}

std::string article_line(const quorsel_core::articles::Article& a, const std::vector<std::string>& labels) {
  const std::string first = a.beads.empty() ? std::string() : label_of(labels, a.beads.front().page);
  return std::to_string(a.beads.size()) + " part(s), starts on page " + first;
}

float layer_indent(std::size_t depth) { return std::round(static_cast<float>(depth) * 14 * 32) / 32; }

void attachments(tab::Tab& tab, PaneState& state, std::vector<PaneAction>& out) {
  const std::string attach = chrome::utf8(chrome::icon::kAttach) + " Attach a file\u2026";
  if (a11y::button(attach.c_str())) out.push_back(act::AddAttachment{});
  ImGui::Dummy({0, 4});
  ListCache& c = lists_of(tab, state);
  if (!c.attachments_read) {
    c.attachments = quorsel_core::attachments::list(*tab.doc);
    c.attachments_read = true;
  }
  if (c.attachments.empty()) {
    chrome::fit::note("This document has no attachments.");
    return;
  }
  if (!a11y::begin_child("attachments", {0, 0})) {
    a11y::end_child();
    return;
  }
  const ImGuiStyle& st = ImGui::GetStyle();
  for (std::size_t i = 0; i < c.attachments.size(); ++i) {
    const auto& a = c.attachments[i];
    const std::string name = a.info.file_name;
    ImGui::PushID(static_cast<int>(i));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float width = ImGui::GetContentRegionAvail().x;
    const ImVec2 top_left = ImGui::GetCursorScreenPos();
    dl->ChannelsSplit(2);
    dl->ChannelsSetCurrent(1);
    ImGui::SetCursorScreenPos({top_left.x + 6, top_left.y + 6});
    ImGui::BeginGroup();
    ImGui::PushTextWrapPos(ImGui::GetCursorPos().x + width - 12);
    list_strong(name);
    if (a.info.description) a11y::text_disabled(*a.info.description);
    if (const std::string meta = attachment_meta(a, tab.page_labels); !meta.empty()) a11y::text_disabled(meta);
    if (a11y::small_button("Open##open")) out.push_back(act::OpenAttachment{a.info});
    a11y::name("Open " + name);
    ImGui::SameLine();
    if (a11y::small_button("Save\u2026##save")) out.push_back(act::SaveAttachment{a.info});
    a11y::name("Save " + name + "\u2026");
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
    const ImVec2 bottom_right{top_left.x + width, ImGui::GetItemRectMax().y + 6};
    dl->ChannelsSetCurrent(0);
    dl->AddRectFilled(top_left, bottom_right, ImGui::GetColorU32(ImGuiCol_FrameBg), st.FrameRounding);
    dl->AddRect(top_left, bottom_right, ImGui::GetColorU32(ImGuiCol_Border), st.FrameRounding, 0, st.FrameBorderSize);
    dl->ChannelsMerge();
    ImGui::SetCursorScreenPos(top_left);
    ImGui::Dummy({width, bottom_right.y - top_left.y});
    ImGui::PopID();
  }
  a11y::end_child();
}

void layers(tab::Tab& tab, std::vector<PaneAction>& out) {
  if (tab.layers.empty()) {
    chrome::fit::note("This document has no layers.");
    return;
  }
  bool changed = false;
  const std::string lock = " " + chrome::utf8(chrome::icon::kLock);
  for (std::size_t i = 0; i < tab.layers.size(); ++i) {
    auto& layer = tab.layers[i];
    ImGui::PushID(static_cast<int>(i));
    if (layer.depth > 0) {
      ImGui::Dummy({layer_indent(layer.depth), 0});
      ImGui::SameLine(0, 0);
    }
    ImGui::BeginDisabled(layer.locked);
    const std::string label = layer.name + (layer.locked ? lock : std::string()) + "##layer";
    bool on = layer.on;
    if (a11y::checkbox(label.c_str(), &on) && !layer.locked) {
      layer.on = on;
      changed = true;
    }
    // The accessible name keeps the lock's own symbol.
    a11y::name(layer.locked ? layer.name + " \U0001F512" : layer.name);
    ImGui::EndDisabled();
    ImGui::PopID();
  }
  if (changed) out.push_back(act::RebuildDisplay{});
}

void destinations(tab::Tab& tab, PaneState& state, std::vector<PaneAction>& out) {
  ListCache& c = lists_of(tab, state);
  if (!c.destinations_read) {
    c.destinations = quorsel_core::dest::all_named(*tab.doc);
    // Numbered names in their numbers' order ("2" before "10").
    std::ranges::stable_sort(c.destinations, natural_less, [](const auto& d) { return std::string_view(d.first); });
    c.destinations_read = true;
  }
  if (c.destinations.empty()) {
    chrome::fit::note("This document has no named destinations.");
    return;
  }
  if (!a11y::begin_child("destinations", {0, 0})) {
    a11y::end_child();
    return;
  }
  // A row's highlight reaches half the item spacing above and below its text; cells padded
  // by that much keep the highlights of neighbouring rows apart.
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding,
                      {ImGui::GetStyle().CellPadding.x, std::ceil(ImGui::GetStyle().ItemSpacing.y / 2)});
  if (ImGui::BeginTable("dests", 2, ImGuiTableFlags_RowBg)) {
    // Names take what the page labels leave.
    ImGui::TableSetupColumn("Name", ImGuiTableColumnFlags_WidthStretch);
    float header = 0;
    {
      style::StrongText bold;
      header = ImGui::CalcTextSize("Page").x;
    }
    ImGui::TableSetupColumn("Page", ImGuiTableColumnFlags_WidthFixed,
                            std::max(header, ImGui::CalcTextSize("0000").x) + ImGui::GetStyle().ItemSpacing.x);
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    list_strong("Name");
    ImGui::TableNextColumn();
    list_strong("Page");
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(c.destinations.size()));
    while (clipper.Step()) {
      for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
        const auto& [name, d] = c.destinations[static_cast<std::size_t>(r)];
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::PushID(r);
        // A long name ends in an ellipsis and shows whole on hover; the highlight keeps to its
        // column (no half spacing reaching into the next).
        const chrome::fit::Fitted fitted = chrome::fit::fit(name, ImGui::GetContentRegionAvail().x);
        const std::string& shown = fitted.shown;
        const std::string id = shown + "###dest";
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {0, ImGui::GetStyle().ItemSpacing.y});
        if (a11y::selectable(id.c_str())) out.push_back(act::GoTo{d.page, std::nullopt, std::nullopt});
        ImGui::PopStyleVar();
        if (shown != name) {
          a11y::name(name);
          a11y::tooltip(name);
        }
        ImGui::PopID();
        ImGui::TableNextColumn();
        a11y::text(label_of(tab.page_labels, d.page));
      }
    }
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
  a11y::end_child();
}

void search(tab::Tab& tab, const ::tirven::find::FindState* find, std::vector<PaneAction>& out) {
  namespace tf = ::tirven::find;
  if (a11y::button("Advanced Search\u2026")) out.push_back(act::OpenSearch{});
  // Hits count only on the tab they were found in.
  const bool here = find && find->doc_key.first == tab.id;
  if (!find || find->query.empty()) {
    chrome::fit::note("Use Find (Ctrl+F) or Advanced Search (Ctrl+Shift+F).");
    return;
  }
  const std::size_t hits = here ? find->hits.size() : 0;
  const std::size_t extras = here ? find->extra_hits.size() : 0;
  std::string header = results_header(hits + extras, find->searched_query.empty() ? find->query : find->searched_query);
  if (here && find->running)
    header += " (searching " + std::to_string(find->pages_done) + "/" + std::to_string(find->page_count) + ")";
  chrome::fit::text(header);
  if (!a11y::begin_child("results", {0, 0})) {
    a11y::end_child();
    return;
  }
  const std::size_t listed = std::min(hits, kMaxListedHits);
  std::optional<std::size_t> page;
  for (std::size_t i = 0; i < listed; ++i) {
    const auto& hit = find->hits[i];
    if (page != hit.page) {
      page = hit.page;
      ImGui::Dummy({0, 4});
      list_strong("Page " + label_of(tab.page_labels, hit.page));
    }
    ImGui::PushID(static_cast<int>(i));
    // A row shows the words around its match, the match always in view; only rows in view
    // are measured.
    const float room = ImGui::GetContentRegionAvail().x;
    const bool seen = ImGui::IsRectVisible({room, ImGui::GetTextLineHeight()});
    const chrome::fit::Fitted row = seen ? chrome::fit::fit_around(hit.context, hit.context_from, hit.context_to, room)
                                         : chrome::fit::Fitted{hit.context, hit.context, false};
    const std::string id = row.shown + "##hit";
    if (a11y::selectable(id.c_str(), find->current == i, ImGuiSelectableFlags_NoPadWithHalfSpacing, {room, 0}))
      out.push_back(act::ShowHit{i});
    chrome::fit::explain(row);
    ImGui::PopID();
  }
  // Bookmarks, comments, attachments: each group only when it has a hit.
  const char* const groups[] = {"Bookmarks", "Comments", "Attachments"};
  for (std::size_t g = 0; g < 3 && extras > 0; ++g) {
    const auto count = static_cast<std::size_t>(std::ranges::count_if(
        find->extra_hits, [&](const tf::ExtraHit& e) { return e.value.index() == g; }));
    if (count == 0) continue;
    ImGui::Dummy({0, 6});
    list_strong(std::string(groups[g]) + " (" + std::to_string(count) + ")");
    for (std::size_t i = 0; i < extras; ++i) {
      const auto& e = find->extra_hits[i];
      if (e.value.index() != g) continue;
      ImGui::PushID(static_cast<int>(listed + i));
      const auto fitted_row = [](const std::string& text) {
        const float room = ImGui::GetContentRegionAvail().x;
        const chrome::fit::Fitted row = chrome::fit::fit(text, room);
        const std::string label = row.shown + "##extra";
        const bool clicked = a11y::selectable(label.c_str(), false, ImGuiSelectableFlags_NoPadWithHalfSpacing, {room, 0});
        chrome::fit::explain(row);
        return clicked;
      };
      if (const auto* b = std::get_if<tf::ExtraHit::Bookmark>(&e.value)) {
        if (fitted_row(b->title) && b->page) out.push_back(act::GoTo{*b->page, std::nullopt, std::nullopt});
      } else if (const auto* c = std::get_if<tf::ExtraHit::Comment>(&e.value)) {
        if (fitted_row("p. " + label_of(tab.page_labels, c->page) + ": " + c->snippet))
          out.push_back(act::SelectAnnot{c->reference, c->page});
      } else if (const auto* a = std::get_if<tf::ExtraHit::Attachment>(&e.value)) {
        std::string label = a->attachment.info.file_name;
        // The page the attachment's annotation sits on; a document-level file has none.
        using Source = quorsel_core::attachments::AttachmentSource;
        if (const auto* on = std::get_if<Source::Annotation>(&a->attachment.source.value))
          label += " p. " + std::to_string(on->page + 1);
        if (fitted_row(label + ": " + a->snippet)) out.push_back(act::OpenAttachment{a->attachment.info});
      }
      ImGui::PopID();
    }
  }
  a11y::end_child();
}

void articles(tab::Tab& tab, std::vector<PaneAction>& out) {
  if (tab.articles.empty()) {
    chrome::fit::note("This document has no articles.");
    return;
  }
  if (!a11y::begin_child("articles", {0, 0})) {
    a11y::end_child();
    return;
  }
  for (std::size_t i = 0; i < tab.articles.size(); ++i) {
    const auto& a = tab.articles[i];
    ImGui::PushID(static_cast<int>(i));
    const bool reading = tab.reading && tab.reading->article == i;
    ImFont* strong = style::font(style::TextStyle::Heading);
    if (strong) {
      ImGui::PushFont(strong);
      ImGui::SetWindowFontScale(style::text_size(style::TextStyle::Body, style::MODERN) /
                                style::text_size(style::TextStyle::Heading, style::MODERN));
    }
    const std::string id = a.title + "##article";
    const bool clicked = a11y::selectable(id.c_str(), reading, ImGuiSelectableFlags_AllowDoubleClick);
    if (strong) {
      ImGui::SetWindowFontScale(1);
      ImGui::PopFont();
    }
    if (clicked) out.push_back(act::ReadArticle{i, 0});
    a11y::text_disabled(article_line(a, tab.page_labels));
    if (a.author) a11y::text_disabled("Author: " + *a.author);
    if (a.subject) a11y::text_disabled("Subject: " + *a.subject);
    if (a.keywords) a11y::text_disabled("Keywords: " + *a.keywords);
    ImGui::Dummy({0, 4});
    ImGui::PopID();
  }
  a11y::end_child();
}

}  // namespace tirven::panes
