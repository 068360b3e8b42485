#pragma once
// The form's field tree flattened into terminal fields, each with its inherited attributes,
// value, scripts and widget annotations. Plain values: reading borrows the document and
// caches nothing.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/syntax/obj.h"

namespace quorsel_core::document {
class Document;
}

namespace quorsel_core::forms {

// One byte, in this order; the names are also the kind names scripts see.
enum class FieldKind : std::uint8_t { Text, Checkbox, Radio, PushButton, Combo, List, Signature };

// Field flag bits (Ff) this model reads.
inline constexpr std::uint32_t kFlagReadOnly = 0x1;
inline constexpr std::uint32_t kFlagRequired = 0x2;
inline constexpr std::uint32_t kFlagNoExport = 0x4;
inline constexpr std::uint32_t kFlagMultiline = 0x1000;
inline constexpr std::uint32_t kFlagPassword = 0x2000;
inline constexpr std::uint32_t kFlagRadio = 0x8000;
inline constexpr std::uint32_t kFlagPushButton = 0x10000;
inline constexpr std::uint32_t kFlagCombo = 0x20000;
inline constexpr std::uint32_t kFlagComb = 0x1000000;

// A field's value: nothing, one text, a PDF name without the slash (a button state such as
// "Yes" or "Off"), or a list of texts (a multiple selection or a V array).
struct FieldValue {
  enum class Kind : std::uint8_t { None, Text, Name, List };

  Kind kind = Kind::None;
  std::string text;               // Text and Name
  std::vector<std::string> list;  // List

  static FieldValue none() { return {}; }
  static FieldValue of_text(std::string t) { return {Kind::Text, std::move(t), {}}; }
  static FieldValue of_name(std::string n) { return {Kind::Name, std::move(n), {}}; }
  static FieldValue of_list(std::vector<std::string> l) { return {Kind::List, {}, std::move(l)}; }

  bool is_none() const noexcept { return kind == Kind::None; }

  // Text and Name give their string, List its entries joined with ", ", None "".
  std::string as_text() const;
  // Text → text string, Name → name, a one-entry List → text string of that entry, any
  // other List → array of text strings, None → empty text string.
  obj::Object to_object() const;

  friend bool operator==(const FieldValue&, const FieldValue&) = default;
};

// One widget annotation of a field.
struct Widget {
  obj::ObjRef obj_ref;
  std::optional<std::size_t> page;
  // [x0, y0, x1, y1] normalised; all 0 when Rect is unusable.
  std::array<double, 4> rect{0, 0, 0, 0};
  // First key of /AP /N other than "Off".
  std::optional<std::string> on_state;
  std::int64_t rotation = 0;  // /MK /R
  std::uint32_t flags = 0;    // /F

  friend bool operator==(const Widget&, const Widget&) = default;
};

// The JavaScript texts of a field: K, F, V, C from the field, Fo, Bl, U, D from its first
// widget (U falling back to the widget's own JavaScript /A action).
struct FieldScripts {
  std::optional<std::string> keystroke, format, validate, calculate;
  std::optional<std::string> focus, blur, mouse_up, mouse_down;

  friend bool operator==(const FieldScripts&, const FieldScripts&) = default;
};

// One terminal field.
struct Field {
  std::string name;  // full dotted name; "" when no node on the path has a T
  FieldKind kind = FieldKind::Text;
  FieldValue value;
  FieldValue default_value;
  std::vector<std::pair<std::string, std::string>> options;  // (export, display)
  std::vector<std::string> export_values;                    // check boxes and radios only
  std::vector<Widget> widgets;
  FieldScripts scripts;
  std::uint32_t flags = 0;
  std::optional<std::string> tooltip;       // TU
  std::optional<std::string> mapping_name;  // TM
  std::string da = "/Helv 0 Tf 0 g";
  std::optional<std::uint64_t> max_len;
  std::int64_t quadding = 0;
  obj::ObjRef obj_ref;  // the terminal field dictionary (also the widget when merged)

  friend bool operator==(const Field&, const Field&) = default;
};

// Every terminal field, depth-first in /Fields and /Kids order; empty without an AcroForm.
// Never fails: unreadable parts are skipped. Each dictionary is walked at most once, so a
// node reached twice (shared or cyclic /Kids) is listed once; nodes deeper than 32 are ignored.
std::vector<Field> fields(const document::Document& doc);

// The JavaScript text of the action under key in an additional-actions dictionary; nothing
// when it is not a JavaScript action or its script cannot be read. /Next is not followed.
std::optional<std::string> script_of(const document::Document& doc, const obj::Dict& aa,
                                     std::string_view key);

}  // namespace quorsel_core::forms
