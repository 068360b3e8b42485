#pragma once
// The accessibility feature: the a11y.* commands, the check and autotag jobs, and the windows
// and dialogs where a user checks a document, fixes what fails and repairs its tags. Every
// change is one undoable step on the tab it was meant for; results computed for an older
// version of a document are shown as stale (checks) or refused (autotagging). UI thread only,
// except the two job bodies.
//
// Not to be confused with app/shell/window/a11y.h, the application's own accessibility tree.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "a11y/autotag/autotag.h"
#include "a11y/check/check.h"
#include "a11y/tags.h"
#include "core/syntax/error.h"
#include "core/syntax/obj.h"

namespace quorsel_core::edit {
class Edit;
}
namespace tirven::app {
class QuorselApp;
}
namespace tirven::render_pool {
class Texture;
}

namespace tirven::a11y_ui {

namespace check = quorsel_a11y::check;
using ObjRef = quorsel_core::obj::ObjRef;

// ---- icon glyphs (Material Icons code points)

namespace glyph {
// The font has no U+F0BE (Passed) nor U+F8B6 (Failed manually): check_circle and cancel.
inline constexpr char32_t kPassed = 0xE86C;
inline constexpr char32_t kFailed = 0xE888;
inline constexpr char32_t kNeedsManual = 0xE8FD;
inline constexpr char32_t kSkipped = 0xF08F;
inline constexpr char32_t kPassedManually = 0xE2E6;
inline constexpr char32_t kFailedManually = 0xE5C9;
inline constexpr char32_t kPrevious = 0xE5C4;
inline constexpr char32_t kNext = 0xE5C8;
}  // namespace glyph
// Every icon glyph these windows draw, for the font-atlas check.
inline constexpr std::array<char32_t, 8> kA11yGlyphs{glyph::kPassed,          glyph::kFailed,  glyph::kNeedsManual,
                                                     glyph::kSkipped,         glyph::kPassedManually,
                                                     glyph::kFailedManually,  glyph::kPrevious, glyph::kNext};

// ---- the Set Alternate Text dialog's record

struct Figure {
  std::optional<std::size_t> page;
  std::optional<std::array<double, 4>> area;  // display space of the page
  std::string text;
  std::string initial_text;
  ObjRef object;
  bool decorative = false;
};

struct FigurePreview {
  std::size_t figure = 0;
  std::shared_ptr<const render_pool::Texture> texture;  // null: no image could be made
};

struct AltText {
  std::optional<FigurePreview> preview;
  std::vector<Figure> figures;
  std::size_t selected = 0;
  std::uint64_t tab = 0;
  std::uint64_t generation = 0;
  bool tagged = false;
  bool focus = true;
};

// ---- dialogs

struct OptionsDialog {
  std::string pages;
  std::array<bool, 7> categories{};  // in check::kCategories order
  bool create_report = false;
};
struct ReportDialog {
  std::string path;
  bool open_after = false;
  // The path the save-file dialog chose; its own dialog confirmed any replacement.
  std::optional<std::string> browsed;
  // An existing file is named by a typed path: the replace question is showing.
  bool asking_replace = false;
};
struct AutotagDialog {};
struct TitleDialog {
  std::string title;
  bool display_title = true;
};
struct LanguageDialog {
  std::string language;
};
using Dialog = std::variant<OptionsDialog, ReportDialog, AutotagDialog, TitleDialog, LanguageDialog, AltText>;

// ---- the checker

struct Checker {
  check::Report report;
  std::uint64_t tab = 0;
  std::uint64_t generation = 0;  // of the document the report was computed from
  std::optional<std::string> selected;  // rule id
  bool explain = false;
  bool rechecking = false;
  bool new_results = false;
};

namespace req {
struct SelectRule {
  std::string rule;
};
struct ApplyFix {
  std::string rule;
};
struct SetStatus {
  std::string rule;
  check::Status status = check::Status::Skipped;
};
struct ToggleExplanation {};
struct CheckAgain {};
struct SaveReport {};
struct ShowFinding {
  std::size_t page = 0;
  std::optional<ObjRef> object;
};
}  // namespace req
using CheckerRequest = std::variant<req::SelectRule, req::ApplyFix, req::SetStatus, req::ToggleExplanation,
                                    req::CheckAgain, req::SaveReport, req::ShowFinding>;

// ---- the Reading Order / Tags window

struct TagsView {
  std::optional<std::size_t> selected;
  std::string kind_edit;
  std::string alt_edit;
  std::string role_from;
  std::string role_to = "P";
  std::vector<std::pair<std::string, std::string>> role_map;
  std::optional<quorsel_a11y::tags::Tree> tree;
  std::map<std::size_t, std::string> previews;
  std::uint64_t tab = 0;
  std::uint64_t generation = 0;
  std::map<std::size_t, bool> open;  // header open states by element index
  // The rows as last shown, made again when the tree or an open state changes.
  struct Row {
    std::size_t node = 0, depth = 0;
    bool header = false;
  };
  struct Rows {
    // The list they were made from, its size and depth, and the tree's elements.
    const void* kids = nullptr;
    std::size_t count = 0, depth = 0;
    const void* nodes = nullptr;
    std::size_t node_count = 0;
    std::map<std::size_t, bool> open;
    std::vector<Row> rows;
  } shown;
};

namespace tagop {
struct NewChild {
  std::string type;
};
struct Delete {};
struct MoveUp {};
struct MoveDown {};
struct MoveOut {};
struct RoleMap {
  std::string custom;
  std::optional<std::string> standard;
};
}  // namespace tagop
using TagOp = std::variant<tagop::NewChild, tagop::Delete, tagop::MoveUp, tagop::MoveDown, tagop::MoveOut, tagop::RoleMap>;

// The 41 standard structure types offered in the type boxes.
extern const std::array<std::string_view, 41> kStandardTypes;

// ---- the module's state

struct AutotagReport {
  std::string title;
  quorsel_a11y::autotag::Summary summary;
};

struct A11y {
  std::optional<TagsView> tags;
  std::optional<Dialog> dialog;
  std::optional<Checker> checker;
  std::optional<AutotagReport> autotag_report;
  std::optional<check::Options> last_options;
};
A11y& state(app::QuorselApp& app);

// ---- texts

inline constexpr const char* kNotModifiable = "This document's security settings do not allow changes.";
inline constexpr const char* kNoResults = "Run Full Check first; the report describes its results.";
inline constexpr const char* kChangedWhileTagging =
    "The document changed while it was being tagged; run Autotag Document again.";
inline constexpr const char* kStaleFinding = "The document changed after this check; use Check Again first.";
inline constexpr const char* kStaleTags = "The document changed; press Refresh first.";
inline constexpr const char* kStaleAlt = "The document changed while the dialog was open; open Set Alternate Text again.";
inline constexpr const char* kDisclaimer =
    "An automated check alone does not establish that a document is accessible or compliant with a standard. "
    "Items marked \u201cNeeds manual check\u201d must be reviewed by a person, and rules that passed only show that "
    "the problems they look for were not found.";
inline constexpr const char* kLangHint = "Enter a language tag such as en-US or fr.";

// (code, name) of the Set Language list, in order.
extern const std::array<std::pair<std::string_view, std::string_view>, 26> kLanguages;

// ---- commands and jobs

using Change = std::function<std::expected<void, quorsel_core::Error>(quorsel_core::edit::Edit&)>;

// Hosts every window and dialog of the module; once per frame.
void frame(app::QuorselApp& app);

void start_check(app::QuorselApp& app, check::Options options, bool open_report, bool quiet);
void start_autotag(app::QuorselApp& app, bool replace);
// A quiet check of the active tab when its results are shown and none is running.
void recheck(app::QuorselApp& app);
// Whether the active tab's document may be changed; the error dialog says why not.
bool modifiable(app::QuorselApp& app);
// The change as one undoable step on the active tab; true when it was installed.
bool edit(app::QuorselApp& app, std::string_view message, const Change& change);
// Carries out an accepted dialog; false when it stays open.
bool act(app::QuorselApp& app, Dialog& dialog);
// The fix of a checker rule, on the active tab; `generation` is the report's.
void apply_fix(app::QuorselApp& app, const check::RuleResult& result, std::uint64_t generation);
// The command a fix runs, for the fixes that are commands.
std::optional<std::string_view> fix_command(check::Fix fix);

std::string default_report_path(const app::QuorselApp& app);
std::string default_lang();

// The new results in place of the old ones (of the same tab or none): manual verdicts carried
// over where the rule again needs a manual check, and the selection rule.
void take_over(const Checker* old, Checker& fresh);
// "Accessibility check finished: N failed, M need a manual check".
std::string finished_status(const check::Report& report);
// The title the Set Document Title dialog starts with.
std::string initial_title(const std::optional<std::string>& info_title, const std::string& file_name);

// The view of the tab goes to the area (page display space) and marks it.
void reveal(app::QuorselApp& app, std::size_t page, const std::array<double, 4>& area);

// ---- windows

// The checker window's contents; requests are appended in the order the user made them.
void checker_window(const Checker& checker, std::uint64_t current_generation, std::vector<CheckerRequest>& requests);
// " 3 failed" style summary parts, in display order: (status, count).
std::vector<std::pair<check::Status, std::size_t>> summary_counts(const check::Report& report);
// Whether "Fix" is enabled for the result.
bool fix_enabled(const check::RuleResult& result);
std::string_view status_word(check::Status status);
char32_t status_glyph(check::Status status);

void open_tags(app::QuorselApp& app, std::optional<ObjRef> select);
void tags_window(app::QuorselApp& app);
// An element's row label.
std::string tag_label(const quorsel_a11y::tags::Tree& tree, std::size_t node,
                      const std::map<std::size_t, std::string>& previews);
// The preview of text collected for an element: white space collapsed, 48 characters and "…".
std::string preview_text(std::string_view text);
// Draws the rows of `kids` and their descendants; a clicked element lands in `clicked`.
void tag_tree(TagsView& view, const std::vector<quorsel_a11y::tags::Kid>& kids, std::size_t depth,
              std::optional<std::size_t>& clicked);

struct AltFlags {
  bool accepted = false;
  bool cancelled = false;
  bool selection_changed = false;
  bool autotag = false;
};
void alt_dialog(AltText& record, AltFlags& flags);
void save_alt(app::QuorselApp& app, AltText& record);
// The preview of the selected figure, made when there is none for it (or one of another).
void make_preview(app::QuorselApp& app, AltText& record);
// The status after saving: "Alternate text set for N figure(s)[, M marked decorative]".
std::string alt_status(std::size_t changed, std::size_t decorative);
// The figures whose text changed (not decorative; trimmed text differs from the initial one).
std::vector<std::size_t> changed_figures(const AltText& record);

// The preview tile of an area: the area widened by 4 points, clipped to the page, at a scale
// between 0.05 and 4 that fits 360 × 200; none below 1 point.
struct PreviewTile {
  float scale = 1;
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
};
std::optional<PreviewTile> preview_tile(const std::array<double, 4>& area, double page_width, double page_height);

// The Autotag Report window's contents.
void autotag_report(const std::string& title, const quorsel_a11y::autotag::Summary& summary, bool& alt_clicked,
                    bool& tags_clicked);

}  // namespace tirven::a11y_ui
