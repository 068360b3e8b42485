#pragma once
// Play areas: Screen annotations whose Rendition action plays a media clip, embedded in the
// document or linked. Written into an open Edit (the caller applies it), read back into the
// settings the properties dialog shows, moved and resized. Each area carries its own normal
// appearance (a dark panel with a play triangle or a loudspeaker, or its poster picture), so
// that every reader shows it before the media plays.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/document/document.h"
#include "core/syntax/error.h"
#include "core/syntax/obj.h"
#include "core/write/edit.h"
#include "core/write/incremental.h"

namespace quorsel_core::mediaedit {

struct MediaProps {
  std::string title;
  std::string alt;
  std::string content_type;  // empty: taken from the media's name
  std::uint32_t repeat = 1;  // 0: for ever
  std::uint32_t volume = 100;  // percent; more than 100 is written as 100
  bool controls = true;
  bool on_page_open = false;
  bool temp_access = true;
  friend bool operator==(const MediaProps&, const MediaProps&) = default;
};

struct Source {
  struct Embedded {
    std::string name;
    std::vector<std::uint8_t> bytes;
  };
  // A path (absolute or beside the document) or, when it holds "://", a URL.
  struct Linked {
    std::string location;
  };
  std::variant<Embedded, Linked> value;
};

struct Poster {
  std::vector<std::uint8_t> rgba;  // 4 bytes a pixel, rows top to bottom
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// What update does with the poster.
struct KeepPoster {};
struct RemovePoster {};
using PosterChange = std::variant<KeepPoster, RemovePoster, Poster>;

struct PlayArea {
  obj::ObjRef annot;
  obj::Rect rect;  // normalised
};

struct ReadBack {
  MediaProps props;
  std::string media_name;  // empty when the media cannot be resolved
  obj::Rect rect;
  bool embedded = false;
  bool poster = false;
};

// x0, y0 the smaller and x1, y1 the larger of each pair.
obj::Rect normalised(const obj::Rect& r);

// The content type for a file name, path or URL by its extension (the whole text when it has
// no dot); "application/octet-stream" for anything else.
std::string content_type_for(std::string_view name);
// The media's name: a linked location's last piece after "/" or "\", an embedded file's name.
std::string source_name(const Source& source);

// A new play area on the page. Malformed "the play area is too small" below 4 points either
// way; errors of add_annotation unchanged.
std::expected<obj::ObjRef, Error> add_media(edit::Edit& e, std::size_t page, const obj::Rect& rect,
                                            const Source& source, const MediaProps& props,
                                            const std::optional<Poster>& poster = std::nullopt);
// Rewrites an area from the settings; without a new source the media stays as it is.
// Malformed "the play area was not found", "not a play area", "the play area has no media".
std::expected<void, Error> update(edit::Edit& e, obj::ObjRef annot, const MediaProps& props,
                                  const std::optional<Source>& source, const PosterChange& poster);
// Moves or resizes an area and draws its appearance anew. Malformed "the play area is too
// small", "the play area was not found".
std::expected<void, Error> set_play_area(edit::Edit& e, obj::ObjRef annot, const obj::Rect& rect);
// The settings of a play area as the document has it; nothing when it is not a readable one.
std::optional<ReadBack> read(const document::Document& doc, obj::ObjRef annot);
// The page's play areas (Screen annotations with a Rendition action) in /Annots order; read
// again when the parser repairs the file meanwhile, as threed::models.
std::vector<PlayArea> play_areas(const document::Document& doc, std::size_t page);

// Building blocks of add_media and update.
obj::Dict clip_dict(const MediaProps& props, std::string_view media_name, obj::Object file_spec);
obj::Dict rendition(const MediaProps& props, obj::Dict clip);
obj::Dict action(obj::Dict rendition, obj::ObjRef annot);
// May add the embedded-file stream to the update.
obj::Object file_spec(incremental::Update& update, const Source& source, std::string_view content_type,
                      std::string_view description);

// The appearance form for a normalised rectangle: the poster form stretched over it, else the
// panel and its symbol (a loudspeaker for audio, a play triangle otherwise). Its number.
obj::ObjRef appearance(incremental::Update& update, const obj::Rect& rect, std::optional<obj::ObjRef> poster,
                       bool audio);
// The poster's image (with a soft mask when some pixel is not opaque) and the 1 x 1 form that
// draws it. The form's number.
obj::ObjRef poster_object(incremental::Update& update, std::span<const std::uint8_t> rgba, std::uint32_t width,
                          std::uint32_t height);

// A text string entry decoded; nothing when missing or not a string.
std::optional<std::string> text(const obj::Dict& dict, std::string_view key);
// An entry read through the edit as a dictionary (direct, or a reference to one).
std::optional<obj::Dict> contentedit_resolve(const edit::Edit& e, const obj::Object* entry);

}  // namespace quorsel_core::mediaedit
