#include "app/shell/dialogs/properties_dialog.h"

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include <imgui.h>

#include "app/comment/tools/tools.h"
#include "app/document/tabs/app.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/window_keys.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "core/structure/xmp.h"
#include "core/syntax/textstr.h"
#include "core/syntax/utf8.h"
#include "core/write/edit.h"

namespace tirven::dialogs {

namespace {

namespace a11y = app_a11y;
namespace document = quorsel_core::document;

constexpr float kWidth = 560;
constexpr float kField = 360;
constexpr float kFontsHeight = 320;
constexpr std::size_t kWebViewBytes = 2048;
constexpr const char* kTabs[] = {"Description", "Security", "Fonts", "Initial View", "Custom", "Advanced"};

std::string two_decimals(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", v);
  return text;
}

const char* yes_no(bool v) { return v ? "Yes" : "No"; }
const char* allowed(bool v) { return v ? "Allowed" : "Not Allowed"; }

bool same(const std::optional<std::string>& value, const std::string& typed) { return value.value_or("") == typed; }

// The tab's grid: key and value columns with the window's cell spacing.
bool begin_grid(const char* id, bool spaced = true) {
  if (spaced) ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, {6, 3});
  const bool shown = ImGui::BeginTable(id, 2, ImGuiTableFlags_SizingFixedFit);
  if (spaced) ImGui::PopStyleVar();
  return shown;
}

void description(app::QuorselApp& app, tab::Tab& t, const PropertiesReads& r, bool& apply) {
  auto& edit = app.dialogs.properties_edit;
  if (!edit)
    edit = std::vector<std::pair<std::string, std::string>>{{"Title", r.info.title.value_or("")},
                                                            {"Author", r.info.author.value_or("")},
                                                            {"Subject", r.info.subject.value_or("")},
                                                            {"Keywords", r.info.keywords.value_or("")}};
  if (begin_grid("desc")) {
    kv("File:", t.path ? quorsel_core::utf8::decode_lossy(t.path->native()) : std::string());
    for (auto& [label, value] : *edit) {
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      strong(label + ":");
      ImGui::TableNextColumn();
      ImGui::SetNextItemWidth(kField);
      a11y::input_text(("##prop_" + label).c_str(), &value);
      a11y::name(label);
    }
    kv("Created:", date_text(r.info.creation_date));
    kv("Modified:", date_text(r.info.mod_date));
    kv("Application:", r.info.creator.value_or(""));
    kv("PDF Producer:", r.info.producer.value_or(""));
    kv("PDF Version:", r.version);
    kv("File Size:", file_size_text(r.file_size));
    kv("Page Size:", page_size_text(t.doc->page(t.page), app.prefs.units));
    kv("Number of Pages:", std::to_string(r.pages));
    kv("Tagged PDF:", yes_no(r.tagged));
    kv("Fast Web View:", yes_no(r.fast_web_view));
    ImGui::EndTable();
  }
  const std::optional<std::string>* current[] = {&r.info.title, &r.info.author, &r.info.subject, &r.info.keywords};
  bool differs = false;
  for (std::size_t i = 0; i < std::min<std::size_t>(4, edit->size()); ++i)
    if (!same(*current[i], (*edit)[i].second)) differs = true;
  if (differs && window_keys::default_button("Apply changes")) apply = true;
}

void security(const PropertiesReads& r) {
  if (!begin_grid("sec")) return;
  const auto& s = r.security;
  std::string method = "No Security";
  if (s.encrypted) method = !s.filter ? "Unknown" : *s.filter == "Standard" ? "Password Security" : *s.filter;
  kv("Security Method:", method);
  if (s.encrypted) {
    kv("Encryption Level:", s.method.value_or(""));
    kv("Encrypt Metadata:", yes_no(s.encrypt_metadata));
  }
  for (const auto& [key, value] : security_rows(s)) kv(key, value);
  ImGui::EndTable();
}

void fonts(const PropertiesReads& r) {
  a11y::text("Fonts used in this document (" + std::to_string(r.fonts.size()) + "):");
  const float line = ImGui::GetTextLineHeightWithSpacing();
  const float wanted = static_cast<float>(r.fonts.size()) * 2 * line + line;
  if (a11y::begin_child("fonts", {0, std::min(kFontsHeight, wanted)})) {
    for (const auto& f : r.fonts) {
      strong(f.name);
      const char* embedding = f.embedded ? (f.subset ? "Embedded Subset" : "Embedded") : "Not embedded";
      a11y::text_disabled("    Type: " + f.font_type + (f.cid ? " (CID)" : "") +
                          "    Encoding: " + f.encoding.value_or("Built-in") + "    " + embedding);
    }
  }
  a11y::end_child();
}

void initial_view(const PropertiesReads& r) {
  if (!begin_grid("iv")) return;
  const auto& v = r.viewer;
  kv("Navigation tab:", navigation_tab_text(v.page_mode));
  kv("Page layout:", page_layout_text(v.page_layout));
  kv("Resize window to initial page:", yes_no(v.fit_window));
  kv("Center window on screen:", yes_no(v.center_window));
  kv("Show document title:", yes_no(v.display_doc_title));
  kv("Hide menu bar:", yes_no(v.hide_menubar));
  kv("Hide toolbars:", yes_no(v.hide_toolbar));
  kv("Hide window controls:", yes_no(v.hide_window_ui));
  ImGui::EndTable();
}

void custom(const PropertiesReads& r) {
  if (r.info.custom.empty()) a11y::text_disabled("No custom properties.");
  if (!begin_grid("custom", false)) return;
  for (const auto& [key, value] : r.info.custom) kv(key, value);
  ImGui::EndTable();
}

void advanced(const PropertiesReads& r) {
  if (begin_grid("adv")) {
    const auto& v = r.viewer;
    kv("Binding:", v.right_to_left ? "Right Edge" : "Left Edge");
    kv("Print scaling:", v.print_scaling_none ? "None" : "Default");
    kv("Duplex mode:", v.duplex.value_or("Default"));
    kv("Number of copies:", v.num_copies ? std::to_string(*v.num_copies) : std::string("Default"));
    kv("Language:", r.language.value_or(""));
    ImGui::EndTable();
  }
  xmp_section(r.xmp ? &*r.xmp : nullptr);
}

}  // namespace

