#include <imgui.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/protect/redact/redact.h"
#include "app/protect/redact/redaction_files.h"
#include "app/protect/policies/state.h"
#include "app/protect/policies/store.h"
#include "app/shell/window/a11y.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/shell/window/window_keys.h"
#include "app/shell/style/style.h"
#include "core/annot/annot_edit.h"
#include "core/document/security.h"
#include "core/syntax/textstr.h"
#include "core/write/edit.h"

namespace tirven::protect::redact {

namespace {

using quorsel_core::redact::Appearance;
namespace obj = quorsel_core::obj;

std::vector<std::string> split_codes(std::string_view text) {
  std::vector<std::string> out;
  for (;;) {
    const std::size_t at = text.find(", ");
    out.emplace_back(text.substr(0, at));
    if (at == std::string_view::npos) return out;
    text.remove_prefix(at + 2);
  }
}

bool set_holds_code(const store::CodeSet& set, std::string_view code) {
  return std::any_of(set.codes.begin(), set.codes.end(), [&](const store::Code& c) { return c.code == code; });
}

std::string props_trimmed(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const std::size_t first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return std::string(s.substr(first, s.find_last_not_of(kSpace) - first + 1));
}

std::string join_codes(const std::vector<std::string>& codes) {
  std::string out;
  for (std::size_t i = 0; i < codes.size(); ++i) out += (i ? ", " : "") + codes[i];
  return out;
}

void props_error_line(std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, style::error_color());
  app_a11y::text_wrapped(text);
  ImGui::PopStyleColor();
}

bool props_colour(const char* id, const char* label, std::array<float, 3>& rgb) {
  float v[3] = {rgb[0], rgb[1], rgb[2]};
  const bool changed = ImGui::ColorEdit3(id, v, ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel |
                                                    ImGuiColorEditFlags_NoAlpha);
  app_a11y::item(app_a11y::Role::Button, label);
  if (changed) rgb = {v[0], v[1], v[2]};
  return changed;
}

ImU32 props_rgb(const std::array<float, 3>& c) {
  const auto byte = [](float f) {
    const float scaled = f * 255.0f;
    return scaled <= 0 ? 0 : std::min(255, static_cast<int>(scaled));
  };
  return IM_COL32(byte(c[0]), byte(c[1]), byte(c[2]), 255);
}

void props_preview(const PropsDialog& d) {
  const Appearance look = d.result();
  const ImVec2 size{260, 44};
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRectFilled(at, {at.x + size.x, at.y + size.y}, props_rgb(look.fill));
  if (!look.overlay_text.empty()) {
    const float pt = d.auto_size ? 14.0f : std::min(d.font_size, 28.0f);
    std::string text = look.overlay_text;
    if (look.repeat) text = text + " " + text + " " + text;
    ImFont* font = ImGui::GetFont();
    const ImVec2 extent = font->CalcTextSizeA(pt, FLT_MAX, 0, text.c_str());
    float x = at.x + 4;
    if (look.align == quorsel_core::redact::Align::Center) x = at.x + (size.x - extent.x) / 2;
    if (look.align == quorsel_core::redact::Align::Right) x = at.x + size.x - 4 - extent.x;
    const float y = at.y + (size.y - extent.y) / 2;
    draw->PushClipRect(at, {at.x + size.x, at.y + size.y}, true);
    draw->AddText(font, pt, {x, y}, props_rgb(look.text_color), text.c_str());
    draw->PopClipRect();
  }
  ImGui::Dummy(size);
  app_a11y::item(app_a11y::Role::Image, "Preview", look.overlay_text);
}

struct PropsClicks {
  bool ok = false;
  bool edit_codes = false;
};

PropsClicks props_body(PropsDialog& d, bool has_document) {
  PropsClicks clicks;
  // One field column for the colours, the overlay's text and its font.
  const float labels = std::max(dialogs::label_column({"Redacted area fill colour:", "Mark outline colour:", "Font size:",
                                                       "Font colour:", "Alignment:"}),
                                dialogs::marked_width("Redaction code:"));
  if (dialogs::begin_form("redaction_props", labels)) {
    dialogs::form_row("Redacted area fill colour:");
    props_colour("##fill", "Redacted area fill colour:", d.base.fill);
    dialogs::form_row("Mark outline colour:");
    props_colour("##outline", "Mark outline colour:", d.base.mark_color);
    dialogs::end_form();
  }
  {
    style::StrongText strong;
    app_a11y::checkbox("Use overlay text", &d.use_overlay);
  }
  ImGui::BeginDisabled(!d.use_overlay);
  // The text box carries the visible label for scripts and readers; the choice is told apart.
  // Each choice in the label column, its field beside it (a window drawing nothing has no table).
  const bool overlay_form = dialogs::begin_form("overlay_text", labels);
  const auto cell = [overlay_form](bool row) {
    if (!overlay_form) return;
    if (row) ImGui::TableNextRow();
    ImGui::TableNextColumn();
  };
  cell(true);
  if (app_a11y::radio_button("Custom text:##choice", !d.use_codes)) d.use_codes = false;
  app_a11y::name("Custom text");
  cell(false);
  ImGui::BeginDisabled(d.use_codes);
  ImGui::SetNextItemWidth(240);
  app_a11y::input_text("##custom_text", &d.custom_text);
  app_a11y::name("Custom text:");
  ImGui::EndDisabled();
  cell(true);
  if (app_a11y::radio_button("Redaction code:", d.use_codes)) d.use_codes = true;
  cell(false);
  ImGui::BeginDisabled(!d.use_codes);
  ImGui::SetNextItemWidth(200);
  const bool valid_set = d.set_index < d.code_sets.size();
  const std::string shown = valid_set ? d.code_sets[d.set_index].name : std::string();
  const bool listing = app_a11y::begin_combo("##code_set", shown.c_str());
  app_a11y::name("code_set");
  if (listing) {
    for (std::size_t i = 0; i < d.code_sets.size(); ++i) {
      ImGui::PushID(static_cast<int>(i));
      if (app_a11y::selectable(d.code_sets[i].name.c_str(), i == d.set_index)) d.set_index = i;
      ImGui::PopID();
    }
    app_a11y::end_combo();
  }
  ImGui::EndDisabled();
  ImGui::SameLine();
  if (app_a11y::button("Edit Codes\u2026")) clicks.edit_codes = true;
  if (overlay_form) dialogs::end_form();
  if (d.use_codes && d.set_index < d.code_sets.size()) {
    const store::CodeSet& set = d.code_sets[d.set_index];
    const float row = ImGui::GetFrameHeightWithSpacing();
    const float height = std::min(140.0f, row * static_cast<float>(set.codes.size()) + 8);
    if (app_a11y::begin_child("##codes", {0, height}, true)) {
      for (std::size_t i = 0; i < set.codes.size(); ++i) {
        const store::Code& code = set.codes[i];
        bool ticked = std::find(d.codes.begin(), d.codes.end(), code.code) != d.codes.end();
        ImGui::PushID(static_cast<int>(i));
        if (app_a11y::checkbox(code.code.c_str(), &ticked)) {
          if (ticked)
            d.codes.push_back(code.code);
          else
            std::erase(d.codes, code.code);
        }
        if (!code.description.empty()) app_a11y::tooltip(code.description);
        ImGui::PopID();
      }
    }
    app_a11y::end_child();
  }
  if (dialogs::begin_form("overlay_font", labels)) {
    dialogs::form_row("Font size:");
    ImGui::BeginDisabled(d.auto_size);
    ImGui::SetNextItemWidth(80);
    ImGui::DragFloat("##font_size", &d.font_size, 0.25f, 4.0f, 72.0f, "%.1f pt", ImGuiSliderFlags_AlwaysClamp);
    app_a11y::item(app_a11y::Role::Slider, "Font size:");
    ImGui::EndDisabled();
    // Below the size when the column is too narrow for both.
    dialogs::beside_if_fits(dialogs::marked_width("Auto-size text to fit the area"));
    app_a11y::checkbox("Auto-size text to fit the area", &d.auto_size);
    dialogs::form_row("Font colour:");
    props_colour("##text_colour", "Font colour:", d.base.text_color);
    dialogs::form_row("Alignment:");
    static constexpr const char* kAligns[] = {"Left", "Centre", "Right"};
    for (std::uint8_t i = 0; i < 3; ++i) {
      if (i) ImGui::SameLine();
      const auto align = static_cast<quorsel_core::redact::Align>(i);
      if (app_a11y::radio_button(kAligns[i], d.base.align == align)) d.base.align = align;
    }
    dialogs::end_form();
  }
  app_a11y::checkbox("Repeat overlay text to fill the area", &d.base.repeat);
  ImGui::EndDisabled();
  app_a11y::text("Preview:");
  props_preview(d);
  ImGui::Separator();
  app_a11y::text(d.target ? "Applies to the selected redaction mark and to new marks."
                          : "Applies to new redaction marks.");
  ImGui::BeginDisabled(!has_document);
  app_a11y::checkbox("Also update every unapplied mark in this document", &d.update_all);
  ImGui::EndDisabled();
  if (d.error) props_error_line(*d.error);
  if (style::StrongText strong; window_keys::default_button("OK")) clicks.ok = true;
  return clicks;
}

}  // namespace

