#pragma once
// The boundary between the application and a document's JavaScript: the records a field event
// hands to a script and gets back (js/records.h), and the host that runs them. The window's
// host is scripts::ScriptHost; without one every caller behaves as with scripts turned off.

#include <cstdint>
#include <expected>
#include <deque>
#include <string>
#include <variant>
#include <vector>

#include "core/forms/fields.h"
#include "core/syntax/error.h"
#include "js/records.h"

namespace quorsel_js {
class RecordChanges;
}

namespace quorsel_core::edit {
class Edit;
}

namespace tirven::tab {
class Tab;
}


namespace tirven::js_host {

class JsHost {
 public:
  virtual ~JsHost() = default;
  // Runs one field event script in the tab's document runtime with `fields` as the form.
  virtual quorsel_js::Outcome field_event(tab::Tab& tab, const std::vector<quorsel_js::FieldData>& fields,
                                          const quorsel_js::EventData& event, const std::string& script) = 0;
  // The same for a caller that hands in one list run after run and marks in `changes` each
  // record it changed in between, so that the others need not be compared.
  virtual quorsel_js::Outcome marked_field_event(tab::Tab& tab, const std::vector<quorsel_js::FieldData>& fields,
                                                 const quorsel_js::EventData& event, const std::string& script,
                                                 quorsel_js::RecordChanges& /*changes*/) {
    return field_event(tab, fields, event, script);
  }
  // Carries out an outcome's field changes as one edit of the tab, then its other requests.
  // Alerts are the caller's.
  virtual void apply(tab::Tab& tab, const quorsel_js::Outcome& outcome) = 0;
  // A link's or button's JavaScript action: runs it, applies the outcome, returns the alerts.
  virtual std::vector<std::string> run_action(tab::Tab&, const std::string& /*script*/) { return {}; }
  // A newly opened document's open-action script, after its document-level scripts; the alerts.
  virtual std::vector<std::string> run_document_scripts(tab::Tab&) { return {}; }
  // Console input in the tab's runtime: the value's or the error's text. Changes nothing.
  virtual std::string console_eval(tab::Tab&, const std::string& /*script*/) { return {}; }
  // Every console line written by runs so far, newest last; the console's Clear empties it.
  virtual const std::deque<std::string>& console_lines() const {
    static const std::deque<std::string> none;
    return none;
  }
  virtual void clear_console() {}
};

// The kind name scripts see.
std::string kind_name(quorsel_core::forms::FieldKind kind);

// The record of a field: list boxes hold a List as an array, every other value as a string.
quorsel_js::FieldData field_data(const quorsel_core::forms::Field& field);
std::vector<quorsel_js::FieldData> field_data(const std::vector<quorsel_core::forms::Field>& fields);

// The value a record's JSON value gives a field of that kind: arrays stay lists for list boxes
// and combo boxes, strings become names for check boxes and radio buttons.
quorsel_core::forms::FieldValue value_of(const quorsel_core::forms::Field& field, const quorsel_js::JsValue& value);

// Writes each changed record's value and hidden state to the first field of the same name
// (records naming no field are skipped); the first error ends it.
std::expected<void, quorsel_core::Error> apply_field_changes(quorsel_core::edit::Edit& edit,
                                                             const std::vector<quorsel_core::forms::Field>& fields,
                                                             const std::vector<quorsel_js::FieldData>& changed);

}  // namespace tirven::js_host
