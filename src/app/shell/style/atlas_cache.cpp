#include "app/shell/style/atlas_cache.h"

#include <imgui_internal.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "core/write/persist.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace tirven::style {

namespace {

std::uint64_t fnv1a(std::string_view s) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (char c : s) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  return h;
}

std::string freetype_version() {
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) return "unknown";
  FT_Int major = 0, minor = 0, patch = 0;
  FT_Library_Version(lib, &major, &minor, &patch);
  FT_Done_FreeType(lib);
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

void put_float(std::string& out, const char* name, float v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, " %s=%a", name, static_cast<double>(v));
  out += buf;
}

void put_int(std::string& out, const char* name, long long v) { out += " " + std::string(name) + "=" + std::to_string(v); }

// Reads the whole of a regular file of at most `limit` bytes.
std::optional<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path, std::size_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  std::optional<std::vector<std::uint8_t>> out;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && static_cast<std::size_t>(st.st_size) <= limit) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (got == bytes.size()) out = std::move(bytes);
  }
  ::close(fd);
  return out;
}

// Written atomically (the persistence layer's temporary file and rename), so that another
// start at the same moment reads the old file or the whole new one; a cache that cannot be
// written is only left unused.
void write_file(const std::filesystem::path& folder, const std::string& name, const std::vector<std::uint8_t>& bytes) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  (void)quorsel_core::persist::save(folder / name, bytes);
}

// The largest file taken: a full atlas of 4096 x 4096 with its tables is well below it.
constexpr std::size_t kMaxFile = 96u << 20;

}  // namespace

std::optional<std::filesystem::path> atlas_cache_folder() {
  if (const char* dir = std::getenv("QUORSEL_FONT_CACHE"); dir && *dir) return std::filesystem::path(dir);
  // A relative XDG_CACHE_HOME is invalid by the base-directory rules and is ignored.
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg && std::filesystem::path(xdg).is_absolute())
    return std::filesystem::path(xdg) / "tirven" / "fonts";
  if (const char* home = std::getenv("HOME"); home && *home && std::filesystem::path(home).is_absolute())
    return std::filesystem::path(home) / ".cache" / "tirven" / "fonts";
  return std::nullopt;
}

std::optional<std::string> atlas_key(const ImFontAtlas& atlas, const FontIdentity& identity) {
  static const std::string freetype = freetype_version();
  std::string key = "toolkit " IMGUI_VERSION " freetype " + freetype;
  key += atlas.FontBuilderIO == nullptr ? " builder=default" : " builder=set";
  put_int(key, "builder_flags", static_cast<long long>(atlas.FontBuilderFlags));
  put_int(key, "flags", static_cast<long long>(atlas.Flags));
  put_int(key, "width", static_cast<long long>(atlas.TexDesiredWidth));
  put_int(key, "padding", static_cast<long long>(atlas.TexGlyphPadding));
  key += '\n';
  for (const ImFontConfig& cfg : atlas.ConfigData) {
    auto id = identity(cfg);
    if (!id) return std::nullopt;
    int font = 0;
    while (font < atlas.Fonts.Size && atlas.Fonts[font] != cfg.DstFont) ++font;
    key += *id;
    put_int(key, "font", static_cast<long long>(font));
    put_int(key, "no", static_cast<long long>(cfg.FontNo));
    put_float(key, "size", cfg.SizePixels);
    put_int(key, "oh", static_cast<long long>(cfg.OversampleH));
    put_int(key, "ov", static_cast<long long>(cfg.OversampleV));
    put_int(key, "snap", static_cast<long long>(cfg.PixelSnapH ? 1 : 0));
    put_float(key, "sx", cfg.GlyphExtraSpacing.x);
    put_float(key, "sy", cfg.GlyphExtraSpacing.y);
    put_float(key, "ox", cfg.GlyphOffset.x);
    put_float(key, "oy", cfg.GlyphOffset.y);
    put_float(key, "min", cfg.GlyphMinAdvanceX);
    put_float(key, "max", cfg.GlyphMaxAdvanceX);
    put_int(key, "merge", static_cast<long long>(cfg.MergeMode ? 1 : 0));
    put_int(key, "fflags", static_cast<long long>(cfg.FontBuilderFlags));
    put_float(key, "mult", cfg.RasterizerMultiply);
    put_int(key, "ellipsis", static_cast<long long>(cfg.EllipsisChar));
    key += " ranges=";
    for (const ImWchar* r = cfg.GlyphRanges; r && r[0]; r += 2) key += std::to_string(r[0]) + "-" + std::to_string(r[1]) + ",";
    key += '\n';
  }
  return key;
}

