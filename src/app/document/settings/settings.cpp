#include "app/document/settings/settings.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <span>
#include <type_traits>

#include "core/syntax/utf8.h"

namespace tirven::prefs {

namespace {

using json::Value;
using Read = std::expected<void, json::Error>;

constexpr std::array<std::string_view, 3> kTheme{"System", "Light", "Dark"};
constexpr std::array<std::string_view, 4> kPageLayout{"SinglePage", "SingleContinuous", "TwoPage",
                                                      "TwoContinuous"};
constexpr std::array<std::string_view, 6> kZoomMode{"Custom",    "FitPage",    "FitWidth",
                                                    "FitHeight", "FitVisible", "ActualSize"};
constexpr std::array<std::string_view, 5> kUnits{"Points", "Inches", "Millimeters", "Centimeters", "Picas"};
constexpr std::array<std::string_view, 6> kDocColors{
    "Document", "HighContrastYellowOnBlack", "HighContrastGreenOnBlack", "HighContrastWhiteOnBlack",
    "BlackOnWhite", "Custom"};
constexpr std::array<std::string_view, 3> kUriPolicy{"Ask", "AllowAll", "BlockAll"};
constexpr std::array<std::string_view, 3> kReadOrder{"Infer", "LeftRightTopBottom", "ContentStream"};

std::span<const std::string_view> names_of(Theme) { return kTheme; }
std::span<const std::string_view> names_of(PageLayout) { return kPageLayout; }
std::span<const std::string_view> names_of(ZoomMode) { return kZoomMode; }
std::span<const std::string_view> names_of(Units) { return kUnits; }
std::span<const std::string_view> names_of(DocColors) { return kDocColors; }
std::span<const std::string_view> names_of(UriPolicy) { return kUriPolicy; }
std::span<const std::string_view> names_of(ReadOrder) { return kReadOrder; }

template <class E>
std::string_view name_of(E v) {
  const auto list = names_of(v);
  const auto k = static_cast<std::size_t>(v);
  return k < list.size() ? list[k] : list[0];
}

// ---- path components

std::vector<std::string_view> components(std::string_view s) {
  std::vector<std::string_view> out;
  if (s.starts_with('/')) out.emplace_back("/");
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == '/') ++i;
    const std::size_t start = i;
    while (i < s.size() && s[i] != '/') ++i;
    if (i == start) break;
    const std::string_view part = s.substr(start, i - start);
    // "." survives only as the very first component of a relative path.
    if (part == "." && (start != 0)) continue;
    out.push_back(part);
  }
  return out;
}

bool is_utf8(const std::filesystem::path& p) { return quorsel_core::utf8::is_valid(p.native()); }

// ---- readers

Read read(const Value& v, bool& out);
Read read(const Value& v, float& out);
Read read(const Value& v, std::uint32_t& out);
Read read(const Value& v, std::uint64_t& out);
Read read(const Value& v, std::string& out);
Read read(const Value& v, std::filesystem::path& out);
Read read(const Value& v, Rgb& out);
Read read(const Value& v, std::pair<std::string, std::string>& out);
Read read(const Value& v, std::array<float, 2>& out);
Read read(const Value& v, SavedSignature& out);
Read read(const Value& v, SigAppearancePref& out);
Read read(const Value& v, shell::ShellPrefs& out);
template <class E>
  requires std::is_enum_v<E>
Read read(const Value& v, E& out);
template <class T>
Read read(const Value& v, std::vector<T>& out);
template <class T>
Read read(const Value& v, std::optional<T>& out);

Read read(const Value& v, bool& out) {
  if (v.kind != Value::Kind::Bool) return std::unexpected(json::wrong_type(v, "a boolean"));
  out = v.boolean;
  return {};
}

Read read(const Value& v, float& out) {
  auto f = json::to_float(v);
  if (!f) return std::unexpected(f.error());
  out = *f;
  return {};
}

Read read(const Value& v, std::uint32_t& out) {
  auto n = json::to_unsigned(v, std::numeric_limits<std::uint32_t>::max());
  if (!n) return std::unexpected(n.error());
  out = static_cast<std::uint32_t>(*n);
  return {};
}

