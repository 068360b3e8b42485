#pragma once
// The optimizer's settings record, its three built-in presets, and the text form of preset
// files (".optimize"). Plain values and pure functions; any thread.

#include <cstdint>
#include <span>
#include <string>

namespace quorsel_core::optimize {

// How the images of one class are stored after optimization.
enum class Compression : std::uint8_t {
  Retain = 0,  // keep the image's encoding; a downsampled image is stored with Flate
  Jpeg = 1,
  Flate = 2,
};

struct ClassSettings {
  bool downsample = true;
  double above_ppi = 225;   // downsample only images drawn above this resolution
  double target_ppi = 150;  // ... to this one
  // The monochrome class is only ever Retain or Flate.
  Compression compression = Compression::Jpeg;
  std::uint8_t quality = 75;  // JPEG quality in percent; used only with Jpeg

  friend bool operator==(const ClassSettings&, const ClassSettings&) = default;
};

// The default value is the Standard preset.
struct Settings {
  ClassSettings colour;
  ClassSettings grey;
  ClassSettings mono{true, 450, 300, Compression::Flate, 100};
  bool unembed_standard_fonts = false;
  bool remove_javascript = false;
  bool remove_form_actions = false;
  bool remove_alternate_images = true;
  bool remove_thumbnails = true;
  bool remove_structure = false;
  bool remove_private_data = true;
  bool remove_comments = false;
  bool flatten_form_fields = false;
  bool remove_bookmarks = false;
  bool remove_metadata = false;
  bool remove_attachments = false;
  bool remove_external_links = false;
  bool remove_search_index = false;
  bool remove_invalid_links = true;
  bool lzw_to_flate = true;
  bool optimize_content = true;
  bool object_streams = true;

  friend bool operator==(const Settings&, const Settings&) = default;
};

Settings standard();
Settings mobile();
Settings high_quality();

// The settings a preset file describes, starting from Standard. Never fails: entries it cannot
// read, unknown keys and values that do not parse leave Standard's values in place.
Settings read_preset(std::span<const std::uint8_t> bytes);

// The whole preset file (ASCII, CR LF line ends). Resolutions are written as whole numbers and
// qualities as one of five levels, so reading back can differ from the record in those.
std::string write_preset(const Settings& settings);

}  // namespace quorsel_core::optimize
