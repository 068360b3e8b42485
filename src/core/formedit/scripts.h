#pragma once
// Format, keystroke, validation and calculation scripts of form fields as structured values.
// The standard one-call scripts of the form prelude (AFNumber_Format, AFRange_Validate,
// AFSimple_Calculate...) are read into choices and written back in one fixed form; any other
// script is kept as custom text. Nothing here runs JavaScript, and nothing fails: text that
// does not parse as a recognised call becomes custom text, and a blank script means none.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/syntax/obj.h"

namespace quorsel_core::formedit {

// The F and K scripts of a field, parsed together. The numeric styles are the arguments of
// the prelude functions: separator 0..4 ("1,234.56", "1234.56", "1.234,56", "1234,56",
// "1'234.56"), negative 0..3 ("-1,234", red, "(1,234)", red "(1,234)"), time 0..3 ("HH:MM",
// "h:MM tt", "HH:MM:ss", "h:MM:ss tt"), special 0..3 (zip, zip + 4, phone, social security).
struct Format {
  struct None {
    friend bool operator==(const None&, const None&) = default;
  };
  struct Number {
    std::uint8_t decimals = 0, separator = 0, negative = 0;
    std::string currency;
    bool prepend = true;  // the currency goes before the number
    friend bool operator==(const Number&, const Number&) = default;
  };
  struct Percent {
    std::uint8_t decimals = 0, separator = 0;
    friend bool operator==(const Percent&, const Percent&) = default;
  };
  struct Date {
    std::string pattern;  // such as "mm/dd/yyyy"
    friend bool operator==(const Date&, const Date&) = default;
  };
  struct Time {
    std::uint8_t style = 0;
    friend bool operator==(const Time&, const Time&) = default;
  };
  struct Special {
    std::uint8_t style = 0;
    friend bool operator==(const Special&, const Special&) = default;
  };
  // Either script may be empty.
  struct Custom {
    std::string format, keystroke;
    friend bool operator==(const Custom&, const Custom&) = default;
  };

  std::variant<None, Number, Percent, Date, Time, Special, Custom> value = None{};

  friend bool operator==(const Format&, const Format&) = default;
};

// The V script.
struct Validation {
  struct None {
    friend bool operator==(const None&, const None&) = default;
  };
  struct Range {
    std::optional<double> min, max;
    friend bool operator==(const Range&, const Range&) = default;
  };
  struct Custom {
    std::string script;
    friend bool operator==(const Custom&, const Custom&) = default;
  };

  std::variant<None, Range, Custom> value = None{};

  friend bool operator==(const Validation&, const Validation&) = default;
};

// The C script.
struct Calculation {
  struct None {
    friend bool operator==(const None&, const None&) = default;
  };
  // operation: "SUM", "PRD", "AVG", "MIN" or "MAX" as the Properties window writes it; any
  // other text is kept.
  struct Simple {
    std::string operation;
    std::vector<std::string> fields;
    friend bool operator==(const Simple&, const Simple&) = default;
  };
  struct Custom {
    std::string script;
    friend bool operator==(const Custom&, const Custom&) = default;
  };

  std::variant<None, Simple, Custom> value = None{};

  friend bool operator==(const Calculation&, const Calculation&) = default;
};

// One literal argument of a parsed call.
struct Arg {
  struct Number {
    double value = 0;
    friend bool operator==(const Number&, const Number&) = default;
  };
  struct Text {
    std::string text;
    friend bool operator==(const Text&, const Text&) = default;
  };
  struct Bool {
    bool value = false;
    friend bool operator==(const Bool&, const Bool&) = default;
  };
  struct List {
    std::vector<std::string> items;
    friend bool operator==(const List&, const List&) = default;
  };

  std::variant<Number, Text, Bool, List> value = Number{};

  // Number its value, Bool 1 or 0, Text and List 0.
  double as_number() const noexcept;
  // Bool its value, Number "not zero", Text and List false.
  bool as_flag() const noexcept;

  friend bool operator==(const Arg&, const Arg&) = default;
};

struct Call {
  std::string name;
  std::vector<Arg> args;
  friend bool operator==(const Call&, const Call&) = default;
};

// A number read as an 8-bit style or count: truncated toward zero; negative and NaN give 0,
// values above 255 give 255.
std::uint8_t to_u8(double v) noexcept;

// One call of a plainly named function with literal arguments (strings, [lists], new Array
// lists, true, false, numbers), trailing semicolons allowed; nothing for any other text.
std::optional<Call> parse_call(std::string_view script);

// The string literal starting at the quote at chars[quote]: its text (UTF-8) and the index
// after the closing quote; nothing when it is not closed. \n, \r, \t and \uXXXX are decoded;
// a backslash before any other character gives that character.
std::optional<std::pair<std::string, std::size_t>> read_js_string(std::u32string_view chars,
                                                                  std::size_t quote);
// Quoted strings from `start` up to the closing character, commas optional; nothing when
// anything else appears or the characters run out first. Gives the index after `close`.
std::optional<std::pair<std::vector<std::string>, std::size_t>> read_list(
    std::u32string_view chars, std::size_t start, char32_t close);

// A double-quoted JavaScript string literal of the text. LF, CR, U+2028 and U+2029 are
// escaped, since a raw line terminator ends the literal.
std::string js_str(std::string_view text);

// << /Type /Action /S /JavaScript /JS (script as a PDF text string) >>
obj::Dict js_action(std::string_view script);

// Readers; absent and blank scripts count as none.
Format format_of(const std::optional<std::string>& format,
                 const std::optional<std::string>& keystroke);
Validation validate_of(const std::optional<std::string>& script);
Calculation calculate_of(const std::optional<std::string>& script);

// Writers; nothing means "no script" (the entry is to be removed).
struct FormatScripts {
  std::optional<std::string> format, keystroke;
  friend bool operator==(const FormatScripts&, const FormatScripts&) = default;
};
FormatScripts format_scripts(const Format& format);
std::optional<std::string> validate_script(const Validation& validation);
std::optional<std::string> calculate_script(const Calculation& calculation);

}  // namespace quorsel_core::formedit