Read read(const Value& v, std::uint64_t& out) {
  auto n = json::to_unsigned(v, std::numeric_limits<std::uint64_t>::max());
  if (!n) return std::unexpected(n.error());
  out = *n;
  return {};
}

Read read(const Value& v, std::string& out) {
  if (v.kind != Value::Kind::String) return std::unexpected(json::wrong_type(v, "a string"));
  out = v.text;
  return {};
}

Read read(const Value& v, std::filesystem::path& out) {
  if (v.kind != Value::Kind::String) return std::unexpected(json::wrong_type(v, "a path string"));
  out = std::filesystem::path(v.text);
  return {};
}

Read read(const Value& v, Rgb& out) {
  if (v.kind != Value::Kind::Array) return std::unexpected(json::wrong_type(v, "an array of 3 integers"));
  if (v.items.size() != 3)
    return std::unexpected(json::error_at(v, "invalid length " + std::to_string(v.items.size()) + ", expected 3"));
  Rgb rgb{};
  for (std::size_t k = 0; k < 3; ++k) {
    auto n = json::to_unsigned(v.items[k], 255);
    if (!n) return std::unexpected(n.error());
    rgb[k] = static_cast<std::uint8_t>(*n);
  }
  out = rgb;
  return {};
}

Read read(const Value& v, std::pair<std::string, std::string>& out) {
  if (v.kind != Value::Kind::Array) return std::unexpected(json::wrong_type(v, "a pair of strings"));
  if (v.items.size() != 2)
    return std::unexpected(json::error_at(v, "invalid length " + std::to_string(v.items.size()) + ", expected 2"));
  std::pair<std::string, std::string> pair;
  if (auto r = read(v.items[0], pair.first); !r) return r;
  if (auto r = read(v.items[1], pair.second); !r) return r;
  out = std::move(pair);
  return {};
}

Read read(const Value& v, std::array<float, 2>& out) {
  if (v.kind != Value::Kind::Array) return std::unexpected(json::wrong_type(v, "a point [x, y]"));
  if (v.items.size() != 2)
    return std::unexpected(json::error_at(v, "invalid length " + std::to_string(v.items.size()) + ", expected 2"));
  std::array<float, 2> point{};
  for (std::size_t k = 0; k < 2; ++k)
    if (auto r = read(v.items[k], point[k]); !r) return r;
  out = point;
  return {};
}

template <class E>
  requires std::is_enum_v<E>
Read read(const Value& v, E& out) {
  const auto list = names_of(E{});
  const auto pick = [&](const std::string& name, const Value& at) -> Read {
    for (std::size_t k = 0; k < list.size(); ++k) {
      if (list[k] == name) {
        out = static_cast<E>(k);
        return {};
      }
    }
    return std::unexpected(json::error_at(at, "unknown variant `" + name + "`"));
  };
  if (v.kind == Value::Kind::String) return pick(v.text, v);
  if (v.kind != Value::Kind::Object) return std::unexpected(json::wrong_type(v, "an enumeration value"));
  // {"Name": null}: one member, no payload.
  if (v.members.empty()) return std::unexpected(json::error_at(v, "expected an enumeration value name"));
  const auto& m = v.members.front();
  if (auto r = pick(m.key, m.value); !r) return r;
  if (!m.value.is_null()) return std::unexpected(json::wrong_type(m.value, "unit variant (null)"));
  if (v.members.size() > 1) return std::unexpected(json::error_at(v.members[1].value, "expected one member"));
  return {};
}

template <class T>
Read read(const Value& v, std::vector<T>& out) {
  if (v.kind != Value::Kind::Array) return std::unexpected(json::wrong_type(v, "a sequence"));
  std::vector<T> list;
  list.reserve(v.items.size());
  for (const auto& item : v.items) {
    T value{};
    if (auto r = read(item, value); !r) return r;
    list.push_back(std::move(value));
  }
  out = std::move(list);
  return {};
}

template <class T>
Read read(const Value& v, std::optional<T>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  T value{};
  if (auto r = read(v, value); !r) return r;
  out = std::move(value);
  return {};
}

