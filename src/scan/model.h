#pragma once
// The scanning model shared by discovery, the eSCL and SANE clients, the scan dialog and the
// scan job: scanners, settings, presets, what a scanner offers, the one error type, and the
// JSON form of the two stored lists (scanners.json and scan-presets.json).

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorsel_scan {

struct Device {
  enum class Kind : std::uint8_t { Escl, Sane };
  Kind kind = Kind::Escl;
  std::string name;
  // Escl: the base URL of the scanner's eSCL service; Sane: scanimage's device name.
  std::string address;

  static Device escl(std::string name, std::string url) { return {Kind::Escl, std::move(name), std::move(url)}; }
  static Device sane(std::string name, std::string id) { return {Kind::Sane, std::move(name), std::move(id)}; }
  const std::string& url() const noexcept { return address; }
  const std::string& id() const noexcept { return address; }
  bool operator==(const Device&) const = default;
};

enum class Source : std::uint8_t { Flatbed, Feeder };
enum class ColorMode : std::uint8_t { Color, Gray, BlackWhite };
enum class Paper : std::uint8_t { Letter, Legal, A4, A5 };

struct PaperSize {
  double width_mm = 0;
  double height_mm = 0;
};
PaperSize paper_size(Paper paper);

struct Settings {
  Source source = Source::Flatbed;
  bool duplex = false;  // only with Feeder
  ColorMode color = ColorMode::Color;
  std::uint32_t dpi = 300;
  Paper paper = Paper::Letter;
  bool operator==(const Settings&) const = default;
};

struct Preset {
  std::string name = "Color document";
  Settings settings;
  bool prompt_more = true;
  bool optimize = true;
  bool ocr = false;
  bool operator==(const Preset&) const = default;
};

struct Capabilities {
  std::string model;
  std::vector<std::uint32_t> resolutions;
  std::vector<ColorMode> colors;
  bool flatbed = false;
  bool feeder = false;
  bool duplex = false;
  bool operator==(const Capabilities&) const = default;
};

struct Error {
  enum class Kind : std::uint8_t { Unreachable, Reported, Message, Cancelled };
  Kind kind = Kind::Message;
  std::string text;

  static Error unreachable(std::string t) { return {Kind::Unreachable, std::move(t)}; }
  static Error reported(std::string t) { return {Kind::Reported, std::move(t)}; }
  static Error message(std::string t) { return {Kind::Message, std::move(t)}; }
  static Error cancelled() { return {Kind::Cancelled, {}}; }
  // The whole message shown to the user.
  std::string display() const;
  bool operator==(const Error&) const = default;
};

// Asked between steps of a scan: true stops it. Called on the scanning thread.
using CancelTest = std::function<bool()>;
// The number of pages received so far, after each new page.
using Progress = std::function<void(std::size_t)>;
using Pages = std::vector<std::vector<std::uint8_t>>;

// The five built-in presets, newly made.
std::vector<Preset> default_presets();

// The names used in the stored lists ("Flatbed", "BlackWhite", "A4" ...).
std::string_view source_name(Source s);
std::string_view color_name(ColorMode c);
std::string_view paper_name(Paper p);

// The stored lists: a JSON array, pretty-printed with two-space indentation. Reading fails
// (with a short reason) on anything outside the lists' rules.
std::expected<std::vector<Device>, std::string> read_devices(std::string_view json);
std::string write_devices(const std::vector<Device>& devices);
std::expected<std::vector<Preset>, std::string> read_presets(std::string_view json);
std::string write_presets(const std::vector<Preset>& presets);

// What the application takes from the files' texts (nothing: the file is missing or
// unreadable): a failing file counts as absent, an absent scanner list is empty and an absent
// preset list is the built-in presets.
std::vector<Device> stored_devices(const std::optional<std::string>& json);
std::vector<Preset> stored_presets(const std::optional<std::string>& json);

}  // namespace quorsel_scan
