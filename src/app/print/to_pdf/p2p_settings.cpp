// The settings record and its file text; pure, so that the fuzz checks build it alone.

#include <array>
#include <utility>

#include "app/print/to_pdf/print_to_pdf.h"
#include "core/syntax/utf8.h"

namespace tirven::print_to_pdf {

namespace {

constexpr std::array<std::string_view, 8> kP2pKeys = {"preset",  "target", "if_exists", "open_after",
                                                       "watermark", "header", "footer", "security_policy"};

std::expected<Preset, json::Error> p2p_read_preset(const json::Value& v) {
  if (v.kind != json::Value::Kind::String) return std::unexpected(json::wrong_type(v, "a preset name"));
  // The PDF/A names still read, so that an older file keeps its other settings.
  for (Preset p : {Preset::Standard, Preset::HighQuality, Preset::SmallestFileSize, Preset::PdfA1b, Preset::PdfA2b})
    if (preset_name(p) == v.text) return p;
  return std::unexpected(json::error_at(v, "unknown variant `" + v.text + "`"));
}

std::expected<Target, json::Error> p2p_read_target(const json::Value& v) {
  if (v.kind == json::Value::Kind::String) {
    if (v.text == "Prompt") return TargetPrompt{};
    if (v.text == "Documents") return TargetDocuments{};
    return std::unexpected(json::error_at(v, "unknown variant `" + v.text + "`"));
  }
  if (v.kind != json::Value::Kind::Object) return std::unexpected(json::wrong_type(v, "a target"));
  if (v.members.size() != 1 || v.members[0].key != "Folder")
    return std::unexpected(json::error_at(v, "a folder target holds the one key `Folder`"));
  const json::Value& path = v.members[0].value;
  if (path.kind != json::Value::Kind::String) return std::unexpected(json::wrong_type(path, "a folder path"));
  return TargetFolder{std::filesystem::path(path.text)};
}

std::expected<IfExists, json::Error> p2p_read_if_exists(const json::Value& v) {
  if (v.kind != json::Value::Kind::String) return std::unexpected(json::wrong_type(v, "a name"));
  if (v.text == "Overwrite") return IfExists::Overwrite;
  if (v.text == "NumericSuffix") return IfExists::NumericSuffix;
  if (v.text == "Prompt") return IfExists::Prompt;
  return std::unexpected(json::error_at(v, "unknown variant `" + v.text + "`"));
}

std::string_view p2p_if_exists_name(IfExists e) {
  switch (e) {
    case IfExists::Overwrite: return "Overwrite";
    case IfExists::NumericSuffix: return "NumericSuffix";
    case IfExists::Prompt: return "Prompt";
  }
  return "NumericSuffix";
}

}  // namespace

std::string_view preset_name(Preset p) {
  switch (p) {
    case Preset::Standard: return "Standard";
    case Preset::HighQuality: return "HighQuality";
    case Preset::SmallestFileSize: return "SmallestFileSize";
    case Preset::PdfA1b: return "PdfA1b";
    case Preset::PdfA2b: return "PdfA2b";
  }
  return "Standard";
}

std::string_view preset_label(Preset p) {
  switch (p) {
    case Preset::Standard: return "Standard (balanced quality and size)";
    case Preset::HighQuality: return "High quality print";
    case Preset::SmallestFileSize: return "Smallest file size (web)";
    case Preset::PdfA1b: return "PDF/A-1b (archiving)";
    case Preset::PdfA2b: return "PDF/A-2b (archiving)";
  }
  return "";
}

std::expected<Settings, json::Error> parse_settings(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return std::unexpected(std::move(value.error()));
  if (value->kind != json::Value::Kind::Object) return std::unexpected(json::wrong_type(*value, "an object"));
  Settings s;
  auto given = json::read_record(*value, kP2pKeys, "Print to PDF settings",
                                 [&s](std::size_t key, const json::Value& v) -> std::expected<void, json::Error> {
                                   switch (key) {
                                     case 0: {
                                       auto p = p2p_read_preset(v);
                                       if (!p) return std::unexpected(std::move(p.error()));
                                       s.preset = *p;
                                       return {};
                                     }
                                     case 1: {
                                       auto t = p2p_read_target(v);
                                       if (!t) return std::unexpected(std::move(t.error()));
                                       s.target = std::move(*t);
                                       return {};
                                     }
                                     case 2: {
                                       auto e = p2p_read_if_exists(v);
                                       if (!e) return std::unexpected(std::move(e.error()));
                                       s.if_exists = *e;
                                       return {};
                                     }
                                     case 3:
                                       if (v.kind != json::Value::Kind::Bool)
                                         return std::unexpected(json::wrong_type(v, "a boolean"));
                                       s.open_after = v.boolean;
                                       return {};
                                     case 4: return json::read_text(v, s.watermark);
                                     case 5: return json::read_text(v, s.header);
                                     case 6: return json::read_text(v, s.footer);
                                     default: return json::read_text(v, s.security_policy);
                                   }
                                 });
  if (!given) return std::unexpected(std::move(given.error()));
  return s;
}

std::expected<std::string, std::string> write_settings(const Settings& s) {
  json::Value out = json::Value::object();
  out.add("preset", json::Value::of_string(std::string(preset_name(s.preset))));
  if (const auto* folder = std::get_if<TargetFolder>(&s.target)) {
    const std::string path = folder->folder.string();
    if (!quorsel_core::utf8::is_valid(path)) return std::unexpected("the folder path is not valid UTF-8 text");
    json::Value t = json::Value::object();
    t.add("Folder", json::Value::of_string(path));
    out.add("target", std::move(t));
  } else {
    out.add("target", json::Value::of_string(std::holds_alternative<TargetDocuments>(s.target) ? "Documents" : "Prompt"));
  }
  out.add("if_exists", json::Value::of_string(std::string(p2p_if_exists_name(s.if_exists))));
  out.add("open_after", json::Value::of_bool(s.open_after));
  out.add("watermark", json::Value::of_string(s.watermark));
  out.add("header", json::Value::of_string(s.header));
  out.add("footer", json::Value::of_string(s.footer));
  out.add("security_policy", json::Value::of_string(s.security_policy));
  return json::write_pretty(out);
}

}  // namespace tirven::print_to_pdf
