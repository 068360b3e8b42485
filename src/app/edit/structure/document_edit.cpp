#include "app/edit/structure/document_edit.h"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <utility>

#include "app/shell/chrome/fit_text.h"
#include "app/shell/commands/ext.h"
#include "app/shell/commands/rows.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/shell/dialogs/properties_dialog.h"
#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/window_keys.h"
#include "app/shell/style/style.h"
#include "core/document/properties.h"
#include "core/document/security.h"
#include "core/structure/xmp.h"
#include "core/syntax/textstr.h"
#include "core/syntax/utf8.h"
#include "core/write/edit.h"

namespace tirven::document_edit {

namespace {

namespace props = quorsel_core::props;
using Options = std::span<const std::pair<std::string_view, std::string_view>>;

void error_text(std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, style::error_color());
  app_a11y::text_wrapped(text);
  ImGui::PopStyleColor();
}

// The field after the row label carries its text too, so a script clicking "Title:" lands in the
// field.
void row_label(std::string_view label) { dialogs::form_row(label); }

// `labels`: every row label of the page, so that its grids split by headings share one column.
bool begin_grid(const char* id, float labels = 0) { return dialogs::begin_form(id, labels); }
void end_grid() { dialogs::end_form(); }

// A double edited by dragging or typing; only a value the user changed is clamped.
bool drag_double(const char* id, std::string_view name, double& value, double step, double lo, double hi,
                 const char* format) {
  const bool changed = ImGui::DragScalar(id, ImGuiDataType_Double, &value, static_cast<float>(step), &lo, &hi,
                                         format, ImGuiSliderFlags_AlwaysClamp);
  if (changed) value = std::clamp(value, lo, hi);
  char shown[48];
  std::snprintf(shown, sizeof shown, format, value);
  app_a11y::item(app_a11y::Role::Slider, name, shown);
  return changed;
}
bool drag_int(const char* id, std::string_view name, int& value, int lo, int hi, const char* format) {
  const bool changed = ImGui::DragInt(id, &value, 0.2f, lo, hi, format, ImGuiSliderFlags_AlwaysClamp);
  if (changed) value = std::clamp(value, lo, hi);
  char shown[48];
  std::snprintf(shown, sizeof shown, format, value);
  app_a11y::item(app_a11y::Role::Slider, name, shown);
  return changed;
}

bool same_tab(const app::QuorselApp& app, std::uint64_t id) {
  const tab::Tab* t = app.active_tab();
  return t && t->id == id;
}

// ---- Document Properties

constexpr std::pair<std::string_view, std::string_view> kModes[] = {
    {"UseNone", "Page Only"},
    {"UseOutlines", "Bookmarks Panel and Page"},
    {"UseThumbs", "Pages Panel and Page"},
    {"UseAttachments", "Attachments Panel and Page"},
    {"UseOC", "Layers Panel and Page"}};
constexpr std::pair<std::string_view, std::string_view> kLayouts[] = {
    {"", "Default"},
    {"SinglePage", "Single Page"},
    {"OneColumn", "Single Page Continuous"},
    {"TwoPageLeft", "Two-Up"},
    {"TwoPageRight", "Two-Up (Cover Page)"},
    {"TwoColumnLeft", "Two-Up Continuous"},
    {"TwoColumnRight", "Two-Up Continuous (Cover Page)"}};
constexpr std::pair<std::string_view, std::string_view> kDuplex[] = {
    {"", "Default"},
    {"Simplex", "Simplex"},
    {"DuplexFlipShortEdge", "Duplex flip on short edge"},
    {"DuplexFlipLongEdge", "Duplex flip on long edge"}};
constexpr std::pair<std::string_view, std::string_view> kLanguages[] = {
    {"", "None"},          {"en-US", "English (US)"},          {"en-GB", "English (UK)"},
    {"ar", "Arabic"},      {"zh-CN", "Chinese (Simplified)"},  {"zh-TW", "Chinese (Traditional)"},
    {"fr-FR", "French"},   {"de-DE", "German"},                {"he", "Hebrew"},
    {"it-IT", "Italian"},  {"ja-JP", "Japanese"},              {"ko-KR", "Korean"},
    {"pt-BR", "Portuguese (Brazil)"}, {"es-ES", "Spanish"}};
// Indexed as PropsDialog::page; shown in the order of kPropsTabOrder.
constexpr const char* kPropsTabs[] = {"Description", "Initial View", "Custom", "Advanced",
                                      "Metadata",    "Security",     "Fonts"};
constexpr int kPropsTabOrder[] = {0, 5, 6, 1, 2, 3, 4};

void description_tab(PropsDialog& d) {
  if (begin_grid("dp_desc")) {
    kv("File:", d.file);
    field("Title:", d.info.title);
    field("Author:", d.info.author);
    field("Subject:", d.info.subject);
    field("Keywords:", d.info.keywords);
    kv("Created:", d.created);
    kv("Modified:", d.modified);
    kv("Application:", d.info.creator);
    if (d.reads) {
      const dialogs::PropertiesReads& r = *d.reads;
      kv("PDF Version:", d.version);
      kv("File Size:", dialogs::file_size_text(r.file_size));
      kv("Page Size:", d.page_size);
      kv("Number of Pages:", std::to_string(r.pages));
      kv("Tagged PDF:", r.tagged ? "Yes" : "No");
      kv("Fast Web View:", r.fast_web_view ? "Yes" : "No");
    }
    end_grid();
  }
  app_a11y::text_disabled("The title, author, subject and keywords are also written to the XMP metadata.");
}

void magnification_row(props::Magnification& mag) {
  using Kind = props::Magnification::Kind;
  row_label("Magnification:");
  ImGui::SetNextItemWidth(140);
  const std::string shown = mag_label(mag);
  if (app_a11y::begin_combo("##dp_mag", shown.c_str())) {
    constexpr std::pair<Kind, const char*> kFits[] = {{Kind::Default, "Default"},
                                                      {Kind::FitPage, "Fit Page"},
                                                      {Kind::FitWidth, "Fit Width"},
                                                      {Kind::FitHeight, "Fit Height"},
                                                      {Kind::FitVisible, "Fit Visible"}};
    for (const auto& [kind, label] : kFits)
      if (app_a11y::selectable(label, mag.kind == kind)) mag = {kind, 100};
    for (int pct : {25, 50, 75, 100, 125, 150, 200, 400}) {
      std::string label = std::to_string(pct);
      label += '%';
      if (app_a11y::selectable(label.c_str(), mag.kind == Kind::Percent && mag.percent == pct))
        mag = {Kind::Percent, static_cast<double>(pct)};
    }
    app_a11y::end_combo();
  }
  app_a11y::name("Magnification:");
  if (mag.kind == Kind::Percent) {
    ImGui::SameLine();
    ImGui::SetNextItemWidth(90);
    drag_double("##dp_zoom", "Zoom", mag.percent, 1, 1, 6400, "%.0f %%");
  }
}

void view_tab(PropsDialog& d) {
  auto& v = d.view;
  ImGui::TextUnformatted("Layout and magnification");
  if (begin_grid("dp_view")) {
    row_label("Navigation tab:");
    combo("dp_mode", v.page_mode, kModes, "Navigation tab:");
    row_label("Page layout:");
    combo("dp_layout", v.page_layout, kLayouts, "Page layout:");
    magnification_row(v.magnification);
    row_label("Open to page:");
    // Shown 1-based; a stored page beyond the end stays as it is until it is edited.
    int shown = static_cast<int>(std::min<std::size_t>(v.page, 1u << 30)) + 1;
    ImGui::SetNextItemWidth(90);
    if (drag_int("##dp_page", "Open to page:", shown, 1, static_cast<int>(std::max<std::size_t>(d.page_count, 1)),
                 "%d"))
      v.page = static_cast<std::size_t>(shown - 1);
    ImGui::SameLine();
    std::string of = "of ";
    of += std::to_string(d.page_count);
    app_a11y::text(of);
    end_grid();
  }
  ImGui::Dummy({0, 6});
  ImGui::TextUnformatted("Window options");
  app_a11y::checkbox("Resize window to initial page", &v.fit_window);
  app_a11y::checkbox("Center window on screen", &v.center_window);
  app_a11y::checkbox("Open in Full Screen mode", &v.full_screen);
  dialogs::label_for_field("Show:");
  ImGui::SameLine();
  if (app_a11y::radio_button("File name", !v.display_doc_title)) v.display_doc_title = false;
  ImGui::SameLine();
  if (app_a11y::radio_button("Document title", v.display_doc_title)) v.display_doc_title = true;
  ImGui::Dummy({0, 6});
  ImGui::TextUnformatted("User interface options");
  app_a11y::checkbox("Hide menu bar", &v.hide_menubar);
  app_a11y::checkbox("Hide toolbars", &v.hide_toolbar);
  app_a11y::checkbox("Hide window controls", &v.hide_window_ui);
}

void custom_tab(PropsDialog& d) {
  auto& list = d.info.custom;
  if (list.empty()) app_a11y::text_disabled("No custom properties.");
  if (app_a11y::begin_child("##dp_custom_list", {0, list.empty() ? 1.0f : std::min(180.0f, 24.0f * list.size() + 8)})) {
    // Cells padded by half the item spacing keep the highlights of neighbouring rows apart.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding,
                        {ImGui::GetStyle().CellPadding.x, std::ceil(ImGui::GetStyle().ItemSpacing.y / 2)});
    if (ImGui::BeginTable("dp_custom", 2, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
      // The values take what the names leave.
      ImGui::TableSetupColumn("name", ImGuiTableColumnFlags_WidthFixed);
      ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthStretch);
      for (std::size_t i = 0; i < list.size(); ++i) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::PushID(static_cast<int>(i));
        if (app_a11y::selectable(list[i].first.c_str(), d.custom_selected == i)) {
          d.custom_selected = i;
          d.custom_name = list[i].first;
          d.custom_value = list[i].second;
        }
        ImGui::PopID();
        ImGui::TableNextColumn();
        // A value longer than the column ends in an ellipsis and shows whole on hover.
        chrome::fit::text(list[i].second);
      }
      ImGui::EndTable();
    }
    ImGui::PopStyleVar();
  }
  app_a11y::end_child();
  ImGui::Separator();
  if (begin_grid("dp_custom_edit")) {
    field("Name:", d.custom_name);
    field("Value:", d.custom_value);
    end_grid();
  }
  std::string name = d.custom_name;
  const auto first = name.find_first_not_of(" \t\r\n");
  name = first == std::string::npos ? std::string() : name.substr(first, name.find_last_not_of(" \t\r\n") - first + 1);
  const auto valid = props::valid_custom_key(name);
  const auto existing = std::ranges::find(list, name, &std::pair<std::string, std::string>::first);
  ImGui::BeginDisabled(name.empty() || !valid || existing != list.end());
  if (app_a11y::button("Add")) {
    list.emplace_back(name, d.custom_value);
    d.custom_selected = list.size() - 1;
  }
  ImGui::EndDisabled();
  ImGui::SameLine();
  ImGui::BeginDisabled(existing == list.end());
  if (app_a11y::button("Change") && existing != list.end()) existing->second = d.custom_value;
  ImGui::EndDisabled();
  ImGui::SameLine();
  ImGui::BeginDisabled(!d.custom_selected || *d.custom_selected >= list.size());
  if (app_a11y::button("Delete") && d.custom_selected && *d.custom_selected < list.size()) {
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(*d.custom_selected));
    d.custom_selected.reset();
    d.custom_name.clear();
    d.custom_value.clear();
  }
  ImGui::EndDisabled();
  if (!name.empty() && !valid) error_text(valid.error());
  app_a11y::text_disabled("To rename a property, delete it and add it again with the new name.");
}