Appearance PropsDialog::result() const {
  Appearance out = base;
  out.font_size = auto_size ? 0.0f : font_size;
  if (!use_overlay)
    out.overlay_text.clear();
  else if (use_codes)
    out.overlay_text = join_codes(codes);
  else
    out.overlay_text = props_trimmed(custom_text);
  return out;
}

PropsDialog props_for(const Appearance& look, std::vector<store::CodeSet> sets, std::optional<obj::ObjRef> target) {
  PropsDialog d;
  d.base = look;
  d.code_sets = std::move(sets);
  d.target = target;
  const std::string& text = look.overlay_text;
  if (!d.code_sets.empty() && !text.empty()) {
    const std::vector<std::string> labels = split_codes(text);
    for (std::size_t i = 0; i < d.code_sets.size() && !d.use_codes; ++i) {
      const store::CodeSet& set = d.code_sets[i];
      if (std::all_of(labels.begin(), labels.end(), [&](const std::string& p) { return set_holds_code(set, p); })) {
        d.use_codes = true;
        d.set_index = i;
        d.codes = labels;
      }
    }
  }
  if (!d.use_codes) d.custom_text = text;
  d.use_overlay = !text.empty();
  // NaN counts as no size, like 0.
  d.auto_size = !(look.font_size > 0);
  d.font_size = d.auto_size ? 10.0f : look.font_size;
  return d;
}

