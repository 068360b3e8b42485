#include "scan/model.h"

#include <array>
#include <utility>

#include "core/syntax/json.h"

namespace quorsel_scan {
namespace scan_model {

namespace json = quorsel_core::json;

template <typename E, std::size_t N>
std::optional<E> enum_of(const json::Value& v, const std::array<std::pair<std::string_view, E>, N>& names) {
  if (v.kind != json::Value::Kind::String) return std::nullopt;
  for (const auto& [name, value] : names)
    if (v.text == name) return value;
  return std::nullopt;
}

constexpr std::array<std::pair<std::string_view, Source>, 2> kSources{{{"Flatbed", Source::Flatbed}, {"Feeder", Source::Feeder}}};
constexpr std::array<std::pair<std::string_view, ColorMode>, 3> kColors{
    {{"Color", ColorMode::Color}, {"Gray", ColorMode::Gray}, {"BlackWhite", ColorMode::BlackWhite}}};
constexpr std::array<std::pair<std::string_view, Paper>, 4> kPapers{
    {{"Letter", Paper::Letter}, {"Legal", Paper::Legal}, {"A4", Paper::A4}, {"A5", Paper::A5}}};

using Fail = std::unexpected<std::string>;

std::expected<bool, std::string> boolean(const json::Value& v, std::string_view key) {
  if (v.kind != json::Value::Kind::Bool) return Fail("\"" + std::string(key) + "\" is not true or false");
  return v.boolean;
}

std::expected<std::string, std::string> text(const json::Value& v, std::string_view key) {
  if (v.kind != json::Value::Kind::String) return Fail("\"" + std::string(key) + "\" is not a string");
  return v.text;
}

// Members of an object by the listed keys, each at most once; other keys are skipped.
template <std::size_t N>
std::expected<std::array<const json::Value*, N>, std::string> members(const json::Value& object,
                                                                      const std::array<std::string_view, N>& keys,
                                                                      std::string_view what) {
  if (object.kind != json::Value::Kind::Object) return Fail(std::string(what) + " is not an object");
  std::array<const json::Value*, N> found{};
  for (const auto& m : object.members)
    for (std::size_t i = 0; i < N; ++i)
      if (m.key == keys[i]) {
        if (found[i]) return Fail("\"" + m.key + "\" given twice in " + std::string(what));
        found[i] = &m.value;
      }
  return found;
}

std::expected<Settings, std::string> read_settings(const json::Value& v) {
  static constexpr std::array<std::string_view, 5> kKeys{"source", "duplex", "color", "dpi", "paper"};
  auto m = members(v, kKeys, "settings");
  if (!m) return Fail(m.error());
  for (std::size_t i = 0; i < kKeys.size(); ++i)
    if (!(*m)[i]) return Fail("settings lack \"" + std::string(kKeys[i]) + "\"");
  Settings s;
  const auto source = enum_of(*(*m)[0], kSources);
  if (!source) return Fail("unknown \"source\"");
  s.source = *source;
  auto duplex = boolean(*(*m)[1], "duplex");
  if (!duplex) return Fail(duplex.error());
  s.duplex = *duplex;
  const auto color = enum_of(*(*m)[2], kColors);
  if (!color) return Fail("unknown \"color\"");
  s.color = *color;
  const auto dpi = json::to_unsigned(*(*m)[3], 0xFFFFFFFFu);
  if (!dpi) return Fail("\"dpi\": " + dpi.error().text());
  s.dpi = static_cast<std::uint32_t>(*dpi);
  const auto paper = enum_of(*(*m)[4], kPapers);
  if (!paper) return Fail("unknown \"paper\"");
  s.paper = *paper;
  return s;
}

std::expected<Preset, std::string> read_preset(const json::Value& v) {
  static constexpr std::array<std::string_view, 5> kKeys{"name", "settings", "prompt_more", "optimize", "ocr"};
  auto m = members(v, kKeys, "a preset");
  if (!m) return Fail(m.error());
  Preset p;
  if (const auto* name = (*m)[0]) {
    auto t = text(*name, "name");
    if (!t) return Fail(t.error());
    p.name = std::move(*t);
  }
  if (const auto* settings = (*m)[1]) {
    auto s = read_settings(*settings);
    if (!s) return Fail(s.error());
    p.settings = *s;
  }
  bool* flags[] = {&p.prompt_more, &p.optimize, &p.ocr};
  for (std::size_t i = 0; i < 3; ++i)
    if (const auto* f = (*m)[2 + i]) {
      auto b = boolean(*f, kKeys[2 + i]);
      if (!b) return Fail(b.error());
      *flags[i] = *b;
    }
  return p;
}

std::expected<Device, std::string> read_device(const json::Value& v) {
  if (v.kind != json::Value::Kind::Object) return Fail("a scanner is not an object");
  if (v.members.size() != 1) return Fail("a scanner must hold exactly one kind key");
  const auto& [kind, inner] = v.members.front();
  Device::Kind k;
  std::string_view second;
  if (kind == "Escl") {
    k = Device::Kind::Escl;
    second = "url";
  } else if (kind == "Sane") {
    k = Device::Kind::Sane;
    second = "id";
  } else {
    return Fail("unknown scanner kind \"" + kind + "\"");
  }
  const std::array<std::string_view, 2> keys{"name", second};
  auto m = members(inner, keys, "a scanner");
  if (!m) return Fail(m.error());
  if (!(*m)[0] || !(*m)[1]) return Fail("a scanner lacks \"name\" or \"" + std::string(second) + "\"");
  auto name = text(*(*m)[0], "name");
  if (!name) return Fail(name.error());
  auto address = text(*(*m)[1], second);
  if (!address) return Fail(address.error());
  return Device{k, std::move(*name), std::move(*address)};
}

template <typename T, typename Read>
std::expected<std::vector<T>, std::string> read_list(std::string_view text_in, Read read) {
  auto doc = json::parse(text_in);
  if (!doc) return Fail(doc.error().text());
  if (doc->kind != json::Value::Kind::Array) return Fail("the list is not an array");
  std::vector<T> out;
  for (const auto& item : doc->items) {
    auto one = read(item);
    if (!one) return Fail(one.error());
    out.push_back(std::move(*one));
  }
  return out;
}

json::Value settings_value(const Settings& s) {
  json::Value v = json::Value::object();
  v.add("source", json::Value::of_string(std::string(source_name(s.source))));
  v.add("duplex", json::Value::of_bool(s.duplex));
  v.add("color", json::Value::of_string(std::string(color_name(s.color))));
  v.add("dpi", json::Value::of_u64(s.dpi));
  v.add("paper", json::Value::of_string(std::string(paper_name(s.paper))));
  return v;
}

}  // namespace scan_model

PaperSize paper_size(Paper paper) {
  switch (paper) {
    case Paper::Letter: return {215.9, 279.4};
    case Paper::Legal: return {215.9, 355.6};
    case Paper::A4: return {210, 297};
    case Paper::A5: return {148, 210};
  }
  return {215.9, 279.4};
}

std::string Error::display() const {
  switch (kind) {
    case Kind::Unreachable: return "the scanner could not be reached: " + text;
    case Kind::Reported: return "the scanner reported: " + text;
    case Kind::Message: return text;
    case Kind::Cancelled: return "scanning was cancelled";
  }
  return text;
}

std::vector<Preset> default_presets() {
  const auto make = [](const char* name, Source src, bool duplex, ColorMode color, std::uint32_t dpi, bool more,
                       bool optimize) {
    Preset p;
    p.name = name;
    p.settings = Settings{src, duplex, color, dpi, Paper::Letter};
    p.prompt_more = more;
    p.optimize = optimize;
    p.ocr = false;
    return p;
  };
  return {
      make("Color document", Source::Flatbed, false, ColorMode::Color, 300, true, true),
      make("Black and white document", Source::Flatbed, false, ColorMode::BlackWhite, 300, true, true),
      make("Grayscale document", Source::Flatbed, false, ColorMode::Gray, 300, true, true),
      make("Color image", Source::Flatbed, false, ColorMode::Color, 600, false, false),
      make("Feeder, both sides", Source::Feeder, true, ColorMode::Gray, 300, false, true),
  };
}

std::string_view source_name(Source s) { return s == Source::Feeder ? "Feeder" : "Flatbed"; }

std::string_view color_name(ColorMode c) {
  switch (c) {
    case ColorMode::Color: return "Color";
    case ColorMode::Gray: return "Gray";
    case ColorMode::BlackWhite: return "BlackWhite";
  }
  return "Color";
}

std::string_view paper_name(Paper p) {
  for (const auto& [name, value] : scan_model::kPapers)
    if (value == p) return name;
  return "Letter";
}

std::expected<std::vector<Device>, std::string> read_devices(std::string_view json) {
  return scan_model::read_list<Device>(json, scan_model::read_device);
}

std::expected<std::vector<Preset>, std::string> read_presets(std::string_view json) {
  return scan_model::read_list<Preset>(json, scan_model::read_preset);
}

std::string write_devices(const std::vector<Device>& devices) {
  namespace json = quorsel_core::json;
  json::Value list = json::Value::array();
  for (const auto& d : devices) {
    json::Value inner = json::Value::object();
    inner.add("name", json::Value::of_string(d.name));
    const bool escl = d.kind == Device::Kind::Escl;
    inner.add(escl ? "url" : "id", json::Value::of_string(d.address));
    json::Value outer = json::Value::object();
    outer.add(escl ? "Escl" : "Sane", std::move(inner));
    list.items.push_back(std::move(outer));
  }
  return json::write_pretty(list);
}

std::string write_presets(const std::vector<Preset>& presets) {
  namespace json = quorsel_core::json;
  json::Value list = json::Value::array();
  for (const auto& p : presets) {
    json::Value v = json::Value::object();
    v.add("name", json::Value::of_string(p.name));
    v.add("settings", scan_model::settings_value(p.settings));
    v.add("prompt_more", json::Value::of_bool(p.prompt_more));
    v.add("optimize", json::Value::of_bool(p.optimize));
    v.add("ocr", json::Value::of_bool(p.ocr));
    list.items.push_back(std::move(v));
  }
  return json::write_pretty(list);
}

std::vector<Device> stored_devices(const std::optional<std::string>& json) {
  if (!json) return {};
  auto read = read_devices(*json);
  return read ? std::move(*read) : std::vector<Device>{};
}

std::vector<Preset> stored_presets(const std::optional<std::string>& json) {
  if (!json) return default_presets();
  auto read = read_presets(*json);
  return read ? std::move(*read) : default_presets();
}

}  // namespace quorsel_scan
