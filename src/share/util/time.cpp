#include <algorithm>
#include <ctime>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>

#include "share/util/util.h"

namespace quorsel_share::util {

namespace {

bool is_space_byte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim_view(std::string_view s) {
  while (!s.empty() && is_space_byte(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space_byte(s.back())) s.remove_suffix(1);
  return s;
}

// Exactly `n` ASCII digits at `pos`, advancing it.
bool take_digits(std::string_view s, std::size_t& pos, std::size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  pos += n;
  return true;
}

bool take_char(std::string_view s, std::size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

struct Fields {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// Instants are counted in nanoseconds: years outside 1678-2261 do not fit.
bool valid_date(const Fields& f) {
  if (f.year < 1678 || f.year > 2261) return false;
  if (f.month < 1 || f.month > 12 || f.day < 1) return false;
  const std::chrono::year_month_day ymd{std::chrono::year{f.year}, std::chrono::month{unsigned(f.month)},
                                        std::chrono::day{unsigned(f.day)}};
  return ymd.ok();
}

bool valid_time(const Fields& f) { return f.hour <= 23 && f.minute <= 59 && f.second <= 59; }

// YYYY-MM-DD at pos.
bool take_date(std::string_view s, std::size_t& pos, Fields& f) {
  return take_digits(s, pos, 4, f.year) && take_char(s, pos, '-') && take_digits(s, pos, 2, f.month) &&
         take_char(s, pos, '-') && take_digits(s, pos, 2, f.day);
}

std::chrono::sys_seconds utc_seconds(const Fields& f) {
  const std::chrono::year_month_day ymd{std::chrono::year{f.year}, std::chrono::month{unsigned(f.month)},
                                        std::chrono::day{unsigned(f.day)}};
  return std::chrono::sys_days{ymd} + std::chrono::hours{f.hour} + std::chrono::minutes{f.minute} +
         std::chrono::seconds{f.second};
}

// The instant at which the local clock shows these fields: the earlier one when it shows them
// twice, none when it skips them. Both daylight-saving guesses are tried, as mktime
// interprets the fields under the one it is given.
std::optional<Instant> local_instant(const Fields& f) {
  std::optional<std::time_t> best;
  for (const int dst : {0, 1}) {
    std::tm tm{};
    tm.tm_year = f.year - 1900;
    tm.tm_mon = f.month - 1;
    tm.tm_mday = f.day;
    tm.tm_hour = f.hour;
    tm.tm_min = f.minute;
    tm.tm_sec = f.second;
    tm.tm_isdst = dst;
    const std::time_t t = std::mktime(&tm);
    std::tm back{};
    if (!localtime_r(&t, &back)) continue;
    if (back.tm_year != f.year - 1900 || back.tm_mon != f.month - 1 || back.tm_mday != f.day ||
        back.tm_hour != f.hour || back.tm_min != f.minute || back.tm_sec != f.second)
      continue;
    if (!best || t < *best) best = t;
  }
  if (!best) return std::nullopt;
  return Instant{std::chrono::seconds{*best}};
}

}  // namespace

std::string slug(std::string_view text) {
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out.push_back(static_cast<char>(c));
    } else if (!out.empty() && out.back() != '-') {
      // Every byte of a multi-byte character lands here; the run still gives one "-".
      out.push_back('-');
    }
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  if (out.size() > 40) out.resize(40);
  if (out.empty()) return "user";
  return out;
}

std::string now_rfc3339() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  const auto n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return std::string(buf, n);
}

std::optional<Instant> parse_rfc3339(std::string_view s) {
  Fields f;
  std::size_t pos = 0;
  if (!take_date(s, pos, f)) return std::nullopt;
  if (pos >= s.size() || (s[pos] != 'T' && s[pos] != 't' && s[pos] != ' ')) return std::nullopt;
  ++pos;
  if (!take_digits(s, pos, 2, f.hour) || !take_char(s, pos, ':') || !take_digits(s, pos, 2, f.minute) ||
      !take_char(s, pos, ':') || !take_digits(s, pos, 2, f.second))
    return std::nullopt;
  if (!valid_date(f) || !valid_time(f)) return std::nullopt;
  std::chrono::nanoseconds frac{0};
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    const std::size_t start = pos;
    long long ns = 0;
    std::size_t digits = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      if (digits < 9) {
        ns = ns * 10 + (s[pos] - '0');
        ++digits;
      }
      ++pos;
    }
    if (pos == start) return std::nullopt;
    for (; digits < 9; ++digits) ns *= 10;
    frac = std::chrono::nanoseconds{ns};
  }
  if (pos >= s.size()) return std::nullopt;
  std::chrono::minutes offset{0};
  if (s[pos] == 'Z' || s[pos] == 'z') {
    ++pos;
  } else if (s[pos] == '+' || s[pos] == '-') {
    const bool negative = s[pos] == '-';
    ++pos;
    int oh = 0, om = 0;
    if (!take_digits(s, pos, 2, oh) || !take_char(s, pos, ':') || !take_digits(s, pos, 2, om) || oh > 23 ||
        om > 59)
      return std::nullopt;
    offset = std::chrono::minutes{oh * 60 + om};
    if (negative) offset = -offset;
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  return Instant{utc_seconds(f)} + frac - offset;
}

namespace {

// One to `most` ASCII digits at `pos`, advancing it.
bool take_some_digits(std::string_view s, std::size_t& pos, std::size_t most, int& out) {
  std::size_t n = 0;
  while (n < most && pos + n < s.size() && s[pos + n] >= '0' && s[pos + n] <= '9') ++n;
  return n > 0 && take_digits(s, pos, n, out);
}

bool take_spaces(std::string_view s, std::size_t& pos) {
  const std::size_t start = pos;
  while (pos < s.size() && is_space_byte(s[pos])) ++pos;
  return pos > start;
}

// A three-letter name of `names` at `pos`, any case: its index, advancing pos.
std::optional<int> take_name(std::string_view s, std::size_t& pos, std::initializer_list<std::string_view> names) {
  if (pos + 3 > s.size()) return std::nullopt;
  int i = 0;
  for (const std::string_view name : names) {
    bool same = true;
    for (std::size_t k = 0; k < 3; ++k)
      same = same && (s[pos + k] | 0x20) == name[k];
    if (same) {
      pos += 3;
      return i;
    }
    ++i;
  }
  return std::nullopt;
}

}  // namespace

std::optional<Instant> parse_rfc2822(std::string_view text) {
  const auto s = trim_view(text);
  std::size_t pos = 0;
  std::optional<int> weekday;
  if (pos < s.size() && (s[pos] < '0' || s[pos] > '9')) {
    weekday = take_name(s, pos, {"sun", "mon", "tue", "wed", "thu", "fri", "sat"});
    if (!weekday || !take_char(s, pos, ',')) return std::nullopt;
    take_spaces(s, pos);
  }
  Fields f;
  if (!take_some_digits(s, pos, 2, f.day) || !take_spaces(s, pos)) return std::nullopt;
  const auto month = take_name(s, pos, {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"});
  if (!month || !take_spaces(s, pos)) return std::nullopt;
  f.month = *month + 1;
  if (!take_digits(s, pos, 4, f.year) || !take_spaces(s, pos)) return std::nullopt;
  if (!take_digits(s, pos, 2, f.hour) || !take_char(s, pos, ':') || !take_digits(s, pos, 2, f.minute)) return std::nullopt;
  if (pos < s.size() && s[pos] == ':') {
    ++pos;
    if (!take_digits(s, pos, 2, f.second)) return std::nullopt;
  }
  if (!take_spaces(s, pos) || !valid_date(f) || !valid_time(f)) return std::nullopt;
  const std::string_view zone = s.substr(pos);
  int offset_minutes = 0;
  if (zone.size() == 5 && (zone[0] == '+' || zone[0] == '-')) {
    int hh = 0, mm = 0;
    std::size_t at = 1;
    if (!take_digits(zone, at, 2, hh) || !take_digits(zone, at, 2, mm) || mm > 59) return std::nullopt;
    offset_minutes = (zone[0] == '-' ? -1 : 1) * (hh * 60 + mm);
  } else {
    static constexpr std::pair<std::string_view, int> kZones[] = {
        {"UT", 0},         {"GMT", 0},        {"EST", -5 * 60}, {"EDT", -4 * 60}, {"CST", -6 * 60},
        {"CDT", -5 * 60},  {"MST", -7 * 60},  {"MDT", -6 * 60}, {"PST", -8 * 60}, {"PDT", -7 * 60}};
    const auto* known = std::ranges::find(kZones, zone, &std::pair<std::string_view, int>::first);
    if (known == std::end(kZones)) return std::nullopt;
    offset_minutes = known->second;
  }
  const auto days = std::chrono::sys_days{std::chrono::year_month_day{
      std::chrono::year{f.year}, std::chrono::month{unsigned(f.month)}, std::chrono::day{unsigned(f.day)}}};
  if (weekday && std::chrono::weekday{days}.c_encoding() != unsigned(*weekday)) return std::nullopt;
  return Instant{utc_seconds(f)} - std::chrono::minutes{offset_minutes};
}

std::string local_time(std::string_view text) {
  const auto instant = parse_rfc3339(trim_view(text));
  if (!instant) return std::string(text);
  const auto secs = std::chrono::floor<std::chrono::seconds>(*instant);
  const std::time_t t = static_cast<std::time_t>(secs.time_since_epoch().count());
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return std::string(text);
  char buf[64];
  const auto n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
  return std::string(buf, n);
}

std::optional<Instant> parse_deadline(std::string_view text) {
  const auto s = trim_view(text);
  if (auto instant = parse_rfc3339(s)) return instant;
  Fields f;
  std::size_t pos = 0;
  if (!take_date(s, pos, f) || !valid_date(f)) return std::nullopt;
  if (pos == s.size()) {
    f.hour = 23;
    f.minute = 59;
    return local_instant(f);
  }
  if (s[pos] != ' ' && s[pos] != 'T') return std::nullopt;
  ++pos;
  if (!take_digits(s, pos, 2, f.hour) || !take_char(s, pos, ':') || !take_digits(s, pos, 2, f.minute) ||
      pos != s.size() || !valid_time(f))
    return std::nullopt;
  return local_instant(f);
}

}  // namespace quorsel_share::util
