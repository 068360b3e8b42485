#include "app/shell/commands/ext_word_count.h"

#include <imgui.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "app/shell/commands/ext_dialogs.h"
#include "app/shell/chrome/fit_text.h"
#include "app/shell/commands/rows.h"
#include "app/document/tabs/app.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/window_keys.h"
#include "core/syntax/utf8.h"
#include "core/text/text.h"

namespace tirven::ext {

namespace utf8 = quorsel_core::utf8;
namespace text = quorsel_core::text;

namespace {

bool stands_alone(char32_t c) {
  return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x2FA1F);
}

bool joins(char32_t c) { return c == U'\'' || c == U'\u2019' || c == U'-' || c == U'_'; }

}  // namespace

std::size_t count_words(std::string_view line) {
  std::size_t words = 0;
  bool in_word = false;
  for (std::size_t pos = 0; pos < line.size();) {
    const char32_t c = utf8::next(line, pos);
    if (stands_alone(c)) {
      ++words;
      in_word = false;
    } else if (text::is_alphabetic(c) || text::is_numeric(c)) {
      if (!in_word) ++words;
      in_word = true;
    } else if (!(in_word && joins(c))) {
      in_word = false;
    }
  }
  return words;
}

void add_page_text(std::string_view page, WordCounts& counts) {
  if (utf8::trim_white_space(page).empty()) {
    ++counts.pages_without_text;
    return;
  }
  while (!page.empty()) {
    const std::size_t end = page.find('\n');
    std::string_view line = page.substr(0, end);
    page = end == std::string_view::npos ? std::string_view{} : page.substr(end + 1);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (utf8::trim_white_space(line).empty()) continue;
    ++counts.lines;
    for (std::size_t pos = 0; pos < line.size();) {
      const char32_t c = utf8::next(line, pos);
      ++counts.characters;
      if (!utf8::is_white_space(c)) ++counts.characters_no_spaces;
    }
    counts.words += count_words(line);
  }
}

WordCounts count_pages(const quorsel_core::document::Document& doc, std::span<const std::size_t> pages,
                       const std::function<bool()>& cancelled) {
  WordCounts counts;
  counts.pages = pages.size();
  for (const std::size_t page : pages) {
    if (cancelled && cancelled()) break;
    auto extracted = text::extract(doc, page);
    add_page_text(extracted ? extracted->text() : std::string{}, counts);
  }
  return counts;
}

namespace {

namespace a11y = app_a11y;

// Starts the count off the UI thread; its result lands in the dialog only if that dialog is
// still the one that asked.
void start_count(app::QuorselApp& app, const tab::DocPtr& doc, std::vector<std::size_t> pages) {
  const bool window_was_open = app.jobs.window_open;
  auto token = std::make_shared<std::uint64_t>(0);
  const std::uint64_t id = app.jobs.spawn_then<WordCounts>(
      nullptr, "Word Count",
      [doc, pages = std::move(pages)](jobs::JobCtx& ctx) -> std::expected<void, std::string> {
        WordCounts counts = count_pages(*doc, pages, [&ctx] { return ctx.cancelled(); });
        if (!ctx.cancelled()) ctx.set_result(counts);
        return {};
      },
      [token](app::QuorselApp& app, WordCounts counts) {
        auto& run = state<WordCountRun>(app);
        if (run.job != *token || !app.ext.dialog) return;
        if (auto* dialog = std::get_if<WordCountDialog>(&*app.ext.dialog)) {
          dialog->counts = counts;
          run.job = 0;
        }
      });
  // A quick count is part of the dialog, not a job the user asked to watch.
  app.jobs.window_open = window_was_open;
  *token = id;
  state<WordCountRun>(app).job = id;
}

void figure(const char* label, std::size_t value) {
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  a11y::text(label);
  ImGui::TableNextColumn();
  a11y::text(std::to_string(value));
}

}  // namespace

namespace dialogs {

Outcome body(app::QuorselApp& app, WordCountDialog& dialog, bool confirmed) {
  auto& run = state<WordCountRun>(app);
  const jobs::Job* job = run.job ? app.jobs.find(run.job) : nullptr;
  // A count that ended well keeps its id until its result has landed.
  if (!job || (job->state().finished() && !job->state().ended_well())) run.job = 0;
  const bool counting = run.job && !job->state().finished();

  const tab::Tab* tab = app.active_tab();
  const std::size_t page_count = tab ? tab->doc->page_count() : 0;
  ImGui::AlignTextToFramePadding();
  a11y::text("Pages:");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(160);
  const std::string hint = "all (1\u2013" + std::to_string(page_count) + ")";
  a11y::input_text_with_hint("##wc_range", hint.c_str(), &dialog.range);
  a11y::name("Pages");
  ImGui::SameLine();
  ImGui::BeginDisabled(counting);
  const bool pressed = window_keys::default_button("Count");
  ImGui::EndDisabled();
  if (counting) a11y::text_disabled("Counting\u2026");

  if (dialog.counts) {
    const WordCounts& c = *dialog.counts;
    if (ImGui::BeginTable("wc", 2)) {
      figure("Pages", c.pages);
      figure("Words", c.words);
      figure("Characters (no spaces)", c.characters_no_spaces);
      figure("Characters (with spaces)", c.characters);
      figure("Lines", c.lines);
      ImGui::EndTable();
    }
    if (c.pages_without_text > 0)
      chrome::fit::note(std::to_string(c.pages_without_text) +
                          " page(s) have no text layer (scanned images are not counted until "
                          "recognised with OCR).");
  }

  if ((pressed || confirmed) && !counting && tab) {
    if (auto pages = parse_range(dialog.range, page_count)) start_count(app, tab->doc, std::move(*pages));
  }
  return Outcome::Keep;
}

void word_count_gone(app::QuorselApp& app) {
  auto& run = state<WordCountRun>(app);
  if (!run.job) return;
  if (auto* job = run.job ? app.jobs.find(run.job) : nullptr) job->cancel();
  run.job = 0;
}

}  // namespace dialogs

namespace {

bool open_word_count(app::QuorselApp& app) {
  app.ext.dialog = WordCountDialog{};
  return true;
}

constexpr CommandRow kWordCountRows[] = {
    {"view.word_count", "Organize", "Word Count…", "characters lines statistics", 3, open_word_count},
};

}  // namespace

RowSpan word_count_rows() { return kWordCountRows; }

}  // namespace tirven::ext
