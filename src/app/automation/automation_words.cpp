// The `cmd` step of a script: prefixed hook forms, built-in command words, and the shell and
// window words behind "shell:".

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <span>
#include <string>
#include <utility>

#include "app/organize/portfolio/portfolio_edit.h"
#include "app/tools/action_wizard/action_wizard.h"
#include "app/convert/export/area_export.h"
#include "app/organize/pages/merge_files.h"
#include "app/organize/pages/organize_extra.h"
#include "app/print/to_pdf/print_to_pdf.h"
#include "app/automation/automation.h"
#include "app/automation/automation_text.h"
#include "app/shell/chrome/find_bar.h"
#include "app/tools/compare/compare_files.h"
#include "app/convert/create/create_pdf.h"
#include "app/tools/assistant/assistant.h"
#include "app/shell/chrome/quickbar.h"
#include "app/sign/fill_sign/fillsign_automation.h"
#include "app/sign/fill_sign/forms_extra.h"
#include "app/view/media/media_player.h"
#include "app/comment/play_areas/play_areas.h"
#include "app/edit/objects/objects.h"
#include "app/convert/ocr/ocr.h"
#include "app/edit/replace/replace.h"
#include "app/tools/index/index.h"
#include "app/convert/scan/scan.h"
#include "app/shell/commands/catalog.h"
#include "app/shell/commands/ext.h"
#include "app/shell/commands/ext_export.h"
#include "app/document/tabs/app.h"
#include "app/convert/export/export_cmd.h"
#include "app/shell/window/windows.h"
#include "app/document/tabs/json.h"
#include "app/sign/signatures/sign.h"
#include "app/document/settings/prefs.h"
#include "core/content/images.h"
#include "app/shell/keys/keys_app.h"
#include "app/view/panes/panes.h"
#include "app/shell/window/a11y.h"
#include "app/shell/dialogs/native_dialogs.h"
#include "app/shell/window/shell.h"
#include "app/shell/window/shell_prefs.h"
#include "app/tools/plugins/commands.h"
#include "app/shell/style/style.h"
#include "app/shell/window/window_ui.h"
#include "app/forms/scripts/document_scripts.h"
#include "app/organize/templates/templates_window.h"
#include "app/shell/workspace/workspace.h"
#include "app/share/cloud/cloud.h"
#include "app/share/cloud/share.h"

