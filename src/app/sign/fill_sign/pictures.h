#pragma once
// Signatures from a photo or scan of handwriting: the paper made transparent, the picture cut
// to the ink and kept at most 1200 pixels wide, stored as a private PNG file in the
// signatures folder. Any thread; nothing here keeps state.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "app/document/settings/settings.h"
#include "core/content/images.h"

namespace tirven::fillsign {

using Picture = quorsel_core::images::Rgba;

// (0.299 R + 0.587 G + 0.114 B) / 255 of each pixel, in pixel order; alpha ignored.
std::vector<float> luminance(std::span<const std::uint8_t> rgba);

// The picture with the paper transparent and cut to the ink with a margin of 6 pixels (with
// `keep_background`, as it is), reduced to 1200 pixels wide when wider. Errors: "Cannot read
// {path}: {reason}" (also for a name whose extension names no picture format), "No signature
// was found in this picture: it looks empty or too light.".
std::expected<Picture, std::string> prepare_picture(const std::filesystem::path& path, bool keep_background);
// The same on decoded pixels.
std::expected<Picture, std::string> prepare_pixels(Picture picture, bool keep_background);

// RGBA resampled with a three-lobe Lanczos filter (widened by the reduction factor), on
// premultiplied values; empty for a zero size or too few bytes.
std::vector<std::uint8_t> lanczos(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                                  std::uint32_t new_width, std::uint32_t new_height);

// Writes the picture as "signature-YYYYmmdd-HHMMSS-mmm.png" (UTC; "-2", "-3"... when taken)
// in `folder`, made private (0700) when missing; the file is new (never replaced) and 0600.
// Errors: "Cannot create {folder}: {reason}", "Cannot save the signature: {reason}".
std::expected<prefs::SavedSignature, std::string> save_picture_in(const std::filesystem::path& folder,
                                                                  const Picture& picture);
// The same in the preferences' signatures folder; "There is no folder for the preferences."
// without one.
std::expected<prefs::SavedSignature, std::string> save_picture(const Picture& picture);

}  // namespace tirven::fillsign
