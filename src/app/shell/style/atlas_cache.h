#pragma once
// Builds a font atlas, or takes an earlier identical build's result from the user's cache
// folder: rasterizing the interface's fonts (and the ideographs of the full atlas) costs a
// start more processor time than anything else before its first frame.

#include "app/shell/style/atlas_file.h"

#include <imgui.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tirven::style {

// What identifies the bytes a font config of the atlas reads (its file and that file's
// size and time), or nullopt when they cannot be identified: such an atlas is never cached.
using FontIdentity = std::function<std::optional<std::string>(const ImFontConfig&)>;

// The folder the atlases are kept in: QUORSEL_FONT_CACHE when set, else "tirven/fonts" in the
// user's cache folder (XDG_CACHE_HOME, else ~/.cache); nullopt without a home.
std::optional<std::filesystem::path> atlas_cache_folder();

// Everything the build of `atlas` (fonts added, not built) depends on, or nullopt.
std::optional<std::string> atlas_key(const ImFontAtlas& atlas, const FontIdentity& identity);

// The built atlas's results, and the same put back into an atlas with the same fonts added
// (in place of Build); false, with the atlas untouched, when they do not fit its fonts.
atlas_file::Atlas capture_atlas(const ImFontAtlas& atlas);
bool restore_atlas(ImFontAtlas& atlas, const atlas_file::Atlas& built);

// Builds the atlas (fonts added) as Build does, through the cache in `folder` (none: no
// cache). A file that is missing, damaged or made for other inputs is built afresh and
// replaced; a cache that cannot be written is only left unused. `kind` names the file
// ("KIND-HASH.bin") and the set it is pruned with: atlases grown by the characters a session
// showed are many and must not push out the ones every start takes.
// Glyphs the caller draws itself into rectangles of the atlas's own (AddCustomRectFontGlyph)
// are described by `custom_key` and drawn by `paint` after a fresh build; a cached atlas
// holds their pixels and places.
void build_atlas_cached(ImFontAtlas& atlas, const FontIdentity& identity,
                        const std::optional<std::filesystem::path>& folder, std::string_view kind = "atlas",
                        std::string_view custom_key = {}, const std::function<void(ImFontAtlas&)>& paint = {});

// The atlases of one kind a folder keeps: those of fonts or sizes no longer asked for (after
// an upgrade of the fonts, say) go once a new one is written, the least recently used first.
inline constexpr std::size_t kAtlasesKept = 8;
inline constexpr std::size_t kGrownAtlasesKept = 4;
void prune_atlas_folder(const std::filesystem::path& folder, std::size_t keep, std::string_view kind = "atlas");

}  // namespace tirven::style
