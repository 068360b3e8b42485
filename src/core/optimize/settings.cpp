#include "core/optimize/settings.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <utf8proc.h>

#include "core/syntax/utf8.h"

namespace quorsel_core::optimize {

Settings standard() { return Settings{}; }

Settings mobile() {
  Settings s;
  s.colour = {true, 144, 96, Compression::Jpeg, 60};
  s.grey = s.colour;
  s.mono = {true, 300, 200, Compression::Flate, 100};
  s.unembed_standard_fonts = true;
  return s;
}

Settings high_quality() {
  Settings s;
  s.colour = {false, 450, 300, Compression::Retain, 90};
  s.grey = s.colour;
  s.mono = {false, 900, 600, Compression::Retain, 100};
  return s;
}

namespace {

// --- writing -----------------------------------------------------------------------------

// Truncated toward zero; NaN and out-of-range values saturate instead of being undefined.
std::int64_t whole_number(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

int quality_level(std::uint8_t quality) {
  if (quality <= 34) return 0;
  if (quality <= 52) return 1;
  if (quality <= 67) return 2;
  if (quality <= 82) return 3;
  return 4;
}

int compression_code(Compression c) {
  switch (c) {
    case Compression::Retain: return 0;
    case Compression::Flate: return 1;
    case Compression::Jpeg: return 2;
  }
  return 0;
}

std::string preset_bool(bool b) { return b ? "/b true" : "/b false"; }
std::string preset_int(std::int64_t i) { return "/i " + std::to_string(i); }

void add_class(std::vector<std::pair<std::string, std::string>>& out, std::string_view name,
               const ClassSettings& c) {
  const std::string n(name);
  out.emplace_back("do" + n + "Downsample", preset_bool(c.downsample));
  out.emplace_back(n + "DownsampleAbove", preset_int(whole_number(c.above_ppi)));
  out.emplace_back(n + "DownsampleRes", preset_int(whole_number(c.target_ppi)));
  out.emplace_back("do" + n + "Compression", preset_bool(c.compression != Compression::Retain));
  if (name == "Mono") return;
  out.emplace_back(n + "CompressionFormat", preset_int(compression_code(c.compression)));
  out.emplace_back(n + "CompressionQlty", preset_int(quality_level(c.quality)));
}

// --- reading -----------------------------------------------------------------------------

bool is_key_char(char32_t c) {
  if (c == U'_') return true;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
      return true;
    default:
      return false;
  }
}

bool all_white_space(std::string_view s) { return utf8::trim_white_space(s).empty(); }

// Key to value text, the last entry of a key winning. The text is valid UTF-8.
std::map<std::string, std::string, std::less<>> parse_entries(std::string_view text) {
  std::map<std::string, std::string, std::less<>> entries;
  std::size_t pos = 0;
  while (true) {
    const std::size_t slash = text.find('/', pos);
    if (slash == std::string_view::npos) break;
    std::size_t key_end = slash + 1;
    while (key_end < text.size()) {
      std::size_t next = key_end;
      if (!is_key_char(utf8::next(text, next))) break;
      key_end = next;
    }
    const std::string_view key = text.substr(slash + 1, key_end - slash - 1);
    const std::size_t open = text.find('[', key_end);
    if (open == std::string_view::npos) break;
    if (!all_white_space(text.substr(key_end, open - key_end))) {
      pos = key_end;
      continue;
    }
    const std::size_t close = text.find(']', open + 1);
    if (close == std::string_view::npos) break;
    pos = close + 1;
    const std::string_view inner = utf8::trim_white_space(text.substr(open + 1, close - open - 1));
    if (inner.empty() || inner.front() != '/' || inner.size() == 1 || key.empty()) continue;
    std::size_t after_type = 1;
    (void)utf8::next(inner, after_type);  // the type letter does not matter
    entries.insert_or_assign(std::string(key), std::string(utf8::trim_white_space(inner.substr(after_type))));
  }
  return entries;
}

bool preset_true(std::string_view v) { return v == "1" || v == "true"; }

std::optional<double> preset_number(std::string_view v) {
  // A decimal number only: from_chars would also take "inf" and "nan".
  if (v.empty() || v.find_first_not_of("+-.0123456789eE") != std::string_view::npos) return std::nullopt;
  if (v.front() == '+') {
    v.remove_prefix(1);
    if (v.empty() || v.front() == '-' || v.front() == '+') return std::nullopt;
  }
  double d = 0;
  const auto r = std::from_chars(v.data(), v.data() + v.size(), d, std::chars_format::general);
  if (r.ec != std::errc() || r.ptr != v.data() + v.size()) return std::nullopt;
  return d;
}

std::optional<Compression> preset_compression(std::string_view v) {
  if (v.size() != 1) return std::nullopt;
  switch (v.front()) {
    case '0': return Compression::Retain;
    case '1': return Compression::Flate;
    case '2':
    case '3': return Compression::Jpeg;
    default: return std::nullopt;
  }
}

constexpr std::array<std::uint8_t, 5> kLevelQuality{25, 45, 60, 75, 90};

class EntryReader {
 public:
  explicit EntryReader(std::map<std::string, std::string, std::less<>> entries) : entries_(std::move(entries)) {}

