// The toolbar layout file's text: the pretty writer and the checked reader. No application
// state: the fuzz checks read files with it too.

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "app/shell/chrome/quickbar.h"
#include "app/document/tabs/json.h"

namespace tirven::quickbar {

namespace {

using json::Value;
using Read = std::expected<void, json::Error>;

constexpr std::array<std::string_view, 5> kKeys{"format", "version", "quick_access", "quick_access_below",
                                                "hidden_toolbar_groups"};

using json::read_text;
using json::read_texts;

std::expected<LayoutFile, json::Error> read_layout(const Value& value) {
  LayoutFile f;
  auto given = json::read_record(value, kKeys, "struct LayoutFile", [&](std::size_t k, const Value& v) -> Read {
    switch (k) {
      case 0: return read_text(v, f.format);
      case 1: {
        auto n = json::to_unsigned(v, UINT32_MAX);
        if (!n) return std::unexpected(n.error());
        f.version = static_cast<std::uint32_t>(*n);
        return {};
      }
      case 2: return read_texts(v, f.quick_access);
      case 3:
        if (v.kind != Value::Kind::Bool) return std::unexpected(json::wrong_type(v, "a boolean"));
        f.quick_access_below = v.boolean;
        return {};
      default: return read_texts(v, f.hidden_toolbar_groups);
    }
  });
  if (!given) return std::unexpected(given.error());
  for (std::size_t k = 0; k < 3; ++k)
    if (!(*given)[k]) return std::unexpected(json::missing_field(value, kKeys[k]));
  return f;
}

Value texts(const std::vector<std::string>& list) {
  Value v = Value::array();
  for (const auto& text : list) v.items.push_back(Value::of_string(text));
  return v;
}

}  // namespace

std::string write_layout(const LayoutFile& layout) {
  Value v = Value::object();
  v.add("format", Value::of_string(layout.format));
  v.add("version", Value::of_u64(layout.version));
  v.add("quick_access", texts(layout.quick_access));
  v.add("quick_access_below", Value::of_bool(layout.quick_access_below));
  v.add("hidden_toolbar_groups", texts(layout.hidden_toolbar_groups));
  return json::write_pretty(v);
}

std::expected<ParsedLayout, std::string> parse_layout(std::string_view text, std::span<const std::string> known) {
  const auto value = json::parse(text);
  if (!value) return std::unexpected("This is not a toolbar layout file: " + value.error().text());
  auto file = read_layout(*value);
  if (!file) return std::unexpected("This is not a toolbar layout file: " + file.error().text());
  if (file->format != kLayoutFormat)
    return std::unexpected("This is not a toolbar layout file (format \u201C" + file->format + "\u201D).");
  if (file->version >= 2)
    return std::unexpected("This toolbar layout was made by a newer version (version " +
                           std::to_string(file->version) + ").");
  ParsedLayout out;
  out.layout = std::move(*file);
  std::vector<std::string> kept;
  for (auto& id : out.layout.quick_access) {
    if (id == "-" || std::ranges::find(known, id) != known.end())
      kept.push_back(std::move(id));
    else
      out.left_out.push_back(std::move(id));
  }
  out.layout.quick_access = std::move(kept);
  std::erase_if(out.layout.hidden_toolbar_groups, [](const std::string& g) {
    return std::ranges::none_of(kToolbarGroups, [&](const ToolbarGroup& t) { return t.id == g; });
  });
  return out;
}

}  // namespace tirven::quickbar
