// The Paging Seal window, its preview of the fanned pages and its script steps.

#include <imgui.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <set>
#include <utility>

#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "app/sign/seals/seal.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/window_keys.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/shell/window/ui_services.h"
#include "app/edit/structure/document_edit.h"
#include "core/content/images.h"
#include "core/syntax/utf8.h"

namespace tirven::sign::seal {

namespace {

namespace psa = app_a11y;

// What the window's controls asked for in one frame.
struct SealRequests {
  bool choose = false;
  bool remove = false;
  bool apply = false;
  bool cancel = false;
  bool browse_id = false;
  bool browse_out = false;
};

std::string ps_file_name(const std::optional<std::filesystem::path>& p, std::string_view none) {
  if (!p || p->filename().empty()) return std::string(none);
  return quorsel_core::utf8::decode_lossy(p->filename().string());
}

void ps_red(std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(200, 50, 50, 255));
  psa::text_wrapped(text);
  ImGui::PopStyleColor();
}

// A job of the window while it runs; one that ended without its continuation (not started,
// cancelled) clears its mark, a failed one leaving its text after `failed`.
bool ps_job_running(app::QuorselApp& app, std::optional<std::uint64_t>& mark, std::optional<std::string>& error,
                    const char* failed) {
  if (!mark) return false;
  const auto* job = app.jobs.find(*mark);
  if (!job || (job->state().finished() && !job->state().ended_well())) {
    if (job && job->state().kind == jobs::JobState::Kind::Failed) error = failed + job->state().error;
    mark.reset();
    return false;
  }
  return true;
}

// The job of a signing with a timestamp, while it runs.
bool ps_busy(app::QuorselApp& app, Dialog& d) { return ps_job_running(app, d.job, d.error, "Signing failed: "); }

// The job reading the chosen picture, while it runs.
bool ps_reading(app::QuorselApp& app, Dialog& d) {
  return ps_job_running(app, d.image_job, d.error, "The image could not be read: ");
}

void ps_preview(app::QuorselApp& app, Dialog& d, std::size_t selected, double aspect) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float area_w = std::min(ImGui::GetContentRegionAvail().x, 560.0f);
  const float area_h = 150;
  ImGui::Dummy({area_w, area_h});
  psa::item(psa::Role::Image, "Paging seal preview");
  dl->AddRectFilled(at, {at.x + area_w, at.y + area_h}, ImGui::GetColorU32(ImGuiCol_FrameBg), 4);
  const std::size_t n = std::min(selected, kPreviewMost);
  const float h = area_h - 24;
  const float w = h / static_cast<float>(std::max(aspect, 0.2));
  float s = n > 1 ? (area_w - w - 24) / static_cast<float>(n - 1) : 26;
  s = std::clamp(s, 4.0f, 26.0f);
  auto* source = ext::state<State>(app).textures_source;
  auto* textures = source ? source : app.render_pool ? &app.render_pool->textures() : nullptr;
  if (d.image && !d.texture && textures) {
    if (auto id = textures->create("paging-seal", d.image_width, d.image_height, d.image->data()))
      d.texture = std::make_shared<const render_pool::Texture>(*textures, *id, d.image_width, d.image_height);
  }
  const float x0 = at.x + area_w / 2 - ((static_cast<float>(n) - 1) * s + w) / 2;
  const float top = at.y + 12;
  const float ratio = d.image && d.image_width > 0 ? static_cast<float>(d.image_height) / d.image_width : 1.0f;
  const float seal_h = std::min(ratio * static_cast<float>(n) * s, h);
  float cy = top + h * static_cast<float>(d.from_top) / 100;
  cy = std::clamp(cy, top + seal_h / 2, std::max(top + seal_h / 2, top + h - seal_h / 2));
  const bool right = d.edge == Edge::Right;
  for (std::size_t k = n; k >= 1; --k) {
    const std::size_t i = k - 1;
    const float left = x0 + s * static_cast<float>(right ? i : n - k);
    dl->AddRectFilled({left, top}, {left + w, top + h}, IM_COL32(255, 255, 255, 255), 1);
    dl->AddRect({left, top}, {left + w, top + h}, IM_COL32(150, 150, 150, 255), 1);
    if (d.texture) {
      const std::size_t slice = right ? i : n - 1 - i;
      const float sx = right ? left + w - s : left;
      const float u0 = static_cast<float>(slice) / static_cast<float>(n);
      const float u1 = static_cast<float>(slice + 1) / static_cast<float>(n);
      dl->AddImage((*d.texture)->im_texture(), {sx, cy - seal_h / 2}, {sx + s, cy + seal_h / 2}, {u0, 0}, {u1, 1});
    }
    if (s >= 10) {
      const std::string label = std::to_string(k);
      const ImVec2 size = ImGui::CalcTextSize(label.c_str());
      const float scale = 10.0f / ImGui::GetFontSize();
      const float cx = right ? left + w - s / 2 : left + s / 2;
      dl->AddText(ImGui::GetFont(), 10, {cx - size.x * scale / 2, top + h + 1}, ImGui::GetColorU32(ImGuiCol_TextDisabled),
                  label.c_str());
    }
  }
  // Below the picture, not in it: the strips' numbers take its last line.
  if (selected > kPreviewMost)
    psa::text_disabled("first " + std::to_string(kPreviewMost) + " of " + std::to_string(selected) + " pages");
}