PropertiesReads read_properties(const tab::Tab& tab) {
  const document::Document& doc = *tab.doc;
  PropertiesReads r;
  r.tab_id = tab.id;
  r.generation = tab.generation;
  r.info = document::info(doc);
  r.security = document::security(doc);
  r.fonts = document::fonts_used(doc, kFontPages);
  r.viewer = document::viewer_preferences(doc);
  r.xmp = document::xmp_metadata(doc);
  r.version = document::version(doc);
  r.language = document::language(doc);
  r.pages = doc.page_count();
  r.file_size = doc.data() ? doc.data()->size() : 0;
  r.tagged = is_tagged(doc);
  r.fast_web_view = doc.data() && is_fast_web_view(*doc.data());
  return r;
}

std::string date_text(const std::optional<std::string>& pdf_date) {
  if (!pdf_date) return {};
  const auto parsed = quorsel_core::textstr::parse_date(*pdf_date);
  if (!parsed) return {};
  using namespace std::chrono;
  // Shown in the date's own offset, as written, not in the reader's zone.
  const sys_seconds local = parsed->instant + seconds(parsed->offset_seconds);
  const auto day = floor<days>(local);
  const year_month_day ymd(day);
  const hh_mm_ss<seconds> hms(local - day);
  const long hour = hms.hours().count();
  const long h12 = hour % 12 == 0 ? 12 : hour % 12;
  char text[64];
  std::snprintf(text, sizeof text, "%u/%u/%d, %ld:%02ld:%02ld %s", static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()), static_cast<int>(ymd.year()), h12,
                static_cast<long>(hms.minutes().count()), static_cast<long>(hms.seconds().count()),
                hour < 12 ? "AM" : "PM");
  return text;
}

std::string file_size_text(std::size_t bytes) {
  return two_decimals(static_cast<double>(bytes) / 1024.0) + " KB (" + std::to_string(bytes) + " Bytes)";
}

std::string page_size_text(const document::PageInfo* page, prefs::Units units) {
  double w = 0, h = 0;
  if (page) {
    const auto& m = page->media_box;
    const auto& c = page->crop_box;
    const double left = std::max(m.x0, c.x0), right = std::min(m.x1, c.x1);
    const double bottom = std::max(m.y0, c.y0), top = std::min(m.y1, c.y1);
    w = std::max(right, left) - left;
    h = std::max(top, bottom) - bottom;
    if (w <= 1.0 / 4096 || h <= 1.0 / 4096) {
      w = 595.2756;
      h = 841.8898;
    } else {
      w = std::max(w, 1.0);
      h = std::max(h, 1.0);
    }
    if (page->rotation == 90 || page->rotation == 270) std::swap(w, h);
  }
  double scale = 1;
  const char* unit = "pt";
  switch (units) {
    case prefs::Units::Points: break;
    case prefs::Units::Inches: scale = 1.0 / 72; unit = "in"; break;
    case prefs::Units::Millimeters: scale = 25.4 / 72; unit = "mm"; break;
    case prefs::Units::Centimeters: scale = 2.54 / 72; unit = "cm"; break;
    case prefs::Units::Picas: scale = 1.0 / 12; unit = "pc"; break;
  }
  std::string out = two_decimals(w * scale);
  out += " \u00d7 ";
  out += two_decimals(h * scale);
  out += ' ';
  out += unit;
  return out;
}

std::vector<std::pair<std::string, std::string>> security_rows(const document::SecurityInfo& s) {
  const auto& p = s.permissions;
  std::string printing = "Not Allowed";
  if (p.print) printing = !s.encrypted || p.print_high ? "High Resolution" : "Low Resolution (150 dpi)";
  return {{"Printing:", printing},
          {"Changing the Document:", allowed(p.modify)},
          {"Document Assembly:", allowed(p.assemble)},
          {"Content Copying:", allowed(p.copy)},
          {"Content Copying for Accessibility:", allowed(p.accessibility)},
          {"Commenting:", allowed(p.annotate)},
          {"Filling of form fields:", allowed(p.fill_forms)},
          {"Signing:", allowed(p.fill_forms)}};
}

