#pragma once
// Filling in a document's form: the field list cached per tab version, the in-place editor's
// state and the road of a value from the editor (Keystroke, Validate) through apply_values
// (Calculate, Format, one undoable edit), plus importing, exporting, resetting and hiding.
// UI thread only; everything works on the active tab.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/forms/fields.h"

namespace quorsel_core::document {
class Document;
}

namespace tirven::app {
class QuorselApp;
}

namespace tirven::prefs {
struct Prefs;
}

namespace tirven::tab {
class Tab;
}

namespace tirven::form_fill {

using Field = quorsel_core::forms::Field;
using FieldValue = quorsel_core::forms::FieldValue;
using FieldList = std::shared_ptr<const std::vector<Field>>;
using ValuePairs = std::vector<std::pair<std::string, FieldValue>>;

inline constexpr std::string_view kFillRefused =
    "Filling in form fields is not allowed by this document's security settings.";
inline constexpr std::size_t kHistoryLimit = 500;
inline constexpr std::size_t kMaxSuggestions = 6;

// The in-place editor of one widget.
struct FieldEdit {
  std::string name;
  std::string text;
  std::string accepted;  // the text the Keystroke script last accepted
  quorsel_core::obj::ObjRef widget;
  std::size_t page = 0;
  bool focus = true;
  bool list_open = false;
  // The choice Up and Down moved to in the open list; Enter takes it.
  std::optional<std::size_t> highlight{};

  friend bool operator==(const FieldEdit&, const FieldEdit&) = default;
};

// A check box, radio button or list box that tab navigation landed on: Space activates it.
struct FieldFocus {
  std::string name;
  std::size_t widget = 0;
  std::size_t page = 0;
  friend bool operator==(const FieldFocus&, const FieldFocus&) = default;
};

struct FormsUi {
  std::optional<FieldEdit> edit;
  std::optional<std::string> focus_next;
  std::optional<FieldFocus> focus;
  std::pair<std::uint64_t, std::uint64_t> cache_key{0, 0};  // tab id, generation
  FieldList cache;

  // The tab's fields, read again only when the tab or its version changed.
  FieldList fields(const tab::Tab& tab);
};

// What one frame of the editor asked for.
struct EditorOutcome {
  bool cancel = false;
  bool commit = false;
  int direction = 0;  // 1 forwards, -1 backwards, 0 none
  std::optional<std::string> choice;
};

// What changed between two texts, by characters: the removed middle of `before`, where the
// change starts and the inserted middle of `after`.
struct Diff {
  std::string removed;
  std::size_t start = 0;
  std::string inserted;
  friend bool operator==(const Diff&, const Diff&) = default;
};
Diff diff(std::string_view before, std::string_view after);

// True when scripts run: scripting is on and the application has a host.
bool scripts_run(const app::QuorselApp& app);

// Writes the values with Calculate and Format, as one undoable edit of the active tab; the
// alerts (taken over) are queued whatever happens. Refused without the fill permission.
bool apply_values(app::QuorselApp& app, const ValuePairs& values, std::vector<std::string> alerts);
// Runs a Focus or Blur script.
void run_simple_event(app::QuorselApp& app, const Field& field, std::string_view event, const std::string& script);

// Keystroke (will commit) and Validate, then apply_values; true when written or nothing to write.
bool commit(app::QuorselApp& app, const std::string& name, const FieldValue& value);

// The Keystroke script over a change of the editor's text: accepted, replaced or reverted.
void keystroke(app::QuorselApp& app, const Field& field, FieldEdit& edit);
// Acts on an editor frame's outcome: choice, cancel, keeping the state, or the commit with its
// Blur script, reopening on refusal and moving on with a direction.
void handle_editor(app::QuorselApp& app, const std::vector<Field>& fields, FieldEdit edit,
                   const EditorOutcome& outcome);
// Commits an open editor as Enter does and clears the focus; false when the commit was
// refused (the editor stays open). Page modes call it before they start.
bool finish_editing(app::QuorselApp& app);

// The value a click gives a check box or radio button through widget `widget`.
FieldValue toggled(const Field& field, std::size_t widget);
// The selection a click at user-space height `y` in a list box gives, or none when no row
// is under it. `add` (Shift or Ctrl held) toggles the row in a multiple selection.
std::optional<FieldValue> list_click(const Field& field, std::size_t widget, double y, bool add);
// The editor's on-screen font size for a widget at a display scale.
float editor_font_size(const Field& field, const quorsel_core::forms::Widget& widget, float scale);
// The editor's starting text.
std::string start_text(const Field& field);

// Carries out a click on one widget (also tab navigation). `y` is the click height in user
// space (list rows), `add` whether Shift or Ctrl is held.
void activate(app::QuorselApp& app, const Field& field, std::size_t widget, std::size_t page, double y, bool add);

struct TabStop {
  std::string name;
  std::size_t page = 0;
  std::array<double, 4> rect{0, 0, 0, 0};
  friend bool operator==(const TabStop&, const TabStop&) = default;
};
std::vector<TabStop> tab_order(const std::vector<Field>& fields, const quorsel_core::document::Document& doc);
// The field after (or before) `name` in the order, wrapping around; none when it is not there.
std::optional<std::string> next_stop(const std::vector<TabStop>& order, std::string_view name, bool backwards);

// Records a committed text in the form history (moved to the newest place, at most 500 pairs).
void remember(prefs::Prefs& prefs, const Field& field, const FieldValue& value);
// At most six history values for the editor's text, newest first.
std::vector<std::string> suggestions(const prefs::Prefs& prefs, const Field& field, std::string_view text);

// The field an imported name selects: exact, then by plain name, then the single field
// related by a last part; none when no field or several qualify.
const Field* match_imported(const std::vector<Field>& fields, std::string_view name);
// The imported value in the kind of its field.
FieldValue converted(const Field& field, const FieldValue& value);
// Imports values into the active tab's form; the number of fields set or the error text.
std::expected<std::size_t, std::string> import_values_into_active(app::QuorselApp& app, const ValuePairs& values);

// The suggested export name: the stem of the tab's file with "_data.xfdf".
std::string export_name(const tab::Tab& tab);
// The data of the active tab's form, in the format the file's extension names.
std::vector<std::uint8_t> export_bytes(const tab::Tab& tab, const std::string& extension);
// Asks for a file and writes the active form's data to it.
void export_data(app::QuorselApp& app);
// Resets the named fields (every other one with `exclude`).
void reset(app::QuorselApp& app, const std::vector<std::string>& names, bool exclude);
// Hides or shows the named fields and the fields below them.
void hide_fields(app::QuorselApp& app, const std::vector<std::string>& names, bool hide);

}  // namespace tirven::form_fill
