#pragma once
// PDF from Scanner: the Scan dialog (scanner search, an address to add, what the chosen
// scanner offers, presets), the scan job of one pass, the scan-more prompt between passes, and
// the document the collected pages become: a new one, or pages added to the tab that was
// active when Scan was pressed.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/optimize/settings.h"
#include "scan/model.h"

namespace tirven::app {
class QuorselApp;
class Repaint;
}  // namespace tirven::app

namespace tirven::scan {

namespace qs = quorsel_scan;

// What the module asks of the outside world; tests put stand-ins here before the dialog opens.
struct Services {
  // Scanners found within the listening time (discovery of network and SANE scanners).
  std::function<std::vector<qs::Device>(std::chrono::seconds)> discover;
  std::function<std::expected<qs::Capabilities, qs::Error>(const qs::Device&)> capabilities;
  // One pass: the pages as the scanner delivered them.
  std::function<std::expected<qs::Pages, qs::Error>(const qs::Device&, const qs::Settings&, const qs::CancelTest&,
                                                    const qs::Progress&)>
      scan;
  // Runs a search or capability request off the UI thread (a detached thread by default); the
  // error says why it could not start.
  std::function<std::expected<void, std::string>(std::move_only_function<void()>)> start_worker;
};
Services real_services();

// Wakes the UI from a worker; emptied when the module's state goes, so a late worker wakes
// nothing.
class Waker {
 public:
  explicit Waker(app::Repaint* repaint) : repaint_(repaint) {}
  void wake();
  void detach();

 private:
  std::mutex mutex_;
  app::Repaint* repaint_;
};

// Where the search threads leave the scanners they found.
struct FoundSlot {
  std::mutex mutex;
  std::optional<std::vector<qs::Device>> value;
};

using CapsAnswer = std::expected<qs::Capabilities, std::string>;

// Where the capability thread leaves its answer. Each request has a number; an answer for an
// earlier request (the user picked another scanner meanwhile) is dropped.
struct CapsSlot {
  std::mutex mutex;
  std::uint64_t request = 0;
  std::optional<CapsAnswer> value;
};

struct Dialog {
  std::vector<qs::Device> devices;  // each at most once, only ever appended
  std::size_t selected = 0;         // may lie past the end while the list is empty
  std::vector<qs::Preset> presets;
  qs::Preset current;
  std::string address;
  bool append = false;
  bool searched = false;
  std::optional<std::size_t> caps_for;
  std::shared_ptr<FoundSlot> found = std::make_shared<FoundSlot>();
  std::shared_ptr<CapsSlot> caps = std::make_shared<CapsSlot>();
};

// Where the pages of a scan go: a new document, or the tab (by id) that was active when Scan
// was pressed; a tab closed meanwhile makes it a new document.
struct Output {
  bool append = false;
  std::optional<std::uint64_t> tab;
  friend bool operator==(const Output&, const Output&) = default;
};

// One scanned page with the resolution of the pass that made it.
struct ScannedPage {
  std::vector<std::uint8_t> image;
  std::uint32_t dpi = 0;
};

struct State {
  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State();

  std::optional<Dialog> dialog;
  std::vector<ScannedPage> pages;   // collected since the last finish
  std::optional<qs::Preset> more;   // the scan-more prompt waits while present
  std::optional<Output> append;     // goes with `more`
  std::string scanner;              // the device of the last pass, named by the job making the PDF
  Services services = real_services();
  std::shared_ptr<Waker> waker;     // made on first use
};

// The provider's per-frame hook.
void frame(app::QuorselApp& app);

// A fresh dialog (stored lists reloaded, a search started) replacing any open one.
Dialog& open_dialog(app::QuorselApp& app);
// Starts a new search on the open dialog.
void search(app::QuorselApp& app, Dialog& dialog);

// The url and name of an address typed into the dialog: trimmed, trailing "/" removed; the
// name is the part after "://" up to the next "://", cut at its first "/".
qs::Device typed_device(std::string_view address);
// Whether "Add" takes the text as it stands.
bool can_add(std::string_view address);
// "Add": the typed scanner appended (or found) and selected, the address cleared, and the
// network scanners written to scanners.json (a failed write is not reported).
void add_typed(Dialog& dialog);
// "Save Preset": `current` replaces every preset of its name and goes to the end; the error is
// the store's message.
std::expected<void, std::string> save_preset(Dialog& dialog);

// One pass with the chosen scanner; `output.tab` is filled from the active tab when appending.
// Returns the job's id.
std::uint64_t start(app::QuorselApp& app, const qs::Device& device, const qs::Preset& preset, bool append);
// Makes the collected pages into the document on a job and, once it is made, delivers it;
// then, when the preset asks, opens the Recognize Text dialog on it.
void finish(app::QuorselApp& app, const qs::Preset& preset, const Output& output);
// The scan-more window; drawn by `frame` while `State::more` is present.
void more_prompt(app::QuorselApp& app);
// The automation entry: one feeder or flatbed pass at 300 dpi colour from the eSCL scanner at
// `address`, reduced in size, opened as a new document.
std::uint64_t scan_for_test(app::QuorselApp& app, const std::string& address, bool feeder, qs::Paper paper);

// The PDF `finish` builds: one page per image, each at its own resolution (0 counts as 1),
// reduced with `reduce_settings` when asked, unless that gains nothing. The error is the bare
// reason. Any thread.
std::expected<std::vector<std::uint8_t>, std::string> assemble(const std::vector<std::vector<std::uint8_t>>& images,
                                                               const std::vector<double>& dpis, bool reduce);

// The optimizer settings of "Reduce file size".
quorsel_core::optimize::Settings reduce_settings();

}  // namespace tirven::scan