void ps_content(app::QuorselApp& app, Dialog& d, const std::expected<std::vector<std::size_t>, std::string>& sel,
                double aspect, std::span<const quorsel_core::pagingseal::Part> parts, bool busy, bool reading,
                SealRequests& rq) {
  psa::text_wrapped(
      "The seal image is cut into strips, one per page, placed at the edge of each page. With the pages fanned out, "
      "the strips form the whole seal.");
  ImGui::Dummy({0, 4});
  ImGui::BeginDisabled(busy);
  // One label column for the seal's form and the signing form under it.
  const float labels = dialogs::label_column(
      {"Seal image:", "Pages:", "Edge:", "Seal width:", "Digital ID:", "Password:", "Reason:", "Save as:"});
  if (dialogs::begin_form("pagingseal", labels)) {
    dialogs::form_row("Seal image:");
    psa::text(ps_file_name(d.image_path, "No image chosen"));
    ImGui::SameLine();
    if (psa::button("Choose\u2026")) rq.choose = true;
    if (reading) {
      ImGui::SameLine();
      psa::text_disabled("Reading the image\u2026");
    } else if (d.image) {
      ImGui::SameLine();
      psa::text_disabled(std::to_string(d.image_width) + " \u00d7 " + std::to_string(d.image_height) + " pixels");
    }
    dialogs::form_row("Pages:");
    constexpr std::pair<const char*, Which> kWhich[] = {
        {"All", Which::All}, {"Odd", Which::Odd}, {"Even", Which::Even}, {"Pages:##range", Which::Range}};
    for (const auto& [label, which] : kWhich) {
      if (psa::radio_button(label, d.pages == which)) d.pages = which;
      ImGui::SameLine();
    }
    ImGui::BeginDisabled(d.pages != Which::Range);
    ImGui::SetNextItemWidth(90);
    psa::input_text_with_hint("##sealrange", "e.g. 1-6", &d.range);
    psa::name("Page range");
    ImGui::EndDisabled();
    dialogs::form_row("Edge:");
    if (psa::radio_button("Right edge", d.edge == Edge::Right)) d.edge = Edge::Right;
    ImGui::SameLine();
    if (psa::radio_button("Left edge", d.edge == Edge::Left)) d.edge = Edge::Left;
    dialogs::form_row("Seal width:");
    const double lo = 5, hi = 200;
    ImGui::SetNextItemWidth(90);
    ImGui::DragScalar("##sealwidth", ImGuiDataType_Double, &d.width_mm, 0.5f, &lo, &hi, "%.1f mm",
                      ImGuiSliderFlags_AlwaysClamp);
    psa::name("Seal width");
    ImGui::SameLine();
    dialogs::label_for_field("Vertical position:");
    ImGui::SameLine();
    float from_top = static_cast<float>(d.from_top);
    ImGui::SetNextItemWidth(160);
    if (psa::slider_float("##sealvertical", &from_top, 0, 100, "%.0f%% from top")) d.from_top = from_top;
    psa::name("Vertical position");
    dialogs::end_form();
  }
  if (!sel) {
    ps_red(sel.error());
  } else {
    ps_preview(app, d, sel->size(), aspect);
    psa::text_disabled(strip_text(sel->size(), d.width_mm));
  }
  if (!parts.empty()) {
    psa::text(existing_text(parts));
    ImGui::SameLine();
    if (psa::small_button("Remove Existing Seals")) rq.remove = true;
  }
  ImGui::Separator();
  psa::checkbox("Sign the document with a digital ID after placing the seal", &d.sign);
  if (d.sign) {
    if (dialogs::begin_form("pagingsealsign", labels)) {
      dialogs::form_row("Digital ID:");
      ImGui::SetNextItemWidth(260);
      const std::string shown = ps_file_name(d.id_path, "Select a digital ID\u2026");
      const bool ids_open = psa::begin_combo("##sealid", shown.c_str());
      psa::name("Digital ID");
      if (ids_open) {
        for (std::size_t i = 0; i < app.prefs.digital_ids.size(); ++i) {
          const auto& p = app.prefs.digital_ids[i];
          ImGui::PushID(static_cast<int>(i));
          if (psa::selectable(ps_file_name(p, "").c_str(), d.id_path == p)) d.id_path = p;
          ImGui::PopID();
        }
        psa::end_combo();
      }
      ImGui::SameLine();
      if (psa::button("Browse\u2026##sealid")) rq.browse_id = true;
      dialogs::form_row("Password:");
      ImGui::SetNextItemWidth(200);
      psa::input_text("##sealpassword", &d.password.text(), ImGuiInputTextFlags_Password);
      psa::name("Password");
      dialogs::form_row("Reason:");
      ImGui::SetNextItemWidth(300);
      psa::input_text("##sealreason", &d.reason);
      psa::name("Reason");
      dialogs::form_row("Save as:");
      ImGui::SetNextItemWidth(300);
      psa::input_text("##sealsaveas", &d.save_as);
      psa::name("Save as");
      ImGui::SameLine();
      if (psa::button("Browse\u2026##sealout")) rq.browse_out = true;
      dialogs::end_form();
    }
    psa::text_disabled(
        "The seal parts are placed first, so the signature covers them; any later change to them shows in the "
        "signature's status.");
  }
  ImGui::EndDisabled();
  if (d.error) ps_red(*d.error);
  psa::action_row();
  if (busy) psa::text("Signing\u2026");
  const bool can_apply = !busy && !reading && d.image.has_value() && sel.has_value();
  // A script's confirmation counts only while the button could be pressed.
  if (!can_apply) rq.apply = false;
  ImGui::BeginDisabled(!can_apply);
  const char* label = d.sign ? "Apply Seal and Sign###apply_seal" : "Apply Seal###apply_seal";
  if (window_keys::default_button(label)) rq.apply = true;
  ImGui::EndDisabled();
  ImGui::SameLine();
  ImGui::BeginDisabled(busy);
  if (psa::button("Cancel")) rq.cancel = true;
  ImGui::EndDisabled();
}

