#include <cstdint>
#include <string>
#include <string_view>

#include "checks.h"
#include "platform/gui/access_text.h"

namespace tirven::fuzz {

std::string check_access_text(Input input) {
  // Two offsets and a unit as a reader sends them, then the text: whatever they are, the
  // answers stay inside the text and the units hold the offset and cover the text end to end.
  namespace access = platform::gui::access;
  if (input.size() < 5) return {};
  const long offset = static_cast<std::int16_t>(input[0] | (input[1] << 8));
  const long end = static_cast<std::int16_t>(input[2] | (input[3] << 8));
  const auto unit = static_cast<access::Unit>(input[4] % 5);
  const std::string_view text(reinterpret_cast<const char*>(input.data()) + 5, input.size() - 5);
  const std::size_t n = access::char_count(text);
  if (n > text.size()) return "access_text: more characters than bytes";
  if (access::byte_at(text, n) != text.size()) return "access_text: the last character does not end the text";
  if (access::char_range(text, 0, -1) != text) return "access_text: the whole range is not the text";
  const std::string_view part = access::char_range(text, offset, end);
  if (!part.empty() && (part.data() < text.data() || part.data() + part.size() > text.data() + text.size()))
    return "access_text: a range outside the text";
  const auto [first, last] = access::unit_at(text, offset, unit);
  if (n == 0) return first == 0 && last == 0 ? std::string() : "access_text: a unit in an empty text";
  const std::size_t at = offset < 0 ? 0 : std::min(static_cast<std::size_t>(offset), n - 1);
  if (!(first <= at && at < last && last <= n)) return "access_text: the unit does not hold its offset";
  // Unit after unit from the start reaches the end, each one past the last.
  std::size_t from = 0, steps = 0;
  while (from < n) {
    const auto [a, b] = access::unit_at(text, static_cast<long>(from), unit);
    if (a != from || b <= from) return "access_text: units do not follow one another";
    from = b;
    if (++steps > n) return "access_text: more units than characters";
  }
  return {};
}

}  // namespace tirven::fuzz