constexpr std::array<std::string_view, 3> kVariants{"Typed", "Drawn", "Image"};
constexpr std::array<std::string_view, 2> kTypedKeys{"text", "font"};
constexpr std::array<std::string_view, 3> kDrawnKeys{"strokes", "width", "height"};
constexpr std::array<std::string_view, 3> kImageKeys{"file", "width", "height"};

Read require_all(const Value& v, std::span<const std::string_view> keys,
                 const std::expected<std::vector<bool>, json::Error>& given) {
  if (!given) return std::unexpected(given.error());
  for (std::size_t k = 0; k < keys.size(); ++k)
    if (!(*given)[k]) return std::unexpected(json::missing_field(v, keys[k]));
  return {};
}

Read read(const Value& v, SavedSignature& out) {
  if (v.kind != Value::Kind::Object || v.members.empty())
    return std::unexpected(json::wrong_type(v, "a saved signature {\"Typed\"|\"Drawn\"|\"Image\": ...}"));
  const auto& m = v.members.front();
  const auto variant = std::find(kVariants.begin(), kVariants.end(), m.key);
  if (variant == kVariants.end())
    return std::unexpected(json::error_at(m.value, "unknown variant `" + m.key + "`, expected `Typed`, `Drawn` or `Image`"));
  SavedSignature sig;
  Read r;
  if (variant == kVariants.begin()) {
    SavedSignature::Typed t;
    r = require_all(m.value, kTypedKeys, json::read_record(m.value, kTypedKeys, "struct variant Typed",
                                                           [&](std::size_t k, const Value& f) {
                                                             return read(f, k == 0 ? t.text : t.font);
                                                           }));
    sig.value = std::move(t);
  } else if (variant == kVariants.begin() + 1) {
    SavedSignature::Drawn d;
    r = require_all(m.value, kDrawnKeys, json::read_record(m.value, kDrawnKeys, "struct variant Drawn",
                                                           [&](std::size_t k, const Value& f) {
                                                             if (k == 0) return read(f, d.strokes);
                                                             return read(f, k == 1 ? d.width : d.height);
                                                           }));
    sig.value = std::move(d);
  } else {
    SavedSignature::Image i;
    r = require_all(m.value, kImageKeys, json::read_record(m.value, kImageKeys, "struct variant Image",
                                                           [&](std::size_t k, const Value& f) {
                                                             if (k == 0) return read(f, i.file);
                                                             return read(f, k == 1 ? i.width : i.height);
                                                           }));
    sig.value = std::move(i);
  }
  if (!r) return r;
  if (v.members.size() > 1) return std::unexpected(json::error_at(v.members[1].value, "expected one member"));
  out = std::move(sig);
  return {};
}

constexpr std::array<std::string_view, 8> kAppearanceKeys{
    "graphic", "image", "show_name", "show_date", "show_reason", "show_location", "show_dn", "show_labels"};

Read read(const Value& v, SigAppearancePref& out) {
  SigAppearancePref a;
  auto given = json::read_record(v, kAppearanceKeys, "struct SigAppearancePref", [&](std::size_t k, const Value& f) {
    switch (k) {
      case 0: return read(f, a.graphic);
      case 1: return read(f, a.image);
      case 2: return read(f, a.show_name);
      case 3: return read(f, a.show_date);
      case 4: return read(f, a.show_reason);
      case 5: return read(f, a.show_location);
      case 6: return read(f, a.show_dn);
      default: return read(f, a.show_labels);
    }
  });
  if (!given) return std::unexpected(given.error());
  if (a.graphic == "draw") a.graphic = "drawn";
  out = std::move(a);
  return {};
}

Read read(const Value& v, shell::ShellPrefs& out) {
  auto p = shell::from_json(v);
  if (!p) return std::unexpected(p.error());
  out = std::move(*p);
  return {};
}

// ---- writers: none leaves the value out (a path that is not UTF-8)

