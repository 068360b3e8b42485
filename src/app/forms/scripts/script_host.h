#pragma once
// The window's script host: one confined runtime per tab, the document's state handed to it
// before each run, and each outcome turned back into one undoable edit of the tab and into
// page and address requests that only that tab's own view acts on.

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/forms/scripts/js_host.h"
#include "js/runtime.h"

namespace tirven::app {
class QuorselApp;
}

namespace tirven::js_host {

// The document as scripts see it: its information entries, pages, path and name.
quorsel_js::DocData doc_data(const tab::Tab& tab);

// The script of the catalog's /OpenAction when that is a JavaScript action; /Next is not followed.
std::optional<std::string> open_action_script(const quorsel_core::document::Document& doc);

inline constexpr std::size_t kConsoleLineLimit = 10'000;
inline constexpr std::string_view kApplyFailed = "The script's changes could not be applied: ";

class ScriptHost final : public JsHost {
 public:
  explicit ScriptHost(app::QuorselApp& app, quorsel_js::Limits limits = {}) : app_(app), limits_(limits) {}

  quorsel_js::Outcome field_event(tab::Tab& tab, const std::vector<quorsel_js::FieldData>& fields,
                                  const quorsel_js::EventData& event, const std::string& script) override;
  quorsel_js::Outcome marked_field_event(tab::Tab& tab, const std::vector<quorsel_js::FieldData>& fields,
                                         const quorsel_js::EventData& event, const std::string& script,
                                         quorsel_js::RecordChanges& changes) override;
  void apply(tab::Tab& tab, const quorsel_js::Outcome& outcome) override;
  std::vector<std::string> run_action(tab::Tab& tab, const std::string& script) override;
  std::vector<std::string> run_document_scripts(tab::Tab& tab) override;
  std::string console_eval(tab::Tab& tab, const std::string& script) override;

  // Runs a script with the tab's current state; the outcome is not applied.
  quorsel_js::Outcome run(tab::Tab& tab, const quorsel_js::EventData& event, const std::string& script);

  // What a tab's scripts asked the viewer for and it has not yet done.
  struct Pending {
    std::optional<std::size_t> page;
    std::optional<std::string> url;
  };
  // Takes the requests of that tab, leaving none.
  Pending take_pending(std::uint64_t tab_id);

  // Every console line of every run, newest last, the oldest dropped beyond the limit.
  const std::deque<std::string>& console_lines() const override { return console_lines_; }
  void clear_console() override { console_lines_.clear(); }

 private:
  struct Entry {
    quorsel_js::Runtime runtime;
    bool document_scripts_ran = false;
  };
  quorsel_js::Runtime& runtime(tab::Tab& tab);
  void keep_console(const std::vector<std::string>& lines);

  app::QuorselApp& app_;
  quorsel_js::Limits limits_;
  std::map<std::uint64_t, Entry> runtimes_;
  std::map<std::uint64_t, Pending> pending_;
  std::deque<std::string> console_lines_;
};

// Shows the active tab's pending page and then opens its pending address (the link path).
void apply_js_navigation(app::QuorselApp& app);
// The active tab's JavaScript action with scripts on: its alerts queued, then its navigation.
void perform_script(app::QuorselApp& app, const std::string& script);
// A newly opened active tab's open script with scripts on, as an action's.
void run_open_scripts(app::QuorselApp& app);

}  // namespace tirven::js_host
