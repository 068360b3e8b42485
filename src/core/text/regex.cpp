#include "core/text/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace quorsel_core::regex {

namespace {

// Far above what any sane expression needs on a page of text, low enough that catastrophic
// backtracking stops within a fraction of a second.
constexpr std::uint32_t kMatchLimit = 5'000'000;
constexpr std::uint32_t kDepthLimit = 250'000;
constexpr std::uint32_t kHeapLimitKib = 64 * 1024;
constexpr std::size_t kJitStackStart = 32 * 1024;
constexpr std::size_t kJitStackMax = 4 * 1024 * 1024;

std::string pcre2_message(int code) {
  PCRE2_UCHAR buffer[256];
  int n = pcre2_get_error_message(code, buffer, sizeof buffer);
  if (n < 0) return "error " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
}

// The match state of one scan: never shared between threads.
class ScanState {
 public:
  ScanState(const pcre2_code* code, bool jit) {
    data_ = pcre2_match_data_create_from_pattern(code, nullptr);
    context_ = pcre2_match_context_create(nullptr);
    if (context_ != nullptr) {
      pcre2_set_match_limit(context_, kMatchLimit);
      pcre2_set_depth_limit(context_, kDepthLimit);
      pcre2_set_heap_limit(context_, kHeapLimitKib);
    }
    (void)jit;
  }
  // JIT code runs on 32 KiB of the machine stack until an expression needs more; only then is
  // a larger stack made (one per scan, so most pages never pay for it).
  bool grow_stack() {
    if (stack_ != nullptr || context_ == nullptr) return false;
    stack_ = pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr);
    if (stack_ == nullptr) return false;
    pcre2_jit_stack_assign(context_, nullptr, stack_);
    return true;
  }
  ~ScanState() {
    pcre2_match_data_free(data_);
    pcre2_match_context_free(context_);
    pcre2_jit_stack_free(stack_);
  }
  ScanState(const ScanState&) = delete;
  ScanState& operator=(const ScanState&) = delete;

  bool ok() const noexcept { return data_ != nullptr && context_ != nullptr; }
  pcre2_match_data* data() const noexcept { return data_; }
  pcre2_match_context* context() const noexcept { return context_; }

 private:
  pcre2_match_data* data_ = nullptr;
  pcre2_match_context* context_ = nullptr;
  pcre2_jit_stack* stack_ = nullptr;
};

Stop stop_of(int rc) {
  if (rc <= PCRE2_ERROR_UTF8_ERR1 && rc >= PCRE2_ERROR_UTF8_ERR21) return Stop::BadText;
  return Stop::Limit;
}

std::size_t next_char(std::string_view text, std::size_t at) {
  if (at >= text.size()) return at + 1;
  ++at;
  while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  return at;
}

std::expected<std::optional<Match>, Stop> run_once(const pcre2_code* code, ScanState& state,
                                                   std::string_view text, std::size_t from,
                                                   bool checked) {
  std::uint32_t flags = checked ? PCRE2_NO_UTF_CHECK : 0;
  int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), from, flags,
                       state.data(), state.context());
  if (rc == PCRE2_ERROR_JIT_STACKLIMIT && state.grow_stack())
    rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), from, flags, state.data(),
                     state.context());
  if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
  if (rc < 0) return std::unexpected(stop_of(rc));
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(state.data());
  std::uint32_t pairs = pcre2_get_ovector_count(state.data());
  Match m;
  m.whole = Span{ov[0], ov[1]};
  // \K can put the start after the end; such a match counts as empty at its end.
  if (m.whole.start > m.whole.end) m.whole.start = m.whole.end;
  std::uint32_t groups = 0;
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &groups);
  m.groups.resize(groups);
  for (std::uint32_t i = 1; i <= groups && i < pairs; ++i) {
    if (ov[2 * i] == PCRE2_UNSET) continue;
    m.groups[i - 1] = Span{ov[2 * i], ov[2 * i + 1]};
  }
  return m;
}

// One code point of valid UTF-8 at `at`: its value and length, or length 0 for bytes that are
// not UTF-8 (overlong forms, surrogates and values past U+10FFFF included).
std::pair<char32_t, std::size_t> rx_decode_at(std::string_view text, std::size_t at) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char c = b(at);
  std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
  if (len == 0 || c > 0xF4 || at + len > text.size()) return {0, 0};
  char32_t cp = c & (0x7F >> len);
  for (std::size_t i = 1; i < len; ++i) {
    if ((b(at + i) & 0xC0) != 0x80) return {0, 0};
    cp = (cp << 6) | (b(at + i) & 0x3F);
  }
  constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kLeast[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0, 0};
  return {cp, len};
}

// PCRE2's own Unicode digits, spaces and word characters, asked of one character at a time.
class ClassProbe {
 public:
  ClassProbe() {
    static pcre2_code* const probe = [] {
      int error = 0;
      PCRE2_SIZE offset = 0;
      constexpr std::string_view kClasses = R"([\d\s\w])";
      return pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kClasses.data()), kClasses.size(),
                           PCRE2_UTF | PCRE2_UCP | PCRE2_ANCHORED, &error, &offset, nullptr);
    }();
    code_ = probe;
    if (code_ != nullptr) data_ = pcre2_match_data_create_from_pattern(code_, nullptr);
  }
  ~ClassProbe() { pcre2_match_data_free(data_); }
  ClassProbe(const ClassProbe&) = delete;
  ClassProbe& operator=(const ClassProbe&) = delete;

  // Whether the (valid) character is one of the classes; true when the probe is missing, so
  // that the caller keeps to the Unicode program.
  bool in_classes(char32_t cp, std::string_view bytes) {
    for (const auto& [seen, in] : seen_)
      if (seen == cp) return in;
    bool in = true;
    if (code_ != nullptr && data_ != nullptr)
      in = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(bytes.data()), bytes.size(), 0, PCRE2_NO_UTF_CHECK, data_,
                       nullptr) >= 0;
    seen_.emplace_back(cp, in);
    return in;
  }

 private:
  const pcre2_code* code_ = nullptr;
  pcre2_match_data* data_ = nullptr;
  std::vector<std::pair<char32_t, bool>> seen_;
};

