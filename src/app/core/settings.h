#pragma once
// The preferences record and the remembered views as far as tabs, opening and saving use
// them. Kept apart so that the preferences module can take these types over as they are.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tirven::prefs {

enum class PageLayout { SinglePage, SingleContinuous, TwoPage, TwoContinuous };
// Custom is what a zoom change by the user sets.
enum class ZoomMode { Custom = 0, FitPage, FitWidth, FitHeight, FitVisible, ActualSize };
// How read-aloud and reflow split a page without structure: paragraphs or content lines.
enum class ReadOrder { Paragraphs, ContentStream };
// Page colours for reading; every value but Document recolours the rendered pages.
enum class DocColors {
  Document, HighContrastYellowOnBlack, HighContrastGreenOnBlack, HighContrastWhiteOnBlack,
  BlackOnWhite, Custom
};
using Rgb = std::array<std::uint8_t, 3>;

struct Prefs {
  std::vector<std::filesystem::path> recent_files;  // most recent first
  std::vector<std::filesystem::path> digital_ids;
  bool remember_view = true;
  PageLayout default_layout = PageLayout::SingleContinuous;
  ZoomMode default_zoom = ZoomMode::FitWidth;
  float default_zoom_value = 1.0f;
  bool cover_page = false;
  bool override_tag_order = false;
  ReadOrder read_mode_tts = ReadOrder::Paragraphs;
  bool show_nav_pane = false;
  bool enable_javascript = false;
  std::vector<std::filesystem::path> last_session;

  // ---- page display
  bool show_gaps = true;
  bool show_rulers = false;
  bool show_guides = true;
  bool show_grid = false;
  bool snap_to_grid = false;
  float grid_spacing = 36.0f;  // points
  bool show_coordinates = false;
  bool line_weights = true;
  DocColors doc_colors = DocColors::Document;
  Rgb custom_page_bg{255, 255, 255};
  Rgb custom_text{0, 0, 0};
  bool only_change_black_text = false;
  float resolution_scale = 1.0f;  // factor on the render resolution
  Rgb fs_background{0, 0, 0};

  // ---- comments
  std::string author = default_author();  // the author of the comments the user adds
  Rgb default_highlight{255, 230, 0};
  Rgb default_note{255, 209, 0};
  Rgb default_shape{228, 30, 40};
  Rgb fill_sign_color{0, 0, 0};
  float default_opacity = 1.0f;
  float default_line_width = 1.0f;
  float comment_font_size = 12.0f;
  float popup_opacity = 0.95f;
  bool keep_tool_selected = false;
  bool measure_use_document_scale = true;
  std::vector<std::filesystem::path> custom_stamps;

  static constexpr std::size_t kMaxRecent = 10;

  // $USER, else $USERNAME (each only when set and valid UTF-8), else empty.
  static std::string default_author();

  // Puts the path first in the recent files, dropping an earlier entry of the same path.
  void add_recent(const std::filesystem::path& path);
};

struct RememberedView {
  std::size_t page = 0;
  float zoom = 0;  // 0: open with the default zoom mode
};

class RememberedViews {
 public:
  void set(const std::filesystem::path& path, std::size_t page, float zoom);
  // Paths are compared as paths (component by component).
  std::optional<RememberedView> get(const std::filesystem::path& path) const;

 private:
  std::map<std::filesystem::path, RememberedView> views_;
};

}  // namespace tirven::prefs