void ps_remove(app::QuorselApp& app, const tab::Tab& tab, std::span<const quorsel_core::pagingseal::Part> parts) {
  if (!document_edit::may_change(app, tab)) return;
  std::set<std::string> ids;
  for (const auto& p : parts) ids.insert(p.id);
  document_edit::apply(app, "Removed the paging seal",
                    [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
                      for (const auto& id : ids)
                        if (auto r = quorsel_core::pagingseal::remove(e, id); !r) return std::unexpected(r.error());
                      return {};
                    });
}

// True when the window closes.
bool ps_apply(app::QuorselApp& app, Dialog& d, const tab::Tab& tab, const std::vector<std::size_t>& pages) {
  if (!d.image) return false;
  if (!document_edit::may_change(app, tab)) return false;
  const auto options = options_of(d, pages, app.prefs.author);
  if (!d.sign) {
    return document_edit::apply(app, "Placed a paging seal on " + std::to_string(pages.size()) + " pages",
                             [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
                               auto r = quorsel_core::pagingseal::apply(e, *d.image, d.image_width, d.image_height,
                                                                        options);
                               if (!r) return std::unexpected(r.error());
                               return {};
                             });
  }
  auto done = seal_and_sign(app, d, *d.image, d.image_width, d.image_height, options);
  if (!done) {
    d.error = std::move(done.error());
    return false;
  }
  d.error.reset();
  d.job = done->job;
  return false;
}

}  // namespace

void open(app::QuorselApp& app) {
  const tab::Tab* tab = app.active_tab();
  if (!tab) return;
  Dialog d;
  d.tab = tab->id;
  if (!app.prefs.digital_ids.empty()) d.id_path = app.prefs.digital_ids.front();
  d.save_as = default_save_as(tab->path);
  ext::state<State>(app).dialog = std::move(d);
}

void close(app::QuorselApp& app) { ext::state<State>(app).dialog.reset(); }