// Unicode classes change the meaning of \d, \s, \w, \b and their negations only at characters
// beyond ASCII that are digits, spaces or word characters. In a text without any, the program
// compiled with ASCII classes finds exactly the same matches, and much faster (its start-of-match
// optimisations survive). Invalid UTF-8 keeps to the Unicode program, which reports it.
bool ascii_classes_agree(std::string_view text) {
  std::optional<ClassProbe> probe;
  std::size_t at = 0;
  while (at < text.size()) {
    // Eight ASCII bytes at a time: most pages hold few other characters.
    while (at + 8 <= text.size()) {
      std::uint64_t word = 0;
      std::memcpy(&word, text.data() + at, 8);
      if ((word & 0x8080808080808080ULL) != 0) break;
      at += 8;
    }
    if (at >= text.size()) break;
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    const auto [cp, len] = rx_decode_at(text, at);
    if (len == 0) return false;
    if (!probe) probe.emplace();
    if (probe->in_classes(cp, text.substr(at, len))) return false;
    at += len;
  }
  return true;
}

}  // namespace

struct Regex::Code {
  pcre2_code* code = nullptr;
  // The same expression with ASCII classes, for texts where the two agree; null when the
  // expression may hold a POSIX class (whose Unicode meaning reaches further).
  pcre2_code* ascii = nullptr;
  bool jit = false;
  bool ascii_jit = false;
  std::size_t size = 0;
  std::uint32_t groups = 0;
  ~Code() {
    pcre2_code_free(code);
    pcre2_code_free(ascii);
  }
};

std::expected<Regex, CompileError> Regex::compile(std::string_view expression,
                                                  const Options& options) {
  std::uint32_t flags = PCRE2_UTF | PCRE2_UCP;
  if (options.case_insensitive) flags |= PCRE2_CASELESS;
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expression.data()),
                                   expression.size(), flags, &error, &offset, nullptr);
  if (code == nullptr) return std::unexpected(CompileError{pcre2_message(error), offset});
  auto owned = std::make_shared<Code>();
  owned->code = code;
  pcre2_pattern_info(code, PCRE2_INFO_SIZE, &owned->size);
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &owned->groups);
  if (options.max_compiled_bytes != 0 && owned->size > options.max_compiled_bytes)
    return std::unexpected(CompileError{"the expression is too large", 0});
  // Without JIT support (or memory for it) the interpreter runs the same program.
  owned->jit = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;
  // "[:" may start a POSIX class such as [[:punct:]], which Unicode mode widens to characters
  // that are neither digits, spaces nor word characters: no ASCII twin for those.
  if (expression.find("[:") == std::string_view::npos) {
    owned->ascii = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expression.data()), expression.size(),
                                 flags & ~PCRE2_UCP, &error, &offset, nullptr);
    if (owned->ascii != nullptr) owned->ascii_jit = pcre2_jit_compile(owned->ascii, PCRE2_JIT_COMPLETE) == 0;
  }
  return Regex(std::move(owned));
}

std::expected<std::optional<Match>, Stop> Regex::find(std::string_view text,
                                                      std::size_t from) const {
  return find_from(text, from, false);
}

std::expected<std::optional<Match>, Stop> Regex::find_from(std::string_view text,
                                                           std::size_t from,
                                                           bool checked) const {
  if (from > text.size()) return std::nullopt;
  ScanState state(code_->code, code_->jit);
  if (!state.ok()) return std::unexpected(Stop::Limit);
  return run_once(code_->code, state, text, from, checked);
}

Scan Regex::find_all(std::string_view text) const {
  Scan scan;
  const pcre2_code* code = code_->ascii != nullptr && ascii_classes_agree(text) ? code_->ascii : code_->code;
  ScanState state(code, code == code_->code ? code_->jit : code_->ascii_jit);
  if (!state.ok()) {
    scan.stop = Stop::Limit;
    return scan;
  }
  std::size_t at = 0;
  bool checked = false;  // the UTF-8 check of the whole text runs once, on the first call
  while (at <= text.size()) {
    auto found = run_once(code, state, text, at, checked);
    checked = true;
    if (!found) {
      scan.stop = found.error();
      break;
    }
    if (!*found) break;
    Match m = std::move(**found);
    at = m.whole.empty() ? next_char(text, m.whole.end) : m.whole.end;
    scan.matches.push_back(std::move(m));
  }
  return scan;
}

std::optional<std::size_t> Regex::group_number(std::string_view name) const {
  std::string z(name);
  int n = pcre2_substring_number_from_name(code_->code, reinterpret_cast<PCRE2_SPTR>(z.c_str()));
  if (n <= 0) return std::nullopt;
  return static_cast<std::size_t>(n);
}

std::size_t Regex::group_count() const noexcept { return code_->groups; }
std::size_t Regex::compiled_size() const noexcept { return code_->size; }
bool Regex::jit() const noexcept { return code_->jit; }

}  // namespace quorsel_core::regex
