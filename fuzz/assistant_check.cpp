#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "app/comment/calculator/calculator.h"
#include "app/comment/spelling/words.h"
#include "checks.h"

namespace tirven::fuzz {

namespace {

namespace calc = tirven::calculator;

// Digits grouped by "," in threes, then exactly `decimals` digits after a point when any.
bool grouped_amount(std::string_view s, std::uint32_t decimals) {
  if (s.starts_with('-')) s.remove_prefix(1);
  const std::size_t point = decimals > 0 ? s.find('.') : s.size();
  if (point == std::string_view::npos) return false;
  const std::string_view whole = s.substr(0, point);
  if (whole.empty()) return false;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    const std::size_t from_end = whole.size() - i;
    const bool comma_here = from_end % 4 == 0;
    if (comma_here ? whole[i] != ',' : (whole[i] < '0' || whole[i] > '9')) return false;
  }
  if (whole.front() == ',') return false;
  if (decimals == 0) return true;
  const std::string_view frac = s.substr(point + 1);
  if (frac.size() != decimals) return false;
  for (char c : frac)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string check_amount(std::string_view what, double v) {
  if (!std::isfinite(v)) return {};
  for (std::uint32_t d = 0; d <= calc::kMaxDecimals; ++d) {
    for (auto r : {calc::Rounding::Nearest, calc::Rounding::Up, calc::Rounding::Down}) {
      const std::string text = calc::format_amount(d, r, v);
      if (!grouped_amount(text, d)) return std::string(what) + ": badly formed amount " + text;
      const auto back = calc::parse_number(text);
      if (!back) return std::string(what) + ": a formatted amount does not read back: " + text;
      const double unit = std::pow(10.0, -static_cast<double>(d));
      if (std::fabs(*back - v) > unit * 1.000001 + std::fabs(v) * 1e-14)
        return std::string(what) + ": " + text + " is more than one unit away from the amount";
    }
  }
  return {};
}

// Loaded once; without an installed dictionary the word checks are left out.
const spell::Dictionary* fuzz_dictionary() {
  static const std::unique_ptr<spell::Dictionary> dict = spell::find_dictionary(spell::default_folders(), "en_US");
  return dict.get();
}

std::string check_words(std::string_view text) {
  const spell::Dictionary* dict = fuzz_dictionary();
  if (dict == nullptr) return {};
  for (const std::string_view w : spell::words_of(text)) {
    if (w.empty()) return "spelling: an empty word was cut";
    const bool reported = spell::misspelled(*dict, w);
    // Punctuation around a word is trimmed before the test.
    if (spell::misspelled(*dict, "(" + std::string(w) + ").") != reported) return "spelling: punctuation changed the verdict";
    if (reported && spell::lower(w).size() < 3) return "spelling: a word under 3 bytes was reported";
  }
  return {};
}

}  // namespace

std::string check_assistant(Input input) {
  const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
  if (const auto v = calc::parse_number(text)) {
    if (std::isnan(*v)) return "amount: a text read as NaN";
    if (auto broken = check_amount("typed amount", *v); !broken.empty()) return broken;
  }
  if (const auto tape = calc::read_tape(text)) {
    if (tape->decimals > calc::kMaxDecimals) return "tape: decimals above the window's range";
    const std::string written = calc::write_tape(*tape);
    const auto again = calc::read_tape(written);
    if (!again) return "tape: its own writing does not read back";
    if (*again != *tape) return "tape: written and read, the tape differs";
    if (calc::write_tape(*again) != written) return "tape: written twice, the texts differ";
    for (const auto& l : tape->lines)
      if (auto broken = check_amount("tape line", l.amount); !broken.empty()) return broken;
    // The printed tape has a row per line, the rule, the total and the summary.
    const std::string printed = calc::Tape::text(*tape);
    std::size_t rows = 1;
    for (char c : printed) rows += c == '\n' ? 1 : 0;
    if (rows < tape->lines.size() + 3) return "tape: the printed tape lacks rows";
  }
  return check_words(text);
}

}  // namespace tirven::fuzz
