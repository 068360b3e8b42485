#pragma once
// The preferences record with its enumerations and saved signatures, the remembered page
// views, their JSON forms, and the upkeep of the recent files, saved signatures and views.
// Owned by the application record; UI thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/document/tabs/json.h"
#include "app/shell/window/shell_prefs.h"

namespace tirven::prefs {

enum class Theme { System, Light, Dark };
enum class PageLayout { SinglePage, SingleContinuous, TwoPage, TwoContinuous };
// Custom is what a zoom change by the user sets.
enum class ZoomMode { Custom = 0, FitPage, FitWidth, FitHeight, FitVisible, ActualSize };
enum class Units { Points, Inches, Millimeters, Centimeters, Picas };
// Page colours for reading; every value but Document recolours the rendered pages.
enum class DocColors {
  Document, HighContrastYellowOnBlack, HighContrastGreenOnBlack, HighContrastWhiteOnBlack,
  BlackOnWhite, Custom
};
enum class UriPolicy { Ask, AllowAll, BlockAll };
// How read-aloud and reflow order the text of a page without structure.
enum class ReadOrder { Infer, LeftRightTopBottom, ContentStream };

// The value names, which are also the JSON forms and the text forms.
std::string_view to_string(Theme v);
std::string_view to_string(PageLayout v);
std::string_view to_string(ZoomMode v);
std::string_view to_string(Units v);
std::string_view to_string(DocColors v);
std::string_view to_string(UriPolicy v);
std::string_view to_string(ReadOrder v);

using Rgb = std::array<std::uint8_t, 3>;

// Path equality of the lists: equal bytes, or equal component sequences where a leading "/"
// is a component of its own, repeated and trailing separators count for nothing and "." is
// dropped except as the very first component. No case folding; ".." and links unresolved.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// A signature or initials saved for Fill and Sign.
struct SavedSignature {
  struct Typed {
    std::string text;
    std::string font;
  };
  // Points relative to the top-left corner of the strokes' bounding box.
  struct Drawn {
    std::vector<std::vector<std::array<float, 2>>> strokes;
    float width = 1;
    float height = 1;
  };
  struct Image {
    std::filesystem::path file;
    std::uint32_t width = 0;  // pixels
    std::uint32_t height = 0;
  };
  std::variant<Typed, Drawn, Image> value;

  // Same variant and equal fields: texts byte for byte, floats as numbers (NaN equals
  // nothing), picture files by path equality.
  friend bool operator==(const SavedSignature& a, const SavedSignature& b);
};

// The appearance of new digital signatures.
struct SigAppearancePref {
  // "name", "drawn", "image" or "none"; the older spelling "draw" reads as "drawn".
  std::string graphic = "name";
  std::optional<std::filesystem::path> image;
  bool show_name = true;
  bool show_date = true;
  bool show_reason = true;
  bool show_location = true;
  bool show_dn = false;
  bool show_labels = true;
  friend bool operator==(const SigAppearancePref&, const SigAppearancePref&) = default;
};

// The user's own values of the preferences an organization's policy forces off.
struct HeldByPolicy {
  bool enable_javascript = true;
  bool allow_launch_actions = false;
  UriPolicy uri_policy = UriPolicy::Ask;
};

struct Prefs {
  std::string author = default_author();  // the author of the comments the user adds
  std::string email;
  std::string organization;
  Theme theme = Theme::System;
  shell::ShellPrefs shell;
  bool restore_last_session = false;
  bool remember_view = true;
  std::vector<std::filesystem::path> recent_files;  // most recent first
  std::uint64_t max_recent = 20;
  std::vector<std::filesystem::path> last_session;
  PageLayout default_layout = PageLayout::SingleContinuous;
  ZoomMode default_zoom = ZoomMode::FitWidth;
  float default_zoom_value = 1.0f;
  bool show_gaps = true;
  bool cover_page = false;
  bool smooth_text = true;
  bool show_page_labels = true;
  float resolution_scale = 1.0f;  // factor on the render resolution
  Units units = Units::Inches;
  bool show_rulers = false;
  bool show_grid = false;
  bool snap_to_grid = false;
  float grid_spacing = 36.0f;  // points
  bool show_coordinates = false;
  bool line_weights = true;
  DocColors doc_colors = DocColors::Document;
  Rgb custom_page_bg{255, 255, 255};
  Rgb custom_text{0, 0, 0};
  bool only_change_black_text = false;
  float comment_font_size = 12.0f;
  float popup_opacity = 0.95f;
  bool print_notes_and_popups = false;
  bool show_comment_connector = true;
  Rgb default_highlight{255, 230, 0};
  Rgb default_note{255, 209, 0};
  Rgb default_shape{228, 30, 40};
  float default_line_width = 1.0f;
  float default_opacity = 1.0f;
  bool keep_tool_selected = false;
  bool highlight_fields = true;
  Rgb field_highlight_color{204, 215, 255};
  Rgb required_field_color{255, 0, 0};
  bool auto_calculate = true;
  bool auto_complete = true;
  std::vector<std::pair<std::string, std::string>> form_history;  // (field, value), oldest first
  bool enable_javascript = true;
  UriPolicy uri_policy = UriPolicy::Ask;
  std::vector<std::string> allowed_hosts;
  std::vector<std::string> blocked_hosts;
  bool allow_launch_actions = false;
  std::string voice;  // empty: the system's default voice
  std::uint32_t speech_rate = 180;
  ReadOrder read_mode_tts = ReadOrder::Infer;
  std::string fs_transition = "None";
  bool fs_ignore_transitions = false;
  bool show_guides = true;
  bool enable_multimedia = true;
  std::optional<float> fs_advance_seconds;  // none: no automatic advance
  bool fs_loop = false;
  bool fs_escape_exits = true;
  Rgb fs_background{0, 0, 0};
  bool fs_navigation_bar = true;
  bool search_whole_words = false;
  bool search_case_sensitive = false;
  bool search_diacritics = false;
  bool search_bookmarks = false;
  bool search_comments = false;
  std::vector<SavedSignature> signatures;  // most recent first
  std::vector<SavedSignature> initials;
  std::optional<SavedSignature> saved_signature;  // read from older files only, never written
  SigAppearancePref sig_appearance;
  std::string tsa_url;
  bool embed_timestamp = true;
  bool check_revocation_online = false;
  bool override_tag_order = false;
  std::optional<SavedSignature> saved_initials;  // read from older files only, never written
  Rgb fill_sign_color{0, 0, 0};
  float measure_scale_page = 1.0f;
  float measure_scale_real = 1.0f;
  std::string measure_units = "in";
  bool measure_snap = true;
  std::uint32_t measure_precision = 2;
  bool measure_use_document_scale = true;
  float nav_pane_width = 220.0f;
  bool show_nav_pane = true;
  bool show_tools_pane = false;
  std::vector<std::filesystem::path> custom_stamps;
  std::vector<std::filesystem::path> trusted_certs;
  bool trust_system_roots = true;
  std::vector<std::filesystem::path> digital_ids;
  // Not a key of the file: while the policy forces values above, the user's own ones, which
  // are what the file keeps.
  std::optional<HeldByPolicy> policy_held;