std::optional<Value> write(bool b) { return Value::of_bool(b); }
std::optional<Value> write(float f) { return Value::of_float(f); }
std::optional<Value> write(std::uint32_t n) { return Value::of_u64(n); }
std::optional<Value> write(std::uint64_t n) { return Value::of_u64(n); }
std::optional<Value> write(const std::string& s) { return Value::of_string(s); }
std::optional<Value> write(const std::filesystem::path& p) {
  if (!is_utf8(p)) return std::nullopt;
  return Value::of_string(p.native());
}
std::optional<Value> write(const Rgb& rgb) {
  return Value::array({Value::of_u64(rgb[0]), Value::of_u64(rgb[1]), Value::of_u64(rgb[2])});
}
std::optional<Value> write(const std::pair<std::string, std::string>& pair) {
  return Value::array({Value::of_string(pair.first), Value::of_string(pair.second)});
}
std::optional<Value> write(const SavedSignature& sig);
std::optional<Value> write(const SigAppearancePref& a);
std::optional<Value> write(const shell::ShellPrefs& s) { return shell::to_json(s); }
template <class E>
  requires std::is_enum_v<E>
std::optional<Value> write(E v) {
  return Value::of_string(std::string(name_of(v)));
}
template <class T>
std::optional<Value> write(const std::vector<T>& list) {
  Value v = Value::array();
  for (const auto& item : list)
    if (auto w = write(item)) v.items.push_back(std::move(*w));
  return v;
}
template <class T>
std::optional<Value> write(const std::optional<T>& value) {
  if (!value) return Value::null();
  auto w = write(*value);
  return w ? std::move(*w) : Value::null();
}

std::optional<Value> write(const SavedSignature& sig) {
  Value fields = Value::object();
  std::string_view variant;
  if (const auto* t = std::get_if<SavedSignature::Typed>(&sig.value)) {
    variant = "Typed";
    fields.add("text", Value::of_string(t->text));
    fields.add("font", Value::of_string(t->font));
  } else if (const auto* d = std::get_if<SavedSignature::Drawn>(&sig.value)) {
    variant = "Drawn";
    Value strokes = Value::array();
    for (const auto& stroke : d->strokes) {
      Value points = Value::array();
      for (const auto& p : stroke) points.items.push_back(Value::array({Value::of_float(p[0]), Value::of_float(p[1])}));
      strokes.items.push_back(std::move(points));
    }
    fields.add("strokes", std::move(strokes));
    fields.add("width", Value::of_float(d->width));
    fields.add("height", Value::of_float(d->height));
  } else {
    const auto& i = std::get<SavedSignature::Image>(sig.value);
    auto file = write(i.file);
    if (!file) return std::nullopt;
    variant = "Image";
    fields.add("file", std::move(*file));
    fields.add("width", Value::of_u64(i.width));
    fields.add("height", Value::of_u64(i.height));
  }
  Value v = Value::object();
  v.add(std::string(variant), std::move(fields));
  return v;
}

std::optional<Value> write(const SigAppearancePref& a) {
  Value v = Value::object();
  v.add("graphic", Value::of_string(a.graphic == "draw" ? std::string("drawn") : a.graphic));
  v.add("image", *write(a.image));
  v.add("show_name", Value::of_bool(a.show_name));
  v.add("show_date", Value::of_bool(a.show_date));
  v.add("show_reason", Value::of_bool(a.show_reason));
  v.add("show_location", Value::of_bool(a.show_location));
  v.add("show_dn", Value::of_bool(a.show_dn));
  v.add("show_labels", Value::of_bool(a.show_labels));
  return v;
}