  const std::string* get(std::string_view key) const {
    const auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second;
  }
  void boolean(std::string_view key, bool& field) const {
    if (const auto* v = get(key)) field = preset_true(*v);
  }
  void number(std::string_view key, double& field) const {
    if (const auto* v = get(key))
      if (auto d = preset_number(*v)) field = *d;
  }
  void quality(std::string_view key, std::uint8_t& field) const {
    const auto* v = get(key);
    if (!v) return;
    const auto d = preset_number(*v);
    if (!d) return;
    const double level = std::trunc(std::clamp(*d, 0.0, 4.0));
    field = kLevelQuality[static_cast<std::size_t>(level)];
  }
  void image_class(std::string_view name, ClassSettings& c) const {
    const std::string n(name);
    boolean("do" + n + "Downsample", c.downsample);
    number(n + "DownsampleAbove", c.above_ppi);
    number(n + "DownsampleRes", c.target_ppi);
    if (name == "Mono") {
      if (const auto* v = get("doMonoCompression"))
        c.compression = preset_true(*v) ? Compression::Flate : Compression::Retain;
      c.quality = 100;
      return;
    }
    const auto* enabled = get("do" + n + "Compression");
    if (enabled && !preset_true(*enabled)) {
      c.compression = Compression::Retain;
    } else if (const auto* code = get(n + "CompressionFormat")) {
      if (auto comp = preset_compression(*code)) c.compression = *comp;
    }
    quality(n + "CompressionQlty", c.quality);
  }

 private:
  std::map<std::string, std::string, std::less<>> entries_;
};

}  // namespace

std::string write_preset(const Settings& s) {
  std::vector<std::pair<std::string, std::string>> pairs;
  pairs.reserve(35);
  add_class(pairs, "Color", s.colour);
  add_class(pairs, "Gray", s.grey);
  add_class(pairs, "Mono", s.mono);
  pairs.emplace_back("DoFontsPanel", preset_bool(s.unembed_standard_fonts));
  pairs.emplace_back("DoDisableUnembedding", preset_bool(!s.unembed_standard_fonts));
  pairs.emplace_back("RemoveJavascripts", preset_bool(s.remove_javascript));
  pairs.emplace_back("RemoveFormAcxns", preset_bool(s.remove_form_actions));
  pairs.emplace_back("RemoveImgAlts", preset_bool(s.remove_alternate_images));
  pairs.emplace_back("Thumbnails", preset_bool(s.remove_thumbnails));
  pairs.emplace_back("RemoveStructure", preset_bool(s.remove_structure));
  pairs.emplace_back("PieceInfo", preset_bool(s.remove_private_data));
  pairs.emplace_back("RemoveComments", preset_bool(s.remove_comments));
  pairs.emplace_back("FlattenFormFields", preset_bool(s.flatten_form_fields));
  pairs.emplace_back("DiscardBookmarks", preset_bool(s.remove_bookmarks));
  pairs.emplace_back("RemoveMetadata", preset_bool(s.remove_metadata));
  pairs.emplace_back("RemoveFileAttachments", preset_bool(s.remove_attachments));
  pairs.emplace_back("RemoveExtXRefs", preset_bool(s.remove_external_links));
  pairs.emplace_back("DiscardSrchIndex", preset_bool(s.remove_search_index));
  pairs.emplace_back("RemoveInvalidLinks", preset_bool(s.remove_invalid_links));
  pairs.emplace_back("LZWToFlate", preset_bool(s.lzw_to_flate));
  pairs.emplace_back("OptimizeContentStms", preset_bool(s.optimize_content));
  pairs.emplace_back("ObjStmOptions", preset_int(s.object_streams ? 2 : 0));
  // Byte order: every upper-case key sorts before the "do" ones.
  std::sort(pairs.begin(), pairs.end());
  std::string out = "<<";
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (i > 0) out += "\r\n";
    out += "/" + pairs[i].first + " [" + pairs[i].second + "]";
  }
  out += "\r\n>>\r\n";
  return out;
}

Settings read_preset(std::span<const std::uint8_t> bytes) {
  const std::string text = utf8::decode_lossy(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  const EntryReader r(parse_entries(text));
  Settings s;
  r.image_class("Color", s.colour);
  r.image_class("Gray", s.grey);
  r.image_class("Mono", s.mono);

  const auto* panel = r.get("DoFontsPanel");
  const auto* disable = r.get("DoDisableUnembedding");
  s.unembed_standard_fonts = panel && preset_true(*panel) && disable && !preset_true(*disable);

  r.boolean("RemoveJavascripts", s.remove_javascript);
  r.boolean("RemoveFormAcxns", s.remove_form_actions);
  r.boolean("RemoveImgAlts", s.remove_alternate_images);
  r.boolean("Thumbnails", s.remove_thumbnails);
  r.boolean("RemoveStructure", s.remove_structure);
  r.boolean("PieceInfo", s.remove_private_data);
  r.boolean("RemoveComments", s.remove_comments);
  r.boolean("FlattenFormFields", s.flatten_form_fields);
  r.boolean("DiscardBookmarks", s.remove_bookmarks);
  r.boolean("RemoveMetadata", s.remove_metadata);
  r.boolean("RemoveFileAttachments", s.remove_attachments);
  r.boolean("RemoveExtXRefs", s.remove_external_links);
  r.boolean("DiscardSrchIndex", s.remove_search_index);

  if (const auto* links = r.get("RemoveInvalidLinks"); links && !preset_true(*links)) {
    const auto* bookmarks = r.get("RemoveInvalidBkmrks");
    s.remove_invalid_links = bookmarks && preset_true(*bookmarks);
  }
  r.boolean("LZWToFlate", s.lzw_to_flate);
  r.boolean("OptimizeContentStms", s.optimize_content);
  if (const auto* v = r.get("ObjStmOptions")) s.object_streams = *v != "0";
  return s;
}

}  // namespace quorsel_core::optimize
