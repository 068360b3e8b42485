#pragma once
// The Action Wizard's application side: the user's actions as .sequ files in one folder, the
// list of them, the editor and runner windows, and a run of one action over many files as one
// background job. Everything here is UI-thread only except the job body.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "actions/run.h"
#include "actions/sequence.h"
#include "app/document/jobs/jobs.h"

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::action_wizard {

namespace seq = quorsel_actions::sequence;

struct Entry {
  seq::Sequence sequence;
  std::optional<std::filesystem::path> path;  // none: never written
  std::uint64_t id = 0;                        // stable while the application runs
};

struct Editor {
  std::optional<std::uint64_t> entry;  // the id of the entry being edited; none for a new one
  seq::Sequence sequence;
  std::string step_choice = "GeneralInfo";
};

// Shared by a runner and every job started from it.
struct SharedResults {
  std::mutex mutex;
  std::vector<quorsel_actions::FileResult> results;
  // The file problems the last job found before its first file.
  std::vector<quorsel_actions::Problem> file_problems;
};

struct Runner {
  std::vector<std::filesystem::path> files;
  std::string suffix;
  std::string password;  // never written to a file
  std::vector<quorsel_actions::Problem> problems;  // step problems found at the last start
  std::optional<std::filesystem::path> output_dir;
  std::shared_ptr<SharedResults> shared = std::make_shared<SharedResults>();
  std::uint64_t entry = 0;  // the id of the action to run
  bool use_document = false;
};

struct State {
  std::optional<Editor> editor;
  std::vector<Entry> entries;
  std::optional<Runner> runner;
  std::size_t selected = 0;
  bool loaded = false;
  bool list_open = false;
  std::uint64_t next_id = 0;
  // Test hook: passed to every file's run as RunOptions::before_step. The runner leaves it empty.
  std::function<void(std::size_t)> before_step;
};

// QUORSEL_ACTIONS_DIR when set, else "actions" in the settings folder; none without either.
std::optional<std::filesystem::path> actions_dir();
// Fills `entries` from the folder, seeding it with the built-in actions when it holds none.
void load(State& st);
// Writes the entry's file (choosing one from its title the first time).
std::expected<void, std::string> save_entry(Entry& entry);
// Appends the PDF files under `folder`, sorted, entering subfolders while depth <= 7.
void pdfs_in(const std::filesystem::path& folder, std::vector<std::filesystem::path>& out, int depth);

// The index of the entry with this id, if it is still listed.
std::optional<std::size_t> index_of(const State& st, std::uint64_t id);
// Appends an entry with a fresh id; returns it.
Entry& add_entry(State& st, seq::Sequence sequence, std::optional<std::filesystem::path> path = {});

void open_runner(State& st, std::size_t index, bool use_document);
// True when an action with exactly this title exists and its runner was opened.
bool open_runner_by_title(app::QuorselApp& app, std::string_view title);

// The entry operations; those on one entry act on `selected` and do nothing when it is out of
// range. Messages go to the status line.
void new_action(State& st);
void edit_selected(State& st);
void save_editor(app::QuorselApp& app, State& st);
void duplicate_selected(State& st);
void delete_selected(State& st);
void import_files(app::QuorselApp& app, State& st, const std::vector<std::filesystem::path>& files);
void export_selected(app::QuorselApp& app, State& st, const std::optional<std::filesystem::path>& target);

// Editor rules, apart from the drawing.
enum class StepOp : std::uint8_t { Up, Down, Delete };
void step_op(seq::Sequence& s, std::size_t group, std::size_t step, StepOp op);
void add_group(seq::Sequence& s);
void add_step(Editor& ed);
void add_instruction(seq::Sequence& s);
// An integer item's value as the editor reads it: optional sign and decimal digits, else 0.
std::int64_t integer_value(std::string_view text);
// The titles of the sequence's commands joined by " → ".
std::string command_line(const seq::Sequence& s);
bool has_doc_security(const seq::Sequence& s);

// Starts a run of the runner's action (Start, or Retry of the failed results); the job's id,
// none when nothing was started.
std::optional<std::uint64_t> start_run(app::QuorselApp& app, State& st, bool retry);

// What one run hands its job.
struct RunPlan {
  seq::Sequence sequence;
  std::vector<std::filesystem::path> inputs;
  quorsel_actions::RunOptions options;
  std::shared_ptr<SharedResults> shared;
  std::shared_ptr<void> keep;  // held until the job ends (the open document's private copy)
};
// The job body.
std::expected<void, std::string> run_job(jobs::JobCtx& ctx, RunPlan& plan);

// The windows, each frame.
void frame(app::QuorselApp& app);

}  // namespace tirven::action_wizard
