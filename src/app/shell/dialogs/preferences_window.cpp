#include "app/shell/dialogs/preferences_window.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/document/jobs/jobs.h"
#include "app/document/tabs/app.h"
#include "app/sign/signatures/signing.h"
#include "app/shell/window/a11y.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/shell/chrome/fit_text.h"
#include "platform/os/speech.h"

namespace tirven::shell {

namespace a11y = app_a11y;

void prefs_rendering(ShellPrefs& shell) {
  dialogs::strong("Rendering");
  a11y::checkbox("Smooth text and line art", &shell.smooth_text_and_line_art);
  a11y::tooltip(
      "Anti-alias the edges of text and drawings. The renderer smooths text and line art together. After it "
      "draws an image it smooths the rest of that page even when this is off.");
  a11y::checkbox("Smooth images", &shell.smooth_images);
  a11y::tooltip("Interpolate images when they are scaled, not only images that ask for it.");
  ImGui::BeginDisabled();
  bool always = true;
  a11y::checkbox("Enhance thin lines (always on)", &always);
  ImGui::EndDisabled();
  a11y::tooltip(
        "Lines thinner than one device pixel are always drawn one pixel wide (half a pixel for outlined text). "
        "The renderer has no setting for this.");
}

}  // namespace tirven::shell

namespace tirven::dialogs {

namespace {

namespace a11y = app_a11y;
using prefs::Prefs;
using PrefVoiceRows = std::vector<std::pair<std::string, std::string>>;

constexpr float kCategoryWidth = 150;
constexpr float kNumberWidth = 90;
constexpr float kSliderWidth = 160;

void space(float points) { ImGui::Dummy({0, points}); }


void check(const char* label, bool& value, const char* hover = nullptr) {
  a11y::checkbox(label, &value);
  if (hover) a11y::tooltip(hover);
}

// Selectable buttons: the one equal to the value shows as selected; a click stores its value.
template <class T, std::size_t N>
void choices(std::string_view label, T& value, const std::pair<const char*, T> (&options)[N]) {
  form_row(label);
  for (std::size_t i = 0; i < N; ++i) {
    const char* text = options[i].first;
    if (i) dialogs::beside_if_fits(dialogs::button_width(text));
    if (dialogs::choice_button(text, value == options[i].second)) value = options[i].second;
  }
}

// A drop-down whose face is `face`; each entry selected while `value` equals it.
template <class T, std::size_t N>
void drop_down(const char* id, std::string_view name, const char* face, T& value,
               const std::pair<const char*, T> (&options)[N]) {
  ImGui::SetNextItemWidth(200);
  if (a11y::begin_combo(id, face)) {
    for (const auto& [text, v] : options)
      if (a11y::selectable(text, value == v)) value = v;
    a11y::end_combo();
  }
  a11y::name(name);
}

void shown_value(std::string_view name, const char* format, double value) {
  char shown[64];
  std::snprintf(shown, sizeof shown, format, value);
  a11y::item(a11y::Role::Slider, name, shown);
}

// A drag value at one unit per point, clamped when edited.
bool number(const char* id, std::string_view name, float& value, float min, float max, const char* format) {
  ImGui::SetNextItemWidth(kNumberWidth);
  const bool changed = ImGui::DragFloat(id, &value, 1.0f, min, max, format, ImGuiSliderFlags_AlwaysClamp);
  shown_value(name, format, value);
  return changed;
}

// A whole-number drag value, clamped when edited.
void whole_number(const char* id, std::string_view name, std::uint64_t& value, std::uint64_t min, std::uint64_t max) {
  ImGui::SetNextItemWidth(kNumberWidth);
  ImGui::DragScalar(id, ImGuiDataType_U64, &value, 1.0f, &min, &max, "%llu", ImGuiSliderFlags_AlwaysClamp);
  a11y::item(a11y::Role::Slider, name, std::to_string(value));
}

// A slider with its value as a number field beside it.
void slider(const char* id, std::string_view name, float& value, float min, float max, const char* format) {
  ImGui::SetNextItemWidth(kSliderWidth);
  a11y::slider_float(id, &value, min, max, format, ImGuiSliderFlags_AlwaysClamp);
  a11y::name(name);
  ImGui::SameLine();
  const std::string field = std::string(id) + "_value";
  ImGui::SetNextItemWidth(kNumberWidth);
  ImGui::DragFloat(field.c_str(), &value, 0.01f, min, max, format, ImGuiSliderFlags_AlwaysClamp);
  shown_value(name, format, value);
}

void text_field(const char* id, std::string_view name, std::string& value) {
  ImGui::SetNextItemWidth(240);
  a11y::input_text(id, &value);
  a11y::name(name);
}

void colour(const char* id, const char* name, prefs::Rgb& value) { colour_button(id, name, value); }

// ---- the pages

void general(Prefs& p) {
  check("Keep tools selected after use", p.keep_tool_selected);
  check("Restore last session when the application launches", p.restore_last_session);
  constexpr std::pair<const char*, prefs::Theme> kThemes[] = {
      {"System", prefs::Theme::System}, {"Light Gray", prefs::Theme::Light}, {"Dark Gray", prefs::Theme::Dark}};
  if (begin_form("general", 0)) {
    choices("Display theme:", p.theme, kThemes);
    end_form();
  }
  space(6);
  check("Use single-key accelerators to access tools (H, V, Z, \u2026)", p.shell.single_key_accelerators,
        "Keys without modifiers select tools when no text field has the keyboard. See View > Keyboard Shortcuts.");
}

void page_display(Prefs& p) {
  using prefs::PageLayout;
  using prefs::ZoomMode;
  constexpr std::pair<const char*, PageLayout> kLayouts[] = {{"Single Page View", PageLayout::SinglePage},
                                                             {"Enable Scrolling", PageLayout::SingleContinuous},
                                                             {"Two Page View", PageLayout::TwoPage},
                                                             {"Two Page Scrolling", PageLayout::TwoContinuous}};
  const char* layout_face = "";
  for (const auto& [text, v] : kLayouts)
    if (v == p.default_layout) layout_face = text;
  // Check boxes split the page's form; one label column keeps its fields at one x.
  const float labels = label_column({"Default page layout:", "Zoom:", "Rendering resolution:"});
  if (begin_form("layout", labels)) {
    form_row("Default page layout:");
    drop_down("##pl", "Default page layout", layout_face, p.default_layout, kLayouts);

  constexpr std::pair<const char*, ZoomMode> kZooms[] = {{"Fit Page", ZoomMode::FitPage},
                                                         {"Fit Width", ZoomMode::FitWidth},
                                                         {"Fit Height", ZoomMode::FitHeight},
                                                         {"Fit Visible", ZoomMode::FitVisible},
                                                         {"Actual Size", ZoomMode::ActualSize},
                                                         {"Custom", ZoomMode::Custom}};
    form_row("Zoom:");
    const char* zoom_face = "";
    for (const auto& [text, v] : kZooms)
      if (v == p.default_zoom) zoom_face = text;
    drop_down("##dz", "Zoom", zoom_face, p.default_zoom, kZooms);
    if (p.default_zoom == ZoomMode::Custom) {
      ImGui::SameLine();
      float percent = p.default_zoom_value * 100.0f;
      number("##dz_value", "Custom zoom", percent, 8.0f, 6400.0f, "%.0f%%");
      p.default_zoom_value = percent / 100.0f;
    }
    end_form();
  }
  check("Show gaps between pages", p.show_gaps);
  check("Show cover page in two-page view by default", p.cover_page);
  check("Use logical page numbers (page labels)", p.show_page_labels);
  check("Show line weights", p.line_weights);
  if (begin_form("resolution", labels)) {
    form_row("Rendering resolution:");
    slider("##resolution", "Rendering resolution", p.resolution_scale, 0.5f, 2.0f, "%.2f\u00d7");
    end_form();
  }
  space(6);
  shell::prefs_rendering(p.shell);
}

void documents(Prefs& p) {
  check("Restore last view settings when reopening documents", p.remember_view);
  if (begin_form("recent", 0)) {
    form_row("Documents in recently used list:");
    whole_number("##max_recent", "Documents in recently used list", p.max_recent, 0, 100);
    end_form();
  }
  space(6);
  check("Open each document in its own window", p.shell.open_in_new_window,
        "Single-tab reading mode: every document you open gets a new window, so you can read documents side by "
        "side.");
}

void accessibility(Prefs& p) {
  accessibility_controls(p);
  space(8);
  strong("Application");
  check("High-contrast interface (white on black, yellow focus and selection)", p.shell.high_contrast);
  check("Show a strong outline around the control with keyboard focus", p.shell.focus_indicators);
  chrome::fit::note(
      "Press Tab and Shift+Tab to move between controls, F10 to reach the menu bar, arrow keys inside menus, "
      "Enter or Space to activate.");
}

void commenting(Prefs& p) {
  if (begin_form("commenting", 0)) {
    form_row("Font size:");
    number("##comment_font_size", "Font size", p.comment_font_size, 6.0f, 72.0f, "%.0f");
    form_row("Pop-up opacity:");
    slider("##popup_opacity", "Pop-up opacity", p.popup_opacity, 0.2f, 1.0f, "%.2f");
    end_form();
  }
  check("Print notes and pop-ups", p.print_notes_and_popups);
  check("Show lines connecting comment markups to their pop-ups", p.show_comment_connector);
}

void forms(Prefs& p) {
  check("Automatically calculate field values", p.auto_calculate);
  check("Show field highlight color", p.highlight_fields);
  if (begin_form("colours", 0)) {
    form_row("Fields highlight color:");
    colour("##field_highlight", "Fields highlight color", p.field_highlight_color);
    form_row("Required fields:");
    colour("##required_fields", "Required fields", p.required_field_color);
    end_form();
  }
  check("Auto-Complete", p.auto_complete);
  if (a11y::button("Clear remembered entries")) p.form_history.clear();
}

void full_screen(Prefs& p) {
  // The box shows whether a number is stored; the number field stays editable either way.
  bool advance = p.fs_advance_seconds.has_value();
  float seconds = p.fs_advance_seconds.value_or(5.0f);
  a11y::checkbox("Advance every", &advance);
  ImGui::SameLine();
  number("##fs_advance", "Seconds between pages", seconds, 1.0f, 60.0f, "%.0f seconds");
  p.fs_advance_seconds = advance ? std::optional<float>(seconds) : std::nullopt;
  check("Loop after last page", p.fs_loop);
  const float labels = label_column({"Default transition:", "Background color:"});
  if (begin_form("transition", labels)) {
    form_row("Default transition:");
    ImGui::SetNextItemWidth(200);
    if (a11y::begin_combo("##fs_transition", p.fs_transition.c_str())) {
      for (std::string_view t : kTransitions) {
        const std::string text(t);
        if (a11y::selectable(text.c_str(), p.fs_transition == t)) p.fs_transition = text;
      }
      a11y::end_combo();
    }
    a11y::name("Default transition");
    end_form();
  }
  check("Ignore all transitions", p.fs_ignore_transitions);
  check("Escape key exits", p.fs_escape_exits);
  check("Show navigation bar", p.fs_navigation_bar);
  if (begin_form("background", labels)) {
    form_row("Background color:");
    colour("##fs_background", "Background color", p.fs_background);
    end_form();
  }
}

void identity(Prefs& p) {
  if (begin_form("id", 0)) {
    const std::pair<const char*, std::string*> kRows[] = {
        {"Name:", &p.author}, {"Organization:", &p.organization}, {"Email:", &p.email}};
    for (const auto& [label, value] : kRows) {
      form_row(label);
      const std::string id = std::string("##") + label;
      std::string name(label);
      name.pop_back();
      text_field(id.c_str(), name, *value);
    }
    end_form();
  }
  a11y::text_disabled("The name is used as the author of comments you add.");
}

void javascript(Prefs& p) {
  check("Enable JavaScript", p.enable_javascript);
  a11y::text_disabled("Document JavaScript runs in a sandbox without file or network access.");
}

void measuring(Prefs& p) {
  if (begin_form("scale", 0)) {
    // The page distance carries its unit, so that the row reads "1 in = 1 …" with no label
    // between its fields.
    form_row("Scale ratio:");
    number("##scale_page", "Page distance", p.measure_scale_page, 0.001f, 10000.0f, "%.3f in");
    ImGui::SameLine();
    a11y::text("=");
    ImGui::SameLine();
    number("##scale_real", "Real distance", p.measure_scale_real, 0.001f, 1000000.0f, "%.3f");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(80);
    a11y::input_text("##measure_units", &p.measure_units);
    a11y::name("Real-world units");
    end_form();
  }
  check("Snap to paths and end points", p.measure_snap);
}

void multimedia(Prefs& p) {
  check("Enable multimedia (sound comments, embedded audio and video)", p.enable_multimedia);
  chrome::fit::note(
      "Sounds play inside Tirven. Video and other media open in your system's media player after you confirm.");
}

// Whether the voice's code or name holds the typed text, in any case.
bool pref_voice_matches(const std::pair<std::string, std::string>& voice, std::string_view typed) {
  const auto holds = [&](std::string_view text) {
    return std::ranges::search(text, typed, [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           }).begin() != text.end() || typed.empty();
  };
  return holds(voice.first) || holds(voice.second);
}

// The voices the speech program has, with "System default" (the empty voice) first; a stored
// voice it lacks stays chosen and says so. The list is long, so a field at its top, which has
// the keys when it opens, narrows it to the voices whose code or name holds what is typed.
void pref_voice_list(Prefs& p, const PrefVoiceRows& voices, std::string& typed) {
  const bool listed =
      p.voice.empty() || std::ranges::any_of(voices, [&](const auto& v) { return v.first == p.voice; });
  const std::string missing = p.voice + " (not installed)";
  const char* face = p.voice.empty() ? "System default" : listed ? p.voice.c_str() : missing.c_str();
  ImGui::SetNextItemWidth(240);
  if (a11y::begin_combo("##voice", face, ImGuiComboFlags_HeightLarge)) {
    if (ImGui::IsWindowAppearing()) {
      typed.clear();
      ImGui::SetKeyboardFocusHere();
    }
    ImGui::SetNextItemWidth(-FLT_MIN);
    a11y::input_text_with_hint("##voice_filter", "Type to narrow the list", &typed);
    a11y::name("Find a voice");
    if (a11y::selectable("System default", p.voice.empty())) p.voice.clear();
    if (!listed) a11y::selectable(missing.c_str(), true);
    for (const auto& voice : voices) {
      if (!pref_voice_matches(voice, typed)) continue;
      const auto& [code, name] = voice;
      if (a11y::selectable(code.c_str(), p.voice == code)) p.voice = code;
      ImGui::SameLine(120);
      a11y::text_disabled(name);
    }
    a11y::end_combo();
  }
  a11y::name("Voice");
}

void reading(Prefs& p, const PrefVoiceRows& voices, bool listing, std::string& typed) {
  if (begin_form("speech", 0)) {
    form_row("Voice:");
    pref_voice_list(p, voices, typed);
    form_row("Words per minute:");
    int rate = static_cast<int>(std::clamp<std::uint32_t>(p.speech_rate, 80, 400));
    ImGui::SetNextItemWidth(kSliderWidth);
    bool changed = a11y::slider_int("##speech_rate", &rate, 80, 400, "%d", ImGuiSliderFlags_AlwaysClamp);
    a11y::name("Words per minute");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(kNumberWidth);
    changed |= ImGui::DragInt("##speech_rate_value", &rate, 1.0f, 80, 400, "%d", ImGuiSliderFlags_AlwaysClamp);
    a11y::item(a11y::Role::Slider, "Words per minute", std::to_string(rate));
    // A stored rate outside the range stays until the user moves the slider.
    if (changed) p.speech_rate = static_cast<std::uint32_t>(rate);
    end_form();
  }
  if (listing)
    a11y::text_disabled("Looking for the speech program\u2019s voices\u2026");
  else if (voices.empty())
    a11y::text_disabled("No speech program with voices is installed (espeak-ng).");
}

void search(Prefs& p) {
  check("Whole words only", p.search_whole_words);
  check("Case-sensitive", p.search_case_sensitive);
  check("Ignore accents and diacritics", p.search_diacritics);
  check("Include bookmarks", p.search_bookmarks);
  check("Include comments", p.search_comments);
}

std::string joined(const std::vector<std::string>& hosts) {
  std::string out;
  for (const auto& h : hosts) out += (out.empty() ? "" : ", ") + h;
  return out;
}

// "Security" and "Trust Manager".
void internet_and_launch(Prefs& p) {
  strong("Internet access from PDF files");
  constexpr std::pair<const char*, prefs::UriPolicy> kPolicies[] = {{"Ask before opening links", prefs::UriPolicy::Ask},
                                                                    {"Allow all", prefs::UriPolicy::AllowAll},
                                                                    {"Block all", prefs::UriPolicy::BlockAll}};
  for (std::size_t i = 0; i < std::size(kPolicies); ++i) {
    if (i) ImGui::SameLine();
    if (a11y::radio_button(kPolicies[i].first, p.uri_policy == kPolicies[i].second)) p.uri_policy = kPolicies[i].second;
  }
  a11y::text_wrapped("Allowed sites: " + joined(p.allowed_hosts));
  a11y::text_wrapped("Blocked sites: " + joined(p.blocked_hosts));
  if (a11y::button("Clear site lists")) {
    p.allowed_hosts.clear();
    p.blocked_hosts.clear();
  }
  ImGui::Separator();
  check("Allow documents to request opening other files (Launch actions)", p.allow_launch_actions);
}

void signatures(app::QuorselApp& app) {
  Prefs& p = app.prefs;
  signing::trust_controls(app, app.dialogs.trusted_rows);
  ImGui::Separator();
  a11y::text_wrapped("Fill & Sign keeps " + std::to_string(p.signatures.size()) + " signatures and " +
                     std::to_string(p.initials.size()) +
                     " initials; choose one in the bar of the Signature or Initials tool.");
  ImGui::BeginDisabled(p.signatures.empty());
  if (a11y::button("Remove all signatures")) p.clear_signatures(false);
  ImGui::EndDisabled();
  ImGui::BeginDisabled(p.initials.empty());
  if (a11y::button("Remove all initials")) p.clear_signatures(true);
  ImGui::EndDisabled();
}

void units_and_guides(Prefs& p) {
  using prefs::Units;
  constexpr std::pair<const char*, Units> kUnits[] = {{"pt", Units::Points},
                                                      {"in", Units::Inches},
                                                      {"mm", Units::Millimeters},
                                                      {"cm", Units::Centimeters},
                                                      {"pc", Units::Picas}};
  if (begin_form("units", 0)) {
    choices("Page & ruler units:", p.units, kUnits);
    form_row("Grid spacing (pt):");
    number("##grid_spacing", "Grid spacing (pt)", p.grid_spacing, 4.0f, 720.0f, "%.0f");
    end_form();
  }
}

void page(app::QuorselApp& app, std::string_view category) {
  Prefs& p = app.prefs;
  if (category == "General") return general(p);
  if (category == "Page Display") return page_display(p);
  if (category == "Documents") return documents(p);
  if (category == "Accessibility") return accessibility(p);
  if (category == "Commenting") return commenting(p);
  if (category == "Forms") return forms(p);
  if (category == "Full Screen") return full_screen(p);
  if (category == "Identity") return identity(p);
  if (category == "JavaScript") return javascript(p);
  if (category == "Measuring") return measuring(p);
  if (category == "Multimedia") return multimedia(p);
  if (category == "Reading") {
    static const PrefVoiceRows kNoVoices;
    return reading(p, app.dialogs.preference_voices ? *app.dialogs.preference_voices : kNoVoices,
                   app.dialogs.preference_voices_job.has_value(), app.dialogs.preference_voice_typed);
  }
  if (category == "Search") return search(p);
  if (category == "Security" || category == "Trust Manager") return internet_and_launch(p);
  if (category == "Signatures") return signatures(app);
  units_and_guides(p);
}

// Listing the voices starts the speech program, which may take seconds on a busy machine: a
// job lists them and the list lands while the window is still open.
void start_listing_voices(app::QuorselApp& app) {
  auto slot = std::make_shared<std::uint64_t>(0);
  const bool window_was_open = app.jobs.window_open;
  const std::uint64_t id = app.jobs.spawn_then<PrefVoiceRows>(
      nullptr, "Listing the speech voices",
      [](jobs::JobCtx& ctx) -> std::expected<void, std::string> {
        PrefVoiceRows rows;
        for (auto& v : platform::os::speech_voices()) rows.emplace_back(std::move(v.code), std::move(v.name));
        ctx.set_result(std::move(rows));
        return {};
      },
      [slot](app::QuorselApp& a, PrefVoiceRows rows) {
        Dialogs& d = a.dialogs;
        if (d.preference_voices_job != *slot) return;
        d.preference_voices_job.reset();
        if (d.show_preferences) d.preference_voices = std::move(rows);
      });
  app.jobs.window_open = window_was_open;
  *slot = id;
  app.dialogs.preference_voices_job = id;
}

// The voices are being listed; a job that ended without its list (not started) leaves none.
bool listing_voices(app::QuorselApp& app) {
  Dialogs& d = app.dialogs;
  if (!d.preference_voices_job) return false;
  const auto* job = app.jobs.find(*d.preference_voices_job);
  if (job && (!job->state().finished() || job->state().ended_well())) return true;
  d.preference_voices_job.reset();
  d.preference_voices.emplace();
  return false;
}

}  // namespace

void preferences(app::QuorselApp& app) {
  Dialogs& d = app.dialogs;
  if (!d.show_preferences) return;
  if (!d.preference_voices && !listing_voices(app)) start_listing_voices(app);
  ImGui::SetNextWindowSize({680, 460}, ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowPos({640, 380}, ImGuiCond_FirstUseEver, {0.5f, 0.5f});
  // What does not fit scrolls inside the window.
  keep_in_view("Preferences");
  bool open = true;
  if (a11y::begin_window("Preferences", &open, ImGuiWindowFlags_NoCollapse)) {
    ImGui::BeginGroup();
    ImGui::PushItemWidth(kCategoryWidth);
    a11y::text_disabled("Categories:");
    for (std::size_t i = 0; i < kPreferenceCategories.size(); ++i) {
      const std::string name(kPreferenceCategories[i]);
      if (a11y::selectable(name.c_str(), d.preferences_category == i, 0, {kCategoryWidth, 0}))
        d.preferences_category = i;
      // One Tab stop for the list; Up and Down choose a category, whose page shows at once.
      a11y::row(a11y::Role::ListItem, std::nullopt, d.preferences_category == i);
      if (a11y::keyboard_focus_on(a11y::last_item_id())) d.preferences_category = i;
    }
    ImGui::PopItemWidth();
    ImGui::EndGroup();
    ImGui::SameLine();
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine();
    ImGui::BeginGroup();
    ImGui::PushID("page");
    page(app, kPreferenceCategories[std::min<std::size_t>(d.preferences_category, kPreferenceCategories.size() - 1)]);
    ImGui::PopID();
    ImGui::EndGroup();
  }
  a11y::end_window();
  if (!open) {
    d.show_preferences = false;
    d.preference_voices.reset();
    d.preference_voices_job.reset();
    app.save_prefs();
  }
}

}  // namespace tirven::dialogs
