#pragma once
// The Accounting Calculator's engine: amounts read the way people write money, amounts
// formatted with rounding and thousands separators, the tape with its JSON form and printed
// text, and the calculator state with its undo and redo stacks. Plain data; UI thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/syntax/obj.h"

namespace tirven::calculator {

enum class Op : std::uint8_t { Add, Sub, Mul, Div };
enum class Rounding : std::uint8_t { Nearest, Up, Down };

// "Add", "Sub", "Mul", "Div": the names in the tape's JSON.
std::string_view op_name(Op op);
// "+", "−", "×", "÷" as shown in the window.
std::string_view op_screen_symbol(Op op);
// "+", "-", "×", "÷" as printed on the tape.
std::string_view op_print_symbol(Op op);
// "Nearest", "Up", "Down".
std::string_view rounding_name(Rounding r);

// The window offers 0 to 6 decimals; a larger count from a loaded tape is read as this.
inline constexpr std::uint32_t kMaxDecimals = 6;

struct Line {
  double amount = 0;  // as entered, never rounded
  Op op = Op::Add;
  std::string comment;
  friend bool operator==(const Line&, const Line&) = default;
};

struct Summary {
  double total = 0;
  std::uint64_t count = 0;  // Add and Sub lines only
  double sum = 0;           // Add amounts minus Sub amounts
  double average = 0;       // sum / count, 0 without Add or Sub lines
};

struct Tape {
  std::string name;
  std::vector<Line> lines;
  std::uint32_t decimals = 2;
  Rounding rounding = Rounding::Nearest;
  bool show_date = true;
  std::string date;

  static Summary summary(const std::vector<Line>& lines);
  // The multi-line printed tape (amount column padded with no-break spaces), no final newline.
  static std::string text(const Tape& tape);
  friend bool operator==(const Tape&, const Tape&) = default;
};

// The running total after each line: a Div by 0 leaves it as it was.
std::vector<double> running_totals(const std::vector<Line>& lines);

// An amount as written: "1,234.56", "1.234,56", "(12.50)", "€ 1 000,00", "42-". Absent when the
// text is not a number. Digit strings too long for a double read as infinity.
std::optional<double> parse_number(std::string_view text);

// The value rounded at `decimals` (at most kMaxDecimals are used) with "," between thousands;
// a negative value that rounds to zero has no sign.
std::string format_amount(std::uint32_t decimals, Rounding rounding, double value);

// The compact JSON form kept in the tape annotation; a non-finite amount is written as null
// (which the reader refuses).
std::string write_tape(const Tape& tape);
// Absent on bad JSON, a missing, repeated or mistyped member, an unknown operation or rounding
// name, or decimals outside 32 bits; other members are skipped.
std::optional<Tape> read_tape(std::string_view json);

// The calculator state, kept for the whole run in the per-feature state store.
struct Calc {
  std::optional<std::size_t> selected;
  Tape tape;
  std::string entry;
  std::vector<std::vector<Line>> undo;
  std::vector<std::vector<Line>> redo;
  // The tape annotation being edited and the tab it was loaded from; attaching elsewhere
  // makes a new tape.
  std::optional<quorsel_core::obj::ObjRef> tape_annot;
  std::optional<std::uint64_t> tape_tab;
  bool visible = false;
  bool focus_entry = false;
  std::optional<Op> pick_op;  // unset counts as Add

  // Records the current lines for undo and forgets what was undone.
  void snapshot();
  // A line after the selected one (selecting it), or at the end when none is selected.
  void push(Op op, std::string comment, double amount);
  // The trimmed entry as a line: true when it was empty or read as a finite amount (the entry
  // is then emptied), false when it is not a number (nothing changes).
  bool enter(Op op);

  void add_line();
  void delete_line();
  void clear_tape();
  void undo_step();
  void redo_step();
  // "0" to "9", "00", ".", "C", "⌫" and "±".
  void entry_key(std::string_view key);
};

// A number picked on a page (0-based index) as a line "p. N" with `pick_op`; false, with nothing
// changed, when the text is not a finite amount.
bool pick(Calc& calc, std::size_t page_index, std::string_view text);

// The numbers of selected text in text order: tokens of digits and ",.()-−$€£¥%" with trailing
// points and commas dropped, a hyphen right after a letter or digit not read as a minus,
// and unpaired parentheses dropped; tokens that are no finite amount are left out.
std::vector<double> numbers_in_text(std::string_view text);

// The text box of a printed tape in 9-point Courier.
struct BoxSize {
  double width = 0;
  double height = 0;
};
BoxSize tape_box(std::string_view printed);

// [x0 y0 x1 y1] of a new tape 24 points in from the top right of the crop box (its right and top
// edges), and of an updated tape that keeps its top-left corner.
std::array<double, 4> new_tape_rect(double right, double top, BoxSize box);
std::array<double, 4> updated_tape_rect(double x0, double y1, BoxSize box);

}  // namespace tirven::calculator
