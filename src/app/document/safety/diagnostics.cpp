#include "app/document/safety/diagnostics.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "app/document/settings/prefs.h"
#include "core/syntax/utf8.h"

namespace tirven::diagnostics {

namespace {

constexpr const char* kLogName = "diagnostics.log";
constexpr const char* kOldName = "diagnostics.log.old";

std::atomic<std::uint64_t> g_counter{0};

// Pure arithmetic plus two system calls, so the fatal-signal path can use it too.
void reference_chars(char out[10]) {
  timespec ts{};
  std::uint64_t t = 0;
  if (clock_gettime(CLOCK_REALTIME, &ts) == 0 && ts.tv_sec >= 0)
    t = static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u +
        static_cast<std::uint64_t>(ts.tv_nsec);
  const auto p = static_cast<std::uint64_t>(getpid());
  const std::uint64_t c = g_counter.fetch_add(1, std::memory_order_relaxed);
  std::uint64_t x = t ^ (p << 32) ^ (c * 0x9E3779B97F4A7C15ull);
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  x = x ^ (x >> 31);
  constexpr char kHex[] = "0123456789ABCDEF";
  const auto hi = static_cast<std::uint32_t>((x >> 16) & 0xFFFF);
  const auto lo = static_cast<std::uint32_t>(x & 0xFFFF);
  for (int i = 0; i < 4; ++i) {
    out[i] = kHex[(hi >> (12 - 4 * i)) & 0xF];
    out[5 + i] = kHex[(lo >> (12 - 4 * i)) & 0xF];
  }
  out[4] = '-';
  out[9] = '\0';
}

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string ascii_lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool contains(std::string_view hay, std::string_view needle) {
  return hay.find(needle) != std::string_view::npos;
}

// Quotations of 61 or more characters are document text.
// The text with every “…” quotation, marks included, left out.
std::string without_curly_quotations(std::string_view in) {
  constexpr std::string_view kLeft = "\u201C";
  constexpr std::string_view kRight = "\u201D";
  std::string out;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t open = in.find(kLeft, pos);
    const std::size_t close = open == std::string_view::npos ? open : in.find(kRight, open + kLeft.size());
    if (close == std::string_view::npos) break;
    out.append(in.substr(pos, open - pos));
    pos = close + kRight.size();
  }
  out.append(in.substr(pos));
  return out;
}

std::string scrub_quotations(std::string_view in) {
  constexpr std::string_view kLeft = "\u201C";
  constexpr std::string_view kRight = "\u201D";
  std::string out;
  std::size_t pos = 0;
  while (pos < in.size()) {
    const std::size_t straight = in.find('"', pos);
    const std::size_t curly = in.find(kLeft, pos);
    const std::size_t open = std::min(straight, curly);
    if (open == std::string_view::npos) break;
    const bool is_straight = open == straight;
    const std::string_view opener = is_straight ? std::string_view("\"") : kLeft;
    const std::string_view closer = is_straight ? std::string_view("\"") : kRight;
    const std::size_t inner = open + opener.size();
    const std::size_t close = in.find(closer, inner);
    if (close == std::string_view::npos) break;
    const std::string_view quoted = in.substr(inner, close - inner);
    std::size_t chars = 0;
    for (std::size_t i = 0; i < quoted.size(); ++chars) quorsel_core::utf8::next(quoted, i);
    out.append(in.substr(pos, inner - pos));
    if (chars >= 61)
      out.append("[text]");
    else
      out.append(quoted);
    out.append(closer);
    pos = close + closer.size();
  }
  out.append(in.substr(std::min(pos, in.size())));
  return out;
}

bool is_secret(std::string_view word) {
  const std::string lower = ascii_lowered(word);
  return lower.starts_with("sk-") || contains(lower, "api_key=") || contains(lower, "password=") ||
         contains(lower, "token=");
}

bool is_long_token(std::string_view word) {
  if (word.size() < 33) return false;
  for (char c : word) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// A web address keeps its scheme, host, path and fragment; user information is dropped and
// every query value becomes "[secret]" (signed links carry their keys there).
std::string scrub_url(std::string_view word) {
  const std::size_t scheme_end = word.find("://");
  std::size_t end = word.size();
  // Punctuation that closes the sentence is not part of the address.
  constexpr std::string_view kClosing = ")]}>,.;:!'\"";
  while (end > scheme_end + 3 && kClosing.find(word[end - 1]) != std::string_view::npos) --end;
  const std::string_view tail = word.substr(end);
  const std::string_view url = word.substr(0, end);

  std::string out;
  const std::size_t host = scheme_end + 3;
  std::size_t authority_end = url.find_first_of("/?#", host);
  if (authority_end == std::string_view::npos) authority_end = url.size();
  const std::size_t at = url.substr(host, authority_end - host).rfind('@');
  out.append(url.substr(0, host));
  out.append(url.substr(at == std::string_view::npos ? host : host + at + 1,
                        authority_end - (at == std::string_view::npos ? host : host + at + 1)));

  std::string_view rest = url.substr(authority_end);
  const std::size_t q = rest.find('?');
  const std::size_t hash = rest.find('#');
  if (q == std::string_view::npos || (hash != std::string_view::npos && hash < q)) {
    out.append(rest);
  } else {
    out.append(rest.substr(0, q + 1));
    const std::size_t q_end = hash == std::string_view::npos ? rest.size() : hash;
    std::string_view query = rest.substr(q + 1, q_end - q - 1);
    bool first = true;
    while (true) {
      const std::size_t amp = query.find('&');
      const std::string_view part = query.substr(0, amp);
      if (!first) out.push_back('&');
      first = false;
      const std::size_t eq = part.find('=');
      if (eq == std::string_view::npos) {
        if (!part.empty()) out.append("[secret]");
      } else {
        out.append(part.substr(0, eq + 1));
        if (eq + 1 < part.size()) out.append("[secret]");
      }
      if (amp == std::string_view::npos) break;
      query.remove_prefix(amp + 1);
    }
    out.append(rest.substr(q_end));
  }
  out.append(tail);
  return out;
}

std::string scrub_word(std::string word, std::string_view home) {
  if (!home.empty() && word.find(home) != std::string::npos) {
    // Built afresh rather than replaced in place: g++ 12 -O3 reports a false -Wrestrict on
    // std::string::replace with a shorter text (GCC PR105651).
    std::string tilded;
    tilded.reserve(word.size());
    std::size_t from = 0;
    for (std::size_t pos; (pos = word.find(home, from)) != std::string::npos;
         from = pos + home.size()) {
      tilded.append(word, from, pos - from);
      tilded.push_back('~');
    }
    tilded.append(word, from);
    word = std::move(tilded);
  }
  if (is_secret(word) || is_long_token(word)) return "[secret]";
  if (contains(word, "://")) return scrub_url(word);
  const std::size_t first = word.find('/');
  const std::size_t last = word.rfind('/');
  if (first != std::string::npos && first != last)
    return word.substr(0, first) + "\u2026/" + word.substr(last + 1);
  return word;
}

void make_private_folders(const std::filesystem::path& folder) {
  // Each missing level is created 0700: the log may quote file names.
  std::filesystem::path partial;
  for (const auto& part : folder) {
    partial /= part;
    if (part == partial.root_path() || part.empty()) continue;
    ::mkdir(partial.c_str(), 0700);
  }
}

std::string local_time_now() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  if (!localtime_r(&now, &tm)) return "1970-01-01T00:00:00+0000";
  char buf[64];
  const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S%z", &tm);
  return std::string(buf, n);
}

// Appends all of `data` with as few writes as the system allows (normally one).
void write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

std::mutex g_state_mutex;
State g_state;

}  // namespace

