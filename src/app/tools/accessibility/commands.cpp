// The accessibility commands, the check and autotag jobs and how their results are taken
// over on the UI thread, and the one way accessibility changes reach a document.

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "a11y/autotag/annotations.h"
#include "a11y/autotag/autotag.h"
#include "a11y/check/check.h"
#include "a11y/fix/fix.h"
#include "a11y/tags.h"
#include "a11y/tags_edit.h"
#include "a11y/walk.h"
#include "app/tools/accessibility/a11y_ui.h"
#include "app/shell/commands/ext.h"
#include "app/shell/commands/rows.h"
#include "app/document/tabs/app.h"
#include "app/document/jobs/jobs.h"
#include "app/document/tabs/tab.h"
#include "core/document/document.h"
#include "core/document/properties.h"
#include "core/document/security.h"
#include "core/structure/structure.h"
#include "core/syntax/textstr.h"
#include "core/write/edit.h"

namespace tirven::a11y_ui {

namespace a11y_cmds {

namespace tags = quorsel_a11y::tags;

std::string trimmed(std::string_view s) {
  const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// Bytes that are not UTF-8 become U+FFFD.
std::string lossy_utf8(std::string_view in) {
  std::string out;
  std::size_t i = 0;
  while (i < in.size()) {
    const auto c = static_cast<unsigned char>(in[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool ok = len != 0 && i + len <= in.size();
    for (std::size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(in[i + k]) & 0xC0) == 0x80;
    if (ok && len > 1) {
      // Overlong forms and surrogates are not UTF-8 either.
      const auto c1 = static_cast<unsigned char>(in[i + 1]);
      if (len == 2 && c < 0xC2) ok = false;
      if (len == 3 && ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0))) ok = false;
      if (len == 4 && ((c == 0xF0 && c1 < 0x90) || c > 0xF4 || (c == 0xF4 && c1 >= 0x90))) ok = false;
    }
    if (ok) {
      out.append(in.substr(i, len));
      i += len;
    } else {
      out += "\uFFFD";
      ++i;
    }
  }
  return out;
}

bool valid_utf8(std::string_view s) { return lossy_utf8(s) == s; }

std::optional<std::size_t> tab_index(const app::QuorselApp& app, std::uint64_t id) {
  for (std::size_t i = 0; i < app.tabs.size(); ++i)
    if (app.tabs[i].id == id) return i;
  return std::nullopt;
}

void fail_change(app::QuorselApp& app, const quorsel_core::Error& e) {
  app.dialogs.error = "The document could not be changed: " + e.message();
}

// The check job's result on the UI thread.
struct CheckDone {
  std::string report_path;
  std::uint64_t tab = 0;
  std::uint64_t generation = 0;
  bool open_report = false;
  bool quiet = false;
};

void checked(app::QuorselApp& app, const CheckDone& done, check::Report report) {
  A11y& st = state(app);
  Checker fresh;
  fresh.report = std::move(report);
  fresh.tab = done.tab;
  fresh.generation = done.generation;
  const Checker* old = st.checker && st.checker->tab == done.tab ? &*st.checker : nullptr;
  take_over(old, fresh);
  const std::string status = finished_status(fresh.report);
  st.checker = std::move(fresh);
  if (done.open_report) st.dialog = ReportDialog{done.report_path, true, std::nullopt, false};
  if (!done.quiet) app.set_status(status);
}

struct Tagged {
  std::vector<std::uint8_t> bytes;
  quorsel_a11y::autotag::Summary summary;
};

void tagged(app::QuorselApp& app, std::uint64_t tab_id, std::uint64_t revision, const std::string& title,
            Tagged result) {
  tab::Tab* t = app.tab_by_id(tab_id);
  if (!t || t->revision != revision) {
    app.dialogs.error = kChangedWhileTagging;
    return;
  }
  if (auto r = t->apply_edit(std::move(result.bytes)); !r) {
    app.dialogs.error = "The tags could not be added: " + r.error().message();
    return;
  }
  app.set_status("Tagged: " + std::to_string(result.summary.elements) + " elements, " +
                 std::to_string(result.summary.figures) + " figure(s) need alternate text");
  state(app).autotag_report = AutotagReport{title, std::move(result.summary)};
  // The re-check runs on the tagged tab, which need not be the active one any more.
  if (auto i = tab_index(app, tab_id)) {
    const std::size_t before = app.active;
    app.active = *i;
    recheck(app);
    app.active = before;
  }
}

std::string current_language(const quorsel_core::document::Document& doc) {
  if (auto root = doc.parser_root())
    if (auto catalog = doc.resolve_dict(*root))
      if (const auto* lang = catalog->get("Lang")) {
        const auto value = doc.resolve(*lang);
        if (const std::string* s = value.as_string()) {
          std::string text = trimmed(quorsel_core::textstr::decode(*s));
          if (!text.empty()) return text;
        }
      }
  return default_lang();
}

void open_alt_text(app::QuorselApp& app, tab::Tab& t) {
  AltText record;
  record.tab = t.id;
  record.generation = t.generation;
  record.tagged = quorsel_core::structure::is_tagged(*t.doc);
  if (auto tree = tags::read(*t.doc)) {
    tags::BoxCache cache;
    for (std::size_t node : tree->figures()) {
      const tags::Node& n = tree->nodes[node];
      if (!n.obj) continue;
      Figure f;
      f.object = *n.obj;
      f.text = n.alt.value_or("");
      f.initial_text = f.text;
      if (auto area = tree->area(*t.doc, node, cache)) {
        f.page = area->first;
        f.area = std::array<double, 4>{area->second.x0, area->second.y0, area->second.x1, area->second.y1};
      } else {
        f.page = tree->page_of(node);
      }
      record.figures.push_back(std::move(f));
    }
  }
  for (std::size_t i = 0; i < record.figures.size(); ++i)
    if (trimmed(record.figures[i].text).empty()) {
      record.selected = i;
      break;
    }
  if (!record.figures.empty()) {
    const Figure& f = record.figures[record.selected];
    if (f.page && f.area) reveal(app, *f.page, *f.area);
  }
  state(app).dialog = std::move(record);
}

OptionsDialog options_dialog(const std::optional<check::Options>& last) {
  OptionsDialog d;
  for (std::size_t i = 0; i < check::kCategories.size(); ++i)
    d.categories[i] = !last || std::find(last->categories.begin(), last->categories.end(), check::kCategories[i]) !=
                                   last->categories.end();
  return d;
}

}  // namespace a11y_cmds

A11y& state(app::QuorselApp& app) { return ext::state<A11y>(app); }

std::string default_lang() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* raw = std::getenv(var);
    if (!raw) continue;
    std::string_view value = raw;
    if (!a11y_cmds::valid_utf8(value)) continue;
    value = value.substr(0, value.find_first_of(".@"));
    std::string tag(value);
    std::replace(tag.begin(), tag.end(), '_', '-');
    if (tag == "C" || tag == "POSIX") continue;
    if (check::valid_lang(tag)) return tag;
  }
  return "en-US";
}