void advanced_tab(PropsDialog& d, const std::optional<std::string>& range_error) {
  auto& a = d.advanced;
  const float labels = dialogs::label_column({"PDF Producer:", "PDF version:", "Page scaling:", "Duplex mode:",
                                              "Paper source by page size:", "Print page range:", "Number of copies:",
                                              "Binding:", "Language:"});
  if (begin_grid("dp_adv", labels)) {
    field("PDF Producer:", d.info.producer);
    kv("PDF version:", d.version);
    end_grid();
  }
  ImGui::Dummy({0, 6});
  ImGui::TextUnformatted("Print dialog presets");
  if (begin_grid("dp_print", labels)) {
    row_label("Page scaling:");
    if (app_a11y::radio_button("Default", !a.print_scaling_none)) a.print_scaling_none = false;
    ImGui::SameLine();
    if (app_a11y::radio_button("None (actual size)", a.print_scaling_none)) a.print_scaling_none = true;
    row_label("Duplex mode:");
    combo("dp_duplex", a.duplex, kDuplex, "Duplex mode:");
    row_label("Paper source by page size:");
    app_a11y::checkbox("##dp_tray", &a.pick_tray_by_pdf_size);
    app_a11y::name("Paper source by page size:");
    row_label("Print page range:");
    ImGui::SetNextItemWidth(200);
    app_a11y::input_text_with_hint("##dp_ranges", "all pages, or e.g. 1-3, 7", &d.print_ranges);
    app_a11y::name("Print page range:");
    row_label("Number of copies:");
    bool copies = a.copies.has_value();
    if (app_a11y::checkbox("##dp_copies_on", &copies))
      a.copies = copies ? std::optional<std::uint64_t>(d.advanced_loaded.copies.value_or(2)) : std::nullopt;
    app_a11y::name("Number of copies:");
    ImGui::SameLine();
    if (a.copies) {
      // A stored count outside 2..5 is shown as it is; only a typed one is held to the range.
      int n = static_cast<int>(std::min<std::uint64_t>(*a.copies, 1u << 30));
      ImGui::SetNextItemWidth(70);
      if (drag_int("##dp_copies", "Copies", n, 2, 5, "%d")) a.copies = static_cast<std::uint64_t>(n);
    } else {
      app_a11y::text_disabled("Default");
    }
    end_grid();
  }
  if (range_error) error_text(*range_error);
  ImGui::Dummy({0, 6});
  ImGui::TextUnformatted("Reading options");
  if (begin_grid("dp_read", labels)) {
    row_label("Binding:");
    if (app_a11y::radio_button("Left edge", !a.right_to_left)) a.right_to_left = false;
    ImGui::SameLine();
    if (app_a11y::radio_button("Right edge", a.right_to_left)) a.right_to_left = true;
    row_label("Language:");
    combo("dp_lang", a.language, kLanguages, "Language:");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(70);
    app_a11y::input_text_with_hint("##dp_lang_code", "code", &a.language);
    end_grid();
  }
}