// Every field of the record with its key, in declaration order (the file's order).
template <class P, class F>
void for_each_field(P& p, F&& f) {
  f("author", p.author);
  f("email", p.email);
  f("organization", p.organization);
  f("theme", p.theme);
  f("shell", p.shell);
  f("restore_last_session", p.restore_last_session);
  f("remember_view", p.remember_view);
  f("recent_files", p.recent_files);
  f("max_recent", p.max_recent);
  f("last_session", p.last_session);
  f("default_layout", p.default_layout);
  f("default_zoom", p.default_zoom);
  f("default_zoom_value", p.default_zoom_value);
  f("show_gaps", p.show_gaps);
  f("cover_page", p.cover_page);
  f("smooth_text", p.smooth_text);
  f("show_page_labels", p.show_page_labels);
  f("resolution_scale", p.resolution_scale);
  f("units", p.units);
  f("show_rulers", p.show_rulers);
  f("show_grid", p.show_grid);
  f("snap_to_grid", p.snap_to_grid);
  f("grid_spacing", p.grid_spacing);
  f("show_coordinates", p.show_coordinates);
  f("line_weights", p.line_weights);
  f("doc_colors", p.doc_colors);
  f("custom_page_bg", p.custom_page_bg);
  f("custom_text", p.custom_text);
  f("only_change_black_text", p.only_change_black_text);
  f("comment_font_size", p.comment_font_size);
  f("popup_opacity", p.popup_opacity);
  f("print_notes_and_popups", p.print_notes_and_popups);
  f("show_comment_connector", p.show_comment_connector);
  f("default_highlight", p.default_highlight);
  f("default_note", p.default_note);
  f("default_shape", p.default_shape);
  f("default_line_width", p.default_line_width);
  f("default_opacity", p.default_opacity);
  f("keep_tool_selected", p.keep_tool_selected);
  f("highlight_fields", p.highlight_fields);
  f("field_highlight_color", p.field_highlight_color);
  f("required_field_color", p.required_field_color);
  f("auto_calculate", p.auto_calculate);
  f("auto_complete", p.auto_complete);
  f("form_history", p.form_history);
  f("enable_javascript", p.enable_javascript);
  f("uri_policy", p.uri_policy);
  f("allowed_hosts", p.allowed_hosts);
  f("blocked_hosts", p.blocked_hosts);
  f("allow_launch_actions", p.allow_launch_actions);
  f("voice", p.voice);
  f("speech_rate", p.speech_rate);
  f("read_mode_tts", p.read_mode_tts);
  f("fs_transition", p.fs_transition);
  f("fs_ignore_transitions", p.fs_ignore_transitions);
  f("show_guides", p.show_guides);
  f("enable_multimedia", p.enable_multimedia);
  f("fs_advance_seconds", p.fs_advance_seconds);
  f("fs_loop", p.fs_loop);
  f("fs_escape_exits", p.fs_escape_exits);
  f("fs_background", p.fs_background);
  f("fs_navigation_bar", p.fs_navigation_bar);
  f("search_whole_words", p.search_whole_words);
  f("search_case_sensitive", p.search_case_sensitive);
  f("search_diacritics", p.search_diacritics);
  f("search_bookmarks", p.search_bookmarks);
  f("search_comments", p.search_comments);
  f("signatures", p.signatures);
  f("initials", p.initials);
  f("saved_signature", p.saved_signature);
  f("sig_appearance", p.sig_appearance);
  f("tsa_url", p.tsa_url);
  f("embed_timestamp", p.embed_timestamp);
  f("check_revocation_online", p.check_revocation_online);
  f("override_tag_order", p.override_tag_order);
  f("saved_initials", p.saved_initials);
  f("fill_sign_color", p.fill_sign_color);
  f("measure_scale_page", p.measure_scale_page);
  f("measure_scale_real", p.measure_scale_real);
  f("measure_units", p.measure_units);
  f("measure_snap", p.measure_snap);
  f("measure_precision", p.measure_precision);
  f("measure_use_document_scale", p.measure_use_document_scale);
  f("nav_pane_width", p.nav_pane_width);
  f("show_nav_pane", p.show_nav_pane);
  f("show_tools_pane", p.show_tools_pane);
  f("custom_stamps", p.custom_stamps);
  f("trusted_certs", p.trusted_certs);
  f("trust_system_roots", p.trust_system_roots);
  f("digital_ids", p.digital_ids);
}

bool read_only_key(std::string_view key) { return key == "saved_signature" || key == "saved_initials"; }

const std::vector<std::string_view>& prefs_keys() {
  static const std::vector<std::string_view> keys = [] {
    std::vector<std::string_view> out;
    Prefs p;
    for_each_field(p, [&](std::string_view key, auto&) { out.push_back(key); });
    return out;
  }();
  return keys;
}

}  // namespace

