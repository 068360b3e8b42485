#pragma once
// The second-line templates of dynamic library stamps and the labels of stamp tool names.
//
// Stamp tool names: "lib:" and a library stamp id, "img:" and a picture path, "dyn:" and a
// standard stamp name, or a standard stamp name.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace tirven::stamp_library {

// A moment with the UTC offset it is shown in.
struct LocalTime {
  std::chrono::sys_seconds instant;
  std::int32_t offset_seconds = 0;  // local time minus UTC
};

// The current time in the local time zone.
LocalTime local_now();

// strftime-like patterns for the placeholders: "%-I:%M %p, %b %-d, %Y" (datetime), "%b %-d, %Y"
// (date), "%-I:%M %p" (time), with English month names.
std::string format_datetime(const LocalTime& t);
std::string format_date(const LocalTime& t);
std::string format_time(const LocalTime& t);

// Replaces every <datetime>, then <date>, <time>, <author> and <organization> (in that order,
// each over the result of the one before); other text is copied as it is. With an empty
// author, "By <author> " (or "by <author> ") is dropped first.
std::string expand_template(std::string_view tmpl, std::string_view author, std::string_view organization,
                            const LocalTime& when);

// The label shown for a stamp tool name: a library stamp's name ("Custom stamp" when the
// library or the stamp is not there; the cached library), else the standard stamp label of
// the name with every leading "dyn:" dropped.
std::string label(std::string_view tool_name);

}  // namespace tirven::stamp_library