std::expected<Picture, std::string> read_image(const std::filesystem::path& path) {
  const auto refused = [&] {
    return std::unexpected("\u201c" + quorsel_core::utf8::decode_lossy(path.string()) +
                           "\u201d is not an image that can be read (use PNG or JPEG).");
  };
  std::ifstream in(path, std::ios::binary);
  if (!in) return refused();
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto rgba = quorsel_core::images::decode_file(bytes);
  if (!rgba || rgba->width == 0 || rgba->height == 0) return refused();
  const std::uint32_t longest = std::max(rgba->width, rgba->height);
  if (longest > kLongestSide) {
    const std::uint32_t w = reduced_side(rgba->width, longest, kLongestSide);
    const std::uint32_t h = reduced_side(rgba->height, longest, kLongestSide);
    auto reduced = lanczos(rgba->pixels, rgba->width, rgba->height, w, h);
    if (reduced.empty()) return refused();
    rgba->pixels = std::move(reduced);
    rgba->width = w;
    rgba->height = h;
  }
  return Picture{std::move(rgba->pixels), rgba->width, rgba->height};
}

void take_image(Dialog& d, std::filesystem::path path, std::expected<Picture, std::string> read) {
  if (!read) {
    d.error = std::move(read.error());
    return;
  }
  d.image = std::move(read->rgba);
  d.image_width = read->width;
  d.image_height = read->height;
  d.texture.reset();
  d.image_path = std::move(path);
  d.error.reset();
}

void load_image(Dialog& d, std::filesystem::path path) {
  auto read = read_image(path);
  take_image(d, std::move(path), std::move(read));
}

void start_loading(app::QuorselApp& app, Dialog& d, std::filesystem::path path) {
  // Decoding and reducing a large picture takes longer than a frame.
  const std::uint64_t tab = d.tab;
  auto slot = std::make_shared<std::uint64_t>(0);
  const bool window_was_open = app.jobs.window_open;
  const std::uint64_t id = app.jobs.spawn_then<std::expected<Picture, std::string>>(
      nullptr, kImageJob,
      [path](jobs::JobCtx& ctx) -> std::expected<void, std::string> {
        ctx.set_result(read_image(path));
        return {};
      },
      [slot, tab, path](app::QuorselApp& a, std::expected<Picture, std::string> read) mutable {
        auto& dialog = ext::state<State>(a).dialog;
        if (!dialog || dialog->tab != tab || dialog->image_job != *slot) return;
        dialog->image_job.reset();
        take_image(*dialog, std::move(path), std::move(read));
      });
  app.jobs.window_open = window_was_open;
  *slot = id;
  d.image_job = id;
}