void metadata_tab(PropsDialog& d, const std::optional<std::string>& xmp_error) {
  app_a11y::text("Core properties (kept in step with the document information):");
  if (begin_grid("dp_xmp")) {
    field("Title:", d.info.title);
    field("Author:", d.info.author);
    field("Description:", d.info.subject);
    field("Keywords:", d.info.keywords);
    field("Creator tool:", d.info.creator);
    field("Producer:", d.info.producer);
    kv("Create date:", d.xmp_create);
    kv("Modify date:", d.xmp_modify);
    kv("Metadata date:", d.xmp_metadata);
    end_grid();
  }
  const bool source_open = ImGui::CollapsingHeader("XMP source");
  app_a11y::item(app_a11y::Role::Button, "XMP source");
  if (source_open) {
    app_a11y::text_disabled(d.xmp_loaded.empty()
                                ? "This document has no XMP metadata yet; it is created when you click OK."
                                : "Edits here replace the whole metadata packet; the core properties above are then "
                                  "taken from it.");
    if (app_a11y::begin_child("##dp_xmp_scroll", {0, 220})) {
      app_a11y::input_text_multiline("##dp_xmp_text", &d.xmp, {-1, ImGui::GetTextLineHeight() * 10});
      app_a11y::name("XMP source");
    }
    app_a11y::end_child();
    if (xmp_error) error_text(*xmp_error);
  }
}

