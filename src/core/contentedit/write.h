#pragma once
// The one writer of page content for every content edit: changes are given by position in
// the scanned streams plus new content and resources; every changed stream is stored as a
// new object (the old ones stay in the file), /Contents becomes an array, and content added
// on top is bracketed so that the page's own graphics state cannot reach it.

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/content/content.h"
#include "core/contentedit/model.h"
#include "core/syntax/error.h"
#include "core/syntax/obj.h"
#include "core/write/edit.h"

namespace quorsel_core::contentedit {

struct Resource {
  std::string kind;  // "Font", "XObject", "ExtGState", "Shading"
  std::string name;  // without slash
  obj::Object value;
};

struct Changes {
  std::vector<Resource> resources;
  std::optional<std::string> append;   // drawn above everything
  std::optional<std::string> prepend;  // drawn beneath the page's content, above leading marks
  // Positions that name no operation have no effect.
  std::map<Position, std::vector<content::Op>> replace;  // empty list: delete
  std::map<Position, std::vector<content::Op>> before;
  std::map<Position, std::vector<content::Op>> after;
  // Content bytes written after the operation and its `after` list, as they are: for callers
  // that write much content at once (outlines of many glyphs) rather than build operations.
  // They must leave saved states and marked content balanced.
  std::map<Position, std::string> after_bytes;
};

// Writes the changes of one page into the edit. `content` is the page as scanned before this
// edit changed it. A rewritten stream keeps the bytes of every operation it leaves alone.
// NoSuchPage when the page is gone; Malformed "page" when its dictionary cannot be read;
// errors of adding resources as they are. On failure the edit must be discarded.
std::expected<void, Error> write(edit::Edit& edit, const PageContent& content, Changes changes);

// prefix + the smallest n from 1 in neither list; appended to `taken`.
std::string unused(const std::vector<std::string>& existing, std::vector<std::string>& taken,
                   std::string_view prefix);
// A TJ whose one number moves the text position to (x, y), given in the space `matrix` maps
// into, along the baseline of a text matrix `matrix` (down its y axis when the font in use is
// vertical, where numbers move the pen down and the horizontal scaling does not apply).
content::Op tj_shift(const Matrix& matrix, double size, double hscale, double x, double y, bool vertical = false);
// The run's show operation with its text taken out: text position and line matrix stay.
std::vector<content::Op> removed(const TextRun& run);
// The run's show operation drawing the same glyphs moved by `m` in page space; the text
// position and line matrix after it stay where the run left them.
std::vector<content::Op> transformed(const TextRun& run, const Matrix& m);

}  // namespace quorsel_core::contentedit