atlas_file::Atlas capture_atlas(const ImFontAtlas& atlas) {
  atlas_file::Atlas a;
  a.width = static_cast<std::uint32_t>(atlas.TexWidth);
  a.height = static_cast<std::uint32_t>(atlas.TexHeight);
  a.use_colors = atlas.TexPixelsUseColors;
  a.white_u = atlas.TexUvWhitePixel.x;
  a.white_v = atlas.TexUvWhitePixel.y;
  for (const ImVec4& l : atlas.TexUvLines) a.lines.push_back({l.x, l.y, l.z, l.w});
  for (const ImFontAtlasCustomRect& r : atlas.CustomRects) a.rects.push_back({r.Width, r.Height, r.X, r.Y});
  for (const ImFont* font : atlas.Fonts) {
    atlas_file::Font f;
    f.ascent = font->Ascent;
    f.descent = font->Descent;
    f.metrics_total_surface = font->MetricsTotalSurface;
    f.config_count = static_cast<std::uint32_t>(std::max<short>(font->ConfigDataCount, 0));
    for (const ImFontGlyph& g : font->Glyphs)
      f.glyphs.push_back({g.Codepoint, g.Colored != 0, g.Visible != 0, g.AdvanceX, g.X0, g.Y0, g.X1, g.Y1, g.U0, g.V0,
                          g.U1, g.V1});
    a.fonts.push_back(std::move(f));
  }
  if (atlas.TexPixelsAlpha8)
    a.pixels.assign(atlas.TexPixelsAlpha8, atlas.TexPixelsAlpha8 + std::size_t{a.width} * a.height);
  return a;
}

bool restore_atlas(ImFontAtlas& atlas, const atlas_file::Atlas& built) {
  if (atlas.Locked || atlas.Fonts.Size == 0 || static_cast<std::size_t>(atlas.Fonts.Size) != built.fonts.size() ||
      built.lines.size() != IM_ARRAYSIZE(atlas.TexUvLines) ||
      built.pixels.size() != std::size_t{built.width} * built.height)
    return false;
  // The rectangles the build adds for the cursors and lines, as it would add them, after those
  // of the caller's own glyphs.
  ImFontAtlasBuildInit(&atlas);
  if (static_cast<std::size_t>(atlas.CustomRects.Size) != built.rects.size()) return false;
  for (int i = 0; i < atlas.CustomRects.Size; ++i) {
    const ImFontAtlasCustomRect& mine = atlas.CustomRects[i];
    const atlas_file::Rect& theirs = built.rects[static_cast<std::size_t>(i)];
    if (mine.Width != theirs.width || mine.Height != theirs.height) return false;
    if (mine.Font != nullptr && mine.Font->ContainerAtlas != &atlas) return false;
  }
  for (int i = 0; i < atlas.Fonts.Size; ++i) {
    std::uint32_t configs = 0;
    for (const ImFontConfig& cfg : atlas.ConfigData) configs += cfg.DstFont == atlas.Fonts[i];
    const std::uint32_t counted = built.fonts[static_cast<std::size_t>(i)].config_count;
    if (counted == 0 || counted > configs) return false;
  }
  atlas.ClearTexData();
  atlas.TexWidth = static_cast<int>(built.width);
  atlas.TexHeight = static_cast<int>(built.height);
  atlas.TexUvScale = ImVec2(1.0f / static_cast<float>(built.width), 1.0f / static_cast<float>(built.height));
  atlas.TexPixelsAlpha8 = static_cast<unsigned char*>(IM_ALLOC(built.pixels.size()));
  std::memcpy(atlas.TexPixelsAlpha8, built.pixels.data(), built.pixels.size());
  for (int i = 0; i < atlas.CustomRects.Size; ++i) {
    atlas.CustomRects[i].X = built.rects[static_cast<std::size_t>(i)].x;
    atlas.CustomRects[i].Y = built.rects[static_cast<std::size_t>(i)].y;
  }
  // Each font as the builder sets it up (every config of it counted), then its glyphs.
  for (ImFontConfig& cfg : atlas.ConfigData) {
    int index = 0;
    while (index < atlas.Fonts.Size && atlas.Fonts[index] != cfg.DstFont) ++index;
    if (index == atlas.Fonts.Size) return false;
    const atlas_file::Font& f = built.fonts[static_cast<std::size_t>(index)];
    ImFontAtlasBuildSetupFont(&atlas, cfg.DstFont, &cfg, f.ascent, f.descent);
  }
  for (int i = 0; i < atlas.Fonts.Size; ++i) {
    ImFont* font = atlas.Fonts[i];
    const atlas_file::Font& f = built.fonts[static_cast<std::size_t>(i)];
    // The build counts only the configs that gave glyphs; the loop above counted them all.
    font->ConfigDataCount = static_cast<short>(f.config_count);
    font->Glyphs.resize(0);
    font->Glyphs.reserve(static_cast<int>(f.glyphs.size()));
    for (const atlas_file::Glyph& g : f.glyphs) {
      ImFontGlyph glyph{};
      glyph.Codepoint = g.codepoint;
      glyph.Colored = g.colored ? 1 : 0;
      glyph.Visible = g.visible ? 1 : 0;
      glyph.AdvanceX = g.advance_x;
      glyph.X0 = g.x0, glyph.Y0 = g.y0, glyph.X1 = g.x1, glyph.Y1 = g.y1;
      glyph.U0 = g.u0, glyph.V0 = g.v0, glyph.U1 = g.u1, glyph.V1 = g.v1;
      font->Glyphs.push_back(glyph);
    }
    font->MetricsTotalSurface = f.metrics_total_surface;
    font->DirtyLookupTables = true;
  }
  atlas.TexPixelsUseColors = built.use_colors;
  // Draws the cursors and lines again (the same bytes) and builds the lookup tables. The
  // glyphs of the caller's rectangles are in the fonts' tables already, placed as built.
  std::vector<ImFont*> glyph_fonts;
  for (ImFontAtlasCustomRect& r : atlas.CustomRects) glyph_fonts.push_back(std::exchange(r.Font, nullptr));
  ImFontAtlasBuildFinish(&atlas);
  for (int i = 0; i < atlas.CustomRects.Size; ++i) atlas.CustomRects[i].Font = glyph_fonts[static_cast<std::size_t>(i)];
  atlas.TexUvWhitePixel = ImVec2(built.white_u, built.white_v);
  for (std::size_t i = 0; i < built.lines.size(); ++i)
    atlas.TexUvLines[i] = ImVec4(built.lines[i][0], built.lines[i][1], built.lines[i][2], built.lines[i][3]);
  atlas.TexReady = true;
  return true;
}