bool view_changed(const props::InitialView& a, const props::InitialView& b) { return !(a == b); }

// OK of the properties dialog; true when it is done with (closed).
bool commit_properties(app::QuorselApp& app, PropsDialog& d) {
  tab::Tab* t = app.active_tab();
  if (!t) return true;
  auto ranges = props::parse_print_ranges(d.print_ranges, d.page_count);
  if (!ranges) return false;
  // An untouched range field keeps the stored pairs exactly (they may name pages beyond the end).
  if (d.print_ranges != ranges_text(d.advanced_loaded.print_ranges)) d.advanced.print_ranges = *ranges;
  else d.advanced.print_ranges = d.advanced_loaded.print_ranges;
  const bool xmp_changed = d.xmp != d.xmp_loaded;
  const bool info_changed = !(d.info == d.info_loaded) || xmp_changed;
  const bool view_diff = view_changed(d.view, d.view_loaded);
  const bool adv_changed = !(d.advanced == d.advanced_loaded);
  if (!info_changed && !view_diff && !adv_changed) return true;
  if (!may_change(app, *t)) return false;
  props::InfoFields info = d.info;
  if (xmp_changed) {
    const auto f = quorsel_core::xmp::read(d.xmp);
    info.title = f.title.value_or("");
    info.author = f.creator.value_or("");
    info.subject = f.description.value_or("");
    info.keywords = f.keywords.value_or("");
    info.creator = f.creator_tool.value_or("");
    info.producer = f.producer.value_or("");
  }
  const bool ok = apply(app, "Document properties saved", [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
    if (info_changed) {
      if (auto r = props::write_info(e, info); !r) return r;
      if (xmp_changed)
        if (auto r = quorsel_core::xmp::set_metadata(e, d.xmp); !r) return r;
    }
    if (view_diff)
      if (auto r = props::set_initial_view(e, d.view); !r) return r;
    if (adv_changed)
      if (auto r = props::set_advanced(e, d.advanced); !r) return r;
    return {};
  });
  if (ok)
    if (tab::Tab* now = app.active_tab()) now->refresh_title();
  return ok;
}

