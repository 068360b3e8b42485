#pragma once
// The Content Credentials window: a background check of every manifest store the active
// document carries (attached to the PDF, or inside its JPEG and PNG images and attachments),
// and per store its verdict and who signed with what, when, what was done and from which
// ingredients. The window state is touched on the UI thread only; the check runs in a job.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/document/document.h"
#include "sign/c2pa/verify.h"
#include "sign/verify/verify.h"

namespace tirven::app {
class QuorselApp;
}

namespace tirven::sign::credentials {

struct Entry {
  quorsel_sign::c2pa::Report report;
  std::string label;  // "This document", "This document (name)" or the image's label
};

struct State {
  std::vector<Entry> entries;  // empty while the first check runs
  std::uint64_t tab_id = 0;
  std::uint64_t generation = 0;  // the tab's edit generation when the check started
  std::size_t selected = 0;
  bool running = false;
  // The shown report is new (results came in, another entry was chosen): its "Checks" section
  // opens or closes by its verdict at the next draw.
  bool fresh = true;
};

// Kept in the per-feature state store; `window` is empty while the window is closed.
struct Slot {
  std::optional<State> window;
};

inline constexpr const char* kJobTitle = "Check Content Credentials";
inline constexpr std::string_view kNoCredentials = "This document has no Content Credentials";

struct Rgb {
  std::uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};
// How a verdict is shown: its symbol, colour and the name the script step compares.
struct Look {
  std::string_view symbol;
  Rgb colour;
  std::string_view script;
};
Look look(const quorsel_sign::c2pa::Verdict& v);

// "c2pa.created" → "Created"; a name not in the table unchanged.
std::string action_name(std::string_view action);
// The shown text of a digital source type, by the text after its last "/"; none for others.
std::optional<std::string_view> source_type_name(std::string_view type);
// One line of the report's "Actions" and "Ingredients" lists, without the bullet.
std::string action_line(const quorsel_sign::c2pa::Action& a);
std::string ingredient_line(const quorsel_sign::c2pa::Ingredient& i);
// The report's key and value rows, in order ("Signed by" … "Manifests").
std::vector<std::pair<std::string, std::string>> report_rows(const quorsel_sign::c2pa::Report& r);

// Every store of the document, verified: attached stores (associated ones first), then the
// images' stores in candidate order. Runs on the job's thread.
std::vector<Entry> check(const quorsel_core::document::Document& doc, const quorsel_sign::TrustStore& trust);

// Opens (or re-uses) the window for the tab, dropping earlier results, and starts a check job.
void start(app::QuorselApp& app, std::uint64_t tab_id, std::uint64_t generation,
           std::shared_ptr<const quorsel_core::document::Document> doc);
// The job's end on the UI thread: the results fill the window only while it still shows the
// same tab and generation; the status line then gets the first entry's summary.
void finish(app::QuorselApp& app, std::uint64_t tab_id, std::uint64_t generation, std::vector<Entry> entries);
void close(app::QuorselApp& app);
// Draws the window; closes it when another tab (or none) is active, and checks again when
// the tab was edited since.
void frame(app::QuorselApp& app);
// The report of one entry, inside the window's scroll area; `fresh` sets its "Checks" section
// open unless the verdict is valid, else the section keeps the state the user left it in.
void report_ui(const quorsel_sign::c2pa::Report& r, bool fresh);

struct StepAnswer {
  bool failed = false;
  std::string text;
};
// "assert-c2pa": the first entry's verdict ("none" without entries) against the trimmed
// argument.
StepAnswer automation(app::QuorselApp& app, std::string_view arg);

}  // namespace tirven::sign::credentials
