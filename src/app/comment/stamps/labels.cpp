#include "app/comment/stamps/labels.h"

#include <ctime>

#include "app/comment/stamps/library.h"
#include "core/annot/appearance.h"

namespace tirven::stamp_library {

namespace {

constexpr const char* kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::tm broken_down(const LocalTime& t) {
  const std::time_t secs = static_cast<std::time_t>(t.instant.time_since_epoch().count()) + t.offset_seconds;
  std::tm tm{};
  gmtime_r(&secs, &tm);
  return tm;
}

void replace_all(std::string& text, std::string_view what, std::string_view with) {
  std::size_t pos = 0;
  while ((pos = text.find(what, pos)) != std::string::npos) {
    text.replace(pos, what.size(), with);
    pos += with.size();
  }
}

}  // namespace

LocalTime local_now() {
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  const std::time_t secs = static_cast<std::time_t>(now.time_since_epoch().count());
  std::tm tm{};
  localtime_r(&secs, &tm);
  return LocalTime{now, static_cast<std::int32_t>(tm.tm_gmtoff)};
}

std::string format_time(const LocalTime& t) {
  const std::tm tm = broken_down(t);
  const int hour = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
  char out[16];
  std::snprintf(out, sizeof out, "%d:%02d %s", hour, tm.tm_min, tm.tm_hour < 12 ? "AM" : "PM");
  return out;
}

std::string format_date(const LocalTime& t) {
  const std::tm tm = broken_down(t);
  char out[32];
  std::snprintf(out, sizeof out, "%s %d, %04d", kMonthNames[tm.tm_mon % 12], tm.tm_mday, tm.tm_year + 1900);
  return out;
}

std::string format_datetime(const LocalTime& t) { return format_time(t) + ", " + format_date(t); }

std::string expand_template(std::string_view tmpl, std::string_view author, std::string_view organization,
                            const LocalTime& when) {
  std::string out(tmpl);
  // With no name to put in, "By" goes with its slot rather than standing before a gap.
  if (author.empty()) {
    replace_all(out, "By <author> ", "");
    replace_all(out, "by <author> ", "");
  }
  replace_all(out, "<datetime>", format_datetime(when));
  replace_all(out, "<date>", format_date(when));
  replace_all(out, "<time>", format_time(when));
  replace_all(out, "<author>", author);
  replace_all(out, "<organization>", organization);
  return out;
}

std::string label(std::string_view tool_name) {
  if (tool_name.starts_with("lib:")) {
    const auto dir = library_dir();
    if (!dir) return "Custom stamp";
    const std::shared_ptr<const Library> lib = Library::cached(*dir);
    if (const StampDef* s = lib->find(tool_name.substr(4))) return s->name;
    return "Custom stamp";
  }
  while (tool_name.starts_with("dyn:")) tool_name.remove_prefix(4);
  return quorsel_core::appearance::stamp_label(tool_name);
}

}  // namespace tirven::stamp_library
