// The OCR Suspects window: words recognised with low confidence, one at a time, in the tab they
// were collected from.

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include <imgui.h>

#include "app/document/tabs/app.h"
#include "app/convert/ocr/ocr.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/window_keys.h"
#include "app/shell/style/style.h"
#include "core/write/edit.h"
#include "ocr/words.h"

namespace tirven::ocr {

namespace ocrsus_detail {

namespace a11y = app_a11y;

// The review's tab, made active; null once it was closed.
tab::Tab* review_tab(app::QuorselApp& app, const SuspectReview& r) {
  for (std::size_t i = 0; i < app.tabs.size(); ++i) {
    if (app.tabs[i].id != r.tab_id) continue;
    app.active = i;
    return &app.tabs[i];
  }
  return nullptr;
}

// Writes the correction into the tab as one undoable step; the failure's text otherwise.
std::optional<std::string> save_correction(tab::Tab& t, const SuspectEntry& entry, const std::string& text) {
  auto edit = quorsel_core::edit::Edit::create(*t.doc);
  if (!edit) return edit.error().message();
  if (auto c = quorsel_ocr::correct(*edit, entry.page, entry.word, text); !c) return c.error().message();
  auto bytes = std::move(*edit).finish_shared();
  if (!bytes) return bytes.error().message();
  if (auto landed = t.apply_edit(std::move(*bytes)); !landed) return landed.error().message();
  return std::nullopt;
}

}  // namespace ocrsus_detail

std::array<double, 4> word_rect(const quorsel_ocr::PageWord& w) {
  const std::array<quorsel_ocr::Vec2, 4> corners{
      w.origin,
      {w.origin.x + w.run.x, w.origin.y + w.run.y},
      {w.origin.x + w.rise.x, w.origin.y + w.rise.y},
      {w.origin.x + w.run.x + w.rise.x, w.origin.y + w.run.y + w.rise.y}};
  std::array<double, 4> r{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
  for (const auto& c : corners) {
    r[0] = std::min(r[0], c.x);
    r[1] = std::min(r[1], c.y);
    r[2] = std::max(r[2], c.x);
    r[3] = std::max(r[3], c.y);
  }
  return r;
}

void open_suspects(app::QuorselApp& app) {
  const tab::Tab* t = app.active_tab();
  if (!t) return;
  std::vector<SuspectEntry> items;
  for (const auto& s : quorsel_ocr::suspects(*t->doc))
    items.push_back({s.word.text, s.page, s.index, s.word.confidence.value_or(0)});
  if (items.empty()) {
    app.dialogs.notice = "There are no OCR suspects in this document.";
    return;
  }
  SuspectReview review;
  review.correction = items.front().text;
  review.items = std::move(items);
  review.tab_id = t->id;
  review.generation = t->generation;
  ocr_state(app).review = std::move(review);
  goto_current(app);
}

void goto_current(app::QuorselApp& app) {
  auto& st = ocr_state(app);
  if (!st.review || st.review->current >= st.review->items.size()) return;
  tab::Tab* t = ocrsus_detail::review_tab(app, *st.review);
  if (!t) return;
  const SuspectEntry& e = st.review->items[st.review->current];
  auto layer = quorsel_ocr::ocr_layer(*t->doc, e.page);
  if (!layer || e.word >= layer->words.size()) {
    t->nav_target = tab::NavTarget{e.page, std::nullopt, std::nullopt};
    return;
  }
  const auto rect = word_rect(layer->words[e.word]);
  t->nav_target = tab::NavTarget{e.page, std::pair{rect[0] - 36, rect[3] + 72}, std::nullopt};
  t->flash_highlight = tab::PageArea{e.page, rect};
}

void act(app::QuorselApp& app, SuspectAction action) {
  auto& st = ocr_state(app);
  if (!st.review || st.review->items.empty() || action == SuspectAction::None) return;
  SuspectReview& r = *st.review;
  const std::size_t n = r.items.size();
  r.current = std::min(r.current, n - 1);
  if (action == SuspectAction::Skip || action == SuspectAction::Prev) {
    r.current = action == SuspectAction::Skip ? (r.current + 1) % n : (r.current + n - 1) % n;
    r.correction = r.items[r.current].text;
    goto_current(app);
    return;
  }
  const SuspectEntry entry = r.items[r.current];
  const std::string text = r.correction;
  tab::Tab* t = ocrsus_detail::review_tab(app, r);
  std::optional<std::string> failure;
  // The word indices hold only for the document as collected (and as this review changed it).
  if (!t || t->generation != r.generation)
    failure = "the document changed after recognition.";
  else
    failure = ocrsus_detail::save_correction(*t, entry, text);
  if (failure) {
    app.dialogs.error = "The correction could not be saved: " + *failure;
  } else {
    r.generation = t->generation;
    r.items.erase(r.items.begin() + static_cast<std::ptrdiff_t>(r.current));
  }
  if (r.items.empty()) {
    st.review.reset();
    app.set_status("All OCR suspects reviewed");
    return;
  }
  r.current = std::min(r.current, r.items.size() - 1);
  r.correction = r.items[r.current].text;
  goto_current(app);
}

SuspectAction suspects_window(SuspectReview& r) {
  namespace a11y = ocrsus_detail::a11y;
  if (r.current >= r.items.size()) return SuspectAction::None;
  const SuspectEntry& e = r.items[r.current];
  const long percent = std::lround(e.confidence);
  a11y::text_wrapped("Suspect " + std::to_string(r.current + 1) + " of " + std::to_string(r.items.size()) +
                     " \u2014 page " + std::to_string(e.page + 1) + ", recognised as \u201c" + e.text + "\u201d (" +
                     std::to_string(percent) + "% confidence)");
  // The field carries the label, so that finding "Correct text:" finds the field.
  tirven::dialogs::label_for_field("Correct text:");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(-FLT_MIN);
  a11y::input_text("##ocr_correction", &r.correction);
  a11y::name("Correct text:");
  SuspectAction action = SuspectAction::None;
  ImGui::PushStyleColor(ImGuiCol_Text, style::to_color(style::palette(style::dark_theme(), style::HIGH_CONTRAST)[10]));
  if (window_keys::default_button("Accept")) action = SuspectAction::Accept;
  ImGui::PopStyleColor();
  a11y::tooltip("Use the corrected text and go to the next suspect");
  ImGui::SameLine();
  if (a11y::button("Skip")) action = SuspectAction::Skip;
  ImGui::SameLine();
  if (a11y::button("Previous")) action = SuspectAction::Prev;
  return action;
}

void suspects_frame(app::QuorselApp& app) {
  namespace a11y = ocrsus_detail::a11y;
  auto& st = ocr_state(app);
  if (!st.review) return;
  bool open = true;
  ImGui::SetNextWindowSize({360, 0}, ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowPos({900, 160}, ImGuiCond_FirstUseEver);
  SuspectAction action = SuspectAction::None;
  if (a11y::begin_window("OCR Suspects", &open, ImGuiWindowFlags_NoCollapse)) action = suspects_window(*st.review);
  a11y::end_window();
  act(app, action);
  if (!open) ocr_state(app).review.reset();
}

}  // namespace tirven::ocr