std::string default_report_path(const app::QuorselApp& app) {
  namespace fs = std::filesystem;
  const tab::Tab* t = app.active_tab();
  if (!t) return {};
  std::string base;
  fs::path folder;
  bool use_cwd = true;
  if (t->path) {
    const fs::path& p = *t->path;
    const fs::path name = p.filename();
    const std::string n = name.string();
    if (!n.empty() && n != "." && n != "..") {
      const auto dot = n.rfind('.');
      base = a11y_cmds::lossy_utf8(dot == std::string::npos || dot == 0 ? n : n.substr(0, dot));
    }
    // A path that is only a root has no folder of its own to put the report in.
    if (p.has_relative_path()) {
      folder = p.parent_path();
      use_cwd = false;
    }
  }
  if (base.empty()) base = t->title;
  if (use_cwd) {
    std::error_code ec;
    folder = fs::current_path(ec);
    if (ec) folder.clear();
  }
  return (folder / (base + " accessibility report.html")).string();
}

std::string initial_title(const std::optional<std::string>& info_title, const std::string& file_name) {
  if (info_title) {
    std::string t = a11y_cmds::trimmed(*info_title);
    if (!t.empty()) return t;
  }
  std::string name = file_name;
  while (name.ends_with(".pdf")) name.resize(name.size() - 4);
  return name;
}

