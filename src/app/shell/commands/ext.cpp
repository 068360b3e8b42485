#include "app/shell/commands/ext.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <iterator>
#include <set>
#include <system_error>
#include <utility>

#include <imgui.h>

#include "app/shell/commands/ext_dialogs.h"
#include "app/shell/commands/rows.h"
#include "app/document/tabs/app.h"
#include "app/convert/ocr/ocr.h"
#include "app/tools/plugins/commands.h"
#include "app/tools/plugins/registry.h"
#include "app/shell/window/a11y.h"
#include "core/create/create.h"
#include "core/document/document.h"
#include "core/document/security.h"
#include "core/syntax/utf8.h"
#include "core/write/edit.h"

namespace tirven::ext {

namespace a11y = app_a11y;

namespace {

bool create_blank(app::QuorselApp& app) {
  InsertBlankDialog d;
  d.new_document = true;
  d.position = Position::End;
  app.ext.dialog = d;
  return true;
}

bool create_from_clipboard(app::QuorselApp& app) {
  auto bytes = clipboard_pdf(app.clipboard);
  if (!bytes) {
    // An empty clipboard is nothing to do, not a failure.
    (bytes.error() == kClipboardEmpty ? app.dialogs.notice : app.dialogs.error) = std::move(bytes).error();
    return true;
  }
  open_untitled(app, "Clipboard", std::move(*bytes));
  return true;
}

bool create_from_files(app::QuorselApp& app) {
  const std::vector<app::FileFilter> filters{
      {"PDF, images and text",
       {"pdf", "png", "jpg", "jpeg", "gif", "bmp", "tif", "tiff", "webp", "txt", "md", "csv", "log"}}};
  std::vector<std::string> refused;
  for (const auto& path : app.file_dialogs->open_files(filters, true)) {
    auto bytes = file_to_pdf(path);
    if (!bytes) {
      app.dialogs.error = std::move(bytes).error();
      return true;
    }
    if (!passes_check(app, path, *bytes, refused)) continue;
    open_untitled(app, quorsel_core::utf8::decode_lossy(path.stem().native()), std::move(*bytes));
  }
  if (!refused.empty()) app.dialogs.error = dialogs::join_lines(refused);
  return true;
}

bool show_policy(app::QuorselApp& app) {
  state<policy::ShowState>(app).open = true;
  return true;
}

constexpr CommandRow kCreateRows[] = {
    {"create.blank", "Create", "Blank PDF…", "new empty page document", 0, create_blank},
    {"create.clipboard", "Create", "PDF from Clipboard", "paste image text", 0, create_from_clipboard},
    {"create.files", "Create", "PDF from Files…", "images text convert jpg png", 0, create_from_files},
    {"policy.show", "", "Managed Settings…", "policy administrator organization managed", 0, show_policy},
};

constexpr float kDialogWidth = 380;

const char* dialog_title(const Dialog& dialog) {
  struct Title {
    const char* operator()(const WordCountDialog&) const { return "Word Count"; }
    const char* operator()(const InsertBlankDialog& d) const {
      return d.new_document ? "Create Blank PDF" : "Insert Blank Pages";
    }
    const char* operator()(const SwapDialog&) const { return "Swap Two Pages"; }
    const char* operator()(const PageRangeDialog& d) const {
      switch (d.kind) {
        case PageRangeKind::Reverse: return "Reverse Pages";
        case PageRangeKind::Duplicate: return "Duplicate Pages";
        case PageRangeKind::Resize: return "Resize Pages";
      }
      return "Reverse Pages";
    }
    const char* operator()(const InterleaveDialog&) const { return "Interleave Pages"; }
    const char* operator()(const BookmarkPagesDialog&) const { return "Pages of Bookmarks"; }
    const char* operator()(const ExportDialog&) const { return "Export PDF"; }
  };
  return std::visit(Title{}, dialog);
}

void policy_window(app::QuorselApp& app) {
  auto& shown = state<policy::ShowState>(app);
  if (!shown.open) return;
  ImGui::SetNextWindowSize({policy::WINDOW_WIDTH, 0}, ImGuiCond_FirstUseEver);
  bool open = true;
  if (a11y::begin_window(policy::WINDOW_TITLE, &open, ImGuiWindowFlags_NoCollapse)) {
    for (const auto& line : policy::window_lines(app.policy)) {
      switch (line.kind) {
        case policy::WindowLine::Kind::Title:
        case policy::WindowLine::Kind::Text: a11y::text_wrapped(line.text); break;
        case policy::WindowLine::Kind::Error:
          ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(200, 40, 40, 255));
          a11y::text_wrapped(line.text);
          ImGui::PopStyleColor();
          break;
        case policy::WindowLine::Kind::Separator: ImGui::Separator(); break;
      }
    }
  }
  a11y::end_window();
  if (!open) shown.open = false;
}

void own_dialog(app::QuorselApp& app) {
  // However the Word Count window went away (closed, finished, replaced), its count stops.
  if (!app.ext.dialog || !std::holds_alternative<WordCountDialog>(*app.ext.dialog)) dialogs::word_count_gone(app);
  if (!app.ext.dialog) return;  // a confirmation waits for a later window
  Dialog dialog = std::move(*app.ext.dialog);
  app.ext.dialog.reset();
  bool open = true;
  const bool confirmed = std::exchange(app.ext_ok, false);
  ImGui::SetNextWindowPos({640, 360}, ImGuiCond_FirstUseEver, {0.5f, 0.5f});
  // Sized to what it holds, so that results that come later (Word Count's figures) and rows
  // wider than the usual width show whole; texts wrap at its width. These are a few rows
  // each, well within the screen: without a scroll bar, which would narrow the wrapped texts
  // and so keep itself shown, the height settles on the content's.
  const ImVec2 room = ImGui::GetMainViewport()->WorkSize;
  ImGui::SetNextWindowSizeConstraints({std::min(kDialogWidth, room.x), 0}, room);
  dialogs::Outcome outcome = dialogs::Outcome::Keep;
  // The title names the window for the toolkit too, so the kinds keep apart their positions.
  if (a11y::begin_window(dialog_title(dialog), &open,
                         ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoScrollbar))
    outcome = std::visit([&](auto& d) { return dialogs::body(app, d, confirmed); }, dialog);
  a11y::end_window();
  if (outcome == dialogs::Outcome::Keep && open && !app.ext.dialog) app.ext.dialog = std::move(dialog);
}

// The file's extension, lower-cased; empty when the name has none (".profile" has none).
std::string extension_of(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

std::string_view trim(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// A new document's bytes, or its failure as text.
std::expected<std::vector<std::uint8_t>, std::string> made_text(
    std::expected<quorsel_core::obj::Bytes, quorsel_core::Error> made) {
  if (!made) return std::unexpected(made.error().message());
  return std::move(*made);
}

// A page number part: empty gives `empty`; else digits with at most one leading "+".
std::optional<std::uint64_t> page_number(std::string_view part, std::uint64_t empty) {
  if (part.empty()) return empty;
  if (part.front() == '+') part.remove_prefix(1);
  if (part.empty()) return std::nullopt;
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
  if (ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
  return n;
}

}  // namespace

RowSpan create_rows() { return kCreateRows; }

std::string dialogs::join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) {
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

void dialogs::range_input(std::string& range) { a11y::input_text("Pages", &range); }

std::string* range_field(Dialog& dialog) {
  if (auto* d = std::get_if<WordCountDialog>(&dialog)) return &d->range;
  if (auto* d = std::get_if<PageRangeDialog>(&dialog)) return &d->range;
  if (auto* d = std::get_if<ExportDialog>(&dialog)) return &d->range;
  return nullptr;
}

ExtState& ext_state(app::QuorselApp& app) { return app.ext; }

const CommandRow* find_row(std::string_view id) {
  for (const auto& row : own_rows())
    if (row.id == id) return &row;
  for (const Provider* p : providers())
    for (const auto& row : p->rows)
      if (row.id == id) return &row;
  return nullptr;
}

void run(app::QuorselApp& app, std::string_view id) { dispatch(app, id, providers()); }

void dispatch(app::QuorselApp& app, std::string_view id, std::span<const Provider* const> table) {
  const CommandRow* row = nullptr;
  for (const auto& r : own_rows())
    if (r.id == id) {
      row = &r;
      break;
    }
  for (std::size_t i = 0; !row && i < table.size(); ++i)
    for (const auto& r : table[i]->rows)
      if (r.id == id) {
        row = &r;
        break;
      }
  if (row) {
    if (auto why = unavailable(app, *row)) {
      show_unavailable(app, std::move(*why));
      return;
    }
  }
  auto takes = [&](std::span<const CommandRow> rows) {
    const auto r = std::ranges::find(rows, id, &CommandRow::id);
    return r != rows.end() && r->run && r->run(app);
  };
  for (const Provider* p : table)
    if (takes(p->rows)) return;
  if (takes(own_rows())) return;
  app.dialogs.error = "Unknown command " + std::string(id);
}

bool run_row(std::span<const CommandRow> rows, app::QuorselApp& app, std::string_view id) {
  const auto r = std::ranges::find(rows, id, &CommandRow::id);
  return r != rows.end() && r->run && r->run(app);
}

void show_unavailable(app::QuorselApp& app, std::string why) {
  const bool notice = why == kOpenDocumentFirst || why == kNotAvailableNow;
  (notice ? app.dialogs.notice : app.dialogs.error) = std::move(why);
}

std::optional<std::string> unavailable(const app::QuorselApp& app, const CommandRow& row) {
  if (auto why = policy::command_reason(app.policy, row.id)) return why;
  const tab::Tab* t = app.active_tab();
  if (row.enabled) {
    if (row.enabled(app)) return std::nullopt;
    return std::string(!t && row.needs != 0 ? kOpenDocumentFirst : kNotAvailableNow);
  }
  if (!t) {
    if (row.needs == 0) return std::nullopt;
    return std::string(kOpenDocumentFirst);
  }
  if (row.needs <= 1) return std::nullopt;
  const auto perms = quorsel_core::document::permissions(t->rights());
  if (row.needs == 2)
    return perms.assemble ? std::nullopt
                          : std::optional<std::string>("This document's security settings do not allow changing its pages.");
  return perms.copy ? std::nullopt
                    : std::optional<std::string>("This document's security settings do not allow copying its content.");
}

std::string_view menu_title(const app::QuorselApp& app, const CommandRow& row) {
  if (row.title_now) return row.title_now(app);
  return row.menu_title.empty() ? row.title : row.menu_title;
}

bool apply(app::QuorselApp& app, std::string_view done,
           const std::function<std::expected<void, quorsel_core::Error>(quorsel_core::edit::Edit&)>& edit) {
  tab::Tab* t = app.active_tab();
  if (!t) return false;
  auto bytes = quorsel_core::edit::apply_shared(*t->doc, [&](quorsel_core::edit::Edit& e) { return edit(e); });
  std::expected<void, quorsel_core::Error> landed =
      bytes ? t->apply_edit(std::move(*bytes)) : std::expected<void, quorsel_core::Error>(std::unexpect, bytes.error());
  if (!landed) {
    app.dialogs.error = "The pages could not be changed: " + landed.error().message();
    return false;
  }
  app.set_status(std::string(done));
  return true;
}

std::vector<std::string_view> menu_names() {
  std::vector<std::string_view> names{"Create", "Convert", "Edit PDF", "Organize", "Comment",
                                      "Forms",  "Protect", "Review",   "Share"};
  auto meet = [&](std::span<const CommandRow> rows) {
    for (const auto& r : rows)
      if (std::ranges::find(names, r.category) == names.end()) names.push_back(r.category);
  };
  meet(own_rows());
  for (const Provider* p : providers()) meet(p->rows);
  auto used = [](std::string_view name) {
    auto has = [&](std::span<const CommandRow> rows) {
      return std::ranges::any_of(rows, [&](const CommandRow& r) { return r.id != "-" && r.category == name; });
    };
    if (has(own_rows())) return true;
    return std::ranges::any_of(providers(), [&](const Provider* p) { return has(p->rows); });
  };
  std::erase_if(names, [&](std::string_view name) { return name.empty() || !used(name); });
  return names;
}

void menus(app::QuorselApp& app) {
  // Inside a menu the toolkit makes each name a submenu; elsewhere a menu button.
  for (const std::string_view name : menu_names()) {
    const std::string label(name);
    if (a11y::begin_menu(label.c_str())) {
      menu_items(app, name);
      a11y::end_menu();
    }
  }
}

void menu_items(app::QuorselApp& app, std::string_view category) {
  std::optional<std::string> chosen;
  auto items = [&](std::span<const CommandRow> rows) {
    for (const auto& r : rows) {
      if (r.category != category) continue;
      if (r.id == "-") {
        ImGui::Separator();
        continue;
      }
      const auto why = unavailable(app, r);
      const std::string title(r.title);
      ImGui::PushID(r.id.data(), r.id.data() + r.id.size());
      if (a11y::menu_item(title.c_str(), nullptr, false, !why)) chosen = std::string(r.id);
      if (why && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", why->c_str());
      ImGui::PopID();
    }
  };
  items(own_rows());
  for (const Provider* p : providers()) items(p->rows);
  if (category == "Plug-ins") plugins::menu_items(app);
  if (chosen) run(app, *chosen);
}

void help_items(app::QuorselApp& app) {
  if (a11y::menu_item("Managed Settings\u2026")) run(app, policy::SHOW_COMMAND);
}

std::expected<std::vector<std::size_t>, std::string> parse_range(std::string_view text, std::size_t page_count) {
  const std::string_view whole = trim(text);
  auto every = [&] {
    std::vector<std::size_t> all(page_count);
    for (std::size_t i = 0; i < page_count; ++i) all[i] = i;
    return all;
  };
  const bool is_all = whole.size() == 3 && std::equal(whole.begin(), whole.end(), "all", [](char a, char b) {
                        return std::tolower(static_cast<unsigned char>(a)) == b;
                      });
  if (whole.empty() || is_all) return every();
  std::set<std::size_t> pages;
  std::size_t at = 0;
  while (at <= whole.size()) {
    const std::size_t end = whole.find_first_of(",;", at);
    const std::string_view item = trim(whole.substr(at, end == std::string_view::npos ? whole.npos : end - at));
    at = end == std::string_view::npos ? whole.size() + 1 : end + 1;
    if (item.empty()) continue;
    const std::size_t dash = item.find('-');
    const std::string_view first = trim(dash == item.npos ? item : item.substr(0, dash));
    const std::string_view last = trim(dash == item.npos ? item : item.substr(dash + 1));
    const auto a = page_number(first, 1);
    const auto b = page_number(last, page_count);
    if (!a || !b) return std::unexpected("\u201c" + std::string(item) + "\u201d is not a page range");
    if (*a < 1 || *a > page_count || *b < 1 || *b > page_count)
      return std::unexpected("\u201c" + std::string(item) + "\u201d is outside pages 1\u2013" + std::to_string(page_count));
    for (std::uint64_t p = std::min(*a, *b); p <= std::max(*a, *b); ++p) pages.insert(static_cast<std::size_t>(p - 1));
  }
  if (pages.empty()) return std::unexpected(std::string("No pages selected"));
  return std::vector<std::size_t>(pages.begin(), pages.end());
}

bool passes_check(app::QuorselApp& app, const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes,
                  std::vector<std::string>& refused) {
  if (!app.pre_check) return true;
  const auto shared = quorsel_core::document::share_bytes(bytes);
  std::optional<std::string> before = std::exchange(app.dialogs.error, std::nullopt);
  if (app.pre_check(path, shared)) {
    app.dialogs.error = std::move(before);
    return true;
  }
  refused.push_back(app.dialogs.error ? *app.dialogs.error
                                      : "\u201c" + quorsel_core::utf8::decode_lossy(path.filename().native()) +
                                            "\u201d was not opened.");
  app.dialogs.error = std::move(before);
  return false;
}

std::expected<quorsel_core::document::Document, std::string> open_checked(app::QuorselApp& app,
                                                                         const std::filesystem::path& path) {
  auto bytes = quorsel_core::document::read_file(path);
  if (!bytes) return std::unexpected(bytes.error().message());
  std::vector<std::string> refused;
  if (!passes_check(app, path, *bytes, refused)) return std::unexpected(refused.front());
  auto doc = quorsel_core::document::Document::from_bytes(std::move(*bytes));
  if (!doc) return std::unexpected(doc.error().message());
  return std::move(*doc);
}

void open_untitled(app::QuorselApp& app, std::string_view title, std::vector<std::uint8_t> bytes) {
  auto doc = quorsel_core::document::Document::from_bytes(std::move(bytes));
  if (!doc) {
    app.dialogs.error = "The new document could not be opened: " + doc.error().message();
    return;
  }
  std::string name(title);
  while (name.ends_with(".pdf")) name.resize(name.size() - 4);
  tab::Tab& t = app.tabs.emplace_back(std::move(*doc), app.prefs);
  t.title = std::move(name);
  t.modified = true;
  app.active = app.tabs.size() - 1;
}

std::expected<std::vector<std::uint8_t>, std::string> file_to_pdf(const std::filesystem::path& path) {
  const std::string shown = app::shown(path);
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    const std::error_code ec(errno, std::generic_category());
    return std::unexpected("\u201c" + shown + "\u201d could not be read: " + ec.message());
  }
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::unexpected("\u201c" + shown + "\u201d could not be read: read error");
  const std::string ext = extension_of(path);
  if (ext == "pdf") return bytes;
  constexpr std::array<std::string_view, 8> kImages{"png", "jpg", "jpeg", "gif", "bmp", "tif", "tiff", "webp"};
  if (std::ranges::find(kImages, ext) != kImages.end()) {
    const std::vector<std::vector<std::uint8_t>> images{std::move(bytes)};
    return made_text(quorsel_core::create::from_images_at(images, 72));
  }
  const bool fixed = ext == "csv" || ext == "log";
  if (fixed || ext == "txt" || ext == "text" || ext == "md")
    return made_text(quorsel_core::create::from_text(
        quorsel_core::utf8::decode_lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())),
        fixed));
  return std::unexpected("\u201c" + shown + "\u201d is not a format that can be converted here.");
}

std::expected<std::vector<std::uint8_t>, std::string> clipboard_pdf(app::Clipboard* clipboard) {
  if (!clipboard) return std::unexpected(std::string("The selected clipboard is not supported with the current system configuration."));
  // A picture wins over text copied with it.
  if (auto png = clipboard->image_png()) {
    const std::vector<std::vector<std::uint8_t>> images{std::move(*png)};
    return made_text(quorsel_core::create::from_images_at(images, 72));
  }
  if (auto text = clipboard->text(); text && !trim(*text).empty())
    return made_text(quorsel_core::create::from_text(*text, false));
  return std::unexpected(std::string(kClipboardEmpty));
}

std::vector<std::filesystem::path> folder_candidates(const std::filesystem::path& folder) {
  constexpr std::array<std::string_view, 13> kListed{"md",  "pdf", "png", "jpg",  "gif",  "bmp", "tif",
                                                     "txt", "csv", "log", "jpeg", "tiff", "webp"};
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return out;
  for (const auto& entry : it) {
    std::error_code fe;
    if (!entry.is_regular_file(fe) || fe) continue;
    if (std::ranges::find(kListed, extension_of(entry.path())) == kListed.end()) continue;
    out.push_back(entry.path());
  }
  std::ranges::sort(out, [](const auto& a, const auto& b) { return a.native() < b.native(); });
  return out;
}

void enforce_policy(app::QuorselApp& app) {
  const auto forced = policy::forced(app.policy);
  auto& p = app.prefs;
  if (!forced.javascript_off && !forced.launch_off && !forced.web_links_blocked) return;
  // The first time, the values as loaded are the user's; later a value that differs from the
  // forced one is a change the user made since.
  if (!p.policy_held) p.policy_held = prefs::HeldByPolicy{p.enable_javascript, p.allow_launch_actions, p.uri_policy};
  auto& held = *p.policy_held;
  if (forced.javascript_off) {
    if (p.enable_javascript) held.enable_javascript = true;
    p.enable_javascript = false;
  }
  if (forced.launch_off) {
    if (p.allow_launch_actions) held.allow_launch_actions = true;
    p.allow_launch_actions = false;
  }
  if (forced.web_links_blocked) {
    if (p.uri_policy != prefs::UriPolicy::BlockAll) held.uri_policy = p.uri_policy;
    p.uri_policy = prefs::UriPolicy::BlockAll;
  }
}

void frame(app::QuorselApp& app) {
  enforce_policy(app);
  policy_window(app);
  ocr::frame(app);
  for (const Provider* p : providers()) p->frame(app);
  own_dialog(app);
}

}  // namespace tirven::ext