std::string make_reference() {
  char buf[10];
  reference_chars(buf);
  return std::string(buf, 9);
}

std::string_view code_of(std::string_view message) {
  struct Row {
    std::initializer_list<std::string_view> phrases;
    std::string_view code;
  };
  static const Row kTable[] = {
      {{"password"}, "doc.password"},
      {{"security settings", "does not allow", "not permitted"}, "doc.restricted"},
      {{"could not be saved", "not saved", "could not be written"}, "save.failed"},
      {{"could not be read", "could not be opened", "could not open", "not a valid pdf"}, "doc.open_failed"},
      {{"syntax error"}, "script.syntax"},
      {{"document checker", "not opened"}, "doc.isolated_check"},
      {{"policy", "administrator"}, "policy.disabled"},
      {{"could not be reached", "network", "busy"}, "service.unavailable"},
      {{"converter", "convert"}, "convert.failed"},
      {{"cancel"}, "user.cancelled"},
  };
  // A quoted name is the user's, not ours: "password.pdf" failing to open is no password error.
  const std::string lower = ascii_lowered(without_curly_quotations(message));
  for (const auto& row : kTable)
    for (auto phrase : row.phrases)
      if (contains(lower, phrase)) return row.code;
  return "app.error";
}

std::string scrub(std::string_view message) {
  const std::string quoted = scrub_quotations(message);
  std::string home;
  if (const char* h = std::getenv("HOME"); h && *h && quorsel_core::utf8::is_valid(h)) home = h;

  std::string out;
  std::size_t pos = 0;
  while (true) {
    const std::size_t space = quoted.find(' ', pos);
    std::string word =
        quoted.substr(pos, space == std::string::npos ? std::string::npos : space - pos);
    out.append(scrub_word(std::move(word), home));
    if (space == std::string::npos) break;
    out.push_back(' ');
    pos = space + 1;
  }
  for (char& c : out)
    if (c == '\n') c = ' ';
  return out;
}