namespace tirven::automation {

namespace {

using tools::Tool;

// Calls `f` with each space-separated word of `list`; stops at the first that answers true.
template <class F>
bool any_word(std::string_view list, F f) {
  while (!list.empty()) {
    const std::size_t end = list.find(' ');
    if (f(list.substr(0, end))) return true;
    list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
  }
  return false;
}

// The command of the built-in row whose words name the step: a row's own word ("zoom:in",
// "save", "undo:*"), or the value word of a row that takes a computed one ("field:date").
std::optional<commands::Cmd> row_word(std::string_view text) {
  const auto [head, tail] = split_first(text, ':');
  auto names = [&](std::string_view word) {
    if (word.ends_with(":*")) return word.substr(0, word.size() - 2) == head;
    return word == text || (tail.empty() && word == head);
  };
  for (const auto* rows : {&catalog::core_rows(), &catalog::unlisted_rows()})
    for (const ext::CommandRow* row : *rows) {
      if (any_word(row->words, names)) return catalog::cmd_of(*row);
      std::uint8_t value = 0;
      const bool valued = any_word(row->value_words, [&](std::string_view word) {
        if (word == text) return true;
        ++value;
        return false;
      });
      if (valued) return commands::of(row->id, value);
    }
  return std::nullopt;
}

}  // namespace

std::optional<commands::Cmd> parse_cmd(std::string_view text) {
  if (auto cmd = row_word(text)) return cmd;
  // The dynamic stamp is a tool choice no row offers.
  if (text == "tool:dynstamp") return commands::of("tool.select", 0, {Tool::Stamp, "dyn:Reviewed"});
  const auto [head, tail] = split_first(text, ':');
  if (head == "open") return commands::Cmd{"file.open_path", std::filesystem::path(std::string(tail))};
  if (head == "export") {
    // EXT ":" PATH: Save As Other to PATH, so that no panel asks for a file.
    const std::size_t colon = tail.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto format = export_cmd::format_from_extension(tail.substr(0, colon));
    if (!format) return std::nullopt;
    commands::Cmd cmd = commands::of("file.save_as_word", static_cast<std::uint8_t>(*format));
    cmd.path = std::filesystem::path(std::string(tail.substr(colon + 1)));
    return cmd;
  }
  return std::nullopt;
}

std::string pages_on_screen(std::span<const geom::PageXf> pages, const geom::Rect& area) {
  struct Shown {
    long centre;
    float left;
    std::size_t number;
    auto operator<=>(const Shown&) const = default;
  };
  std::vector<Shown> shown;
  for (const auto& p : pages) {
    const float overlap = std::min(p.rect.y1, area.y1) - std::max(p.rect.y0, area.y0);
    if (overlap < 30) continue;
    shown.push_back({std::lround((p.rect.y0 + p.rect.y1) / 2), p.rect.x0, p.page + 1});
  }
  std::ranges::sort(shown);
  std::string text;
  for (const auto& s : shown) {
    if (!text.empty()) text += ' ';
    text += std::to_string(s.number);
  }
  return text;
}

bool safety_state(const app::QuorselApp& app, std::string_view word) {
  const tab::Tab* t = app.active_tab();
  if (word == "dirty") return t && t->modified;
  if (word == "clean") return t && !t->modified;
  if (word == "changed") return t && t->changed_on_disk;
  if (word == "unchanged") return t && !t->changed_on_disk;
  if (word == "conflict") return app.save_conflict.has_value();
  if (word == "no-conflict") return !app.save_conflict.has_value();
  if (word == "quit-prompt") return app.safety.quit_asked;
  if (word.starts_with("recovery:")) {
    const auto n = parse_unsigned(word.substr(9));
    if (!n) return false;
    return *n == app.safety.checkpoints.size() && app.safety.show_recovery == (*n > 0);
  }
  if (word.starts_with("checkpoints:")) {
    const auto n = parse_unsigned(word.substr(12));
    if (!n) return false;
    std::size_t count = 0;
    if (app.safety.recovery_dir)
      if (auto store = quorsel_core::recovery::RecoveryStore::open(*app.safety.recovery_dir)) count = store->list().size();
    return *n == count;
  }
  return false;
}

void Automation::run_cmd(const std::string& text, Host& host, app::QuorselApp& app) {
  const std::string_view t = text;
  auto after = [&](std::string_view prefix) -> std::optional<std::string_view> {
    if (t.starts_with(prefix)) return t.substr(prefix.size());
    return std::nullopt;
  };

  if (auto path = after("save:")) {
    // The bytes as held in memory, written plainly: a test fixture, not a user's save.
    const tab::Tab* tab = app.active_tab();
    bool ok = false;
    if (tab) {
      const auto& bytes = *tab->bytes();
      std::ofstream f(std::string(*path), std::ios::binary | std::ios::trunc);
      f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      f.close();
      ok = f.good();
    }
    if (ok)
      out("automation: saved " + std::string(*path));
    else
      fail("automation: ASSERT FAILED: could not save " + std::string(*path));
    return;
  }
  if (auto spec = after("scan-escl:")) {
    // SOURCE:SIZE:ADDRESS; the address keeps its own ':'.
    const std::size_t first = spec->find(':');
    const std::size_t second = first == std::string_view::npos ? first : spec->find(':', first + 1);
    if (second == std::string_view::npos) {
      fail("automation: ASSERT FAILED: cmd " + text + " (expected SOURCE:SIZE:ADDRESS)");
      return;
    }
    const bool feeder = spec->substr(0, first) == "feeder";
    const bool a4 = spec->substr(first + 1, second - first - 1) == "a4";
    scan::scan_for_test(app, std::string(spec->substr(second + 1)), feeder,
                              a4 ? quorsel_scan::Paper::A4 : quorsel_scan::Settings{}.paper);
    delay = 3;
    return;
  }
  if (auto path = after("convert-file:")) {
    // Converts the file with the outside converters; the result opens as a new tab.
    create_pdf::convert_and_open(app, std::filesystem::path(std::string(*path)));
    delay = 3;
    return;
  }
  if (auto spec = after("ai-ask:")) {
    // ADDRESS|QUESTION: the question about the whole document, to a local server at ADDRESS.
    const std::size_t bar = spec->find('|');
    if (bar == std::string_view::npos) {
      fail("automation: ASSERT FAILED: cmd " + text + " (expected ADDRESS|QUESTION)");
      return;
    }
    assistant::ask_for_test(app, spec->substr(0, bar), spec->substr(bar + 1));
    delay = 2;
    return;
  }
  if (auto path = after("compare-with:")) {
    // The new version against the active document; the comparison starts on the next frame.
    compare_files::compare_with(app, std::filesystem::path(std::string(*path)));
    delay = 3;
    return;
  }
  if (auto query = after("advsearch:")) {
    // The Advanced Search of the current document with every source on: the find runs in
    // the active tab and its hits go to the Search pane.
    app.find.query = std::string(*query);
    app.find.include_bookmarks = app.find.include_comments = app.find.include_attachments = true;
    app.dialogs.search_query = app.find.query;
    app.dialogs.search_scope = 0;
    app.dialogs.show_search = true;
    app.nav_pane = static_cast<std::uint8_t>(panes::Pane::Search);
    app.prefs.show_nav_pane = true;
    if (app.active_tab()) chrome::start_find(app);
    delay = 3;
    return;
  }
  if (auto spec = after("combine-sheet:")) {
    // OUT:FILE|FILE...; the sheet's name may not hold a colon, the files may.
    const std::size_t colon = spec->find(':');
    if (colon != std::string_view::npos) {
      std::vector<std::filesystem::path> files;
      std::string_view rest = spec->substr(colon + 1);
      while (true) {
        const std::size_t bar = rest.find('|');
        files.emplace_back(std::string(rest.substr(0, bar)));
        if (bar == std::string_view::npos) break;
        rest.remove_prefix(bar + 1);
      }
      forms_extra::combine(app, files, std::filesystem::path(std::string(spec->substr(0, colon))));
    }
    delay = 3;
    return;
  }
  if (auto spec = after("combine-files:")) {
    // keep|link:OUT:FILE|FILE...; the output may not hold a colon, the files may.
    const std::size_t policy_end = spec->find(':');
    const std::size_t out_end = policy_end == std::string_view::npos ? policy_end : spec->find(':', policy_end + 1);
    if (out_end == std::string_view::npos) {
      fail("automation: ASSERT FAILED: cmd " + text);
      return;
    }
    std::vector<std::filesystem::path> files;
    std::string_view rest = spec->substr(out_end + 1);
    while (true) {
      const std::size_t bar = rest.find('|');
      files.emplace_back(std::string(rest.substr(0, bar)));
      if (bar == std::string_view::npos) break;
      rest.remove_prefix(bar + 1);
    }
    const std::string_view output = spec->substr(policy_end + 1, out_end - policy_end - 1);
    merge_files::combine_with(app, files, spec->substr(0, policy_end) == "link",
                           output.empty() ? std::nullopt : std::optional<std::filesystem::path>(std::string(output)));
    delay = 3;
    return;
  }
  if (auto spec = after("split-size:")) {
    // MB:FOLDER
    const std::size_t colon = spec->find(':');
    const std::string mb(spec->substr(0, colon));
    char* end = nullptr;
    const double value = std::strtod(mb.c_str(), &end);
    if (colon == std::string_view::npos || end == mb.c_str()) {
      fail("automation: ASSERT FAILED: cmd " + text);
      return;
    }
    organize_extra::split(app, std::filesystem::path(std::string(spec->substr(colon + 1))), value);
    delay = 3;
    return;
  }
  if (auto spec = after("portfolio-new:")) {
    // FILE|FILE...
    std::vector<std::filesystem::path> files;
    for (std::string_view rest = *spec; !rest.empty();) {
      const std::size_t bar = rest.find('|');
      files.emplace_back(std::string(rest.substr(0, bar)));
      if (bar == std::string_view::npos) break;
      rest.remove_prefix(bar + 1);
    }
    portfolio_edit::create_from(app, files);
    delay = 3;
    return;
  }
  if (auto path = after("portfolio-add-dir:")) {
    if (const tab::Tab* t = app.active_tab())
      portfolio_edit::add_disk_folder(app, t->id, std::filesystem::path(std::string(*path)), std::nullopt);
    delay = 3;
    return;
  }
  if (auto path = after("form-from-file:")) {
    organize_extra::form_from_file(app, std::filesystem::path(std::string(*path)));
    delay = 3;
    return;
  }
  if (auto step = after("fillsign:")) {
    if (auto error = fillsign::automation(app, *step)) fail("automation: ASSERT FAILED: " + *error);
    delay = 3;
    return;
  }
  if (auto spec = after("index-build:")) {
    // FILE:FOLDER, split at the first colon; without one, nothing.
    if (const std::size_t colon = spec->find(':'); colon != std::string_view::npos)
      index::build_for_test(app, std::filesystem::path(std::string(spec->substr(0, colon))),
                               std::filesystem::path(std::string(spec->substr(colon + 1))));
    delay = 3;
    return;
  }
  if (auto query = after("index-search:")) {
    index::search_for_test(app, *query);
    delay = 3;
    return;
  }
  if (auto word = after("replace:")) {
    if (!replace::automate(app, *word)) fail("automation: ASSERT FAILED: cmd " + text);
    delay = 3;
    return;
  }
  if (auto word = after("media:")) {
    if (!play_areas::automate(app, *word)) fail("automation: ASSERT FAILED: cmd " + text);
    delay = 3;
    return;
  }
  if (auto word = after("objects:")) {
    if (!objects::automate(app, *word)) fail("automation: ASSERT FAILED: cmd " + text);
    delay = 3;
    return;
  }
  if (auto spec = after("docjs-set:")) {
    const std::size_t bar = spec->find('|');
    const std::string_view name = spec->substr(0, bar);
    const std::string_view script = bar == std::string_view::npos ? std::string_view{} : spec->substr(bar + 1);
    if (auto error = document_scripts::set_script(app, name, script))
      fail("automation: ASSERT FAILED: docjs-set " + std::string(name) + ": " + *error);
    delay = 3;
    return;
  }
  if (auto spec = after("template:")) {
    const std::size_t colon = spec->find(':');
    const std::string_view name = spec->substr(0, colon);
    std::string paper(colon == std::string_view::npos ? std::string_view{} : spec->substr(colon + 1));
    for (char& c : paper) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (auto error = templates_window::create(app, name, paper == "a4"))
      fail("automation: ASSERT FAILED: template " + std::string(name) + ": " + *error);
    delay = 3;
    return;
  }
  if (auto pairs = after("fill:")) {
    form_fill::ValuePairs values;
    std::string_view rest = *pairs;
    while (true) {
      const std::size_t semi = rest.find(';');
      const std::string_view one = rest.substr(0, semi);
      if (const std::size_t eq = one.find('='); eq != std::string_view::npos)
        values.emplace_back(std::string(one.substr(0, eq)),
                            quorsel_core::forms::FieldValue::of_text(std::string(one.substr(eq + 1))));
      if (semi == std::string_view::npos) break;
      rest.remove_prefix(semi + 1);
    }
    if (!values.empty()) form_fill::apply_values(app, values, {});
    delay = 3;
    return;
  }
  if (auto title = after("actions-run:")) {
    if (!action_wizard::open_runner_by_title(app, *title))
      fail("automation: ASSERT FAILED: no action titled \u201C" + std::string(*title) + "\u201D");
    delay = 3;
    return;
  }
  if (auto id = after("ext:")) {
    ext::run(app, *id);
    delay = 3;
    return;
  }
  if (auto range = after("ext-range:")) {
    if (app.ext.dialog)
      if (std::string* field = ext::range_field(*app.ext.dialog)) *field = std::string(*range);
    return;
  }
  if (auto spec = after("export-area:")) {
    const std::size_t colon = spec->find(':');
    const tab::Tab* tab = app.active_tab();
    const auto format =
        colon == std::string_view::npos ? std::nullopt : export_cmd::format_from_extension(spec->substr(0, colon));
    if (tab && tab->snapshot_area && format)
      area_export::start(app, tab->snapshot_area->page, tab->snapshot_area->rect, *format,
                         std::filesystem::path(std::string(spec->substr(colon + 1))));
    else
      fail("automation: ASSERT FAILED: no selected area or unknown format in " + text);
    delay = 3;
    return;
  }
  if (auto spec = after("export-job:")) {
    const std::size_t colon = spec->find(':');
    const std::string_view extension = spec->substr(0, colon);
    const std::string_view path = colon == std::string_view::npos ? std::string_view{} : spec->substr(colon + 1);
    if (auto format = export_cmd::format_from_extension(extension))
      ext::start_export(app, *format, {}, std::filesystem::path(std::string(path)), false);
    else
      fail("automation: ASSERT FAILED: unknown export format " + std::string(extension));
    delay = 3;
    return;
  }
  if (t == "ext-ok") {
    app.ext_ok = true;
    delay = 3;
    return;
  }
  if (t == "ocr-go" || t == "ocr-go-editable") {
    // The open Recognize Text dialog, taken as its Recognize button takes it.
    auto& ocr = ocr::ocr_state(app);
    if (ocr.dialog) {
      ocr::OcrDialog dialog = std::move(*ocr.dialog);
      ocr.dialog.reset();
      if (t == "ocr-go-editable") dialog.editable = true;
      ocr::start(app, std::move(dialog));
    }
    delay = 3;
    return;
  }
  if (t == "print-to-pdf-install") {
    if (auto entry = print_to_pdf::install(); !entry) fail("automation: ASSERT FAILED: print to PDF install: " + entry.error());
    return;
  }
  const bool notice_word = text.starts_with("assert-notice:");
  if (auto expected = after(notice_word ? "assert-notice:" : "assert-error:")) {
    const std::string message = (notice_word ? app.dialogs.notice : app.dialogs.error).value_or("");
    if (message.find(*expected) == std::string::npos && await_frames < kJobWaitFrames && jobs_unsettled(app)) {
      ++await_frames;
      steps.push_front(Cmd{text});
      delay = 1;
      return;
    }
    await_frames = 0;
    const std::string kind = notice_word ? "notice" : "error";
    if (message.find(*expected) != std::string::npos)
      out("automation: " + kind + " ok: " + message);
    else
      fail("automation: ASSERT FAILED: " + kind + " " + in_quotes(message) + " lacks " + in_quotes(*expected));
    return;
  }
  if (auto arg = after("share:account:")) {
    if (auto added = share::cloud::account_word(share::cloud::cloud(), *arg); !added)
      fail("automation: ASSERT FAILED: share:account: " + added.error());
    return;
  }
  if (auto rest = after("share:")) {
    // share:WORD:ARG; a word still waiting for background work is tried again next frame.
    const std::string_view word = rest->substr(0, rest->find_first_of(": "));
    const auto answer = share::automation(app, *rest);
    using Kind = share::StepAnswer::Kind;
    if (answer.kind == Kind::NotYet) {
      if (++await_frames > 20000) {
        await_frames = 0;
        fail("automation: ASSERT FAILED: share:" + std::string(word) + ": not done in 20000 frames");
        return;
      }
      steps.push_front(Cmd{text});
      delay = 1;
      return;
    }
    await_frames = 0;
    if (answer.kind == Kind::Failed) {
      fail("automation: ASSERT FAILED: share:" + std::string(word) + ": " + answer.message);
      return;
    }
    delay = 3;
    return;
  }
  // Holds the script on this step, a frame at a time, while `waiting` (failing with `failure`
  // after 20000 frames); once it is over, the next step comes `after` frames later.
  const auto hold = [&](bool waiting, const char* failure, std::uint32_t after_frames) {
    if (!waiting) {
      await_frames = 0;
      delay = after_frames;
      return;
    }
    if (++await_frames > 20000) {
      await_frames = 0;
      fail(std::string("automation: ASSERT FAILED: ") + failure);
      return;
    }
    steps.push_front(Cmd{text});
    delay = 1;
  };
  if (t == "shell:await-find") {
    // Until the find bar's search has started: on a busy machine the keys that start it can
    // take a few frames more to arrive.
    hold(app.find.searched_query.empty(), "no search started in 20000 frames", 1);
    return;
  }
  if (t == "shell:await-jobs") {
    // Until no job or sharing task runs and no job's completion waits (it may start the next
    // job); the sharing completions run in the frames after.
    hold(jobs_unsettled(app), "jobs still running after 20000 frames", 3);
    return;
  }
  if (auto spec = after("shell:drag-label "); spec) {
    // FROM TO left|right: labels may hold spaces, so every split into two found labels is tried.
    std::vector<std::string_view> words;
    std::string_view rest = trim(*spec);
    while (!rest.empty()) {
      const std::size_t sp = rest.find(' ');
      words.push_back(rest.substr(0, sp));
      if (sp == std::string_view::npos) break;
      rest = trim(rest.substr(sp + 1));
    }
    const bool right = !words.empty() && words.back() == "right";
    if (words.size() < 3 || (words.back() != "left" && !right)) {
      fail("automation: ASSERT FAILED: drag-label takes FROM TO left|right");
      return;
    }
    const auto join = [&](std::size_t a, std::size_t b) {
      std::string out;
      for (std::size_t i = a; i < b; ++i) {
        if (i > a) out += ' ';
        out += words[i];
      }
      return out;
    };
    for (std::size_t k = 1; k + 1 < words.size(); ++k) {
      const auto from = host.labelled_box(join(0, k));
      const auto to = host.labelled_box(join(k, words.size() - 1));
      if (!from || !to) continue;
      label_tries = 0;
      const Pos start{(from->first.x + from->second.x) / 2, (from->first.y + from->second.y) / 2};
      const float share = right ? 0.75f : 0.25f;
      const Pos end{to->first.x + (to->second.x - to->first.x) * share, (to->first.y + to->second.y) / 2};
      run(Drag{start, end}, host, app);
      return;
    }
    if (++label_tries < 30) {
      steps.push_front(Cmd{text});
      delay = 1;
      return;
    }
    label_tries = 0;
    fail("automation: ASSERT FAILED: no widgets for drag-label " + std::string(*spec));
    return;
  }
  if (auto label = after("shell:click-label"); label && (label->empty() || label->front() == ' ')) {
    click_label(trim(*label), text, host, app);
    return;
  }
  // The two desktop words need the runner's stand-ins for the desktop, so they are read here.
  auto word_arg = [&](std::string_view word) -> std::optional<std::string_view> {
    auto rest = after(word);
    if (!rest || (!rest->empty() && rest->front() != ' ')) return std::nullopt;
    return trim(*rest);
  };
  if (auto path = word_arg("shell:answer-file")) {
    if (path->empty())
      fail("automation: ASSERT FAILED: answer-file needs a path");
    else if (!dialogs)
      fail("automation: ASSERT FAILED: no scripted file panels to answer");
    else
      dialogs->answer_file(std::filesystem::path(std::string(*path)));
    delay = 3;
    return;
  }
  if (auto path = word_arg("shell:clipboard-image")) {
    // The picture goes onto the desktop's real clipboard, as a copy in another program would.
    std::string bytes, error;
    std::optional<quorsel_core::images::Rgba> picture;
    if (prefs::read_file(std::filesystem::path(std::string(*path)), bytes, error) == prefs::ReadResult::Ok)
      picture = quorsel_core::images::decode_file(
          std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    if (!picture)
      fail("automation: ASSERT FAILED: clipboard-image cannot read the picture " + in_quotes(*path));
    else if (!app.clipboard)
      fail("automation: ASSERT FAILED: no clipboard");
    else if (auto set = app.clipboard->set_image(picture->width, picture->height, picture->pixels); !set)
      fail("automation: ASSERT FAILED: clipboard-image: " + set.error());
    delay = 3;
    return;
  }
  if (auto want = word_arg("shell:assert-opened")) {
    if (want->empty()) {
      fail("automation: ASSERT FAILED: assert-opened needs a text");
    } else if (!opener || !opener->received(*want)) {
      std::string seen;
      if (opener)
        for (const auto& p : opener->opened()) seen += (seen.empty() ? "" : ", ") + in_quotes(p.string());
      fail("automation: ASSERT FAILED: the system opener received [" + seen + "], expected " + in_quotes(*want));
    }
    delay = 3;
    return;
  }
  if (auto word = word_arg("shell:media-answer")) {
    if (auto r = media_player::script_answer(app, *word); !r) fail("automation: ASSERT FAILED: " + r.error());
    delay = 3;
    return;
  }
  if (auto step = after("signx:")) {
    const auto r = sign::automation(app, *step);
    // A step whose answer a job is still working out is asked again next frame.
    if (r.pending) {
      hold(true, "signx: no answer in 20000 frames", 3);
      return;
    }
    await_frames = 0;
    if (r.failed)
      fail("automation: ASSERT FAILED: " + r.text);
    else
      out("automation: " + r.text);
    delay = 3;
    return;
  }
  if (auto words = after("shell:")) {
    if (auto r = shell::automation(host, app, *words); !r) fail("automation: ASSERT FAILED: " + r.error());
    delay = 3;
    return;
  }
  if (auto n = after("recover:")) {
    safety::recover(app, static_cast<std::size_t>(parse_unsigned(*n).value_or(0)));
    delay = 3;
    return;
  }
  if (auto choice = after("conflict:")) {
    using safety::ConflictAnswer;
    const ConflictAnswer answer = *choice == "copy"      ? ConflictAnswer::SaveCopy
                                  : *choice == "replace" ? ConflictAnswer::Replace
                                  : *choice == "reload"  ? ConflictAnswer::Reload
                                                         : ConflictAnswer::Cancel;
    safety::resolve_conflict(app, answer);
    delay = 3;
    return;
  }
  if (auto cmd = parse_cmd(t)) {
    commands::run(app, host, *cmd);
    delay = 3;
    return;
  }
  fail("automation: unknown command " + text);
}

std::expected<void, std::string> RecordingOpener::open(const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  opened_.push_back(path);
  return {};
}

bool RecordingOpener::received(std::string_view text) const {
  std::lock_guard lock(mutex_);
  for (const auto& p : opened_)
    if (p.native().find(text) != std::string::npos) return true;
  return false;
}

std::vector<std::filesystem::path> RecordingOpener::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

void Automation::click_label(std::string_view label, const std::string& text, Host& host, app::QuorselApp& app) {
  // Frames a widget may take to show up: the tree is built from the frame after it is asked
  // for, and a window opened by the previous step needs a frame or two to appear. A widget
  // out of view is scrolled to and clicked once it shows whole, never where it is hidden:
  // the click would land on whatever is drawn there.
  constexpr std::uint32_t kTries = 30;
  const auto at = host.labelled_widget(label);
  // One that shows only in part is scrolled into view first where its window can scroll, for a
  // while: a click on its edge may land on the window's border.
  if (at && at->shown && !at->whole && label_tries < kTries / 2 && host.scroll_to_label(label)) {
    ++label_tries;
    steps.push_front(Cmd{text});
    delay = 1;
    return;
  }
  if (at && at->shown) {
    label_tries = 0;
    run(Click{at->centre, Button::Primary, 1, {}}, host, app);
    return;
  }
  if (at && !host.scroll_to_label(label)) {
    label_tries = 0;
    fail("automation: ASSERT FAILED: the widget labelled " + std::string(label) +
         " is out of view and its window cannot scroll to it");
    return;
  }
  if (++label_tries < kTries) {
    steps.push_front(Cmd{text});
    delay = 1;
    return;
  }
  label_tries = 0;
  if (at)
    fail("automation: ASSERT FAILED: the widget labelled " + std::string(label) +
         " stayed out of view after scrolling to it");
  else
    fail("automation: ASSERT FAILED: no widget labelled " + std::string(label));
}

}  // namespace tirven::automation

namespace tirven::windows {

std::optional<std::expected<void, std::string>> automation(automation::Host& host, app::QuorselApp& app,
                                                            std::string_view word, std::string_view arg) {
  using automation::parse_unsigned;
  using automation::in_quotes;
  using automation::split_first;
  using Result = std::expected<void, std::string>;
  // Steps run between frames, with the main window's state in the application.
  if (word == "detach") {
    if (!app.active_tab()) return Result(std::unexpect, "no tab to detach");
    windows::detach(app, app.active, std::nullopt);
    return Result{};
  }
  if (word == "merge-windows") {
    windows::merge_all(app);
    app.set_status(std::string(windows::kMerged));
    return Result{};
  }
  if (word == "embed-windows") {
    if (arg != "on" && arg != "off") return Result(std::unexpect, "embed-windows takes on or off");
    app.windows.embedded = arg == "on";
    return Result{};
  }
  if (word == "close-window") {
    const auto n = parse_unsigned(arg);
    if (n && *n >= 1 && *n < host.windows().size()) {
      host.close_window(static_cast<std::size_t>(*n));
      return Result{};
    }
    return Result(std::unexpect, "no window " + std::string(arg));
  }
  if (word == "assert-windows") {
    const std::size_t count = host.windows().size();
    if (parse_unsigned(arg) == count) return Result{};
    return Result(std::unexpect, std::to_string(count) + " windows are open, expected " + std::string(arg));
  }
  if (word == "assert-window-tabs" || word == "assert-window-title") {
    const auto [w, rest] = split_first(arg, ' ');
    const auto list = host.windows();
    const auto n = parse_unsigned(w);
    const automation::WindowInfo* window = n && *n < list.size() ? &list[*n] : nullptr;
    if (word == "assert-window-tabs") {
      const std::string count = window ? std::to_string(window->tab_titles.size()) : "";
      if (window && count == rest) return Result{};
      return Result(std::unexpect, "window " + std::string(w) + " has " +
                                       (window ? "Some(" + count + ")" : std::string("None")) +
                                       " tabs, expected " + std::string(rest));
    }
    std::string titles = "[";
    bool found = false;
    if (window) {
      for (const auto& title : window->tab_titles) {
        if (title.find(rest) != std::string::npos) found = true;
        titles += (titles.size() > 1 ? ", " : "") + in_quotes(title);
      }
    }
    if (found) return Result{};
    return Result(std::unexpect,
                  "window " + std::string(w) + " shows " + titles + "], expected " + in_quotes(rest));
  }
  return std::nullopt;
}

}  // namespace tirven::windows

namespace tirven::shell {

namespace {

// The shortcut words; none when `word` is not one of them.
std::optional<std::expected<void, std::string>> keys_automation(app::QuorselApp& app, std::string_view word,
                                                                std::string_view arg) {
  using automation::in_quotes;
  using Result = std::expected<void, std::string>;
  const auto [first, rest] = automation::split_first(arg, ' ');
  if (word == "bind") {
    const auto shortcut = keys::parse(rest);
    if (!shortcut) return Result(std::unexpect, "cannot parse " + in_quotes(rest));
    if (auto refused = keys::assign(app, first, *shortcut, false)) return Result(std::unexpect, *refused);
    return Result{};
  }
  if (word == "unbind") {
    keys::set_change(app.prefs.shell, arg, std::nullopt);
    return Result{};
  }
  if (word == "capture") {
    keys::open_dialog(app.keys.dialog);
    app.keys.dialog.capturing = std::string(arg);
    keys::CAPTURING = true;
    return Result{};
  }
  if (word == "assert-binding") {
    keys::sync(app.prefs.shell);
    std::string actual = "none";
    if (const auto e = catalog::find(app, first)) {
      const auto source = std::holds_alternative<catalog::Core>(e->target)  ? keys::Source::Core
                          : std::holds_alternative<catalog::Ext>(e->target) ? keys::Source::Ext
                                                                            : keys::Source::Plugin;
      if (auto s = keys::effective(e->id, keys::default_binding(e->id, source))) actual = keys::to_string(*s);
    }
    const auto parsed = keys::parse(rest);
    const std::string expected = parsed ? keys::to_string(*parsed) : std::string(rest);
    if (actual == expected) return Result{};
    return Result(std::unexpect, std::string(first) + " is bound to " + actual + ", expected " + expected);
  }
  if (word == "assert-no-conflicts") {
    keys::sync(app.prefs.shell);
    const auto groups = keys::conflicts(app);
    if (groups.empty()) return Result{};
    std::string list = "[";
    for (const auto& [text, ids] : groups) {
      list += (list.size() > 1 ? ", (" : "(") + in_quotes(text) + ", [";
      for (std::size_t i = 0; i < ids.size(); ++i) list += (i ? ", " : "") + in_quotes(ids[i]);
      list += "])";
    }
    return Result(std::unexpect, "conflicting shortcuts: " + list + "]");
  }
  return std::nullopt;
}

// The window sweep: rows of checks, each on one window, whose findings are all reported (a
// run goes on past them). A row marked open is a window known to fail: its findings are
// listed, not failed, and an open row that finds nothing fails, so that it gets unmarked.
struct SweepState {
  std::string row;  // what the findings name: size, theme, command, window
  bool open = false;
  bool active = false;
  std::size_t findings = 0;
  std::vector<std::string> noted;  // the windows drawn before the Escape
};
SweepState& sweep_state() {
  static SweepState state;  // UI thread only
  return state;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += (out.empty() ? "" : "; ") + line;
  return out;
}

std::optional<std::expected<void, std::string>> sweep_words(automation::Host& host, std::string_view word,
                                                             std::string_view arg) {
  using Result = std::expected<void, std::string>;
  using automation::in_quotes;
  SweepState& s = sweep_state();
  // A finding of an open row is printed; one of any other row fails the run.
  std::string failures;
  const auto finding = [&](const std::string& what) {
    ++s.findings;
    const std::string line = "sweep: " + s.row + ": " + what;
    if (s.open) std::cout << "automation: sweep open finding: " << line.substr(7) << std::endl;
    // One failure line each, as the run reports them.
    else failures += (failures.empty() ? "" : "\nautomation: ASSERT FAILED: ") + line;
  };
  const auto done = [&]() -> Result {
    if (failures.empty()) return {};
    return Result(std::unexpect, failures);
  };
  if (word == "sweep-row") {
    // "sweep-row [open] TEXT"
    s = SweepState{};
    s.active = true;
    s.open = arg.starts_with("open ");
    s.row = std::string(s.open ? arg.substr(5) : arg);
    return Result{};
  }
  if (word == "sweep-check") {
    // The rule, the names and the form for the window labelled `arg`.
    const auto cut = host.cut_controls(arg);
    const auto unnamed = host.unnamed_controls(arg);
    if (!cut || !unnamed) {
      finding(in_quotes(arg) + " did not open");
      return done();
    }
    if (!cut->empty()) finding(std::to_string(cut->size()) + " control(s) cut off: " + joined(*cut));
    if (!unnamed->empty()) finding(std::to_string(unnamed->size()) + " control(s) without a name: " + joined(*unnamed));
    if (const auto off = host.misaligned_fields(arg); off && !off->empty())
      finding(std::to_string(off->size()) + " field(s) out of their form's line: " + joined(*off));
    return done();
  }
  if (word == "sweep-note") {
    s.noted = host.window_labels().value_or(std::vector<std::string>{});
    return Result{};
  }
  if (word == "sweep-closed") {
    // "sweep-closed WINDOW [++ BAR, BAR...]": after one Escape, the window labelled WINDOW is
    // gone and every other noted one is drawn, but for the bars of its own tool or mode, which
    // end with it.
    const auto now = host.window_labels();
    if (!now) return Result(std::unexpect, "this window keeps no accessibility tree");
    const auto drawn = [&](std::string_view label) { return std::ranges::find(*now, label) != now->end(); };
    const auto trimmed = [](std::string_view text) {
      while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
      while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
      return text;
    };
    std::string_view window = arg;
    std::vector<std::string_view> own;
    if (const auto sep = arg.find(" ++ "); sep != std::string_view::npos) {
      window = trimmed(arg.substr(0, sep));
      std::string_view rest = arg.substr(sep + 4);
      while (!rest.empty()) {
        const auto comma = rest.find(',');
        if (const auto bar = trimmed(rest.substr(0, comma)); !bar.empty()) own.push_back(bar);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      }
    }
    if (drawn(window)) finding("Escape left " + in_quotes(window) + " open");
    std::vector<std::string> gone;
    for (const auto& label : s.noted)
      if (label != window && std::ranges::find(own, label) == own.end() && !drawn(label)) gone.push_back(in_quotes(label));
    if (!gone.empty()) finding("Escape also closed " + joined(gone));
    return done();
  }
  if (word == "sweep-end") {
    const bool passed = s.findings == 0;
    const bool open = s.open, active = s.active;
    const std::string row = s.row;
    s = SweepState{};
    if (!active) return Result(std::unexpect, "sweep-end without a sweep-row");
    if (open && passed) return Result(std::unexpect, "sweep: " + row + ": marked open but passes");
    std::cout << "automation: sweep " << (passed ? "pass" : open ? "open" : "fail") << ": " << row << std::endl;
    return Result{};
  }
  return std::nullopt;
}

}  // namespace

std::expected<void, std::string> automation(automation::Host& host, app::QuorselApp& app, std::string_view text) {
  using automation::in_quotes;
  using Result = std::expected<void, std::string>;
  const auto space = text.find(' ');
  const std::string_view word = text.substr(0, space);
  const std::string_view arg =
      automation::trim(space == std::string_view::npos ? std::string_view{} : text.substr(space + 1));

  // Shell words.
  if (word == "run") {
    const auto entry = catalog::find(app, arg);
    if (!entry) return Result(std::unexpect, "no command " + std::string(arg));
    catalog::run(app, host, entry->target);
    return {};
  }
  if (word == "pref") {
    const auto [name, value] = automation::split_first(arg, ' ');
    if (arg.find(' ') == std::string_view::npos) return Result(std::unexpect, "pref NAME VALUE");
    auto parsed = json::parse(value);
    json::Value value_json = parsed ? std::move(*parsed) : json::Value::of_string(std::string(value));
    // The identity is text whatever it looks like: a name "True" or an address "1234" stays
    // what was typed (a JSON string still gives its content).
    if ((name == "author" || name == "email") && value_json.kind != json::Value::Kind::String)
      value_json = json::Value::of_string(std::string(value));
    // A member of the preferences record itself; else one of the shell record's.
    if (json::Value record = app.prefs.to_json(); name != "shell" && record.find(name)) {
      record.set(name, std::move(value_json));
      auto back = prefs::Prefs::deserialize(json::write_compact(record));
      if (!back) return Result(std::unexpect, "preference " + std::string(name) + ": " + back.error().text());
      app.prefs = std::move(*back);
      return {};
    }
    json::Value object = shell::to_json(app.prefs.shell);
    object.set(name, std::move(value_json));
    auto back = shell::from_json(object);
    if (!back) return Result(std::unexpect, back.error().text());
    app.prefs.shell = std::move(*back);
    return {};
  }
  if (word == "save-prefs") {
    app.save_prefs();
    return {};
  }
  if (word == "reverse") {
    const bool wanted = arg == "1" || arg == "on" || arg == "yes" || arg == "true";
    if (const tab::Tab* t = app.active_tab(); t && t->reverse != wanted) shell::toggle_reverse(app);
    return {};
  }
  if (word == "assert-order") {
    const std::string shown = automation::pages_on_screen(app.visible_pages, app.doc_area);
    if (shown.starts_with(arg)) return {};
    return Result(std::unexpect, "pages on screen are " + in_quotes(shown) + ", expected them to start with " +
                                     in_quotes(arg));
  }
  if (word == "assert-quality") {
    const shell::ShellPrefs& p = app.prefs.shell;
    shell::SCREEN_QUALITY.store(shell::screen_quality(p));
    std::string actual = "antialias=";
    actual += p.smooth_text_and_line_art ? "true" : "false";
    actual += " smooth_images=";
    actual += p.smooth_images ? "true" : "false";
    if (actual == arg) return {};
    return Result(std::unexpect, "screen rendering is " + actual + ", expected " + std::string(arg));
  }
  if (word == "assert-pref") {
    const auto [name, value] = automation::split_first(arg, ' ');
    if (arg.find(' ') == std::string_view::npos) return Result(std::unexpect, "assert-pref NAME VALUE");
    const json::Value prefs = app.prefs.to_json();
    const json::Value shell_prefs = shell::to_json(app.prefs.shell);
    const json::Value* member = prefs.find(name);
    if (!member) member = shell_prefs.find(name);
    const std::string actual = member ? json::write_compact(*member) : std::string();
    if (actual == value) return {};
    return Result(std::unexpect, "preference " + std::string(name) + " is " + actual + ", expected " + std::string(value));
  }
  if (word == "assert-last-job") {
    std::string last;
    if (!app.jobs.jobs.empty()) {
      const auto& job = app.jobs.jobs.back();
      last = job.title + " \u2014 " + job.state().label();
    }
    if (last.find(arg) != std::string::npos) return {};
    return Result(std::unexpect, "last job is " + in_quotes(last) + ", expected it to contain " + in_quotes(arg));
  }
  // Keyboard words.
  if (auto r = keys_automation(app, word, arg)) return *r;
  // Window words.
  if (auto r = windows::automation(host, app, word, arg)) return *r;
  // Quick access toolbar and Customize Toolbar words.
  if (auto r = quickbar::automation(host, app, word, arg)) return *r;
  if (auto r = plugins::automation(app, word, arg)) return *r;
  if (word == "append") {
    // Changes a file behind the program's back: "append PATH TEXT" adds TEXT and a line feed.
    const auto [path, text] = automation::split_first(arg, ' ');
    std::ofstream out(std::filesystem::path(std::string(path)), std::ios::binary | std::ios::app);
    out << text << '\n';
    if (!out) return Result(std::unexpect, "could not append to " + std::string(path));
    return {};
  }
  // Late shell words.
  if (word == "quit-answer") {
    using safety::QuitAnswer;
    if (!app.safety.quit_asked) return Result(std::unexpect, "the quit dialog is not showing");
    if (arg == "save") app.safety.scripted_quit = QuitAnswer::SaveAll;
    else if (arg == "discard") app.safety.scripted_quit = QuitAnswer::Discard;
    else if (arg == "cancel") app.safety.scripted_quit = QuitAnswer::Cancel;
    else return Result(std::unexpect, "quit-answer takes save, discard or cancel");
    return {};
  }
  if (word == "assert-spoken") {
    const std::vector<std::string>* spoken = app.read_aloud.speaker ? app.read_aloud.speaker->spoken() : nullptr;
    if (!spoken) return Result(std::unexpect, "the speech is not recorded in this run");
    if (arg.empty()) return Result(std::unexpect, "assert-spoken needs a text");
    if (std::ranges::any_of(*spoken, [&](const std::string& s) { return s.find(arg) != std::string::npos; }))
      return {};
    std::string seen;
    for (const auto& s : *spoken) seen += (seen.empty() ? "" : ", ") + in_quotes(s);
    return Result(std::unexpect, "the speech received [" + seen + "], expected " + in_quotes(arg));
  }
  if (word == "a11y-dump") {
    host.request_accessibility_dump(std::filesystem::path(std::string(arg)));
    return {};
  }
  if (word == "a11y-rects") {
    if (!host.request_accessibility_rects(std::filesystem::path(std::string(arg))))
      return Result(std::unexpect, "this window keeps no accessibility tree");
    return {};
  }
  if (auto r = sweep_words(host, word, arg)) return *r;
  if (word == "commands") {
    // "commands PATH": every runnable command, "ID<tab>TITLE" a line, for a sweep to go through.
    std::ofstream out{std::filesystem::path(std::string(arg)), std::ios::binary | std::ios::trunc};
    for (const auto& entry : catalog::all(app)) out << entry.id << '\t' << entry.title << '\n';
    if (!out) return Result(std::unexpect, "could not write " + std::string(arg));
    return {};
  }
  if (word == "log-windows") {
    // The windows drawn in the last frame, as a line of standard output.
    const auto labels = host.window_labels();
    if (!labels) return Result(std::unexpect, "this window keeps no accessibility tree");
    std::string line;
    for (const auto& label : *labels) line += (line.empty() ? "" : " | ") + label;
    std::cout << "automation: windows: " << line << std::endl;
    return {};
  }
  if (word == "assert-uncut") {
    const auto cut = host.cut_controls(arg);
    if (!cut) return Result(std::unexpect, "no window labelled " + in_quotes(arg) + " was drawn");
    if (cut->empty()) return {};
    std::string lines;
    for (const auto& line : *cut) lines += (lines.empty() ? "" : "; ") + line;
    return Result(std::unexpect, std::to_string(cut->size()) + " control(s) cut off: " + lines);
  }
  if (word == "assert-form-aligned") {
    // "assert-form-aligned WINDOW": its labels sit on their fields' text lines, its fields at one x.
    const auto off = host.misaligned_fields(arg);
    if (!off) return Result(std::unexpect, "no window labelled " + in_quotes(arg) + " was drawn");
    if (off->empty()) return {};
    std::string lines;
    for (const auto& line : *off) lines += (lines.empty() ? "" : "; ") + line;
    return Result(std::unexpect, std::to_string(off->size()) + " field(s) out of line in " + in_quotes(arg) + ": " + lines);
  }
  if (word == "assert-named") {
    const auto unnamed = host.unnamed_controls(arg);
    if (!unnamed) return Result(std::unexpect, "no window labelled " + in_quotes(arg) + " was drawn");
    if (unnamed->empty()) return {};
    std::string lines;
    for (const auto& line : *unnamed) lines += (lines.empty() ? "" : "; ") + line;
    return Result(std::unexpect, std::to_string(unnamed->size()) + " control(s) without a name: " + lines);
  }
  if (word == "assert-focus") {
    // "assert-focus LABEL": the control with the keyboard focus is labelled LABEL.
    const auto focused = host.focused_control();
    const std::string shown = focused ? *focused : std::string("nothing");
    if (focused && focused->ends_with(" \"" + std::string(arg) + "\"")) return {};
    return Result(std::unexpect, "the keyboard focus is on " + shown + ", expected " + in_quotes(arg));
  }
  if (word == "assert-checked" || word == "assert-unchecked") {
    const auto checked = host.checked(arg);
    if (!checked) return Result(std::unexpect, "no check box or radio button labelled " + in_quotes(arg));
    if (*checked == (word == "assert-checked")) return {};
    return Result(std::unexpect, in_quotes(arg) + (*checked ? " is checked" : " is not checked"));
  }
  if (word == "window-size") {
    // "window-size WIDTHxHEIGHT" in points; the window keeps to its minimum.
    const auto x = arg.find('x');
    int width = 0, height = 0;
    const auto number = [](std::string_view text, int& out) {
      const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
      return ec == std::errc() && end == text.data() + text.size() && out > 0;
    };
    if (x == std::string_view::npos || !number(arg.substr(0, x), width) || !number(arg.substr(x + 1), height))
      return Result(std::unexpect, "window-size WIDTHxHEIGHT");
    host.resize_window(width, height);
    return {};
  }
  if (word == "assert-tool") {
    const auto lower = [](std::string_view text) {
      std::string out(text);
      for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return out;
    };
    const std::string name = app.tool == tools::Tool::Stamp ? "stamp(" + lower(app.tool_state.stamp) + ")"
                                                            : std::string(tools::word(app.tool));
    if (name == lower(arg)) return {};
    return Result(std::unexpect, "tool is " + in_quotes(name) + ", expected " + in_quotes(arg));
  }
  if (word == "assert-high-contrast") {
    const bool expected = arg == "on";
    const bool on = style::HIGH_CONTRAST;
    if (on == expected) return {};
    return Result(std::unexpect,
                  std::string("high contrast is ") + (on ? "on" : "off") + ", expected " + std::string(arg));
  }
  if (word == "assert-font") {
    // "assert-font NAME": the window's text is set in the font registered as NAME ("ui").
    const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    const ImFont* body = ImGui::GetIO().FontDefault ? ImGui::GetIO().FontDefault
                         : atlas && !atlas->Fonts.empty() ? atlas->Fonts[0] : nullptr;
    const std::string name = body && body->ConfigData ? body->ConfigData->Name : "";
    if (name == arg) return {};
    return Result(std::unexpect, "the text font is " + in_quotes(name) + ", expected " + in_quotes(arg));
  }
  if (word == "focus-menu") {
    app_a11y::focus_menu_bar(ImGui::GetCurrentContext());
    return {};
  }
  if (word == "assert-mode") {
    const workspace::Mode mode = workspace::mode(app);
    if (workspace::command_id(mode) == "mode." + std::string(arg)) return {};
    return Result(std::unexpect, "mode is " + std::string(workspace::name(mode)) + ", not " + std::string(arg));
  }
  if (word == "home") {
    app.active = app.tabs.size();
    return {};
  }
  if (word == "assert-layout") {
    const bool classic = workspace::classic(app.prefs.shell);
    const std::string_view actual = classic ? "classic" : "standard";
    if (arg == actual) return {};
    return Result(std::unexpect, "layout is " + std::string(actual) + ", not " + std::string(arg));
  }
  return Result(std::unexpect, "unknown shell automation command " + in_quotes(word));
}

}  // namespace tirven::shell
