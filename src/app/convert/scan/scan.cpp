#include "app/convert/scan/scan.h"

#include <algorithm>
#include <array>
#include <string>
#include <type_traits>
#include <utility>

#include <imgui.h>

#include "app/shell/commands/ext.h"
#include "app/shell/commands/rows.h"
#include "app/document/tabs/app.h"
#include "app/document/jobs/jobs.h"
#include "app/document/tabs/json.h"
#include "app/protect/policies/store.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/window_keys.h"
#include "app/shell/window/ui_services.h"
#include "scan/discover.h"
#include "scan/escl.h"
#include "scan/sane.h"

namespace tirven::scan {

namespace scui_store {

// The two stored lists as the settings store carries them; their rules are the scan model's.
struct PresetFile {
  std::vector<qs::Preset> list;
};
struct DeviceFile {
  std::vector<qs::Device> list;
};

std::expected<PresetFile, json::Error> read_json(const json::Value& v, std::type_identity<PresetFile>) {
  auto list = qs::read_presets(json::write_compact(v));
  if (!list) return std::unexpected(json::error_at(v, list.error()));
  return PresetFile{std::move(*list)};
}

std::expected<DeviceFile, json::Error> read_json(const json::Value& v, std::type_identity<DeviceFile>) {
  auto list = qs::read_devices(json::write_compact(v));
  if (!list) return std::unexpected(json::error_at(v, list.error()));
  return DeviceFile{std::move(*list)};
}

json::Value to_json(const PresetFile& f) {
  auto v = json::parse(qs::write_presets(f.list));
  return v ? std::move(*v) : json::Value::array();
}

json::Value to_json(const DeviceFile& f) {
  auto v = json::parse(qs::write_devices(f.list));
  return v ? std::move(*v) : json::Value::array();
}

constexpr std::string_view kPresets = "scan-presets.json";
constexpr std::string_view kScanners = "scanners.json";

}  // namespace scui_store

namespace scui_dialog {

namespace a11y = app_a11y;

constexpr std::array<qs::ColorMode, 3> kColors{qs::ColorMode::Color, qs::ColorMode::Gray, qs::ColorMode::BlackWhite};
constexpr std::array<std::uint32_t, 4> kResolutions{150, 200, 300, 600};
constexpr std::array<qs::Paper, 4> kPapers{qs::Paper::Letter, qs::Paper::Legal, qs::Paper::A4, qs::Paper::A5};
const ImVec4 kWarning{0.85f, 0.45f, 0.1f, 1.0f};

const char* color_label(qs::ColorMode c) {
  switch (c) {
    case qs::ColorMode::Color: return "Color";
    case qs::ColorMode::Gray: return "Grayscale";
    case qs::ColorMode::BlackWhite: return "Black and white";
  }
  return "Color";
}

const char* paper_label(qs::Paper p) {
  switch (p) {
    case qs::Paper::Letter: return "Letter";
    case qs::Paper::Legal: return "Legal";
    case qs::Paper::A4: return "A4";
    case qs::Paper::A5: return "A5";
  }
  return "Letter";
}

std::string dpi_label(std::uint32_t dpi) { return std::to_string(dpi) + " dpi"; }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::shared_ptr<Waker> waker_of(app::QuorselApp& app) {
  State& st = ext::state<State>(app);
  if (!st.waker) st.waker = std::make_shared<Waker>(app.toolkit);
  return st.waker;
}

void fetch_caps(app::QuorselApp& app, Dialog& d, const qs::Device& device) {
  State& st = ext::state<State>(app);
  std::uint64_t number = 0;
  {
    std::lock_guard lock(d.caps->mutex);
    number = ++d.caps->request;
    d.caps->value.reset();
  }
  auto slot = d.caps;
  auto ask = st.services.capabilities;
  auto wake = waker_of(app);
  auto started = st.services.start_worker([slot, number, ask, device, wake] {
    auto answer = ask(device);
    CapsAnswer got = answer ? CapsAnswer(std::move(*answer)) : CapsAnswer(std::unexpect, answer.error().display());
    {
      std::lock_guard lock(slot->mutex);
      if (slot->request != number) return;  // the user has picked another scanner since
      slot->value = std::move(got);
    }
    wake->wake();
  });
  if (!started) {
    std::lock_guard lock(d.caps->mutex);
    d.caps->value = CapsAnswer(std::unexpect, "the scanner could not be asked: " + started.error());
  }
}

// The three capability flags: none said no while there is no answer or an error.
struct Allowed {
  bool flatbed = true, feeder = true, duplex = true;
};

Allowed allowed_by(const std::optional<CapsAnswer>& caps) {
  if (!caps || !caps->has_value()) return {};
  return {(*caps)->flatbed, (*caps)->feeder, (*caps)->duplex};
}

void strong_button_style() {
  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.20f, 0.45f, 0.85f, 1.0f));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.28f, 0.53f, 0.92f, 1.0f));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.15f, 0.38f, 0.75f, 1.0f));
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
}