std::string finished_status(const check::Report& report) {
  std::size_t failed = 0, manual = 0;
  for (const auto& r : report.results) {
    if (r.status == check::Status::Failed) ++failed;
    if (r.status == check::Status::NeedsManual) ++manual;
  }
  return "Accessibility check finished: " + std::to_string(failed) + " failed, " + std::to_string(manual) +
         " need a manual check";
}

void take_over(const Checker* old, Checker& fresh) {
  using check::Status;
  const auto find = [](check::Report& r, std::string_view id) -> check::RuleResult* {
    for (auto& x : r.results)
      if (x.rule && x.rule->id == id) return &x;
    return nullptr;
  };
  if (old)
    for (const auto& before : old->report.results) {
      if (!before.rule || (before.status != Status::PassedManually && before.status != Status::FailedManually)) continue;
      if (auto* now = find(fresh.report, before.rule->id); now && now->status == Status::NeedsManual)
        now->status = before.status;
    }
  fresh.selected.reset();
  if (old && old->selected)
    if (auto* now = find(fresh.report, *old->selected);
        now && (now->status == Status::Failed || now->status == Status::NeedsManual || now->status == Status::FailedManually))
      fresh.selected = *old->selected;
  for (Status want : {Status::Failed, Status::NeedsManual}) {
    if (fresh.selected) break;
    for (const auto& r : fresh.report.results)
      if (r.rule && r.status == want) {
        fresh.selected = std::string(r.rule->id);
        break;
      }
  }
  fresh.rechecking = false;
  fresh.explain = false;
  fresh.new_results = true;
}

void reveal(app::QuorselApp& app, std::size_t page, const std::array<double, 4>& area) {
  tab::Tab* t = app.active_tab();
  if (!t) return;
  using M = quorsel_a11y::walk::Matrix;
  const M m = page < t->doc->page_count() ? quorsel_a11y::walk::page_transform(*t->doc, page) : quorsel_a11y::walk::kIdentity;
  const double det = m[0] * m[3] - m[1] * m[2];
  M inv = quorsel_a11y::walk::kIdentity;
  if (det != 0) {
    inv = {m[3] / det, -m[1] / det, -m[2] / det, m[0] / det, 0, 0};
    inv[4] = -(inv[0] * m[4] + inv[2] * m[5]);
    inv[5] = -(inv[1] * m[4] + inv[3] * m[5]);
  }
  const auto r = quorsel_a11y::walk::transform_box(inv, {area[0], area[1], area[2], area[3]});
  t->nav_target = tab::NavTarget{page, std::pair<double, double>{r.x0 - 36, r.y1 + 72}, std::nullopt};
  t->flash_highlight = tab::PageArea{page, {r.x0, r.y0, r.x1, r.y1}};
}

bool modifiable(app::QuorselApp& app) {
  const tab::Tab* t = app.active_tab();
  if (t && quorsel_core::document::permissions(t->rights()).modify) return true;
  app.dialogs.error = kNotModifiable;
  return false;
}

bool edit(app::QuorselApp& app, std::string_view message, const Change& change) {
  tab::Tab* t = app.active_tab();
  if (!t) return false;
  auto bytes = quorsel_core::edit::apply(*t->doc, [&](quorsel_core::edit::Edit& e) { return change(e); });
  if (!bytes) {
    a11y_cmds::fail_change(app, bytes.error());
    return false;
  }
  if (auto r = t->apply_edit(std::move(*bytes)); !r) {
    a11y_cmds::fail_change(app, r.error());
    return false;
  }
  app.set_status(std::string(message));
  recheck(app);
  return true;
}

void start_check(app::QuorselApp& app, check::Options options, bool open_report, bool quiet) {
  tab::Tab* t = app.active_tab();
  if (!t) return;
  a11y_cmds::CheckDone done{default_report_path(app), t->id, t->generation, open_report, quiet};
  A11y& st = state(app);
  st.last_options = options;
  if (st.checker && st.checker->tab == t->id) st.checker->rechecking = true;
  app.jobs.spawn_then<check::Report>(
      nullptr, "Accessibility check of \u201c" + t->title + "\u201d",
      [doc = t->doc, options = std::move(options)](jobs::JobCtx& ctx) -> std::expected<void, std::string> {
        auto report = check::run(*doc, options, [&ctx](std::size_t at, std::size_t total) {
          ctx.progress(at, total, "Checking pages");
          return !ctx.cancelled();
        });
        if (ctx.cancelled()) return {};
        ctx.set_result(std::move(report));
        return {};
      },
      [done = std::move(done)](app::QuorselApp& a, check::Report report) { a11y_cmds::checked(a, done, std::move(report)); });
}