std::string_view to_string(Theme v) { return name_of(v); }
std::string_view to_string(PageLayout v) { return name_of(v); }
std::string_view to_string(ZoomMode v) { return name_of(v); }
std::string_view to_string(Units v) { return name_of(v); }
std::string_view to_string(DocColors v) { return name_of(v); }
std::string_view to_string(UriPolicy v) { return name_of(v); }
std::string_view to_string(ReadOrder v) { return name_of(v); }

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (a.native() == b.native()) return true;
  return components(a.native()) == components(b.native());
}

bool operator==(const SavedSignature& a, const SavedSignature& b) {
  if (a.value.index() != b.value.index()) return false;
  if (const auto* t = std::get_if<SavedSignature::Typed>(&a.value)) {
    const auto& u = std::get<SavedSignature::Typed>(b.value);
    return t->text == u.text && t->font == u.font;
  }
  if (const auto* d = std::get_if<SavedSignature::Drawn>(&a.value)) {
    // Element-wise float ==, so that NaN equals nothing and 0 equals -0.
    const auto& e = std::get<SavedSignature::Drawn>(b.value);
    return d->width == e.width && d->height == e.height && d->strokes == e.strokes;
  }
  const auto& i = std::get<SavedSignature::Image>(a.value);
  const auto& j = std::get<SavedSignature::Image>(b.value);
  return i.width == j.width && i.height == j.height && same_path(i.file, j.file);
}

std::string Prefs::default_author() {
  for (const char* name : {"USER", "USERNAME"}) {
    const char* value = std::getenv(name);
    if (value && quorsel_core::utf8::is_valid(value)) return value;
  }
  return {};
}

std::string Prefs::author_or_account() const {
  if (author.find_first_not_of(" \t") != std::string::npos) return author;
  if (std::string name = default_author(); !name.empty()) return name;
  const long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name ||
      !quorsel_core::utf8::is_valid(found->pw_name))
    return {};
  return found->pw_name;
}

std::expected<Prefs, json::Error> Prefs::deserialize(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc) return std::unexpected(doc.error());
  Prefs p;
  auto given = json::read_record(*doc, prefs_keys(), "struct Prefs", [&](std::size_t k, const Value& v) {
    Read result;
    std::size_t at = 0;
    for_each_field(p, [&](std::string_view, auto& field) {
      if (at++ == k) result = read(v, field);
    });
    return result;
  });
  if (!given) return std::unexpected(given.error());
  return p;
}

json::Value Prefs::to_json() const {
  Value v = Value::object();
  for_each_field(*this, [&](std::string_view key, const auto& field) {
    if (read_only_key(key)) return;
    auto w = write(field);
    v.add(std::string(key), w ? std::move(*w) : Value::null());
  });
  return v;
}

std::string Prefs::serialize() const { return json::write_pretty(to_json()); }

void Prefs::merge_older_signatures() {
  for (auto [older, list] : {std::pair{&saved_signature, &signatures}, std::pair{&saved_initials, &initials}}) {
    if (*older && std::find(list->begin(), list->end(), **older) == list->end())
      list->insert(list->begin(), std::move(**older));
    older->reset();
  }
}

void Prefs::add_recent(const std::filesystem::path& path) {
  std::erase_if(recent_files, [&](const std::filesystem::path& p) { return same_path(p, path); });
  recent_files.insert(recent_files.begin(), path);
  if (recent_files.size() > max_recent) recent_files.resize(static_cast<std::size_t>(max_recent));
}

void Prefs::add_signature(bool to_initials, SavedSignature value) {
  auto& list = to_initials ? initials : signatures;
  std::erase(list, value);
  list.insert(list.begin(), std::move(value));
  if (list.size() <= kMaxSignatures) return;
  std::vector<SavedSignature> dropped(std::make_move_iterator(list.begin() + kMaxSignatures),
                                      std::make_move_iterator(list.end()));
  list.resize(kMaxSignatures);
  for (const auto& sig : dropped) forget_signature_file(sig);
}