void spinner() {
  static constexpr const char* kFrames[] = {"|", "/", "-", "\\"};
  ImGui::TextUnformatted(kFrames[static_cast<int>(ImGui::GetTime() * 8.0) % 4]);
}

struct Pressed {
  bool add = false, save = false, scan = false, search = false;
};

// The label column of the window's forms, so that every field starts at one x.
float scan_labels() {
  return dialogs::label_column(
      {"Scanner:", "Preset:", "Source:", "Sides:", "Color mode:", "Resolution:", "Paper size:", "Output:"});
}

void settings_grid(Dialog& d, const std::optional<CapsAnswer>& caps) {
  ImGuiID combo = 0;  // the combo box just drawn, named for the accessibility tree
  qs::Settings& s = d.current.settings;
  const Allowed allowed = allowed_by(caps);
  if (!dialogs::begin_form("scan_settings", scan_labels())) return;

  dialogs::form_row("Source:");
  ImGui::BeginDisabled(!allowed.flatbed);
  if (a11y::radio_button("Flatbed", s.source == qs::Source::Flatbed)) s.source = qs::Source::Flatbed;
  ImGui::EndDisabled();
  ImGui::SameLine();
  ImGui::BeginDisabled(!allowed.feeder);
  if (a11y::radio_button("Document feeder", s.source == qs::Source::Feeder)) s.source = qs::Source::Feeder;
  ImGui::EndDisabled();

  dialogs::form_row("Sides:");
  ImGui::BeginDisabled(s.source != qs::Source::Feeder || !allowed.duplex);
  a11y::checkbox("Both sides", &s.duplex);
  ImGui::EndDisabled();

  dialogs::form_row("Color mode:");
  ImGui::SetNextItemWidth(200);
  if (a11y::begin_combo("##scan_color", color_label(s.color))) {
    combo = a11y::last_item_id();
    for (qs::ColorMode c : kColors) {
      if (caps && caps->has_value() && !(*caps)->colors.empty() && std::ranges::find((*caps)->colors, c) == (*caps)->colors.end())
        continue;
      if (a11y::selectable(color_label(c), s.color == c)) s.color = c;
    }
    a11y::end_combo();
  } else {
    combo = a11y::last_item_id();
  }
  a11y::name(combo, "Color mode");

  dialogs::form_row("Resolution:");
  ImGui::SetNextItemWidth(200);
  const std::string shown = dpi_label(s.dpi);
  if (a11y::begin_combo("##scan_dpi", shown.c_str())) {
    combo = a11y::last_item_id();
    std::vector<std::uint32_t> offered(kResolutions.begin(), kResolutions.end());
    if (caps && caps->has_value() && !(*caps)->resolutions.empty()) offered = (*caps)->resolutions;
    for (std::uint32_t dpi : offered) {
      const std::string label = dpi_label(dpi);
      if (a11y::selectable(label.c_str(), s.dpi == dpi)) s.dpi = dpi;
    }
    a11y::end_combo();
  } else {
    combo = a11y::last_item_id();
  }
  a11y::name(combo, "Resolution");

  dialogs::form_row("Paper size:");
  ImGui::SetNextItemWidth(200);
  if (a11y::begin_combo("##scan_paper", paper_label(s.paper))) {
    combo = a11y::last_item_id();
    for (qs::Paper p : kPapers)
      if (a11y::selectable(paper_label(p), s.paper == p)) s.paper = p;
    a11y::end_combo();
  } else {
    combo = a11y::last_item_id();
  }
  a11y::name(combo, "Paper size");
  dialogs::end_form();
}

