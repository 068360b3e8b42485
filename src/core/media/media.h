#pragma once
// The document side of sound and video: which playable media stands behind an annotation or
// a rendition, Sound streams turned into 16-bit PCM WAV files, WAV files read into samples,
// and new Sound streams and annotations made from recorded samples. No state, nothing drawn;
// pure functions callable from any thread.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/syntax/error.h"
#include "core/syntax/obj.h"

namespace quorsel_core::document {
class Document;
}

namespace quorsel_core::media {

// Renditions nest at most this deep below the one a caller passes (depth 0 .. kMaxDepth).
inline constexpr std::size_t kMaxRenditionDepth = 8;
// One from_rendition call examines at most this many rendition dictionaries: a selector whose
// choices lead back to selectors would otherwise multiply the work at every level.
inline constexpr std::size_t kMaxRenditions = 1000;

struct MediaSource {
  // An embedded file stream of this document.
  struct Embedded {
    std::string name;  // from the file specification
    obj::ObjRef stream;
    std::optional<std::string> mime;
    friend bool operator==(const Embedded&, const Embedded&) = default;
  };
  // A file outside the document or an address, spelled as the file specification does.
  struct External {
    std::string target;
    std::optional<std::string> mime;
    friend bool operator==(const External&, const External&) = default;
  };
  // The Sound stream of a Sound annotation.
  struct Sound {
    obj::ObjRef stream;
    friend bool operator==(const Sound&, const Sound&) = default;
  };

  std::variant<Embedded, External, Sound> value;

  // The file name for messages and for recognising WAV media: Embedded its name, External
  // the part after the last "/" or "\" (empty when it ends in one), Sound "sound.wav".
  std::string name() const;

  friend bool operator==(const MediaSource&, const MediaSource&) = default;
};

// Interleaved signed 16-bit samples with their frame rate and channel count.
struct Wav {
  std::vector<std::int16_t> samples;
  std::uint32_t rate = 0;
  std::uint16_t channels = 1;
  friend bool operator==(const Wav&, const Wav&) = default;
};

// The media of the Screen (Rendition action), RichMedia, Sound or Movie annotation with that
// reference; nothing for other annotations or when no source can be found.
std::optional<MediaSource> for_annotation(const document::Document& doc, std::uint32_t num,
                                          std::uint16_t generation);
// The media of a rendition: a media rendition's clip, or the first choice of a selector
// rendition that has one. Callers pass depth 0. A choice already on the path from the first
// rendition is skipped, and at most kMaxRenditions dictionaries are examined.
std::optional<MediaSource> from_rendition(const document::Document& doc, const obj::Dict& rendition,
                                          std::size_t depth);
// A file specification (string or dictionary, references followed) as a source; `mime` is a
// content type the caller already knows. An embedded stream without one takes its Subtype.
std::optional<MediaSource> from_file_spec(const document::Document& doc, const obj::Object& spec,
                                          std::optional<std::string> mime);
// The entry decoded as a PDF text string (a reference is followed); nothing when it is
// absent or not a string.
std::optional<std::string> text(const document::Document& doc, const obj::Dict& dict,
                                std::string_view key);

// The WAV file of a Sound stream. Malformed "missing sound stream" when the object is no
// stream; Malformed "sound data could not be decoded" when its filters fail or its data
// exceeds the application's stream limit; Unsupported "{bits}-bit {encoding} sound" for a
// sample size other than 8 and 16 (A-law and mu-law excepted); and wav's error.
std::expected<std::vector<std::uint8_t>, Error> sound_to_wav(const document::Document& doc,
                                                             std::uint32_t num,
                                                             std::uint16_t generation);
// The samples of a PCM WAV file (8, 16, 24 or 32-bit integers, 32-bit floats). Malformed
// "not a PCM WAV file"; Unsupported "WAV format {tag}, {bits} bits".
std::expected<Wav, Error> parse_wav(std::span<const std::uint8_t> file);
// A 44-byte header and the samples. Unsupported "The sound is too long for a WAV file." when
// the RIFF size would not fit the header's 32 bits.
std::expected<std::vector<std::uint8_t>, Error> wav(std::span<const std::int16_t> samples,
                                                    std::uint32_t rate, std::uint16_t channels);
// A new Sound stream: 16-bit signed big-endian samples, deflated.
obj::Stream sound_stream(std::span<const std::int16_t> samples, std::uint32_t rate,
                         std::uint16_t channels);
// A new Sound annotation dictionary holding its Sound stream directly (the update moves the
// stream into an object of its own). `rect` is written as given.
obj::Dict sound_annotation(std::span<const std::int16_t> samples, std::uint32_t rate,
                           std::uint16_t channels, const obj::Rect& rect, std::string_view author,
                           std::string_view contents);

// One G.711 sample expanded to 16 bits.
std::int16_t alaw_sample(std::uint8_t byte) noexcept;
std::int16_t mulaw_sample(std::uint8_t byte) noexcept;

// Diagnostic text (nothing parses it).
std::string debug(const MediaSource& source);

}  // namespace quorsel_core::media