void Prefs::remove_signature(bool from_initials, std::size_t index) {
  auto& list = from_initials ? initials : signatures;
  if (index >= list.size()) return;
  const SavedSignature removed = std::move(list[index]);
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
  forget_signature_file(removed);
}

void Prefs::clear_signatures(bool from_initials) {
  auto& list = from_initials ? initials : signatures;
  std::vector<SavedSignature> removed = std::move(list);
  list.clear();
  for (const auto& sig : removed) forget_signature_file(sig);
}

std::optional<std::filesystem::path> Prefs::signatures_dir() {
  const auto file = path();
  if (!file || file->empty()) return std::nullopt;
  const auto parent = file->parent_path();
  // A root has no parent of its own to hold the folder.
  if (file->has_root_directory() && file->relative_path().empty()) return std::nullopt;
  return parent / "signatures";
}

void Prefs::forget_signature_file(const SavedSignature& value) {
  const auto* image = std::get_if<SavedSignature::Image>(&value.value);
  if (!image) return;
  const auto folder = signatures_dir();
  if (!folder) return;
  // Only a direct child of the folder, named plainly: a stored path is data from a file, and
  // "<folder>/../x" must never reach outside.
  const auto file_parts = components(image->file.native());
  const auto folder_parts = components(folder->native());
  if (file_parts.size() != folder_parts.size() + 1) return;
  if (!std::equal(folder_parts.begin(), folder_parts.end(), file_parts.begin())) return;
  const std::string_view name = file_parts.back();
  if (name == "." || name == ".." || name == "/") return;
  std::error_code ec;
  const auto real_folder = std::filesystem::canonical(*folder, ec);
  if (ec) return;
  const auto target = real_folder / std::string(name);
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  (void)::unlink(target.c_str());
}

// ---- remembered views

void RememberedViews::set(const std::filesystem::path& path, std::uint64_t page, float zoom) {
  std::erase_if(views, [&](const RememberedView& v) { return same_path(v.path, path); });
  views.insert(views.begin(), RememberedView{path, page, zoom});
  if (views.size() > kMax) views.resize(kMax);
}

std::optional<RememberedView> RememberedViews::get(const std::filesystem::path& path) const {
  for (const auto& v : views)
    if (same_path(v.path, path)) return v;
  return std::nullopt;
}

std::expected<RememberedViews, json::Error> RememberedViews::deserialize(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc) return std::unexpected(doc.error());
  static constexpr std::array<std::string_view, 1> kKeys{"views"};
  RememberedViews out;
  auto read_views = [&](const Value& list) -> Read {
    if (list.kind != Value::Kind::Array) return std::unexpected(json::wrong_type(list, "a sequence of views"));
    for (const auto& item : list.items) {
      if (item.kind != Value::Kind::Array) return std::unexpected(json::wrong_type(item, "a view [path, page, zoom]"));
      if (item.items.size() != 3)
        return std::unexpected(json::error_at(item, "invalid length " + std::to_string(item.items.size()) + ", expected 3"));
      RememberedView view;
      if (auto r = read(item.items[0], view.path); !r) return r;
      if (auto r = read(item.items[1], view.page); !r) return r;
      if (auto r = read(item.items[2], view.zoom); !r) return r;
      out.views.push_back(std::move(view));
    }
    return {};
  };
  auto given = json::read_record(*doc, kKeys, "struct RememberedViews",
                                 [&](std::size_t, const Value& list) { return read_views(list); });
  if (!given) return std::unexpected(given.error());
  if (!(*given)[0]) return std::unexpected(json::missing_field(*doc, "views"));
  return out;
}

std::string RememberedViews::serialize() const {
  Value list = Value::array();
  for (const auto& v : views) {
    auto path = write(v.path);
    if (!path) continue;
    list.items.push_back(Value::array({std::move(*path), Value::of_u64(v.page), Value::of_float(v.zoom)}));
  }
  Value doc = Value::object();
  doc.add("views", std::move(list));
  return json::write_compact(doc);
}

}  // namespace tirven::prefs
