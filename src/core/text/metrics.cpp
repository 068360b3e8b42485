#include "core/text/metrics.h"

#include <algorithm>
#include <array>

#include "core/syntax/utf8.h"
#include "core/text/text.h"

namespace quorsel_core::metrics {
namespace {

struct SharedWidth {
  char32_t c;
  std::uint16_t width;
};

#include "core/text/metrics_data.inc"

static_assert(std::is_sorted(kShared.begin(), kShared.end(),
                             [](const SharedWidth& a, const SharedWidth& b) { return a.c < b.c; }));

constexpr double kCourierWidth = 600;
constexpr double kDefaultWidth = 556;
constexpr char32_t kNoBreakSpace = 0x00A0;

const std::array<std::uint16_t, 95>& ascii_table(StdFont font) noexcept {
  switch (font) {
    case StdFont::HelveticaBold: return kHelveticaBold;
    case StdFont::Times: return kTimesRoman;
    default: return kHelvetica;
  }
}

char ascii_lower(char ch) noexcept {
  return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
}

bool same_lower(std::string_view text, std::string_view lower) noexcept {
  return std::equal(text.begin(), text.end(), lower.begin(), lower.end(),
                    [](char a, char b) { return ascii_lower(a) == b; });
}

// Substring test after lower-casing A to Z only; `lower` is already lower case.
bool contains(std::string_view hay, std::string_view lower) noexcept {
  for (std::size_t i = 0; i + lower.size() <= hay.size(); ++i) {
    if (same_lower(hay.substr(i, lower.size()), lower)) return true;
  }
  return false;
}

}  // namespace

StdFont StdFont::from_name(std::string_view name) noexcept {
  if (contains(name, "cour") || contains(name, "mono")) return Courier;
  if (contains(name, "tiro") || contains(name, "times")) return Times;
  if (contains(name, "serif") && !contains(name, "sans")) return Times;
  if (contains(name, "bold")) return HelveticaBold;
  if (same_lower(name, "hebo")) return HelveticaBold;
  return Helvetica;
}

double StdFont::char_width(char32_t c) const noexcept {
  if (v_ == Courier) return kCourierWidth;
  const auto& table = ascii_table(*this);
  const char32_t folded = text::fold_diacritic(c);
  if (folded >= 0x20 && folded <= 0x7E) return table[folded - 0x20];
  if (c == kNoBreakSpace) return table[0];
  const auto it = std::lower_bound(kShared.begin(), kShared.end(), c,
                                   [](const SharedWidth& e, char32_t key) { return e.c < key; });
  if (it != kShared.end() && it->c == c) return it->width;
  return kDefaultWidth;
}

namespace {

// Sum of the character widths in thousandths; exact, since every width is an integer.
double units(StdFont font, std::string_view text) noexcept {
  double sum = 0;
  for (std::size_t pos = 0; pos < text.size();) sum += font.char_width(utf8::next(text, pos));
  return sum;
}

}  // namespace

double StdFont::text_width(std::string_view text, double size) const noexcept {
  return size * units(*this, text) / 1000;
}

std::string_view name(StdFont font) noexcept {
  switch (font) {
    case StdFont::Helvetica: return "Helvetica";
    case StdFont::HelveticaBold: return "Helvetica-Bold";
    case StdFont::Times: return "Times-Roman";
    case StdFont::Courier: return "Courier";
  }
  return "Helvetica";
}

namespace {

class Wrapper {
 public:
  Wrapper(const CharWidth& char_width, double size, double max_width,
          std::vector<std::string>& lines)
      : char_width_(char_width), size_(size), max_width_(max_width), space_(char_width(U' ')),
        lines_(lines) {}

  void paragraph(std::string_view para) {
    std::string line;
    // Widths are kept as exact integer sums, so adding them up piece by piece gives the
    // same value as measuring each candidate afresh.
    double line_units = 0;
    for (std::size_t start = 0;;) {
      const std::size_t sp = para.find(' ', start);
      const std::string_view word =
          para.substr(start, sp == std::string_view::npos ? std::string_view::npos : sp - start);
      double word_units = 0;
      for (std::size_t pos = 0; pos < word.size();) word_units += char_width_(utf8::next(word, pos));
      const double candidate = line.empty() ? word_units : line_units + space_ + word_units;
      if (fits(candidate)) {
        if (!line.empty()) line.push_back(' ');
        line.append(word);
        line_units = candidate;
      } else if (!line.empty()) {
        // A word that does not fit after others moves to a new line whole.
        lines_.push_back(std::move(line));
        line.assign(word);
        line_units = word_units;
      } else if (size_ >= max_width_) {
        line.assign(word);
        line_units = word_units;
      } else {
        line_units = break_word(word, line);
      }
      if (sp == std::string_view::npos) break;
      start = sp + 1;
    }
    lines_.push_back(std::move(line));
  }

 private:
  double width(double units) const noexcept { return size_ * units / 1000; }
  bool fits(double units) const noexcept { return width(units) <= max_width_; }

  // Emits full chunks of the word and leaves the last one in `rest`; gives its units.
  double break_word(std::string_view word, std::string& rest) {
    std::string chunk;
    double chunk_units = 0;
    for (std::size_t pos = 0; pos < word.size();) {
      const std::size_t start = pos;
      const double w = char_width_(utf8::next(word, pos));
      if (!chunk.empty() && width(chunk_units + w) > max_width_) {
        lines_.push_back(std::move(chunk));
        chunk.clear();
        chunk_units = 0;
      }
      chunk.append(word.substr(start, pos - start));
      chunk_units += w;
    }
    rest = std::move(chunk);
    return chunk_units;
  }

  const CharWidth& char_width_;
  double size_, max_width_, space_;
  std::vector<std::string>& lines_;
};

}  // namespace

std::vector<std::string> wrap(StdFont font, std::string_view text, double size, double max_width) {
  return wrap([font](char32_t c) { return font.char_width(c); }, text, size, max_width);
}

std::vector<std::string> wrap(const CharWidth& char_width, std::string_view text, double size,
                              double max_width) {
  std::vector<std::string> lines;
  Wrapper wrapper(char_width, size, max_width, lines);
  for (std::size_t start = 0;;) {
    const std::size_t lf = text.find('\n', start);
    std::string_view para =
        text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    while (!para.empty() && para.back() == '\r') para.remove_suffix(1);
    wrapper.paragraph(para);
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return lines;
}

}  // namespace quorsel_core::metrics