void open_props(app::QuorselApp& app) {
  Appearance look = store::appearance();
  std::optional<obj::ObjRef> target;
  if (const tab::Tab* t = app.active_tab(); t && t->selected_annot) {
    const obj::ObjRef ref = t->selected_annot->ref;
    if (const auto dict = t->doc->resolve_dict(ref); dict && dict->get_name("Subtype") == "Redact") {
      look = Appearance::from_annotation(*dict);
      target = ref;
    }
  }
  state(app).props = props_for(look, store::code_sets(), target);
}

std::vector<obj::ObjRef> update_marks(const quorsel_core::document::Document& doc) {
  std::vector<obj::ObjRef> out;
  for (std::size_t p = 0; p < doc.page_count(); ++p)
    for (const auto& mark : quorsel_core::redact::marks_on_page(doc, p))
      if (mark.annot) out.push_back(*mark.annot);
  return out;
}

bool save_props(app::QuorselApp& app, PropsDialog& d) {
  const Appearance look = d.result();
  if (auto saved = store::save(store::kAppearanceFile, look); !saved) {
    d.error = saved.error();
    return false;
  }
  tab::Tab* t = app.active_tab();
  std::vector<obj::ObjRef> marks;
  if (t && d.update_all)
    marks = update_marks(*t->doc);
  else if (t && d.target)
    marks = {*d.target};
  if (!marks.empty()) {
    // Checked now: the tab may have changed since the window opened. The default stays saved.
    if (!quorsel_core::document::permissions(t->rights()).modify) {
      d.error = std::string(kRefused);
      return false;
    }
    auto bytes = quorsel_core::edit::apply_shared(
        *t->doc, [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
          for (const obj::ObjRef ref : marks) {
            auto dict = e.dict(ref);
            if (!dict) return std::unexpected(quorsel_core::Error::malformed("annotation not found"));
            look.write_to(*dict);
            dict->set("M", obj::Object::string(quorsel_core::textstr::now_pdf_date()));
            quorsel_core::edit::refresh_appearance(e, ref, std::move(*dict));
          }
          return {};
        });
    std::expected<void, quorsel_core::Error> landed =
        bytes ? t->apply_edit(std::move(*bytes)) : std::expected<void, quorsel_core::Error>(std::unexpect, bytes.error());
    if (!landed) {
      // A malformed-structure error's own words ("annotation not found") read better here.
      const std::string* detail = landed.error().text();
      d.error = "The marks could not be updated: " + (detail ? *detail : landed.error().message());
      return false;
    }
  }
  app.set_status("Redaction properties saved");
  return true;
}

namespace detail_props {

// Draws the window; false once it is closed or saved.
bool props_window(app::QuorselApp& app, PropsDialog& d) {
  bool request = std::exchange(app.ext_ok, false);
  bool open = true;
  PropsClicks clicks;
  ImGui::SetNextWindowSize({520, 0}, ImGuiCond_FirstUseEver);
  if (app_a11y::begin_window("Redaction Properties", &open, ImGuiWindowFlags_NoCollapse))
    clicks = props_body(d, app.active_tab() != nullptr);
  app_a11y::end_window();
  if (!open) return false;
  if (clicks.edit_codes) open_codes(app);
  if ((request || clicks.ok) && save_props(app, d)) return false;
  return true;
}

}  // namespace detail_props

}  // namespace tirven::protect::redact