  static constexpr std::size_t kMaxSignatures = 10;

  // $USER, else $USERNAME (each only when set and valid UTF-8), else empty.
  static std::string default_author();
  // The name shown where what the user adds names its maker (a stamp's "By" line): the
  // author, else the account's name ($USER, $USERNAME, else the login name of the password
  // database); empty only when none is known.
  std::string author_or_account() const;

  // ---- JSON
  // Reads a whole preferences document. Strict: any error (syntax, a repeated key, a wrong
  // value anywhere, trailing text) gives no record at all. Missing keys take the defaults,
  // unknown keys are skipped. The two older single-signature keys are kept as read.
  static std::expected<Prefs, json::Error> deserialize(std::string_view text);
  // The 88 written keys in declaration order, `shell` nested. Paths that are not UTF-8 are
  // left out of their lists (an optional one becomes null, an image signature is dropped).
  json::Value to_json() const;
  // The file's content: to_json with two-space indentation, no final line break.
  std::string serialize() const;
  // Moves the older single-signature keys to the front of their lists unless an equal entry
  // is there already; both end up empty.
  void merge_older_signatures();

  // ---- files (prefs.cpp)
  // $QUORSEL_PREFS as it is, else preferences.json in the settings folder; none without
  // either.
  static std::optional<std::filesystem::path> path();
  // The file's record, or the defaults when it is missing or unreadable. An existing file that
  // cannot be read as preferences is first copied aside ("{name}.invalid-{UTC time}") and
  // logged, so that the next save does not lose what it held. Never fails.
  static Prefs load();
  // Writes the record atomically, creating missing folders private (0700) and a new file
  // 0600. Each failure is logged; the error is the reason for showing the user.
  std::expected<void, std::string> save() const;

  // ---- upkeep
  // Puts the path first, drops equal entries and cuts the list to max_recent.
  void add_recent(const std::filesystem::path& path);
  // Puts the value first in `initials` or `signatures`, drops equal entries and takes off
  // entries after the tenth, forgetting their picture files.
  void add_signature(bool initials, SavedSignature value);
  // Removes one entry (out of range: nothing) or every entry of a list, with their pictures.
  void remove_signature(bool initials, std::size_t index);
  void clear_signatures(bool initials);
  // The "signatures" folder beside the preferences file; none without a preferences path or
  // when that path has no parent. Creates nothing.
  static std::optional<std::filesystem::path> signatures_dir();
  // Deletes an image signature's picture when it is a regular file directly inside the
  // signatures folder; anything else (another variant, a ".." or "." name, a link, a
  // sub-folder, a file elsewhere) is left alone. Failures are ignored.
  static void forget_signature_file(const SavedSignature& value);
};

struct RememberedView {
  std::filesystem::path path;
  std::uint64_t page = 0;
  float zoom = 0;  // 0 or less: open with the default zoom mode
  friend bool operator==(const RememberedView&, const RememberedView&) = default;
};

// The page and zoom of recently viewed documents, most recent first; views.json.
class RememberedViews {
 public:
  static constexpr std::size_t kMax = 200;
  std::vector<RememberedView> views;

  void set(const std::filesystem::path& path, std::uint64_t page, float zoom);
  // The first view whose path equals `path`.
  std::optional<RememberedView> get(const std::filesystem::path& path) const;

  // {"views": [[path, page, zoom], ...]}, or the sequence form [[...]]. Strict like Prefs.
  static std::expected<RememberedViews, json::Error> deserialize(std::string_view text);
  // Compact, views with paths that are not UTF-8 left out.
  std::string serialize() const;

  // views.json in the settings folder (never beside $QUORSEL_PREFS).
  static std::optional<std::filesystem::path> path();
  // The stored views; none when the file is missing or invalid.
  static RememberedViews load();
  // Written like the preferences; failures logged and returned.
  std::expected<void, std::string> save() const;
};

}  // namespace tirven::prefs