std::string navigation_tab_text(const std::optional<std::string>& mode) {
  if (!mode) return "Page Only";
  if (*mode == "UseOutlines") return "Bookmarks Panel and Page";
  if (*mode == "UseThumbs") return "Pages Panel and Page";
  if (*mode == "UseAttachments") return "Attachments Panel and Page";
  if (*mode == "UseOC") return "Layers Panel and Page";
  if (*mode == "FullScreen") return "Full Screen";
  return "Page Only";
}

std::string page_layout_text(const std::optional<std::string>& layout) {
  if (!layout) return "Default";
  if (*layout == "SinglePage") return "Single Page";
  if (*layout == "OneColumn") return "Single Page Continuous";
  if (*layout == "TwoPageLeft" || *layout == "TwoPageRight") return "Two-Up";
  if (*layout == "TwoColumnLeft" || *layout == "TwoColumnRight") return "Two-Up Continuous";
  return "Default";
}

bool is_tagged(const document::Document& doc) {
  const auto root = doc.parser_root();
  if (!root) return false;
  const auto catalog = doc.dict_entries(*root, {"MarkInfo"});
  if (!catalog) return false;
  const auto* mark_info = catalog->get("MarkInfo");
  if (!mark_info) return false;
  const quorsel_core::obj::Object info = doc.resolve(*mark_info);
  const auto* dict = info.as_dict();
  const auto* marked = dict ? dict->get("Marked") : nullptr;
  if (!marked) return false;
  const quorsel_core::obj::Object value = doc.resolve(*marked);
  return value.as_bool() && *value.as_bool();
}

bool is_fast_web_view(std::span<const std::uint8_t> bytes) {
  const std::string_view head(reinterpret_cast<const char*>(bytes.data()), std::min(bytes.size(), kWebViewBytes));
  return head.find("/Linearized") != std::string_view::npos;
}

bool apply_properties(tab::Tab& tab, tools::ToolState& state,
                      const std::vector<std::pair<std::string, std::string>>& rows) {
  if (!tab.doc) return false;
  // Tested before the edit is built, so that the refusal names the document's settings.
  if (!document::permissions(tab.rights()).modify) {
    state.status = std::string(kChangesNotAllowed);
    return false;
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> entries;
  entries.reserve(rows.size());
  for (const auto& [key, value] : rows)
    entries.emplace_back(key, value.empty() ? std::nullopt : std::optional<std::string>(value));
  const auto step = [&entries](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
    e.set_info(entries);
    const auto ref = e.update().info_replacement() ? e.update().info_replacement() : e.document().trailer().info;
    const auto dict = ref ? e.dict(*ref) : std::nullopt;
    const document::DocInfo written =
        dict ? document::info_from_dict(*dict, document::resolver_of(e.document())) : document::DocInfo{};
    return quorsel_core::xmp::sync(e, written);
  };
  if (!tools::commit(tab, state, step, tools::Needs::Modify)) return false;
  tab.refresh_title();
  return true;
}

void properties(app::QuorselApp& app) {
  auto& d = app.dialogs;
  tab::Tab* t = app.active_tab();
  if (!d.show_properties || !t) {
    d.show_properties = false;
    d.properties_edit.reset();
    return;
  }
  if (!d.properties_reads || d.properties_reads->tab_id != t->id || d.properties_reads->generation != t->generation)
    d.properties_reads = std::make_shared<const PropertiesReads>(read_properties(*t));
  const std::shared_ptr<const PropertiesReads> reads = d.properties_reads;

  bool open = true;
  bool apply = false;
  // The height follows the tab shown, so that "Apply changes" appears within the window.
  ImGui::SetNextWindowSizeConstraints({kWidth, 0}, {FLT_MAX, FLT_MAX});
  if (a11y::begin_window("Document Properties", &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize)) {
    for (std::size_t i = 0; i < std::size(kTabs); ++i) {
      if (i) dialogs::beside_if_fits(dialogs::button_width(kTabs[i]));
      if (dialogs::choice_button(kTabs[i], d.properties_page == i)) d.properties_page = i;
    }
    ImGui::Separator();
    switch (d.properties_page) {
      case 0: description(app, *t, *reads, apply); break;
      case 1: security(*reads); break;
      case 2: fonts(*reads); break;
      case 3: initial_view(*reads); break;
      case 4: custom(*reads); break;
      default: advanced(*reads); break;
    }
  }
  a11y::end_window();
  if (!open) {
    d.show_properties = false;
    d.properties_edit.reset();
    return;
  }
  if (!apply || !d.properties_edit) return;
  const auto rows = std::move(*d.properties_edit);
  // Dropped whatever the outcome: the next frame shows the document's own values.
  d.properties_edit.reset();
  apply_properties(*t, app.tool_state, rows);
}

}  // namespace tirven::dialogs