void recheck(app::QuorselApp& app) {
  const tab::Tab* t = app.active_tab();
  A11y& st = state(app);
  if (!t || !st.checker || st.checker->tab != t->id || st.checker->rechecking) return;
  start_check(app, st.last_options.value_or(check::Options{}), false, true);
}

void start_autotag(app::QuorselApp& app, bool replace) {
  tab::Tab* t = app.active_tab();
  if (!t) return;
  quorsel_a11y::autotag::Settings settings;
  settings.lang = default_lang();
  settings.replace = replace;
  app.jobs.spawn_then<a11y_cmds::Tagged>(
      nullptr, "Autotag \u201c" + t->title + "\u201d",
      [doc = t->doc, settings](jobs::JobCtx& ctx) -> std::expected<void, std::string> {
        auto r = quorsel_a11y::autotag::autotag(*doc, settings, [&ctx](std::size_t at, std::size_t total) {
          ctx.progress(at, total, "Analysing pages");
          return !ctx.cancelled();
        });
        if (ctx.cancelled()) return {};
        if (!r) return std::unexpected(r.error().message());
        ctx.set_result(a11y_cmds::Tagged{std::move(r->first), std::move(r->second)});
        return {};
      },
      [id = t->id, revision = t->revision, title = t->title](app::QuorselApp& a, a11y_cmds::Tagged result) {
        a11y_cmds::tagged(a, id, revision, title, std::move(result));
      });
}

std::optional<std::string_view> fix_command(check::Fix fix) {
  switch (fix) {
    case check::Fix::Autotag: return "a11y.autotag";
    case check::Fix::SetTitle: return "a11y.title";
    case check::Fix::SetLanguage: return "a11y.language";
    case check::Fix::TabOrder: return "a11y.tab_order";
    case check::Fix::AltText: return "a11y.alt_text";
    case check::Fix::Ocr: return "ocr.recognize";
    default: return std::nullopt;
  }
}

void apply_fix(app::QuorselApp& app, const check::RuleResult& result, std::uint64_t generation) {
  if (!result.rule) return;
  tab::Tab* t = app.active_tab();
  if (!t) return;
  const bool current = t->generation == generation;
  switch (const check::Fix fix = result.rule->fix) {
    case check::Fix::None:
      if (A11y& st = state(app); st.checker) st.checker->explain = true;
      return;
    case check::Fix::TagAnnotations:
      if (!quorsel_core::structure::is_tagged(*t->doc)) {
        ext::run(app, "a11y.autotag");
      } else if (modifiable(app)) {
        edit(app, "Untagged annotations and form fields added to the tags", [](quorsel_core::edit::Edit& e) {
          auto r = quorsel_a11y::autotag::tag_annotations(e);
          if (!r) return std::expected<void, quorsel_core::Error>(std::unexpected(r.error()));
          return std::expected<void, quorsel_core::Error>();
        });
      }
      return;
    case check::Fix::Bookmarks:
      if (modifiable(app))
        edit(app, "Bookmarks created from the headings", [](quorsel_core::edit::Edit& e) {
          auto r = quorsel_a11y::fix::bookmarks_from_headings(e);
          if (!r) return std::expected<void, quorsel_core::Error>(std::unexpected(r.error()));
          return std::expected<void, quorsel_core::Error>();
        });
      return;
    case check::Fix::FieldDescriptions:
      if (modifiable(app))
        edit(app, "Descriptions added to the form fields; review them in the field properties",
             [](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
               quorsel_a11y::fix::field_descriptions(e);
               return {};
             });
      return;
    case check::Fix::RemoveAlt: {
      const auto targets = quorsel_a11y::fix::alt_targets(result);
      if (targets.empty()) return;
      // The findings' object numbers may name other elements after an undo or another edit.
      if (!current) {
        app.dialogs.notice = kStaleFinding;
        return;
      }
      if (!modifiable(app)) return;
      edit(app, "Alternate text removed", [&targets](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
        for (const ObjRef& r : targets)
          if (auto ok = quorsel_a11y::tags::set_alt(e, r, std::nullopt); !ok) return ok;
        return {};
      });
      return;
    }
    case check::Fix::OpenTags: {
      std::optional<ObjRef> at;
      for (const auto& f : result.findings)
        if (f.object) {
          at = f.object;
          break;
        }
      if (at && !current) {
        app.dialogs.notice = kStaleFinding;
        return;
      }
      open_tags(app, at);
      return;
    }
    default:
      if (auto command = fix_command(fix)) ext::run(app, *command);
      return;
  }
}

