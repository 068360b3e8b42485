#pragma once
// Field properties: everything the Properties window edits about one field, seen through one
// of its widgets, as one plain record; read from the document and written back as changes of
// an edit (inside formedit::apply, which then redraws the touched widget).

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/formedit/scripts.h"
#include "core/forms/fields.h"
#include "core/structure/navedit.h"
#include "core/syntax/error.h"
#include "core/syntax/obj.h"

namespace quorsel_core::document {
class Document;
}
namespace quorsel_core::edit {
class Edit;
}

namespace quorsel_core::formedit {

// The widget's annotation flags as one choice: Visible (Print), Hidden (Hidden), VisibleNoPrint
// (none), HiddenPrintable (NoView and Print).
enum class Visibility : std::uint8_t { Visible = 0, Hidden = 1, VisibleNoPrint = 2, HiddenPrintable = 3 };

// What a push button does when released.
struct ButtonAction {
  struct None {
    friend bool operator==(const None&, const None&) = default;
  };
  struct GoTo {
    navedit::Target target;
    friend bool operator==(const GoTo&, const GoTo&) = default;
  };
  struct ResetForm {
    friend bool operator==(const ResetForm&, const ResetForm&) = default;
  };
  // flags: 0 FDF, 4 HTML, 0x20 XFDF, 0x100 PDF as the Properties window offers them.
  struct SubmitForm {
    std::string address;
    std::uint32_t flags = 0;
    friend bool operator==(const SubmitForm&, const SubmitForm&) = default;
  };
  struct JavaScript {
    std::string script;
    friend bool operator==(const JavaScript&, const JavaScript&) = default;
  };

  std::variant<None, GoTo, ResetForm, SubmitForm, JavaScript> value = None{};

  friend bool operator==(const ButtonAction&, const ButtonAction&) = default;
};

using Rgb = std::array<double, 3>;

struct FieldProps {
  std::string name;     // full name; a new one renames the field
  std::string tooltip;  // TU
  Visibility visibility = Visibility::Visible;
  bool read_only = false, required = false;
  forms::FieldKind kind = forms::FieldKind::Text;  // not changed by set_properties
  double font_size = 0;                            // 0: automatic
  Rgb text_color{0, 0, 0};
  std::optional<Rgb> border_color;  // MK BC
  std::optional<Rgb> fill_color;    // MK BG; absent: transparent
  double border_width = 0;
  char border_style = 'S';  // S, D, B, I, U
  std::int64_t alignment = 0;  // 0 left, 1 centre, 2 right
  std::optional<std::uint64_t> max_len;
  // Text fields.
  bool multiline = false, password = false, comb = false, scroll = true, spell_check = true;
  // Choice fields.
  bool editable = false, multi_select = false, sort = false, commit_on_select = false;
  bool radios_in_unison = false;
  bool checked_by_default = false;
  std::string default_text;
  std::vector<std::pair<std::string, std::string>> options;  // (export, display)
  std::optional<std::string> choice_default;
  std::string export_value;  // this widget's on state
  char32_t check_style = U'4';  // ZapfDingbats: 4 check, l circle, 8 cross, u diamond, n square, H star
  std::string caption;          // push buttons
  ButtonAction action;
  Format format;
  Validation validation;
  Calculation calculation;

  friend bool operator==(const FieldProps&, const FieldProps&) = default;
};

// The properties of `field` (a field of forms::fields) through its widget `widget`. Never
// fails: unreadable or mistyped entries read as their defaults.
FieldProps properties(const document::Document& doc, const forms::Field& field, obj::ObjRef widget);

// Writes the properties into the field and the widget, renaming the field last. Malformed
// "a field needs a name", "\"{}\" is already the name of a field", "field", "widget", and the
// errors of acroform_ref, navedit::apply_target and rename. A field that already has a place
// in the calculation order keeps it; one that newly calculates is appended, one that no
// longer does is removed.
std::expected<void, Error> set_properties(edit::Edit& e, const forms::Field& field, obj::ObjRef widget,
                                          const FieldProps& props);

}  // namespace quorsel_core::formedit