std::optional<std::filesystem::path> log_folder() {
  if (const char* prefs = std::getenv("QUORSEL_PREFS"); prefs != nullptr) {
    const std::filesystem::path file(prefs);
    if (file.empty() || file.relative_path().empty()) return std::nullopt;  // only a root
    std::filesystem::path folder = file.parent_path();
    if (folder.empty()) folder = ".";  // a bare file name lies in the working folder
    return folder;
  }
  return prefs::config_dir();
}

std::string record(std::string_view code, std::string_view message) {
  std::string reference = make_reference();
  try {
    const auto folder = log_folder();
    if (!folder) return reference;
    make_private_folders(*folder);
    const std::filesystem::path log = *folder / kLogName;
    struct stat st {};
    if (::stat(log.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<std::uint64_t>(st.st_size) > kRotateAbove) {
      const std::filesystem::path old = *folder / kOldName;
      if (::rename(log.c_str(), old.c_str()) == 0) ::chmod(old.c_str(), 0600);
    }
    const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) return reference;
    if (::fstat(fd, &st) == 0 && (st.st_mode & 077) != 0) ::fchmod(fd, 0600);
    std::string line = local_time_now();
    line.push_back(' ');
    line.append(reference);
    line.push_back(' ');
    line.append(code);
    line.append(" v");
    line.append(kVersion);
    line.push_back(' ');
    line.append(scrub(message));
    line.push_back('\n');
    write_all(fd, line.data(), line.size());
    ::close(fd);
  } catch (...) {
    // Out of memory while formatting: the line is lost, the reference still stands.
  }
  return reference;
}

std::string reference(std::string_view message) {
  std::lock_guard lock(g_state_mutex);
  if (g_state.last_text && *g_state.last_text == message && g_state.last_reference)
    return *g_state.last_reference;
  std::string ref = record(code_of(message), message);
  g_state.last_text = std::string(message);
  g_state.last_reference = ref;
  return ref;
}

State state() {
  std::lock_guard lock(g_state_mutex);
  return g_state;
}

void reset_state() {
  std::lock_guard lock(g_state_mutex);
  g_state = State{};
}

// ---- Internal failures ----------------------------------------------------------------------
//
// A fatal signal may arrive with the heap or a lock in any state, so everything the signal path
// needs is prepared at installation: the paths in fixed buffers, the UTC offset, a line buffer
// and an alternate stack. The handler itself only formats into that buffer and calls mkdir,
// stat, rename, chmod, open, write, close, sigaction and raise.

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr std::size_t kPathMax = 4096;

struct PanicPaths {
  bool have_folder = false;
  char folder[kPathMax] = {};
  char log[kPathMax] = {};
  char old[kPathMax] = {};
  long utc_offset = 0;  // seconds east of UTC at installation
};

PanicPaths g_panic;
char g_mkdir_buf[kPathMax];
char g_line_buf[1024];
struct sigaction g_previous[std::size(kFatalSignals)];
std::terminate_handler g_previous_terminate = nullptr;
std::atomic<bool> g_panicking{false};
std::atomic<bool> g_installed{false};

struct Buf {
  char* data;
  std::size_t cap;
  std::size_t len = 0;
  void put(const char* s) {
    while (*s && len + 1 < cap) data[len++] = *s++;
  }
  void put(char c) {
    if (len + 1 < cap) data[len++] = c;
  }
  void num(long v, int width) {
    char digits[24];
    int n = 0;
    if (v < 0) v = -v;
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v > 0 && n < 20);
    while (n < width) digits[n++] = '0';
    while (n > 0) put(digits[--n]);
  }
};

// Civil date from days since 1970-01-01 (H. Hinnant's algorithm); plain arithmetic.
void civil_from_days(long z, long& y, unsigned& m, unsigned& d) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned long>(z - era * 146097);
  const unsigned long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<long>(yoe) + era * 400;
  const unsigned long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned long mp = (5 * doy + 2) / 153;
  d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  if (m <= 2) ++y;
}

void put_time(Buf& b) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  const long local = static_cast<long>(ts.tv_sec) + g_panic.utc_offset;
  long days = local / 86400;
  long secs = local % 86400;
  if (secs < 0) {
    secs += 86400;
    --days;
  }
  long y;
  unsigned m, d;
  civil_from_days(days, y, m, d);
  b.num(y, 4);
  b.put('-');
  b.num(m, 2);
  b.put('-');
  b.num(d, 2);
  b.put('T');
  b.num(secs / 3600, 2);
  b.put(':');
  b.num(secs / 60 % 60, 2);
  b.put(':');
  b.num(secs % 60, 2);
  const long off = g_panic.utc_offset;
  b.put(off < 0 ? '-' : '+');
  b.num((off < 0 ? -off : off) / 3600, 2);
  b.num((off < 0 ? -off : off) / 60 % 60, 2);
}