namespace {

// The commands on the active tab, with the module's state.
void full_check(app::QuorselApp&, tab::Tab&, A11y& st) { st.dialog = a11y_cmds::options_dialog(st.last_options); }
void open_checker(app::QuorselApp&, tab::Tab& t, A11y& st) {
  if (!st.checker || st.checker->tab != t.id) st.dialog = a11y_cmds::options_dialog(std::nullopt);
}
void open_report_dialog(app::QuorselApp& app, tab::Tab& t, A11y& st) {
  if (!st.checker || st.checker->tab != t.id)
    app.dialogs.notice = kNoResults;
  else
    st.dialog = ReportDialog{default_report_path(app), false, std::nullopt, false};
}
void autotag_document(app::QuorselApp& app, tab::Tab& t, A11y& st) {
  if (!modifiable(app)) return;
  if (quorsel_core::structure::is_tagged(*t.doc))
    st.dialog = AutotagDialog{};
  else
    start_autotag(app, false);
}
void open_alt_text_dialog(app::QuorselApp& app, tab::Tab& t, A11y&) { a11y_cmds::open_alt_text(app, t); }
void open_tag_tree(app::QuorselApp& app, tab::Tab&, A11y&) { open_tags(app, std::nullopt); }
void open_title_dialog(app::QuorselApp&, tab::Tab& t, A11y& st) {
  st.dialog = TitleDialog{initial_title(quorsel_core::document::info(*t.doc).title, t.doc->file_name()), true};
}
void open_language_dialog(app::QuorselApp&, tab::Tab& t, A11y& st) { st.dialog = LanguageDialog{a11y_cmds::current_language(*t.doc)}; }
void apply_tab_order(app::QuorselApp& app, tab::Tab&, A11y&) {
  if (!modifiable(app)) return;
  edit(app, "Tab order set to the document structure on every page",
       [](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
         auto r = quorsel_a11y::fix::set_tab_order(e);
         if (!r) return std::unexpected(r.error());
         return {};
       });
}

// False without an active tab.
template <void (*Command)(app::QuorselApp&, tab::Tab&, A11y&)>
bool on_tab(app::QuorselApp& app) {
  tab::Tab* t = app.active_tab();
  if (!t) return false;
  Command(app, *t, state(app));
  return true;
}

constexpr ext::CommandRow kModuleRows[] = {
    {"a11y.check", "Accessibility", "Full Check…", "accessibility checker wcag pdf/ua audit", 1, on_tab<full_check>},
    {"a11y.checker", "Accessibility", "Accessibility Checker", "accessibility check results panel", 1, on_tab<open_checker>},
    {"a11y.report", "Accessibility", "Accessibility Report…", "accessibility html save results", 1, on_tab<open_report_dialog>},
    {"-", "Accessibility", "", "", 0},
    {"a11y.autotag", "Accessibility", "Autotag Document", "accessibility tags structure tagged pdf reading order", 1, on_tab<autotag_document>},
    {"a11y.alt_text", "Accessibility", "Set Alternate Text…", "accessibility figure image description alt decorative", 1, on_tab<open_alt_text_dialog>},
    {"a11y.tags", "Accessibility", "Reading Order / Tags", "accessibility tag tree structure reading order type", 1, on_tab<open_tag_tree>},
    {"-", "Accessibility", "", "", 0},
    {"a11y.title", "Accessibility", "Set Document Title…", "accessibility title display doc title", 1, on_tab<open_title_dialog>},
    {"a11y.language", "Accessibility", "Set Language…", "accessibility primary language lang", 1, on_tab<open_language_dialog>},
    {"a11y.tab_order", "Accessibility", "Set Tab Order to Structure", "accessibility tabs keyboard order", 1, on_tab<apply_tab_order>},
};

}  // namespace

RowSpan module_rows() { return kModuleRows; }

}  // namespace tirven::a11y_ui