void frame(app::QuorselApp& app) {
  auto& slot = ext::state<State>(app).dialog;
  if (!slot) return;
  Dialog d = std::move(*slot);
  slot.reset();
  tab::Tab* tab = app.active_tab();
  if (!tab || tab->id != d.tab || !tab->doc) return;
  const auto doc = tab->doc;
  const std::size_t page_count = doc->page_count();
  const auto parts = quorsel_core::pagingseal::find(*doc);
  SealRequests rq;
  rq.apply = std::exchange(app.ext_ok, false);
  const auto sel = selection(d, page_count);
  const double aspect = preview_aspect(*doc, sel ? std::optional<std::size_t>(sel->front()) : std::nullopt);
  const bool busy = ps_busy(app, d);
  const bool reading = ps_reading(app, d);
  bool open_flag = true;
  ImGui::SetNextWindowSize({560, 0}, ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowPos({640, 380}, ImGuiCond_FirstUseEver, {0.5f, 0.5f});
  dialogs::keep_in_view("Paging Seal");
  if (psa::begin_action_window("Paging Seal", &open_flag)) ps_content(app, d, sel, aspect, parts, busy, reading, rq);
  psa::end_window();
  if (busy && !open_flag) open_flag = true;  // the signing job finishes the window
  if (rq.choose) {
    const auto chosen = app.file_dialogs->open_files({app::FileFilter{"Image", {"png", "jpg", "jpeg"}}}, false);
    if (!chosen.empty()) start_loading(app, d, chosen.front());
  }
  if (rq.browse_id) {
    const auto chosen = app.file_dialogs->open_files({app::FileFilter{"Digital ID", {"p12", "pfx"}}}, false);
    if (!chosen.empty()) d.id_path = chosen.front();
  }
  if (rq.browse_out) {
    if (const auto chosen = app.file_dialogs->save_file("sealed.pdf", {app::FileFilter{"PDF", {"pdf"}}}))
      d.save_as = quorsel_core::utf8::decode_lossy(chosen->string());
  }
  if (rq.remove) ps_remove(app, *tab, parts);
  bool stays = open_flag && !rq.cancel;
  if (stays && rq.apply && sel && ps_apply(app, d, *tab, *sel)) stays = false;
  if (stays) slot = std::move(d);
}

bool is_step(std::string_view name) {
  return name == "assert-seal" || name == "seal-image" || name == "seal-sign" || name == "seal-set";
}

std::string masked(std::string_view step_text) {
  constexpr std::string_view kStep = "signx:seal-sign";
  const auto at = step_text.find(kStep);
  if (at == std::string_view::npos) return std::string(step_text);
  const auto first = step_text.find('|', at);
  if (first == std::string_view::npos) return std::string(step_text);
  const auto second = step_text.find('|', first + 1);
  std::string out(step_text.substr(0, first + 1));
  out += "***";
  if (second != std::string_view::npos) out += step_text.substr(second);
  return out;
}

namespace {

std::optional<double> ps_number(std::string_view v) {
  double out = 0;
  const char* end = v.data() + v.size();
  const auto [p, ec] = std::from_chars(v.data(), end, out);
  if (ec != std::errc{} || p != end || v.empty() || !std::isfinite(out)) return std::nullopt;
  return out;
}

StepAnswer ps_set(Dialog& d, std::string_view arg) {
  std::size_t start = 0;
  while (true) {
    const auto end = arg.find(';', start);
    const std::string_view setting = arg.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    const auto eq = setting.find('=');
    if (eq == std::string_view::npos) return {true, "bad setting " + std::string(setting)};
    const std::string_view key = setting.substr(0, eq);
    const std::string_view value = setting.substr(eq + 1);
    if (key == "edge") {
      d.edge = value == "left" ? Edge::Left : Edge::Right;
    } else if (key == "pages") {
      if (value == "all") {
        d.pages = Which::All;
      } else if (value == "odd") {
        d.pages = Which::Odd;
      } else if (value == "even") {
        d.pages = Which::Even;
      } else {
        d.pages = Which::Range;
        d.range = std::string(value);
      }
    } else if (key == "width") {
      const auto n = ps_number(value);
      if (!n) return {true, "bad width " + std::string(value)};
      d.width_mm = *n;
    } else if (key == "vertical") {
      const auto n = ps_number(value);
      if (!n) return {true, "bad position " + std::string(value)};
      d.from_top = *n;
    } else {
      return {true, "unknown setting " + std::string(key)};
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return {false, "seal settings " + std::string(arg)};
}

}  // namespace

StepAnswer automation(app::QuorselApp& app, std::string_view step, std::string_view arg) {
  if (step == "assert-seal") {
    std::string_view t = quorsel_core::utf8::trim_white_space(arg);
    if (t.starts_with('+')) t.remove_prefix(1);
    std::size_t want = 0;
    const auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), want);
    if (t.empty() || ec != std::errc{} || p != t.data() + t.size()) return {true, "bad count " + std::string(arg)};
    const tab::Tab* tab = app.active_tab();
    const std::size_t found = tab && tab->doc ? quorsel_core::pagingseal::find(*tab->doc).size() : 0;
    if (found == want) return {false, "seal parts ok: " + std::to_string(found)};
    return {true, std::to_string(found) + " paging seal part(s), expected " + std::to_string(want)};
  }
  auto& slot = ext::state<State>(app).dialog;
  if (!slot) return {true, "the Paging Seal dialog is not open"};
  Dialog& d = *slot;
  if (step == "seal-image") {
    // The picture is read as Choose… reads it; the step holds until the job is done.
    auto& waiting = d.script_image_job;
    if (!waiting) {
      start_loading(app, d, std::filesystem::path(std::string(arg)));
      waiting = d.image_job;
    }
    if (ps_reading(app, d) && d.image_job == waiting) {
      StepAnswer later;
      later.pending = true;
      return later;
    }
    waiting.reset();
    if (d.error) return {true, *d.error};
    return {false, "seal image " + std::string(arg)};
  }
  if (step == "seal-sign") {
    std::string_view parts[3];
    std::string_view rest = arg;
    for (std::size_t i = 0; i < 3; ++i) {
      const auto bar = rest.find('|');
      parts[i] = rest.substr(0, bar);
      if (bar == std::string_view::npos) break;
      rest = rest.substr(bar + 1);
    }
    d.sign = true;
    d.id_path = std::filesystem::path(std::string(parts[0]));
    d.password.assign(parts[1]);
    d.save_as = std::string(parts[2]);
    return {false, "seal signing set"};
  }
  if (step == "seal-set") return ps_set(d, arg);
  return {true, "unknown step " + std::string(step)};
}

}  // namespace tirven::sign::seal