void signal_safe_mkdirs() {
  std::size_t n = 0;
  while (g_panic.folder[n] != '\0' && n + 1 < kPathMax) {
    g_mkdir_buf[n] = g_panic.folder[n];
    ++n;
  }
  g_mkdir_buf[n] = '\0';
  for (std::size_t i = 1; i <= n; ++i) {
    if (i == n || g_mkdir_buf[i] == '/') {
      const char saved = g_mkdir_buf[i];
      g_mkdir_buf[i] = '\0';
      ::mkdir(g_mkdir_buf, 0700);
      g_mkdir_buf[i] = saved;
    }
  }
}

const char* signal_name(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGILL:
      return "SIGILL";
    case SIGFPE:
      return "SIGFPE";
    case SIGABRT:
      return "SIGABRT";
  }
  return "signal";
}

void on_fatal_signal(int sig) {
  const int saved_errno = errno;
  if (!g_panicking.exchange(true)) {
    char ref[10];
    reference_chars(ref);
    if (g_panic.have_folder) {
      signal_safe_mkdirs();
      struct stat st {};
      if (::stat(g_panic.log, &st) == 0 && S_ISREG(st.st_mode) &&
          static_cast<std::uint64_t>(st.st_size) > kRotateAbove) {
        if (::rename(g_panic.log, g_panic.old) == 0) ::chmod(g_panic.old, 0600);
      }
      const int fd =
          ::open(g_panic.log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
      if (fd >= 0) {
        Buf b{g_line_buf, sizeof g_line_buf};
        put_time(b);
        b.put(' ');
        b.put(ref);
        b.put(" app.panic v");
        b.put(kVersion.data());
        b.put(" fatal signal ");
        b.put(signal_name(sig));
        b.put('\n');
        write_all(fd, b.data, b.len);
        ::close(fd);
      }
    }
    char msg[64];
    Buf e{msg, sizeof msg};
    e.put("internal error (reference ");
    e.put(ref);
    e.put(")\n");
    write_all(2, e.data, e.len);
  }
  // Hand over to whatever handled the signal before us (normally the default action, which
  // ends the process); the signal stays blocked until this handler returns.
  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i)
    if (kFatalSignals[i] == sig) ::sigaction(sig, &g_previous[i], nullptr);
  errno = saved_errno;
  ::raise(sig);
}

void on_terminate() {
  if (!g_panicking.exchange(true)) try {
      std::string message;
      if (auto current = std::current_exception()) {
        try {
          std::rethrow_exception(current);
        } catch (const std::exception& e) {
          message = e.what();
        } catch (const char* text) {
          message = text ? text : "";
        } catch (const std::string& text) {
          message = text;
        } catch (...) {
        }
      }
      const std::string ref = record("app.panic", message);
      std::fprintf(stderr, "internal error (reference %s)\n", ref.c_str());
      std::fflush(stderr);
    } catch (...) {
      // Out of memory while reporting: still hand over to the previous handler.
    }
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
}

bool copy_path(char (&dst)[kPathMax], const std::string& src) {
  if (src.size() + 1 > kPathMax) return false;
  std::memcpy(dst, src.c_str(), src.size() + 1);
  return true;
}

}  // namespace

void install_panic_hook() {
  if (g_installed.exchange(true)) return;

  if (const auto folder = log_folder()) {
    const std::string f = folder->string();
    g_panic.have_folder = copy_path(g_panic.folder, f) &&
                          copy_path(g_panic.log, (*folder / kLogName).string()) &&
                          copy_path(g_panic.old, (*folder / kOldName).string());
  }
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  if (localtime_r(&now, &tm)) g_panic.utc_offset = tm.tm_gmtoff;

  // A stack overflow leaves no stack for the handler: give it one of its own.
  static std::vector<char> alt_stack(std::max<std::size_t>(SIGSTKSZ, 64 * 1024));
  stack_t ss{};
  ss.ss_sp = alt_stack.data();
  ss.ss_size = alt_stack.size();
  ::sigaltstack(&ss, nullptr);

  g_previous_terminate = std::set_terminate(&on_terminate);
  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
    struct sigaction sa {};
    sa.sa_handler = &on_fatal_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_ONSTACK;
    ::sigaction(kFatalSignals[i], &sa, &g_previous[i]);
  }
}

}  // namespace tirven::diagnostics
