#pragma once
// The records host and scripts exchange: the state of the document, its fields and the event
// before a run, and what the run left behind. They cross into the engine only as JSON text.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quorsel_js {

// The event a script sees.
struct EventData {
  std::string name;  // "Keystroke", "Validate", "Calculate", "Format", "Mouse Up", "Open", "Exec"...
  std::string type = "Field";  // "Field", "Doc" or "Console"
  std::string target_name;     // empty: no field (written as null)
  std::string value;
  std::string change;
  std::string change_ex;
  bool will_commit = false;
  bool key_down = false;
  bool modifier = false;
  bool shift = false;
  std::int64_t sel_start = 0;
  std::int64_t sel_end = 0;

  friend bool operator==(const EventData&, const EventData&) = default;
};

// A value that is not null, a string or an array of strings, kept as its compact JSON text.
struct JsonText {
  std::string text;
  friend bool operator==(const JsonText&, const JsonText&) = default;
};

// A field's value as scripts hold it: null, a string, (list boxes) an array of strings, or
// anything else a script stored. Members of an array that are not strings are dropped.
using JsValue = std::variant<std::monostate, std::string, std::vector<std::string>, JsonText>;

// The state of one field given to scripts.
struct FieldData {
  std::string name;  // the full field name
  std::string kind;  // "Text", "Checkbox", "Radio", "PushButton", "Combo", "List", "Signature"
  JsValue value;
  bool hidden = false;  // every visible widget carries Hidden
  std::string default_value;
  std::vector<std::string> states;         // each widget's on state, in widget order
  std::vector<std::string> export_values;  // the check box or radio options, by state index
  std::vector<std::pair<std::string, std::string>> options;  // [export value, display text]
  bool readonly = false;
  bool required = false;
  bool multiline = false;
  bool password = false;
  bool comb = false;
  bool editable = false;
  std::uint64_t char_limit = 0;
  std::int64_t page = 0;     // first widget's page, -1 without one
  std::vector<double> rect;  // first widget's rectangle, empty without one
  std::string tooltip;
  // Colours as compact JSON text (["RGB",1,0,0]...); empty is null. Carried through unchanged.
  std::string text_color;
  std::string fill_color;
  std::string stroke_color;
  double text_size = 0;
  std::string text_font;

  // Null as "", a string unchanged, an array joined with ",", anything else as its JSON text.
  std::string value_string() const;

  friend bool operator==(const FieldData&, const FieldData&) = default;
};

// The document as scripts see it.
struct DocData {
  std::string path;
  std::string file_name;
  std::map<std::string, std::string> info;  // document information entries by key
  std::uint64_t num_pages = 1;
  std::uint64_t page_num = 0;
};

// What a script left behind.
struct Outcome {
  bool rc = true;
  std::string value;
  std::string change;
  std::int64_t sel_start = 0;
  std::int64_t sel_end = 0;
  std::vector<FieldData> fields;      // the fields the script changed, in order of first change
  std::vector<std::string> alerts;    // app.alert texts, in order
  std::vector<std::string> console;   // console lines, in order
  std::optional<std::int64_t> page_request;  // a page index, -2 back, -3 forward
  std::optional<std::string> url_request;
  bool print = false;
  std::optional<std::vector<std::string>> reset;  // empty: every field
  bool calculate_now = false;
  std::string error;  // why the run did not complete; empty after a clean run

  friend bool operator==(const Outcome&, const Outcome&) = default;
};

// The compact state text the prelude reads: fields, event, info, num_pages, page_num, path,
// file_name, platform.
std::string state_json(const DocData& doc, const std::vector<FieldData>& fields, const EventData& event);
// The same with only the records that changed since the prelude last read a state, under
// "changed" in place of "fields": the prelude keeps every other record it holds.
std::string state_changes_json(const DocData& doc, const std::vector<const FieldData*>& changed,
                               const EventData& event);
// One field record as compact JSON, keys in the fixed order.
void write_field(std::string& out, const FieldData& field);

// Readers of the prelude's JSON: required keys, exact types, a key given twice refused, other
// keys ignored. Errors are the JSON reader's text (message, " at line L column C").
std::expected<Outcome, std::string> read_outcome(std::string_view json);
std::expected<FieldData, std::string> read_field(std::string_view json);

}  // namespace quorsel_js