Pressed draw_contents(app::QuorselApp& app, Dialog& d, const std::optional<CapsAnswer>& caps) {
  Pressed pressed;
  ImGuiID combo = 0;
  const bool valid = d.selected < d.devices.size();

  const float labels = scan_labels();
  if (dialogs::begin_form("scan_device", labels)) {
    dialogs::form_row("Scanner:");
    ImGui::SetNextItemWidth(260);
    const std::string preview = valid ? d.devices[d.selected].name : d.searched ? "None found" : "Searching\u2026";
    if (a11y::begin_combo("##scanner_pick", preview.c_str())) {
      combo = a11y::last_item_id();
      for (std::size_t i = 0; i < d.devices.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        if (a11y::selectable(d.devices[i].name.c_str(), i == d.selected)) d.selected = i;
        ImGui::PopID();
      }
      a11y::end_combo();
    } else {
      combo = a11y::last_item_id();
    }
    a11y::name(combo, "Scanner");
    ImGui::SameLine();
    pressed.search = a11y::button("Search Again");

    ImGui::SetNextItemWidth(300);
    a11y::input_text_with_hint("##scan_address", "or a scanner address, e.g. http://192.168.1.20/eSCL", &d.address);
    a11y::name("Scanner address");
    ImGui::SameLine();
    const bool addable = can_add(d.address);
    ImGui::BeginDisabled(!addable);
    pressed.add = a11y::button("Add") && addable;
    ImGui::EndDisabled();
    dialogs::end_form();
  }

  if (caps && !caps->has_value()) {
    ImGui::PushStyleColor(ImGuiCol_Text, kWarning);
    a11y::text_wrapped(caps->error());
    ImGui::PopStyleColor();
  } else if (caps) {
    a11y::text_disabled((*caps)->model);
  } else if (!d.devices.empty()) {
    spinner();
    ImGui::SameLine();
    a11y::text("Asking the scanner what it supports\u2026");
    // No worker wakes the UI for the spinner itself.
    if (app.toolkit) app.toolkit->request_after(std::chrono::milliseconds(100));
  } else {
    ImGui::PushTextWrapPos(0);
    a11y::text_disabled(
        "No scanners found yet. Network scanners that support AirScan/eSCL are found automatically; SANE scanners "
        "appear when scanimage is installed.");
    ImGui::PopTextWrapPos();
  }
  ImGui::Separator();

  if (dialogs::begin_form("scan_preset", labels)) {
    dialogs::form_row("Preset:");
    ImGui::SetNextItemWidth(220);
    if (a11y::begin_combo("##scan_preset", d.current.name.c_str())) {
      combo = a11y::last_item_id();
      for (std::size_t i = 0; i < d.presets.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        if (a11y::selectable(d.presets[i].name.c_str(), d.presets[i].name == d.current.name)) d.current = d.presets[i];
        ImGui::PopID();
      }
      a11y::end_combo();
    } else {
      combo = a11y::last_item_id();
    }
    a11y::name(combo, "Preset");
    ImGui::SameLine();
    pressed.save = a11y::button("Save Preset");
    dialogs::end_form();
  }

  settings_grid(d, caps);

  a11y::checkbox("Ask to scan more pages", &d.current.prompt_more);
  a11y::checkbox("Reduce file size", &d.current.optimize);
  a11y::checkbox("Make searchable (OCR) afterwards", &d.current.ocr);

  if (dialogs::begin_form("scan_output", labels)) {
    dialogs::form_row("Output:");
    if (a11y::radio_button("New document", !d.append)) d.append = false;
    dialogs::beside_if_fits(dialogs::marked_width("Append to the open document"));
    const bool open_document = app.active < app.tabs.size();
    ImGui::BeginDisabled(!open_document);
    if (a11y::radio_button("Append to the open document", d.append) && open_document) d.append = true;
    ImGui::EndDisabled();
    dialogs::end_form();
  }

  ImGui::BeginDisabled(d.devices.empty());
  strong_button_style();
  pressed.scan = window_keys::default_button("Scan") && !d.devices.empty();
  ImGui::PopStyleColor(4);
  ImGui::EndDisabled();
  return pressed;
}

