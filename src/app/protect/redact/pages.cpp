#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/protect/redact/redact.h"
#include "app/protect/redact/redaction_files.h"
#include "app/protect/policies/state.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/window_keys.h"
#include "app/shell/style/style.h"
#include "core/document/security.h"
#include "core/write/edit.h"

namespace tirven::protect::redact {

namespace {

bool document_allows_changes(const tab::Tab& t) { return quorsel_core::document::permissions(t.rights()).modify; }

void pages_error_line(std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, style::error_color());
  app_a11y::text_wrapped(text);
  ImGui::PopStyleColor();
}

}  // namespace

std::string colour_words(int r, int g, int b) {
  struct Named {
    const char* name;
    int r, g, b;
  };
  static constexpr Named kNamed[] = {
      {"black", 0, 0, 0},          {"white", 255, 255, 255},   {"grey", 128, 128, 128},   {"light grey", 192, 192, 192},
      {"dark grey", 64, 64, 64},   {"red", 255, 0, 0},         {"dark red", 128, 0, 0},   {"orange", 255, 165, 0},
      {"yellow", 255, 255, 0},     {"green", 0, 128, 0},       {"light green", 0, 255, 0}, {"blue", 0, 0, 255},
      {"dark blue", 0, 0, 128},    {"light blue", 173, 216, 230}, {"cyan", 0, 255, 255}, {"purple", 128, 0, 128},
      {"magenta", 255, 0, 255},    {"pink", 255, 192, 203},    {"brown", 139, 69, 19},
  };
  const Named* nearest = &kNamed[0];
  int best = -1;
  for (const Named& n : kNamed) {
    const int d = (n.r - r) * (n.r - r) + (n.g - g) * (n.g - g) + (n.b - b) * (n.b - b);
    if (best < 0 || d < best) {
      best = d;
      nearest = &n;
    }
  }
  if (best == 0) return nearest->name;
  char hex[8];
  std::snprintf(hex, sizeof hex, "%02X%02X%02X", r, g, b);
  return std::string(nearest->name) + " (#" + hex + ")";
}

std::string appearance_summary(const quorsel_core::redact::Appearance& look) {
  const auto byte = [](float c) {
    const float scaled = c * 255.0f;
    // Truncated toward zero, kept within a byte.
    return scaled <= 0 ? 0 : std::min(255, static_cast<int>(scaled));
  };
  std::string out = "Appearance: fill " + colour_words(byte(look.fill[0]), byte(look.fill[1]), byte(look.fill[2]));
  if (look.overlay_text.empty()) return out + ", no overlay text";
  out += ", overlay \u201c" + look.overlay_text + "\u201d";
  if (look.repeat) out += " repeated";
  return out;
}

std::vector<std::size_t> pages_in_subset(std::span<const std::size_t> pages, std::uint8_t subset) {
  std::vector<std::size_t> out;
  for (const std::size_t p : pages) {
    const std::size_t number = p + 1;
    if (subset == 0 || (subset == 1 && number % 2 == 1) || (subset == 2 && number % 2 == 0)) out.push_back(p);
  }
  return out;
}

void open_pages(app::QuorselApp& app) {
  tab::Tab* t = app.active_tab();
  if (!t) return;
  if (!document_allows_changes(*t)) {
    app.dialogs.error = std::string(kRefused);
    return;
  }
  state(app).pages = PagesDialog{std::to_string(t->page + 1), std::nullopt, 0};
}

bool mark_chosen_pages(app::QuorselApp& app, PagesDialog& d) {
  tab::Tab* t = app.active_tab();
  if (!t) {
    d.error = "No pages match.";
    return false;
  }
  const auto parsed = ext::parse_range(d.range, t->doc->page_count());
  if (!parsed) return false;
  const std::vector<std::size_t> pages = pages_in_subset(*parsed, d.subset);
  if (pages.empty()) {
    d.error = "No pages match.";
    return false;
  }
  // The tab may not be the one the window was opened on.
  if (!document_allows_changes(*t)) {
    d.error = std::string(kRefused);
    return false;
  }
  const quorsel_core::redact::Appearance look = store::appearance();
  const std::string author = app.prefs.author;
  auto bytes = quorsel_core::edit::apply_shared(*t->doc, [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
    auto marked = quorsel_core::redact::mark_pages(e, pages, look, author);
    if (!marked) return std::unexpected(marked.error());
    return {};
  });
  std::expected<void, quorsel_core::Error> landed =
      bytes ? t->apply_edit(std::move(*bytes)) : std::expected<void, quorsel_core::Error>(std::unexpect, bytes.error());
  if (!landed) {
    d.error = landed.error().message();
    return false;
  }
  app.set_status("Marked " + std::to_string(pages.size()) +
                 " page(s) for redaction. Use Protect > Apply Redactions to remove their content.");
  return true;
}

namespace detail_pages {

// Draws the window; false once it is closed or its work is done.
bool pages_window(app::QuorselApp& app, PagesDialog& d) {
  bool request = std::exchange(app.ext_ok, false);
  const tab::Tab* t = app.active_tab();
  const std::size_t count = t ? t->doc->page_count() : 0;
  const auto parsed = ext::parse_range(d.range, count);
  const quorsel_core::redact::Appearance look = store::appearance();
  bool open = true;
  ImGui::SetNextWindowSize({520, 0}, ImGuiCond_FirstUseEver);
  if (app_a11y::begin_action_window("Mark Pages for Redaction", &open, ImGuiWindowFlags_NoCollapse)) {
    if (dialogs::begin_form("redact_pages_form")) {
      // The field carries the label too, so that clicking the label lands in it.
      dialogs::form_row("Pages:");
      ImGui::SetNextItemWidth(180);
      const std::string hint = "e.g. 1-3, 5 (of " + std::to_string(count) + ")";
      app_a11y::input_text_with_hint("##redact-pages-range", hint.c_str(), &d.range);
      app_a11y::name("Pages:");
      dialogs::form_row("Include:");
      static constexpr const char* kSubsets[] = {"All pages in range", "Odd pages only", "Even pages only"};
      for (std::uint8_t i = 0; i < 3; ++i) {
        if (i > 0) dialogs::beside_if_fits(dialogs::marked_width(kSubsets[i]));
        if (app_a11y::radio_button(kSubsets[i], d.subset == i)) d.subset = i;
      }
      dialogs::end_form();
    }
    app_a11y::text_disabled(appearance_summary(look));
    ImGui::SameLine();
    if (app_a11y::small_button("Properties\u2026")) open_props(app);
    app_a11y::text_wrapped(
        "Each page is marked as a whole. Applying the marks removes everything on those pages; the pages "
        "themselves stay.");
    if (!parsed) pages_error_line(parsed.error());
    if (d.error) pages_error_line(*d.error);
    app_a11y::action_row();
    ImGui::BeginDisabled(!parsed);
    if (style::StrongText strong; window_keys::default_button("OK")) request = true;
    ImGui::EndDisabled();
  }
  app_a11y::end_window();
  if (!open) return false;
  if (request && parsed && mark_chosen_pages(app, d)) return false;
  return true;
}

}  // namespace detail_pages

}  // namespace tirven::protect::redact
