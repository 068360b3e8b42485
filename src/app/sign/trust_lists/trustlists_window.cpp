// The Trust Lists window and the trust-list script steps.

#include "app/sign/trust_lists/trustlists_window.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/shell/commands/ext.h"
#include "app/document/jobs/jobs.h"
#include "app/document/tabs/app.h"
#include "app/sign/trust_lists/trustlists_update.h"
#include "app/shell/window/a11y.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/shell/style/style.h"
#include "app/shell/window/ui_services.h"

namespace tirven::sign::trustlists {

namespace {

const std::vector<app::FileFilter>& tlw_cert_filters() {
  static const std::vector<app::FileFilter> f{{"Certificates", {"pem", "cer", "crt", "der", "p7c", "p7b"}}};
  return f;
}

// What the window's controls asked for in one frame, done after it is drawn.
struct TlwRequests {
  bool update = false;
  bool import = false;
  bool close = false;
  bool choose_pin = false;
  std::optional<std::string> flip;
  std::optional<std::string> remove;
  bool address_done = false;  // the address field's editing ended
};

std::string tlw_lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

Dialog tlw_fresh() {
  Dialog d;
  d.settings = load().settings;
  d.address = d.settings.lotl_url;
  d.pinned_choice = d.settings.pinned_file.has_value();
  return d;
}

void tlw_eu_state(const Stored& stored) {
  const auto eu = std::find_if(stored.sources.begin(), stored.sources.end(), [](const Source& s) { return s.id == "eu"; });
  if (eu == stored.sources.end()) {
    app_a11y::text_disabled("The EU lists have not been imported yet.");
    return;
  }
  app_a11y::text("Last update: " + eu->imported + " \u2014 " + std::to_string(eu->anchors.size()) +
                 " certificate(s), list sequence " + (eu->sequence ? std::to_string(*eu->sequence) : std::string()));
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  app_a11y::text_wrapped(eu->verification);
  ImGui::PopStyleColor();
  std::size_t with_problems = 0;
  for (const auto& l : eu->lists) with_problems += l.problem ? 1 : 0;
  if (with_problems == 0) return;
  ImGui::PushID("tlproblems");
  if (app_a11y::collapsing_header((std::to_string(with_problems) + " list(s) with problems###tlproblems").c_str())) {
    for (const auto& l : eu->lists)
      if (l.problem) app_a11y::text_wrapped(l.territory + ": " + *l.problem);
  }
  ImGui::PopID();
}

void tlw_signers(Dialog& d, TlwRequests& rq) {
  app_a11y::text("Signers of the List of Trusted Lists:");
  ImGui::Indent();
  if (app_a11y::radio_button("Accept on first use, then require a signer named by the accepted list", !d.pinned_choice)) {
    d.pinned_choice = false;
    d.settings.pinned_file.reset();
  }
  if (app_a11y::radio_button("Only certificates in this file (from the Official Journal):", d.pinned_choice))
    d.pinned_choice = true;
  if (d.pinned_choice) {
    app_a11y::text_disabled(d.settings.pinned_file ? *d.settings.pinned_file : std::string("No file chosen"));
    ImGui::SameLine();
    if (app_a11y::button("Choose\u2026")) rq.choose_pin = true;
  }
  ImGui::Unindent();
}

// The label column of the window's forms, so that the address and the filter start at one x.
float tlw_labels() { return dialogs::label_column({"List of Trusted Lists:", "Filter:"}); }

// The address takes the rest of the window's width beside its label; the signer choices, too
// long to sit beside theirs, go under their heading.
void tlw_settings_grid(Dialog& d, TlwRequests& rq) {
  if (dialogs::begin_form("tl_address_form", tlw_labels())) {
    dialogs::form_row("List of Trusted Lists:");
    ImGui::SetNextItemWidth(-FLT_MIN);
    const bool enter = app_a11y::input_text("##tl_address", &d.address, ImGuiInputTextFlags_EnterReturnsTrue);
    app_a11y::name("List of Trusted Lists:");
    // Saved when the editing ends, so that one keystroke does not drop the learnt signers.
    if (enter || ImGui::IsItemDeactivated()) rq.address_done = true;
    dialogs::end_form();
  }
  tlw_signers(d, rq);
}

void tlw_sources(const Stored& stored, TlwRequests& rq) {
  for (const Source& s : stored.sources) {
    ImGui::PushID(s.id.c_str());
    bool enabled = s.enabled;
    if (app_a11y::checkbox("##enabled", &enabled)) rq.flip = s.id;
    app_a11y::name(s.name);
    app_a11y::tooltip("Use these certificates when validating signatures");
    ImGui::SameLine();
    dialogs::strong(s.name);
    ImGui::SameLine();
    app_a11y::text(std::to_string(s.anchors.size()) + " certificate(s), imported " + s.imported);
    ImGui::SameLine();
    if (app_a11y::small_button("Remove")) rq.remove = s.id;
    ImGui::PopID();
  }
}

void tlw_certificates(Dialog& d, const Stored& stored) {
  const std::uint64_t total = anchor_count(stored);
  if (total == 0) return;
  ImGui::PushID("tlanchors");
  if (!app_a11y::collapsing_header(("Certificates (" + std::to_string(total) + ")###tlanchors").c_str())) {
    ImGui::PopID();
    return;
  }
  if (dialogs::begin_form("tl_filter_form", tlw_labels())) {
    dialogs::form_row("Filter:");
    app_a11y::input_text("##tl_filter", &d.filter);
    app_a11y::name("Filter:");
    dialogs::end_form();
  }
  const std::string needle = tlw_lower(d.filter);
  if (app_a11y::begin_child("##tlanchorscroll", {0, 220})) {
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, {6, 1.5f});
    if (ImGui::BeginTable("tlanchorgrid", 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
      ImGui::TableNextRow();
      for (const char* h : {"Certificate", "Territory", "Source"}) {
        ImGui::TableNextColumn();
        dialogs::strong(h);
      }
      for (const Source& s : stored.sources) {
        if (!s.enabled) continue;
        ImGui::PushID(s.id.c_str());
        int row = 0;
        for (const StoredAnchor& a : s.anchors) {
          if (!needle.empty() && tlw_lower(a.subject + " " + a.provider + " " + a.territory).find(needle) == std::string::npos)
            continue;
          ImGui::PushID(row++);
          ImGui::TableNextRow();
          ImGui::TableNextColumn();
          app_a11y::text(a.subject);
          app_a11y::tooltip(a.provider + "\n" + a.service);
          ImGui::TableNextColumn();
          app_a11y::text(a.territory);
          ImGui::TableNextColumn();
          app_a11y::text(s.name);
          ImGui::PopID();
        }
        ImGui::PopID();
      }
      ImGui::EndTable();
    }
    ImGui::PopStyleVar();
  }
  app_a11y::end_child();
  ImGui::PopID();
}

// Draws the window; false once it was closed by its title-bar button.
bool tlw_draw(Dialog& d, const Stored& stored, TlwRequests& rq) {
  ImGui::SetNextWindowPos({640, 380}, ImGuiCond_FirstUseEver, {0.5f, 0.5f});
  // 620 points wide; the height follows the sections as they open and close.
  ImGui::SetNextWindowContentSize({620 - 2 * ImGui::GetStyle().WindowPadding.x, 0});
  bool open = true;
  if (app_a11y::begin_action_window("Trust Lists", &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize)) {
    dialogs::strong("European Union Trusted Lists");
    app_a11y::text_wrapped(
        "Certificates of qualified certificate authorities with granted status are taken from the national lists that "
        "the EU List of Trusted Lists points to. Each list's signature is checked before it is used.");
    tlw_settings_grid(d, rq);
    app_a11y::checkbox("Also trust qualified timestamping authorities", &d.settings.include_timestamping);
    app_a11y::checkbox("Check for updates automatically every", &d.settings.auto_update);
    ImGui::SameLine();
    int days = static_cast<int>(std::clamp<std::uint32_t>(d.settings.interval_days, 1, 365));
    ImGui::SetNextItemWidth(60);
    if (ImGui::DragInt("##tl_days", &days, 1.0f, 1, 365, "%d", ImGuiSliderFlags_AlwaysClamp))
      d.settings.interval_days = static_cast<std::uint32_t>(days);
    app_a11y::item(app_a11y::Role::Slider, "Days between updates", std::to_string(days));
    ImGui::SameLine();
    app_a11y::text("days");
    tlw_eu_state(stored);
    if (d.busy) {
      static constexpr const char* kTurns[] = {"|", "/", "-", "\\"};
      ImGui::TextUnformatted(kTurns[static_cast<int>(ImGui::GetTime() * 8.0) % 4]);
      ImGui::SameLine();
      app_a11y::text("Updating\u2026");
    } else {
      if (style::StrongText bold; app_a11y::button("Update Now")) rq.update = true;
      app_a11y::tooltip("Download the lists now (needs an Internet connection)");
    }
    if (d.message) {
      const ImVec4 colour = d.message->first ? ImVec4(30 / 255.f, 130 / 255.f, 60 / 255.f, 1) : ImVec4(200 / 255.f, 50 / 255.f, 50 / 255.f, 1);
      ImGui::PushStyleColor(ImGuiCol_Text, colour);
      app_a11y::text_wrapped(d.message->second);
      ImGui::PopStyleColor();
    }
    ImGui::Separator();
    dialogs::strong("Imported trust anchors");
    tlw_sources(stored, rq);
    if (app_a11y::button("Import from File\u2026")) rq.import = true;
    app_a11y::tooltip("PEM, DER or PKCS #7 (.p7c, .p7b) certificate bundle");
    tlw_certificates(d, stored);
    ImGui::Separator();
    app_a11y::action_row();
    if (app_a11y::button("Close")) rq.close = true;
  }
  app_a11y::end_window();
  return open;
}

// Saves the settings the window changed; the learnt signers go when the address or the pinned
// file changed.
void tlw_save_settings(app::QuorselApp& app, Dialog& d, const Settings& before) {
  const Settings& s = d.settings;
  if (s.auto_update == before.auto_update && s.interval_days == before.interval_days && s.lotl_url == before.lotl_url &&
      s.pinned_file == before.pinned_file && s.include_timestamping == before.include_timestamping)
    return;
  Stored stored = load();
  const bool had_learnt = !stored.settings.learnt_signers.empty();
  Settings& out = stored.settings;
  const bool same_address = out.lotl_url == s.lotl_url;
  out.lotl_url = s.lotl_url;
  out.pinned_file = s.pinned_file;
  out.interval_days = s.interval_days;
  out.auto_update = s.auto_update;
  out.include_timestamping = s.include_timestamping;
  if (s.pinned_file || !same_address) out.learnt_signers.clear();
  d.settings.learnt_signers = out.learnt_signers;
  d.settings.last_check = out.last_check;
  if (auto saved = store(std::move(stored)); !saved) {
    app.dialogs.error = saved.error();
    return;
  }
  if (had_learnt && !same_address)
    d.message = std::pair{false, std::string("The signers learnt from the earlier list were dropped; the next update "
                                             "accepts a list on first use.")};
}

void tlw_edit_source(const std::string& id, bool remove) {
  Stored stored = load();
  if (remove) {
    std::erase_if(stored.sources, [&](const Source& s) { return s.id == id; });
  } else {
    const auto it = std::find_if(stored.sources.begin(), stored.sources.end(), [&](const Source& s) { return s.id == id; });
    if (it == stored.sources.end()) return;
    it->enabled = !it->enabled;
  }
  (void)store(std::move(stored));  // the next frame shows what is stored
}

std::optional<std::string> tlw_choose(app::QuorselApp& app) {
  const auto chosen = app.file_dialogs->open_files(tlw_cert_filters(), false);
  if (chosen.empty()) return std::nullopt;
  return chosen.front().string();
}

// "+"? digits, at most 64 bits.
std::optional<std::uint64_t> tlw_count(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

StepAnswer tlw_set(app::QuorselApp& app, std::string_view step, std::string_view arg, bool url) {
  Stored stored = load();
  if (url) {
    stored.settings.lotl_url = std::string(arg);
    stored.settings.learnt_signers.clear();
  } else {
    stored.settings.pinned_file = std::string(arg);
  }
  if (auto saved = store(stored); !saved) return {true, saved.error()};
  auto& st = ext::state<State>(app);
  if (st.open_dialog) {
    st.open_dialog->settings = stored.settings;
    st.open_dialog->address = stored.settings.lotl_url;
    st.open_dialog->pinned_choice = stored.settings.pinned_file.has_value();
  }
  return {false, "trust lists: " + std::string(step) + " set"};
}

// Reading and parsing the chosen file runs in a job; its continuation stores the source on
// this thread, as the update's does, so that two writers of the store never meet, and tells
// the window (when it is still open) how it went.
void tlw_import(app::QuorselApp& app, const std::string& path) {
  using Parsed = std::expected<Source, std::string>;
  jobs::Work work = [path](jobs::JobCtx& ctx) -> std::expected<void, std::string> {
    ctx.set_result(Parsed(file_source(path)));
    return {};
  };
  app.jobs.spawn_then<Parsed>(nullptr, "Import trust anchors", std::move(work), [path](app::QuorselApp& a, Parsed src) {
    auto n = src ? store_file_source(std::move(*src)) : std::expected<std::size_t, std::string>(std::unexpect, src.error());
    auto message = n ? std::pair{true, "Imported " + std::to_string(*n) + " certificate(s) from " + path}
                     : std::pair{false, n.error()};
    auto& st = ext::state<State>(a);
    if (st.open_dialog)
      st.open_dialog->message = std::move(message);
    else if (message.first)
      a.set_status(std::move(message.second));
    else
      a.dialogs.error = std::move(message.second);
  });
}

}  // namespace

void open(app::QuorselApp& app) { ext::state<State>(app).open_dialog = tlw_fresh(); }

void close(app::QuorselApp& app) { ext::state<State>(app).open_dialog.reset(); }

void frame(app::QuorselApp& app) {
  auto_update_check(app);
  settle_update(app);
  // A change the writer could not put on disk is said where the user looks, once the slot is free.
  if (!app.dialogs.error)
    if (auto failed = take_write_failure()) app.dialogs.error = std::move(*failed);
  auto& st = ext::state<State>(app);
  if (!st.open_dialog) return;
  Dialog d = std::move(*st.open_dialog);
  st.open_dialog.reset();
  const std::shared_ptr<const Stored> stored = current();
  TlwRequests rq;
  rq.update = std::exchange(app.ext_ok, false);
  const Settings before = d.settings;
  const bool still_open = tlw_draw(d, *stored, rq);
  if (rq.address_done) d.settings.lotl_url = d.address;
  if (rq.choose_pin) {
    if (auto path = tlw_choose(app)) d.settings.pinned_file = std::move(*path);
  }
  tlw_save_settings(app, d, before);
  if (rq.flip) tlw_edit_source(*rq.flip, false);
  if (rq.remove) tlw_edit_source(*rq.remove, true);
  if (rq.import) {
    if (auto path = tlw_choose(app)) tlw_import(app, *path);
  }
  // The update's bookkeeping reaches the window through the state while it is put back.
  ext::state<State>(app).open_dialog = std::move(d);
  if (rq.update && !ext::state<State>(app).open_dialog->busy) {
    ext::state<State>(app).open_dialog->message.reset();
    start_update(app, true);
  }
  if (!still_open || rq.close) ext::state<State>(app).open_dialog.reset();
}

StepAnswer automation(app::QuorselApp& app, std::string_view step, std::string_view arg) {
  if (step == "trust-import-file") {
    auto n = import_file(std::string(arg));
    if (!n) return {true, n.error()};
    app.set_status("Imported " + std::to_string(*n) + " certificate(s)");
    return {false, "trust lists: imported " + std::to_string(*n) + " certificate(s)"};
  }
  if (step == "trust-url") return tlw_set(app, step, arg, true);
  if (step == "trust-pin") return tlw_set(app, step, arg, false);
  if (step == "assert-trust") {
    const std::size_t eq = arg.find('=');
    const std::optional<std::string_view> name =
        eq == std::string_view::npos ? std::nullopt : std::optional(arg.substr(0, eq));
    const std::string_view count_text = eq == std::string_view::npos ? arg : arg.substr(eq + 1);
    const auto count = tlw_count(count_text);
    if (!count) return {true, "bad count " + std::string(count_text)};
    std::uint64_t sum = 0;
    for (const Source& s : load().sources)
      if (!name || s.id == *name || s.name == *name) sum += s.anchors.size();
    if (sum == *count) return {false, "trust anchors ok: " + std::to_string(sum)};
    return {true, std::to_string(sum) + " trust anchor(s), expected " + std::to_string(*count)};
  }
  return {true, "unknown step " + std::string(step)};
}

}  // namespace tirven::sign::trustlists