void build_atlas_cached(ImFontAtlas& atlas, const FontIdentity& identity,
                        const std::optional<std::filesystem::path>& folder, std::string_view kind,
                        std::string_view custom_key, const std::function<void(ImFontAtlas&)>& paint) {
  auto key = folder ? atlas_key(atlas, identity) : std::nullopt;
  if (!key) {
    atlas.Build();
    if (paint && (atlas.TexPixelsAlpha8 || atlas.TexPixelsRGBA32)) paint(atlas);
    return;
  }
  *key += custom_key;
  char hash[24];
  std::snprintf(hash, sizeof hash, "-%016llx.bin", static_cast<unsigned long long>(fnv1a(*key)));
  const std::string name = std::string(kind) + hash;
  const auto file = *folder / name;
  if (auto bytes = read_file(file, kMaxFile)) {
    if (auto built = atlas_file::decode(*bytes, *key); built && restore_atlas(atlas, *built)) {
      // Marked as used, so that the folder's pruning keeps it.
      (void)::utimensat(AT_FDCWD, file.c_str(), nullptr, 0);
      return;
    }
  }
  atlas.Build();
  if (paint && (atlas.TexPixelsAlpha8 || atlas.TexPixelsRGBA32)) paint(atlas);
  if (!atlas.TexPixelsAlpha8 || atlas.TexWidth <= 0) return;
  write_file(*folder, name, atlas_file::encode(capture_atlas(atlas), *key));
  prune_atlas_folder(*folder, kind == "atlas" ? kAtlasesKept : kGrownAtlasesKept, kind);
}

void prune_atlas_folder(const std::filesystem::path& folder, std::size_t keep, std::string_view kind) {
  const std::string prefix = std::string(kind) + "-";
  namespace fs = std::filesystem;
  std::vector<std::pair<fs::file_time_type, fs::path>> atlases;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string file = it->path().filename().string();
    if (!file.starts_with(prefix) || !file.ends_with(".bin") || !it->is_regular_file(ec)) continue;
    const auto time = it->last_write_time(ec);
    if (!ec) atlases.emplace_back(time, it->path());
  }
  if (atlases.size() <= keep) return;
  std::sort(atlases.begin(), atlases.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (std::size_t i = keep; i < atlases.size(); ++i) fs::remove(atlases[i].second, ec);
}

}  // namespace tirven::style
