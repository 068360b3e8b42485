#include "app/organize/pages/page_marks.h"

#include <algorithm>
#include <cmath>
#include <expected>
#include <fstream>
#include <iterator>
#include <variant>
#include <vector>

#include <imgui.h>

#include "app/shell/commands/ext.h"
#include "app/document/jobs/jobs.h"
#include "app/document/tabs/app.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/window_keys.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/shell/style/style.h"
#include "app/shell/window/ui_services.h"
#include "core/content/images.h"
#include "core/document/security.h"
#include "core/syntax/utf8.h"
#include "core/write/edit.h"

namespace tirven::page_marks {

namespace a11y = tirven::app_a11y;
namespace pm = quorsel_core::pagemarks;
using quorsel_core::Error;

namespace {

// The control beside a row label carries the label too, so that assistive tools and scripts
// find the control by its row.

constexpr const char* kBatesPositions[] = {"Header left", "Header centre", "Header right",
                                           "Footer left", "Footer centre", "Footer right"};

bool blank(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

bool asks_for_bates(const pm::HeaderFooter& hf) {
  for (const auto* boxes : {&hf.header, &hf.footer})
    for (const std::string& b : *boxes)
      if (b.find("<<bates>>") != std::string::npos) return true;
  return false;
}

// A one-line text field named for assistive tools, `width` points wide (0: the default).
bool marks_field(const char* id, const char* name, std::string& value, float width = 0, const char* hint = nullptr) {
  if (width > 0) ImGui::SetNextItemWidth(width);
  const bool changed = hint ? a11y::input_text_with_hint(id, hint, &value) : a11y::input_text(id, &value);
  a11y::name(name);
  return changed;
}

bool marks_drag(const char* id, const char* name, double& value, double min, double max, const char* format,
                float speed = 0.25f) {
  ImGui::SetNextItemWidth(70);
  const bool changed =
      ImGui::DragScalar(id, ImGuiDataType_Double, &value, speed, &min, &max, format, ImGuiSliderFlags_AlwaysClamp);
  char shown[64];
  std::snprintf(shown, sizeof shown, format, value);
  a11y::item(a11y::Role::Slider, name, shown);
  return changed;
}

template <class T>
void marks_whole(const char* id, const char* name, T& value, std::uint64_t min, std::uint64_t max) {
  std::uint64_t v = static_cast<std::uint64_t>(value);
  ImGui::SetNextItemWidth(90);
  if (ImGui::DragScalar(id, ImGuiDataType_U64, &v, 1.0f, &min, &max, "%llu", ImGuiSliderFlags_AlwaysClamp))
    value = static_cast<T>(std::clamp(v, min, max));
  a11y::item(a11y::Role::Slider, name, std::to_string(value));
}

// The shared slider keeps its value readable beside the grab; the value is kept as a double,
// changed only when the slider moved. A row of the caller's form, its label in the label column.
void marks_slider(const char* label, double& value, double min, double max) {
  dialogs::form_row(label);
  ImGui::SetNextItemWidth(200);
  float shown = static_cast<float>(value);
  const std::string id = std::string("##") + label;
  if (a11y::slider_float(id.c_str(), &shown, static_cast<float>(min), static_cast<float>(max), "%.2f",
                         ImGuiSliderFlags_AlwaysClamp))
    value = std::clamp(static_cast<double>(shown), min, max);
  a11y::name(label);
}

// Only red, green and blue come back, and only when the picker reports a change.
void marks_colour(const char* id, const char* name, std::array<double, 3>& colour) {
  float f[4] = {static_cast<float>(colour[0]), static_cast<float>(colour[1]), static_cast<float>(colour[2]), 1.0f};
  const bool changed = ImGui::ColorEdit4(id, f, ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel |
                                                    ImGuiColorEditFlags_NoAlpha);
  a11y::item(a11y::Role::Button, name);
  if (!changed) return;
  for (int i = 0; i < 3; ++i) colour[static_cast<std::size_t>(i)] = std::clamp(static_cast<double>(f[i]), 0.0, 1.0);
}

// The window's default button (Enter presses it), in the heading face, or the body face where
// this context's atlas lacks it.
bool strong_default_button(const char* label) {
  ImFont* font = style::font(style::TextStyle::Heading);
  if (font && font->ContainerAtlas != ImGui::GetIO().Fonts) font = nullptr;
  if (font) ImGui::PushFont(font);
  const bool pressed = window_keys::default_button(label);
  if (font) ImGui::PopFont();
  return pressed;
}

void header_section(PageMarksState& s, float labels) {
  pm::HeaderFooter& hf = s.header_footer_settings;
  static constexpr const char* kIds[2][3] = {{"##hl", "##hc", "##hr"}, {"##fl", "##fc", "##fr"}};
  static constexpr const char* kNames[2][3] = {{"Header left", "Header centre", "Header right"},
                                               {"Footer left", "Footer centre", "Footer right"}};
  for (int part = 0; part < 2; ++part) {
    dialogs::strong(part == 0 ? "Header" : "Footer");
    auto& boxes = part == 0 ? hf.header : hf.footer;
    // The hint names the box while it is empty.
    static constexpr const char* kPlaces[3] = {"Left", "Centre", "Right"};
    for (std::size_t i = 0; i < 3; ++i) {
      if (i > 0) ImGui::SameLine();
      marks_field(kIds[part][i], kNames[part][i], boxes[i], 140, kPlaces[i]);
    }
  }
  a11y::text_disabled("Insert <<page>>, <<pages>>, <<date>> or <<bates>> in any box.");
  // The fields carry their labels too, so that clicking a label lands in its field.
  if (!dialogs::begin_form("hf_form", labels)) return;
  dialogs::form_row("Font size:");
  marks_drag("##fontsize", "Font size:", hf.font_size, 4, 72, "%.1f");
  dialogs::form_row("Colour:");
  marks_colour("##hfcolour", "Colour:", hf.colour);
  dialogs::form_row("Start page number:");
  marks_whole("##startpage", "Start page number:", hf.first_page_number, 1, 100000);
  dialogs::form_row("Margins (pt) top, bottom, left, right:");
  marks_drag("##mtop", "Top margin", hf.top_margin, 0, 300, "%.0f");
  ImGui::SameLine();
  marks_drag("##mbottom", "Bottom margin", hf.bottom_margin, 0, 300, "%.0f");
  ImGui::SameLine();
  marks_drag("##mleft", "Left margin", hf.left_margin, 0, 300, "%.0f");
  ImGui::SameLine();
  marks_drag("##mright", "Right margin", hf.right_margin, 0, 300, "%.0f");
  dialogs::end_form();
}

void watermark_section(app::QuorselApp& app, PageMarksState& s, float labels) {
  pm::Watermark& wm = s.watermark_settings;
  if (!dialogs::begin_form("wm_form", labels)) return;
  // The two sources' choices stand in the label column, each before what it takes.
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  if (a11y::radio_button("Text:", !s.image_mode)) s.image_mode = false;
  ImGui::TableNextColumn();
  ImGui::BeginDisabled(s.image_mode);
  marks_field("##wmtext", "Watermark text", s.watermark_text, 260);
  ImGui::EndDisabled();

  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  if (a11y::radio_button("Image:", s.image_mode)) s.image_mode = true;
  ImGui::TableNextColumn();
  std::string shown = "none";
  if (s.image_path && s.image_path->has_filename()) {
    shown = quorsel_core::utf8::decode_lossy(s.image_path->filename().native());
  }
  a11y::text(shown);
  ImGui::SameLine();
  if (a11y::button("Choose\u2026") && app.file_dialogs) {
    const auto chosen = app.file_dialogs->open_files({{"Image", {"png", "jpg", "jpeg"}}}, false);
    if (!chosen.empty()) {
      s.image_path = chosen.front();
      s.image_mode = true;
    }
  }

  dialogs::form_row("Colour:");
  marks_colour("##wmcolour", "Colour:", wm.colour);
  dialogs::form_row("Rotation:");
  marks_drag("##wmrotation", "Rotation:", wm.rotation, -180, 180, "%.0f\u00b0", 1.0f);
  marks_slider("Opacity", wm.opacity, 0.05, 1);
  marks_slider("Width relative to page", wm.scale, 0.1, 1);
  dialogs::end_form();
  if (a11y::radio_button("Appear on top of page", !wm.behind)) wm.behind = false;
  ImGui::SameLine();
  if (a11y::radio_button("Appear behind page", wm.behind)) wm.behind = true;
}

void background_section(PageMarksState& s, float labels) {
  if (!dialogs::begin_form("bg_form", labels)) return;
  dialogs::form_row("Colour:");
  marks_colour("##bgcolour", "Colour:", s.background_colour);
  marks_slider("Opacity", s.background_opacity, 0.05, 1);
  dialogs::end_form();
}

void bates_section(PageMarksState& s, float labels) {
  pm::Bates& b = s.bates_settings;
  if (dialogs::begin_form("bates", labels)) {
    auto row = [](const char* label) { dialogs::form_row(label); };
    row("Prefix:");
    marks_field("##prefix", "Prefix:", b.prefix, 160);
    row("Suffix:");
    marks_field("##suffix", "Suffix:", b.suffix, 160);
    row("Start number:");
    marks_whole("##batesstart", "Start number:", b.start, 0, 999999999);
    row("Number of digits:");
    marks_whole("##batesdigits", "Number of digits:", b.digits, 1, 15);
    row("Position:");
    const std::size_t at = std::min<std::size_t>(s.bates_position, 5);
    ImGui::SetNextItemWidth(160);
    if (a11y::begin_combo("##batespos", kBatesPositions[at])) {
      for (std::size_t i = 0; i < 6; ++i)
        if (a11y::selectable(kBatesPositions[i], i == at)) s.bates_position = i;
      a11y::end_combo();
    }
    a11y::name("Position:");
    dialogs::end_form();
  }
  a11y::text_disabled("First number: " + first_bates_number(b));
}

}  // namespace

pm::HeaderFooter default_header_footer() {
  pm::HeaderFooter hf;
  hf.footer = {"", "Page <<page>> of <<pages>>", ""};
  hf.font_size = 9;
  hf.colour = {0, 0, 0};
  hf.top_margin = 36;
  hf.bottom_margin = 36;
  hf.left_margin = 72;
  hf.right_margin = 72;
  hf.first_page_number = 1;
  return hf;
}

pm::Watermark default_watermark() {
  pm::Watermark wm;
  wm.source = pm::WatermarkText{""};
  wm.font_size = 72;
  wm.colour = {0.8, 0.1, 0.1};
  wm.opacity = 0.3;
  wm.rotation = 45;
  wm.scale = 0.6;
  wm.behind = false;
  return wm;
}

std::string_view title(std::uint8_t kind) {
  switch (kind) {
    case kHeaderFooter: return "Add Header & Footer";
    case kWatermark: return "Add Watermark";
    case kBackground: return "Add Background";
    case kBates: return "Bates Numbering";
    default: return {};
  }
}

std::string_view kind_name(std::uint8_t kind) {
  switch (kind) {
    case kWatermark: return "Watermark";
    case kBackground: return "Background";
    default: return "Header";
  }
}

std::string done_status(std::uint8_t kind, bool removed) {
  if (removed) {
    std::string k(kind_name(kind));
    std::ranges::transform(k, k.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return "Removed " + k + " marks";
  }
  std::string_view t = title(kind);
  if (t.starts_with("Add ")) t.remove_prefix(4);
  return "Added " + std::string(t);
}

std::string first_bates_number(const pm::Bates& bates) {
  std::string n = std::to_string(bates.start);
  if (n.size() < bates.digits) n.insert(0, bates.digits - n.size(), '0');
  return bates.prefix + n + bates.suffix;
}

std::pair<std::uint32_t, std::uint32_t> fitted_size(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return {0, 0};
  const double f = std::min(2000.0 / width, 2000.0 / height);
  auto side = [f](std::uint32_t v) {
    return static_cast<std::uint32_t>(std::max(1.0, std::round(static_cast<double>(v) * f)));
  };
  return {side(width), side(height)};
}

std::optional<pm::WatermarkImage> watermark_image(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto decoded = quorsel_core::images::decode_file(bytes);
  if (!decoded || decoded->width == 0 || decoded->height == 0) return std::nullopt;
  const auto [w, h] = fitted_size(decoded->width, decoded->height);
  std::vector<std::uint8_t> rgba =
      (w == decoded->width && h == decoded->height)
          ? std::move(decoded->pixels)
          : quorsel_core::images::resample(decoded->pixels, decoded->width, decoded->height, w, h);
  const std::size_t count = std::size_t{w} * h;
  if (rgba.size() < count * 4) return std::nullopt;
  pm::WatermarkImage image;
  image.width = w;
  image.height = h;
  image.pixels.resize(count * 3);
  bool opaque = true;
  for (std::size_t i = 0; i < count; ++i) {
    image.pixels[3 * i] = rgba[4 * i];
    image.pixels[3 * i + 1] = rgba[4 * i + 1];
    image.pixels[3 * i + 2] = rgba[4 * i + 2];
    opaque = opaque && rgba[4 * i + 3] == 255;
  }
  if (!opaque) {
    image.alpha.resize(count);
    for (std::size_t i = 0; i < count; ++i) image.alpha[i] = rgba[4 * i + 3];
  }
  return image;
}

pm::HeaderFooter header_settings(const PageMarksState& state) {
  pm::HeaderFooter hf = state.header_footer_settings;
  if (asks_for_bates(hf)) hf.bates = state.bates_settings;
  return hf;
}

pm::HeaderFooter bates_settings(const PageMarksState& state) {
  pm::HeaderFooter hf = state.header_footer_settings;
  hf.bates = state.bates_settings;
  const std::size_t at = std::min<std::size_t>(state.bates_position, 5);
  (at < 3 ? hf.header : hf.footer)[at % 3] = "<<bates>>";
  return hf;
}

namespace {

constexpr std::string_view kMarksFailed = "The page marks could not be changed: ";

// What the watermark job hands back: the document's new bytes or why there are none.
struct WatermarkMade {
  std::expected<quorsel_core::document::SharedBytes, std::string> bytes;
};

// The watermark of the window's settings on `pages` of `doc` (every page when empty). Any
// thread: the picture is decoded and scaled, and the marks are written, on the caller's.
WatermarkMade watermark_bytes(const quorsel_core::document::Document& doc, pm::Watermark wm, bool image_mode,
                              const std::string& text, const std::optional<std::filesystem::path>& image_path,
                              const std::vector<std::size_t>& pages) {
  std::optional<pm::WatermarkSource> source;
  if (!image_mode) source = pm::WatermarkText{text};
  else if (image_path)
    if (auto image = watermark_image(*image_path)) source = std::move(*image);
  auto bytes = quorsel_core::edit::apply_shared(doc, [&](quorsel_core::edit::Edit& e) -> std::expected<void, Error> {
    if (!source) return std::unexpected(Error::unsupported("the watermark image could not be read"));
    wm.source = std::move(*source);
    return pm::watermark(e, wm, pages);
  });
  if (!bytes) return {std::unexpected(bytes.error().message())};
  return {std::move(*bytes)};
}

// The watermark job's end on the window's thread: the edit lands on its tab as one undoable
// step, unless the document changed meanwhile.
void watermark_made(app::QuorselApp& app, std::uint64_t job, std::uint64_t tab_id, std::uint64_t revision,
                    WatermarkMade made) {
  PageMarksState& s = ext::state<PageMarksState>(app);
  if (s.job != job) return;
  s.job.reset();
  tab::Tab* t = app.tab_by_id(tab_id);
  if (!t || !t->doc || t->revision != revision) {
    app.dialogs.error = std::string(kMarksFailed) + "the document changed while the watermark was being made";
    return;
  }
  if (!made.bytes) {
    app.dialogs.error = std::string(kMarksFailed) + made.bytes.error();
    return;
  }
  if (auto landed = t->apply_edit(std::move(*made.bytes)); !landed) {
    app.dialogs.error = std::string(kMarksFailed) + landed.error().message();
    return;
  }
  app.set_status(done_status(kWatermark, false));
  if (s.open_dialog == kWatermark) s.open_dialog = kClosed;
}

// Decoding a picture and writing it into every page takes longer than a frame: the watermark
// is made in a job from the tab's document as it stands now.
void start_watermark(app::QuorselApp& app, PageMarksState& state, const tab::Tab& t, std::vector<std::size_t> pages) {
  const std::uint64_t tab_id = t.id, revision = t.revision;
  auto slot = std::make_shared<std::uint64_t>(0);
  const bool window_was_open = app.jobs.window_open;
  const std::uint64_t id = app.jobs.spawn_then<WatermarkMade>(
      nullptr, std::string(kWatermarkJob),
      [doc = t.doc, wm = state.watermark_settings, image_mode = state.image_mode, text = state.watermark_text,
       image_path = state.image_path, pages = std::move(pages)](jobs::JobCtx& ctx) -> std::expected<void, std::string> {
        ctx.set_result(watermark_bytes(*doc, wm, image_mode, text, image_path, pages));
        return {};
      },
      [slot, tab_id, revision](app::QuorselApp& a, WatermarkMade made) {
        watermark_made(a, *slot, tab_id, revision, std::move(made));
      });
  app.jobs.window_open = window_was_open;
  *slot = id;
  state.job = id;
}

// The watermark job, while it runs; one that ended without its continuation (not started,
// cancelled) clears the mark, a failed one leaving its text as the pending error.
bool marks_busy(app::QuorselApp& app, PageMarksState& s) {
  if (!s.job) return false;
  const auto* job = app.jobs.find(*s.job);
  if (!job || (job->state().finished() && !job->state().ended_well())) {
    if (job && job->state().kind == jobs::JobState::Kind::Failed)
      app.dialogs.error = std::string(kMarksFailed) + job->state().error;
    s.job.reset();
    return false;
  }
  return true;
}

}  // namespace

bool run_apply(app::QuorselApp& app, PageMarksState& state, bool remove) {
  tab::Tab* t = app.active_tab();
  if (!t) return false;
  const std::uint8_t kind = state.open_dialog;
  if (!quorsel_core::document::permissions(t->rights()).modify) {
    app.dialogs.error = "This document does not allow changes.";
    return false;
  }
  auto fail = [&](const std::string& why) {
    app.dialogs.error = std::string(kMarksFailed) + why;
    return false;
  };
  std::vector<std::size_t> pages;
  if (!blank(state.page_range)) {
    auto parsed = ext::parse_range(state.page_range, t->doc->page_count());
    if (!parsed) return fail(parsed.error());
    pages = std::move(*parsed);
  }
  if (!remove && kind == kWatermark) {
    if (marks_busy(app, state)) return false;
    start_watermark(app, state, *t, std::move(pages));
    return true;
  }
  auto body = [&](quorsel_core::edit::Edit& e) -> std::expected<void, Error> {
    if (remove) {
      (void)pm::remove(e, kind_name(kind), pages);
      return {};
    }
    switch (kind) {
      case kHeaderFooter: return pm::header_footer(e, header_settings(state), pages);
      case kBackground: {
        const pm::BackgroundFill fill{state.background_colour[0], state.background_colour[1],
                                      state.background_colour[2], state.background_opacity};
        return pm::background(e, fill, pages);
      }
      case kBates: return pm::header_footer(e, bates_settings(state), pages);
      default: return {};
    }
  };
  auto bytes = quorsel_core::edit::apply_shared(*t->doc, body);
  if (!bytes) return fail(bytes.error().message());
  if (auto landed = t->apply_edit(std::move(*bytes)); !landed) return fail(landed.error().message());
  app.set_status(done_status(kind, remove));
  state.open_dialog = kClosed;
  return true;
}

void dialogs(app::QuorselApp& app) {
  PageMarksState& s = ext::state<PageMarksState>(app);
  if (s.open_dialog > kBates) return;
  const std::string heading = std::string(title(s.open_dialog)) + "###pagemarks";
  const bool busy = marks_busy(app, s);
  bool open = true;
  bool apply = false, remove = false, cancel = false;
  ImGui::SetNextWindowSize({460, 0}, ImGuiCond_FirstUseEver);
  if (a11y::begin_action_window(heading.c_str(), &open, ImGuiWindowFlags_AlwaysAutoResize)) {
    // One label column for the section's form and the pages row under it.
    constexpr std::string_view kPages = "Pages (empty for all):";
    float labels = 0;
    switch (s.open_dialog) {
      case kHeaderFooter:
        labels = dialogs::label_column({"Font size:", "Colour:", "Start page number:", "Margins (pt) top, bottom, left, right:", kPages});
        header_section(s, labels);
        break;
      case kWatermark:
        labels = std::max({dialogs::marked_width("Text:"), dialogs::marked_width("Image:"),
                           dialogs::label_column({"Colour:", "Rotation:", "Opacity", "Width relative to page", kPages})});
        watermark_section(app, s, labels);
        break;
      case kBackground:
        labels = dialogs::label_column({"Colour:", "Opacity", kPages});
        background_section(s, labels);
        break;
      default:
        labels = dialogs::label_column({"Prefix:", "Suffix:", "Start number:", "Number of digits:", "Position:", kPages});
        bates_section(s, labels);
        break;
    }
    if (dialogs::begin_form("pages_form", labels)) {
      dialogs::form_row(kPages);
      marks_field("##pagerange", "Pages (empty for all):", s.page_range, 120, "e.g. 1-3, 5");
      dialogs::end_form();
    }
    ImGui::Separator();
    if (busy) a11y::text("Adding the watermark\u2026");
    a11y::action_row();
    ImGui::BeginDisabled(busy);
    apply = strong_default_button("Apply");
    ImGui::SameLine();
    remove = a11y::button("Remove Existing");
    ImGui::EndDisabled();
    if (ImGui::IsItemHovered()) a11y::tooltip("Remove marks of this kind added by this application");
    ImGui::SameLine();
    cancel = window_keys::cancel_button("Cancel");
  }
  a11y::end_window();
  if (!open || cancel) {
    s.open_dialog = kClosed;
    return;
  }
  if ((apply || remove) && !busy) run_apply(app, s, remove);
}

}  // namespace tirven::page_marks