void properties_window(app::QuorselApp& app, DocEditState& st) {
  PropsDialog& d = *st.properties;
  const auto ranges = props::parse_print_ranges(d.print_ranges, d.page_count);
  const std::optional<std::string> range_error = ranges ? std::nullopt : std::optional<std::string>(ranges.error());
  std::optional<std::string> xmp_error;
  if (d.xmp != d.xmp_loaded)
    if (auto r = quorsel_core::xmp::check(d.xmp); !r) xmp_error = r.error();
  std::optional<std::string> key_error;
  for (const auto& [key, value] : d.info.custom)
    if (auto r = props::valid_custom_key(key); !r) {
      key_error = r.error();
      break;
    }
  const bool request = std::exchange(app.ext_ok, false);
  const bool can_ok = !range_error && !xmp_error && !key_error;

  bool open = true, ok = false, cancel = false;
  const ImVec2 room = ImGui::GetMainViewport()->WorkSize;
  ImGui::SetNextWindowSize({std::min(640.0f, room.x), 0}, ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowPos({640, 380}, ImGuiCond_FirstUseEver, {0.5f, 0.5f});
  dialogs::keep_in_view("Document Properties");
  if (app_a11y::begin_action_window("Document Properties", &open, ImGuiWindowFlags_NoCollapse)) {
    for (std::size_t k = 0; k < std::size(kPropsTabOrder); ++k) {
      const int i = kPropsTabOrder[k];
      if (k) dialogs::beside_if_fits(dialogs::button_width(kPropsTabs[i]));
      if (dialogs::choice_button(kPropsTabs[i], d.page == i)) d.page = i;
      // The row of tabs is one Tab stop; Left and Right choose a tab, whose page shows at once.
      app_a11y::row(app_a11y::Role::Tab, std::nullopt, d.page == i);
      if (app_a11y::keyboard_focus_on(app_a11y::last_item_id())) d.page = i;
    }
    ImGui::Separator();
    switch (d.page) {
      case 0: description_tab(d); break;
      case 1: view_tab(d); break;
      case 2: custom_tab(d); break;
      case 3: advanced_tab(d, range_error); break;
      case 5:
        if (d.reads) dialogs::security_grid(*d.reads);
        break;
      case 6:
        if (d.reads) dialogs::fonts_list(*d.reads);
        break;
      default: metadata_tab(d, xmp_error); break;
    }
    app_a11y::action_row();
    ImGui::Separator();
    if (key_error) error_text(*key_error);
    ok_cancel(can_ok, ok, cancel);
  }
  app_a11y::end_window();
  if (!open || cancel) {
    st.properties.reset();
    return;
  }
  if (!(ok || request) || !can_ok) return;
  if (commit_properties(app, d)) st.properties.reset();
}

// ---- Page Transitions

void transitions_window(app::QuorselApp& app, DocEditState& st) {
  TransWindow& w = *st.transitions;
  const tab::Tab* t = app.active_tab();
  const std::size_t count = t ? t->doc->page_count() : 0;
  const std::size_t current = t ? t->page : 0;
  const bool request = std::exchange(app.ext_ok, false);
  bool open = true, ok = false, remove = false;
  std::expected<std::vector<std::size_t>, std::string> pages = scope_pages(w.scope, w.range, count, current);
  ImGui::SetNextWindowSize({420, 0}, ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowPos({640, 380}, ImGuiCond_FirstUseEver, {0.5f, 0.5f});
  if (app_a11y::begin_action_window("Page Transitions", &open, ImGuiWindowFlags_NoCollapse)) {
    if (begin_grid("tr_grid")) {
      row_label("Transition:");
      ImGui::SetNextItemWidth(180);
      if (app_a11y::begin_combo("##tr_style", kTransStyles[w.style].label.data())) {
        for (int i = 0; i < 12; ++i)
          if (app_a11y::selectable(kTransStyles[i].label.data(), w.style == i)) w.style = i;
        app_a11y::end_combo();
      }
      app_a11y::name("Transition:");
      const auto opts = props::transition_options(kTransStyles[w.style].name);
      if (opts.dimension || opts.motion || !opts.directions.empty()) {
        row_label("Direction:");
        if (opts.dimension) {
          if (app_a11y::radio_button("Horizontal", !w.vertical)) w.vertical = false;
          ImGui::SameLine();
          if (app_a11y::radio_button("Vertical", w.vertical)) w.vertical = true;
          ImGui::SameLine();
        }
        if (opts.motion) {
          if (app_a11y::radio_button("Inward", !w.outward)) w.outward = false;
          ImGui::SameLine();
          if (app_a11y::radio_button("Outward", w.outward)) w.outward = true;
          ImGui::SameLine();
        }
        if (!opts.directions.empty()) {
          if (std::ranges::find(opts.directions, w.direction) == opts.directions.end())
            w.direction = opts.directions.front();
          ImGui::SetNextItemWidth(190);
          if (app_a11y::begin_combo("##tr_dir", direction_label(w.direction).data())) {
            for (int dir : opts.directions)
              if (app_a11y::selectable(direction_label(dir).data(), w.direction == dir)) w.direction = dir;
            app_a11y::end_combo();
          }
          app_a11y::name("Direction:");
        }
        ImGui::NewLine();
      }
      row_label("Speed:");
      ImGui::SetNextItemWidth(90);
      drag_double("##tr_speed", "Speed:", w.duration, 0.1, 0.1, 30, "%.1f s");
      row_label("Auto flip:");
      app_a11y::checkbox("Advance after", &w.auto_advance);
      ImGui::SameLine();
      ImGui::BeginDisabled(!w.auto_advance);
      ImGui::SetNextItemWidth(90);
      drag_double("##tr_advance", "Advance seconds", w.advance_seconds, 0.5, 0.5, 600, "%.1f s");
      ImGui::EndDisabled();
      pages = scope_ui(w.scope, w.range, count, current, true);
      end_grid();
    }
    app_a11y::text_disabled("Transitions and timing are used when the document is shown in Full Screen mode.");
    app_a11y::action_row();
    ImGui::BeginDisabled(!pages);
    ok = window_keys::default_button("OK");
    ImGui::SameLine();
    remove = app_a11y::button("Remove Transitions");
    ImGui::EndDisabled();
  }
  app_a11y::end_window();
  if (!open) {
    st.transitions.reset();
    return;
  }
  if (!(ok || remove || request) || !t) return;
  // Computed again from the values as they stand now.
  pages = scope_pages(w.scope, w.range, count, current);
  if (!pages) return;
  if (!may_change(app, *t)) return;
  const std::vector<std::size_t> list = *pages;
  // Built in steps: g++ 12 at -O3 reports false overlaps in chained literal joins.
  std::string message = remove ? "Transitions removed from " : "Transition set on ";
  message += std::to_string(list.size());
  message += " page(s)";
  bool done = false;
  if (remove) {
    done = apply(app, message, [&](quorsel_core::edit::Edit& e) {
      return props::set_transitions(e, list, std::nullopt, false, 0);
    });
  } else {
    const auto tr = transition_of(w);
    done = apply(app, message, [&](quorsel_core::edit::Edit& e) {
      return props::set_transitions(e, list, tr, w.auto_advance, w.advance_seconds);
    });
  }
  if (done) st.transitions.reset();
}

}  // namespace

// ---- scope

std::expected<std::vector<std::size_t>, std::string> scope_pages(Scope scope, std::string_view range,
                                                                 std::size_t page_count, std::size_t current) {
  switch (scope) {
    case Scope::CurrentPage: return std::vector<std::size_t>{page_count == 0 ? 0 : std::min(current, page_count - 1)};
    case Scope::AllPages: {
      std::vector<std::size_t> all(page_count);
      for (std::size_t i = 0; i < page_count; ++i) all[i] = i;
      return all;
    }
    case Scope::Range: break;
  }
  return ext::parse_range(range, page_count);
}

std::expected<std::vector<std::size_t>, std::string> scope_ui(Scope& scope, std::string& range,
                                                              std::size_t page_count, std::size_t current,
                                                              bool in_form) {
  if (in_form) {
    dialogs::form_row("Pages:");
  } else {
    dialogs::label_for_field("Pages:");
    ImGui::SameLine();
  }
  constexpr std::pair<Scope, const char*> kChoices[] = {
      {Scope::CurrentPage, "Current page"}, {Scope::AllPages, "All pages"}, {Scope::Range, "Range"}};
  // A narrow window wraps the choices under the first rather than cutting them off.
  bool first = true;
  for (const auto& [value, label] : kChoices) {
    if (!std::exchange(first, false)) dialogs::beside_if_fits(dialogs::marked_width(label));
    if (app_a11y::radio_button(label, scope == value)) scope = value;
  }
  if (scope == Scope::Range) {
    constexpr float kRangeWidth = 120;
    dialogs::beside_if_fits(kRangeWidth);
    ImGui::SetNextItemWidth(kRangeWidth);
    std::string hint = "e.g. 1-3, 5 (1\u2013";
    hint += std::to_string(page_count);
    hint += ')';
    app_a11y::input_text_with_hint("##scope_range", hint.c_str(), &range);
  }
  auto pages = scope_pages(scope, range, page_count, current);
  if (scope == Scope::Range && !pages) error_text(pages.error());
  return pages;
}

// ---- widgets

void kv(std::string_view label, std::string_view value) {
  row_label(label);
  app_a11y::text(value);
}

bool field(std::string_view label, std::string& text) {
  row_label(label);
  ImGui::SetNextItemWidth(340);
  const std::string id = "##" + std::string(label);
  const bool changed = app_a11y::input_text(id.c_str(), &text);
  app_a11y::name(label);
  return changed;
}

bool combo(const char* id, std::string& value, Options options, std::string_view name) {
  std::string shown = value;
  for (const auto& [stored, label] : options)
    if (stored == value) {
      shown = std::string(label);
      break;
    }
  bool changed = false;
  ImGui::SetNextItemWidth(240);
  const std::string imgui_id = std::string("##") + id;
  if (app_a11y::begin_combo(imgui_id.c_str(), shown.c_str())) {
    for (const auto& [stored, label] : options) {
      const std::string l(label);
      if (app_a11y::selectable(l.c_str(), stored == value)) {
        value = std::string(stored);
        changed = true;
      }
    }
    app_a11y::end_combo();
  }
  if (!name.empty()) app_a11y::name(name);
  return changed;
}

std::string mag_label(const props::Magnification& mag) {
  using Kind = props::Magnification::Kind;
  switch (mag.kind) {
    case Kind::Default: return "Default";
    case Kind::FitPage: return "Fit Page";
    case Kind::FitWidth: return "Fit Width";
    case Kind::FitHeight: return "Fit Height";
    case Kind::FitVisible: return "Fit Visible";
    case Kind::Percent: break;
  }
  std::string out = std::to_string(static_cast<long long>(std::llround(mag.percent)));
  out += '%';
  return out;
}

// ---- committing

bool may_change(app::QuorselApp& app, const tab::Tab& t) {
  if (quorsel_core::document::permissions(t.rights()).modify) return true;
  app.dialogs.error = std::string(kRefused);
  return false;
}

bool editable(app::QuorselApp& app) {
  const tab::Tab* t = app.active_tab();
  return t && may_change(app, *t);
}

void ok_cancel(bool can_ok, bool& ok, bool& cancel, const char* ok_label, OkKey key) {
  ImGui::BeginDisabled(!can_ok);
  ok = key == OkKey::Enter ? window_keys::default_button(ok_label) : app_a11y::button(ok_label);
  ImGui::EndDisabled();
  ImGui::SameLine();
  cancel = window_keys::cancel_button("Cancel");
}

bool apply(app::QuorselApp& app, std::string_view message,
           const std::function<std::expected<void, quorsel_core::Error>(quorsel_core::edit::Edit&)>& edit) {
  tab::Tab* t = app.active_tab();
  if (!t) return false;
  auto bytes = quorsel_core::edit::apply_shared(*t->doc, [&](quorsel_core::edit::Edit& e) { return edit(e); });
  std::expected<void, quorsel_core::Error> landed =
      bytes ? t->apply_edit(std::move(*bytes)) : std::expected<void, quorsel_core::Error>(std::unexpect, bytes.error());
  if (!landed) {
    app.dialogs.error = std::string(kChangeFailed) + landed.error().message();
    return false;
  }
  app.set_status(std::string(message));
  return true;
}

// ---- Document Properties

std::string ranges_text(std::span<const std::pair<std::uint64_t, std::uint64_t>> ranges) {
  std::string out;
  for (const auto& [first, last] : ranges) {
    if (!out.empty()) out += ", ";
    out += std::to_string(first);
    if (last != first) {
      out += '-';
      out += std::to_string(last);
    }
  }
  return out;
}

std::optional<PropsDialog> load_properties(const app::QuorselApp& app, int page) {
  const tab::Tab* t = app.active_tab();
  if (!t) return std::nullopt;
  const auto& doc = *t->doc;
  PropsDialog d;
  d.tab = t->id;
  d.page = page;
  d.info = d.info_loaded = props::info_fields(doc);
  d.view = d.view_loaded = props::initial_view(doc);
  d.advanced = d.advanced_loaded = props::advanced(doc);
  d.print_ranges = ranges_text(d.advanced.print_ranges);
  d.xmp = d.xmp_loaded = quorsel_core::document::xmp_metadata(doc).value_or("");
  const auto x = quorsel_core::xmp::read(d.xmp_loaded);
  d.xmp_create = x.create_date.value_or("");
  d.xmp_modify = x.modify_date.value_or("");
  d.xmp_metadata = x.metadata_date.value_or("");
  auto reads = std::make_shared<const dialogs::PropertiesReads>(dialogs::read_properties(*t));
  d.created = dialogs::date_text(reads->info.creation_date);
  d.modified = dialogs::date_text(reads->info.mod_date);
  d.version = reads->version;
  d.file = t->path ? quorsel_core::utf8::decode_lossy(t->path->native()) : std::string();
  d.page_size = dialogs::page_size_text(doc.page(t->page), app.prefs.units);
  d.reads = std::move(reads);
  d.page_count = std::max<std::size_t>(doc.page_count(), 1);
  return d;
}

// ---- Page Transitions

int style_index(std::string_view s) {
  if (s.empty()) return 0;
  for (int i = 0; i < 12; ++i)
    if (kTransStyles[i].name == s) return i;
  return kDissolve;
}

std::string_view direction_label(int degrees) {
  switch (degrees) {
    case 0: return "Left to right";
    case 90: return "Bottom to top";
    case 180: return "Right to left";
    case 270: return "Top to bottom";
    default: return "Top-left to bottom-right";
  }
}

quorsel_core::document::Transition transition_of(const TransWindow& w) {
  quorsel_core::document::Transition tr;
  tr.style = std::string(kTransStyles[std::clamp(w.style, 0, 11)].name);
  tr.duration = w.duration;
  tr.dimension = w.vertical ? "V" : "H";
  tr.motion = w.outward ? "O" : "I";
  tr.direction = static_cast<double>(w.direction);
  tr.scale = 1.0;
  return tr;
}

std::optional<TransWindow> load_transitions(const app::QuorselApp& app) {
  const tab::Tab* t = app.active_tab();
  if (!t) return std::nullopt;
  TransWindow w;
  w.tab = t->id;
  if (const auto tr = quorsel_core::document::page_transition(*t->doc, t->page)) {
    w.style = style_index(tr->style);
    w.duration = tr->duration;
    w.direction = tr->direction ? static_cast<int>(std::lround(*tr->direction)) : 0;
    w.vertical = tr->dimension == "V";
    w.outward = tr->motion == "O";
  }
  if (const auto dur = quorsel_core::document::page_duration(*t->doc, t->page); dur && *dur > 0) {
    w.advance_seconds = *dur;
    w.auto_advance = true;
  }
  return w;
}

// ---- the module

bool open_properties(app::QuorselApp& app) {
  if (!app.active_tab()) return false;
  ext::state<DocEditState>(app).properties = load_properties(app, 0);
  return true;
}

namespace {

// Each opens its window on the active tab; false without a tab.
bool open_properties_at(app::QuorselApp& app, int page) {
  if (!app.active_tab()) return false;
  ext::state<DocEditState>(app).properties = load_properties(app, page);
  return true;
}
bool open_doc_properties(app::QuorselApp& app) { return open_properties(app); }
bool open_doc_metadata(app::QuorselApp& app) { return open_properties_at(app, 4); }

bool open_transitions(app::QuorselApp& app) {
  if (!app.active_tab()) return false;
  ext::state<DocEditState>(app).transitions = load_transitions(app);
  return true;
}

bool open_destinations(app::QuorselApp& app) {
  if (!app.active_tab()) return false;
  DocEditState& st = ext::state<DocEditState>(app);
  st.destinations = DestWindow{};
  st.destinations->tab = app.active_tab()->id;
  return true;
}

constexpr ext::CommandRow kModuleRows[] = {
    {"-", "Edit PDF", "", "", 0},
    {"docedit.properties", "Edit PDF", "Document Properties…", "title author subject keywords initial view custom advanced language binding print", 1, open_doc_properties},
    {"docedit.metadata", "Edit PDF", "XMP Metadata…", "xmp metadata xml dublin core", 1, open_doc_metadata},
    {"docedit.transitions", "Edit PDF", "Page Transitions…", "presentation slide effect wipe dissolve fade auto advance", 1, open_transitions},
    {"docedit.destinations", "Edit PDF", "Destinations…", "named destination anchor target", 1, open_destinations},
};

}  // namespace

RowSpan module_rows() { return kModuleRows; }

void frame(app::QuorselApp& app) {
  // Taken out while drawing: a commit reloads the tab, and nothing drawn may reach the store.
  DocEditState st = std::move(ext::state<DocEditState>(app));
  ext::state<DocEditState>(app) = DocEditState{};
  if (st.properties && !same_tab(app, st.properties->tab)) st.properties.reset();
  if (st.transitions && !same_tab(app, st.transitions->tab)) st.transitions.reset();
  if (st.destinations && !same_tab(app, st.destinations->tab)) st.destinations.reset();
  if (st.properties) properties_window(app, st);
  if (st.transitions) transitions_window(app, st);
  if (st.destinations) destinations_window(app, st);
  ext::state<DocEditState>(app) = std::move(st);
}

}  // namespace tirven::document_edit
