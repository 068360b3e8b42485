// scanimage's listings and command line: no process here, so the readers can be fuzzed alone.

#include "scan/sane.h"

#include <array>
#include <charconv>
#include <filesystem>
#include <string>
#include <vector>

#include "scan/text.h"

namespace quorsel_scan::sane {
namespace sane_listing {

bool contains(const std::string& haystack, std::string_view needle) { return haystack.find(needle) != std::string::npos; }

std::string mm(double v) {
  std::array<char, 32> buf{};
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v);
  return std::string(buf.data(), r.ptr);
}

std::string_view mode_word(ColorMode c) {
  switch (c) {
    case ColorMode::Color: return "Color";
    case ColorMode::Gray: return "Gray";
    case ColorMode::BlackWhite: return "Lineart";
  }
  return "Color";
}

}  // namespace sane_listing

std::optional<Device> parse_devices(std::string_view line) {
  line = text::trim(line);
  constexpr std::string_view kPrefix = "device `";
  if (!line.starts_with(kPrefix)) return std::nullopt;
  line.remove_prefix(kPrefix.size());
  const auto quote = line.find('\'');
  if (quote == std::string_view::npos) return std::nullopt;
  const std::string id(line.substr(0, quote));
  std::string_view rest = text::trim(line.substr(quote + 1));
  if (rest.size() >= 5 && rest.starts_with("is a ")) rest.remove_prefix(5);
  return Device::sane(std::string(text::trim(rest)), id);
}

std::vector<std::string> choices(std::string_view listing, std::string_view option) {
  const std::string prefix = "--" + std::string(option) + " ";
  for (auto line : text::lines(listing)) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (!line.starts_with(prefix)) continue;
    line.remove_prefix(prefix.size());
    if (const auto b = line.find(" ["); b != std::string_view::npos) line = line.substr(0, b);
    std::vector<std::string> out;
    line = text::trim(line);
    while (true) {
      const auto bar = line.find('|');
      const auto piece = text::trim(line.substr(0, bar));
      if (!piece.empty()) out.emplace_back(piece);
      if (bar == std::string_view::npos) break;
      line.remove_prefix(bar + 1);
    }
    return out;
  }
  return {};
}

Capabilities capabilities_from(std::string_view id, std::string_view listing) {
  Capabilities caps;
  caps.model = std::string(id);
  for (const auto& r : choices(listing, "resolution")) {
    std::string_view v = r;
    while (v.ends_with("dpi")) v.remove_suffix(3);
    if (const auto n = text::unsigned_number(v, 0xFFFFFFFFu)) caps.resolutions.push_back(static_cast<std::uint32_t>(*n));
  }
  if (caps.resolutions.empty()) caps.resolutions = {150, 300, 600};
  for (const auto& m : choices(listing, "mode")) {
    const auto l = text::lower(m);
    if (l == "color") caps.colors.push_back(ColorMode::Color);
    else if (l == "gray" || l == "grayscale") caps.colors.push_back(ColorMode::Gray);
    else if (l == "lineart" || l == "binary") caps.colors.push_back(ColorMode::BlackWhite);
  }
  const auto sources = choices(listing, "source");
  caps.flatbed = sources.empty();
  for (const auto& s : sources) {
    const auto l = text::lower(s);
    if (sane_listing::contains(l, "flatbed")) caps.flatbed = true;
    if (sane_listing::contains(l, "adf") || sane_listing::contains(l, "feeder")) caps.feeder = true;
    if (sane_listing::contains(l, "duplex")) caps.duplex = true;
  }
  return caps;
}

std::optional<std::string> pick_source(const std::vector<std::string>& sources, const Settings& settings) {
  using sane_listing::contains;
  const auto first = [&](auto&& test) -> std::optional<std::string> {
    for (const auto& s : sources)
      if (test(text::lower(s))) return s;
    return std::nullopt;
  };
  const auto feeder = [](const std::string& l) { return contains(l, "adf") || contains(l, "feeder"); };
  if (settings.source == Source::Feeder) {
    if (settings.duplex) {
      if (auto d = first([](const std::string& l) { return contains(l, "duplex"); })) return d;
      return first(feeder);
    }
    return first([&](const std::string& l) { return feeder(l) && !contains(l, "duplex"); });
  }
  return first([](const std::string& l) { return contains(l, "flatbed"); });
}

std::vector<std::string> scan_arguments(const std::string& id, const Settings& settings,
                                        const std::optional<std::string>& source, const std::string& folder) {
  const auto size = paper_size(settings.paper);
  std::vector<std::string> args{"-d", id, "--format=png", "--mode", std::string(sane_listing::mode_word(settings.color)),
                                "--resolution", std::to_string(settings.dpi), "-x", sane_listing::mm(size.width_mm),
                                "-y", sane_listing::mm(size.height_mm)};
  if (source) {
    args.emplace_back("--source");
    args.push_back(*source);
  }
  args.push_back("--batch=" + (std::filesystem::path(folder) / "page%04d.png").string());
  if (settings.source == Source::Flatbed) args.emplace_back("--batch-count=1");
  return args;
}

}  // namespace quorsel_scan::sane