void draw_dialog(app::QuorselApp& app, State& st) {
  Dialog& d = *st.dialog;
  const bool confirm = std::exchange(app.ext_ok, false);

  std::optional<std::vector<qs::Device>> found;
  {
    std::lock_guard lock(d.found->mutex);
    found = std::exchange(d.found->value, std::nullopt);
  }
  if (found) {
    d.searched = true;
    for (auto& device : *found)
      if (std::ranges::find(d.devices, device) == d.devices.end()) d.devices.push_back(std::move(device));
  }

  if (d.selected < d.devices.size() && d.caps_for != d.selected) {
    d.caps_for = d.selected;
    fetch_caps(app, d, d.devices[d.selected]);
  }

  std::optional<CapsAnswer> caps;
  {
    std::lock_guard lock(d.caps->mutex);
    caps = d.caps->value;
  }

  bool open = true;
  Pressed pressed;
  ImGui::SetNextWindowSize(ImVec2(480, 0), ImGuiCond_FirstUseEver);
  if (a11y::begin_window("Scan", &open)) pressed = draw_contents(app, d, caps);
  a11y::end_window();

  // `d` may be gone after each of these.
  if (pressed.search) search(app, d);
  if (pressed.add) add_typed(d);
  if (pressed.save) {
    if (auto saved = save_preset(d); !saved) app.dialogs.error = saved.error();
    return;
  }
  if (!open) {
    st.dialog.reset();
    return;
  }
  if ((pressed.scan || confirm) && !d.devices.empty()) {
    Dialog taken = std::move(*st.dialog);
    st.dialog.reset();
    if (taken.selected < taken.devices.size())
      start(app, taken.devices[taken.selected], taken.current, taken.append);
  }
}

}  // namespace scui_dialog

void Waker::wake() {
  std::lock_guard lock(mutex_);
  if (repaint_) repaint_->request();
}

void Waker::detach() {
  std::lock_guard lock(mutex_);
  repaint_ = nullptr;
}

State::~State() {
  if (waker) waker->detach();
}

Services real_services() {
  Services s;
  s.discover = [](std::chrono::seconds limit) { return qs::discover::all(static_cast<double>(limit.count())); };
  s.capabilities = [](const qs::Device& device) {
    return device.kind == qs::Device::Kind::Escl ? qs::escl::capabilities(device.url())
                                                 : qs::sane::capabilities(device.id());
  };
  s.scan = [](const qs::Device& device, const qs::Settings& settings, const qs::CancelTest& cancelled,
              const qs::Progress& progress) {
    return device.kind == qs::Device::Kind::Escl ? qs::escl::scan(device.url(), settings, cancelled, progress)
                                                 : qs::sane::scan(device.id(), settings, cancelled, progress);
  };
  s.start_worker = [](std::move_only_function<void()> body) {
    return jobs::start_detached_thread("scanner", std::move(body));
  };
  return s;
}

quorsel_core::optimize::Settings reduce_settings() {
  namespace opt = quorsel_core::optimize;
  opt::Settings s;
  s.colour = {true, 225, 150, opt::Compression::Jpeg, 75};
  s.grey = s.colour;
  s.mono = {true, 450, 300, opt::Compression::Flate, 100};
  s.unembed_standard_fonts = false;
  s.remove_alternate_images = true;
  s.remove_thumbnails = true;
  s.remove_private_data = true;
  s.remove_invalid_links = true;
  s.optimize_content = true;
  s.object_streams = true;
  s.remove_javascript = false;
  s.remove_form_actions = false;
  s.flatten_form_fields = false;
  s.remove_structure = false;
  s.remove_bookmarks = false;
  s.remove_external_links = false;
  s.remove_search_index = false;
  s.remove_comments = false;
  s.remove_attachments = false;
  s.remove_metadata = false;
  s.lzw_to_flate = false;
  return s;
}

