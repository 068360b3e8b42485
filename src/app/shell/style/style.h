#pragma once
// The two looks of the application: the modern workspace look (interface font, own text
// sizes and spacing, light and dark palettes) and the classic look (the interface font at one
// size, the toolkit's own colours, slightly tighter spacing). UI thread only.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <imgui.h>

#include "app/shell/window/a11y.h"

namespace tirven::style {

// The look installed now; written by `install`.
inline bool MODERN = true;
// Written by the shell's high-contrast setting; both themes then use the high-contrast colours.
inline bool HIGH_CONTRAST = false;

// One palette entry, opaque sRGB.
struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The modern palettes; index 0 is entry 1. Entries 1-7 surfaces and borders, 8-10 text from
// strong to faint, 11-13 the blue accent, 14 white or near black, 15 orange. The high-contrast
// table (black, white and yellow) replaces both themes while HIGH_CONTRAST is on.
const std::array<Rgb, 15>& palette(bool dark, bool high_contrast = false);

ImVec4 to_color(Rgb c, float alpha = 1.0f);

// One font file registered under a name ("ui", "ui-semibold", "fallback{n}").
struct FontFace {
  std::string name;
  std::filesystem::path path;
  int font_no = 0;  // face index inside a collection file
  friend bool operator==(const FontFace&, const FontFace&) = default;
};

// An interface font candidate: the regular file and its semibold companion.
struct UiCandidate {
  std::filesystem::path regular;
  std::filesystem::path semibold;
};

struct FallbackCandidate {
  std::filesystem::path path;
  int font_no = 0;
};

// Which font files an install uses.
struct FontPlan {
  std::optional<FontFace> ui;           // none: the toolkit's font stays
  std::optional<FontFace> ui_semibold;  // the regular file again when the semibold is missing
  std::vector<FontFace> fallbacks;      // numbered by their place in the candidate list
};

// The candidates on this system, in order of preference.
std::vector<UiCandidate> default_ui_candidates();
std::vector<FallbackCandidate> default_fallback_candidates();

// The bold face used when an interface font has no semibold companion on this system.
inline const std::filesystem::path kBoldFallback = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// Picks the fonts: the first interface pair whose regular file is readable, in the modern look
// its semibold file, else `bold_fallback`, else the regular file again; then every readable
// fallback. A fallback that is the interface font itself is left out but keeps its number.
FontPlan plan_fonts(bool modern, const std::function<bool(const std::filesystem::path&)>& readable,
                    const std::vector<UiCandidate>& ui_candidates = default_ui_candidates(),
                    const std::vector<FallbackCandidate>& fallbacks = default_fallback_candidates(),
                    const std::filesystem::path& bold_fallback = kBoldFallback);

// Strong is body text in the bold face (titles, labels and buttons set in bold).
enum class TextStyle { Small, Body, Button, Heading, Monospace, Strong };

// The font of a text style from the last font install; null before any, without a current
// context, or when the current context's atlas does not hold it.
ImFont* font(TextStyle text_style);
// The same for `atlas`, whichever context is current.
ImFont* font_in(const ImFontAtlas& atlas, TextStyle text_style);
// Sizes of the text styles in points for a look.
float text_size(TextStyle text_style, bool modern);

// While it lives, text is drawn in the Strong style (unchanged where there is none, as in the
// classic look).
class StrongText {
 public:
  StrongText();
  ~StrongText();
  StrongText(const StrongText&) = delete;
  StrongText& operator=(const StrongText&) = delete;

 private:
  bool pushed_ = false;
};

// How much of the fallback fonts an atlas takes: the scripts the interface itself is written
// in (Latin, Greek, Cyrillic, symbols, icons), or all of them (ideographs too), which takes
// several times as long to build.
enum class FontCoverage { Interface, Full };

// Characters shown in a text style that its fonts lacked, added to the full atlas (indexed by
// TextStyle, each sorted and without repeats): each is taken from the style's own face when
// it has it, else from the ideographs' fallback, else from a face fontconfig finds for it.
using FontExtras = std::array<std::vector<char32_t>, 6>;

// Replaces the atlas's fonts with those of the look and builds it. The atlas must not be in
// use by a frame (the toolkit asserts on that); the caller re-uploads its texture. Unreadable
// font files are skipped silently.
void install_fonts(ImFontAtlas& atlas, bool modern, FontCoverage coverage = FontCoverage::Full,
                   const FontExtras& extras = {});

// The installed face fontconfig prefers for a character (a Noto Sans family when one covers
// it, never a colour face), if any covers it. Any thread.
std::optional<FontFace> covering_face(char32_t c);
// Faces that text is shaped with, numbered for the process (glyph slots name them so).
std::uint32_t shaping_face_number(const FontFace& face);
std::optional<FontFace> shaping_face(std::uint32_t number);
// The bytes of a font file, mapped once for the process; empty when it cannot be read.
std::span<const unsigned char> font_bytes(const std::filesystem::path& path);
// The pixels to the em of a style font of `font_size` pixels (the toolkit's size is the
// face's ascent minus descent).
float em_pixels(float font_size);

// The fonts of each text style, in the order of TextStyle.
using StyleFonts = std::array<ImFont*, 6>;

// The text style whose installed font `f` is (the first such, Body for a font of none); the
// pointer is only compared, never read.
std::size_t style_slot(const ImFont* f);

// An atlas built apart from any context, with the fonts of its text styles.
struct BuiltFonts {
  std::unique_ptr<ImFontAtlas> atlas;
  StyleFonts fonts{};
};
// Builds a look's atlas on any thread once install_fonts or prepare_font_builds has run on the
// UI thread; nothing installed changes.
BuiltFonts build_fonts(bool modern, FontCoverage coverage, const FontExtras& extras = {});
// Prepares, on the UI thread, what a build on another thread must not be the first to make
// (the toolkit's font unpacks through globals, and so does its table of ideographs).
void prepare_font_builds();
// Makes `fonts` those of the text styles (UI thread), once their atlas is the contexts' own.
void use_fonts(const StyleFonts& fonts);

// Installs a look into the current context: sets MODERN, the fonts (when `atlas` is given,
// see install_fonts) and the sizes and colours of the current theme.
void install(ImFontAtlas* atlas, bool modern);

// The visual settings of the modern light or dark theme.
app_a11y::Visuals visuals(bool dark);

// Chooses the light or dark theme of the installed look for the current context.
void set_theme(bool dark);
bool dark_theme();

// Theme preference 0 follows the desktop, 1 is light, 2 is dark.
bool wants_dark(std::uint8_t theme_pref);

// The label colour for a control filled with `fill` (opaque): the style's text colour or its
// window colour, whichever reads better on it.
ImVec4 label_on(const ImGuiStyle& style, const ImVec4& fill);

// Colours of the current theme that ImGui's style has no slot for.
ImVec4 error_color();
ImVec4 warn_color();
ImVec4 link_color();

// The complete visuals a look and theme give (sizes included), without touching any context.
app_a11y::Visuals look(bool modern, bool dark);

}  // namespace tirven::style
