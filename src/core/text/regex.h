#pragma once
// Perl-style regular expressions over UTF-8 text (PCRE2 in UTF and UCP modes: \d, \s, \w and
// \b are Unicode-aware, "(?i)" folds case the Unicode way). A compiled Regex never changes and
// may be used from many threads at once; each call keeps its own match state.
//
// Every match runs under match, depth and heap limits, so a crafted text or expression cannot
// spin for minutes; a scan that reaches one says so instead of looking like "no match".

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorsel_core::regex {

struct Options {
  bool case_insensitive = false;
  // Refuse a compiled program larger than this many bytes; 0 for no bound.
  std::size_t max_compiled_bytes = 0;
};

struct CompileError {
  std::string message;  // the engine's description, or "the expression is too large"
  std::size_t offset = 0;  // byte offset into the expression where it went wrong
};

// [start, end) byte offsets into the searched text.
struct Span {
  std::size_t start = 0, end = 0;
  bool empty() const noexcept { return start == end; }
  friend bool operator==(const Span&, const Span&) = default;
};

struct Match {
  Span whole;
  // Group i (1-based in the expression) at index i - 1; nullopt for a group that took no part.
  std::vector<std::optional<Span>> groups;
};

// Why a scan stopped before the end of the text.
enum class Stop {
  None,
  Limit,      // the match, depth, heap or JIT stack limit was reached
  BadText,    // the text is not valid UTF-8
};

struct Scan {
  std::vector<Match> matches;
  Stop stop = Stop::None;
  bool complete() const noexcept { return stop == Stop::None; }
};

class Regex {
 public:
  static std::expected<Regex, CompileError> compile(std::string_view expression,
                                                    const Options& options = {});

  // Successive non-overlapping matches from left to right, each scan resuming where the
  // previous match ended; after an empty match it resumes one character further.
  Scan find_all(std::string_view text) const;
  // The first match at or after byte `from` (which must start a character).
  std::expected<std::optional<Match>, Stop> find(std::string_view text, std::size_t from = 0) const;

  // The number of the named group ("(?P<m>...)" or "(?<m>...)"), or nullopt.
  std::optional<std::size_t> group_number(std::string_view name) const;
  std::size_t group_count() const noexcept;
  // Bytes of the compiled program (without the JIT code).
  std::size_t compiled_size() const noexcept;
  bool jit() const noexcept;

 private:
  struct Code;
  explicit Regex(std::shared_ptr<const Code> code) : code_(std::move(code)) {}
  std::expected<std::optional<Match>, Stop> find_from(std::string_view text, std::size_t from,
                                                      bool checked) const;
  std::shared_ptr<const Code> code_;
};

}  // namespace quorsel_core::regex