namespace {

bool from_scanner(app::QuorselApp& app) {
  open_dialog(app);
  return true;
}

constexpr ext::CommandRow kModuleRows[] = {
    {"create.scanner", "Create", "PDF from Scanner…", "scan scanner airscan escl sane feeder flatbed", 0, from_scanner},
};

}  // namespace

RowSpan module_rows() { return kModuleRows; }

Dialog& open_dialog(app::QuorselApp& app) {
  State& st = ext::state<State>(app);
  Dialog d;
  if (auto stored = protect::store::load<scui_store::PresetFile>(scui_store::kPresets))
    d.presets = std::move(stored->list);
  else
    d.presets = qs::default_presets();
  if (auto stored = protect::store::load<scui_store::DeviceFile>(scui_store::kScanners))
    d.devices = std::move(stored->list);
  d.current = d.presets.empty() ? qs::Preset{} : d.presets.front();
  st.dialog = std::move(d);
  search(app, *st.dialog);
  return *st.dialog;
}

void search(app::QuorselApp& app, Dialog& d) {
  State& st = ext::state<State>(app);
  d.searched = false;
  {
    std::lock_guard lock(d.found->mutex);
    d.found->value.reset();
  }
  auto slot = d.found;
  auto discover = st.services.discover;
  auto wake = scui_dialog::waker_of(app);
  auto started = st.services.start_worker([slot, discover, wake] {
    auto list = discover(std::chrono::seconds(3));
    {
      std::lock_guard lock(slot->mutex);
      // A second search may have finished first: both lists are merged when taken.
      if (slot->value)
        slot->value->insert(slot->value->end(), list.begin(), list.end());
      else
        slot->value = std::move(list);
    }
    wake->wake();
  });
  if (!started) {
    std::lock_guard lock(d.found->mutex);
    if (!d.found->value) d.found->value.emplace();
  }
}

qs::Device typed_device(std::string_view address) {
  while (!address.empty() && scui_dialog::is_space(address.front())) address.remove_prefix(1);
  while (!address.empty() && scui_dialog::is_space(address.back())) address.remove_suffix(1);
  while (!address.empty() && address.back() == '/') address.remove_suffix(1);
  std::string_view name = address;
  if (const auto sep = name.find("://"); sep != std::string_view::npos) {
    name = name.substr(sep + 3);
    if (const auto again = name.find("://"); again != std::string_view::npos) name = name.substr(0, again);
  }
  if (const auto slash = name.find('/'); slash != std::string_view::npos) name = name.substr(0, slash);
  return qs::Device::escl(std::string(name), std::string(address));
}

bool can_add(std::string_view address) { return address.size() >= 4 && address.starts_with("http"); }

void add_typed(Dialog& d) {
  qs::Device device = typed_device(d.address);
  auto at = std::ranges::find(d.devices, device);
  if (at == d.devices.end()) {
    d.devices.push_back(std::move(device));
    at = d.devices.end() - 1;
  }
  d.selected = static_cast<std::size_t>(at - d.devices.begin());
  d.address.clear();
  scui_store::DeviceFile file;
  for (const auto& known : d.devices)
    if (known.kind == qs::Device::Kind::Escl) file.list.push_back(known);
  (void)protect::store::save(scui_store::kScanners, file);
}

std::expected<void, std::string> save_preset(Dialog& d) {
  qs::Preset copy = d.current;
  std::erase_if(d.presets, [&](const qs::Preset& p) { return p.name == copy.name; });
  d.presets.push_back(std::move(copy));
  return protect::store::save(scui_store::kPresets, scui_store::PresetFile{d.presets});
}

void frame(app::QuorselApp& app) {
  State& st = ext::state<State>(app);
  if (st.more) more_prompt(app);
  if (st.dialog) scui_dialog::draw_dialog(app, st);
}

}  // namespace tirven::scan
