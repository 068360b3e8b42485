#pragma once
// Fill & Sign: check, cross, circle and dot marks and the user's saved signatures and initials,
// placed by a click on the page as Stamp annotations; placed signatures join the page content
// when the document is saved. UI thread only.
//
// On a page with /Rotate, marks and signatures are laid out as the page is shown: their forms
// carry a /Matrix that turns them with the page, so that they read upright.

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/comment/tools/tools.h"
#include "app/document/settings/settings.h"
#include "app/view/page_view/geom.h"
#include "core/content/images.h"
#include "core/syntax/error.h"
#include "core/syntax/obj.h"
#include "core/write/edit.h"

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::fillsign {

using Color = std::array<double, 3>;  // components in 0..1
using Matrix = std::array<double, 6>;

// The tool's colour bytes as components.
Color color_of(const prefs::Rgb& rgb);

// ---- marks

// "FSCheck", "FSCross", "FSCircle" or "FSDot"; none for other tools.
std::optional<std::string_view> mark_name(tools::Tool tool);
// The 12 x 12 square centred on the point.
quorsel_core::obj::Rect mark_box(geom::DPoint at);
// The mark's content stream around the point; empty for a tool that is not a mark.
std::string mark_content(tools::Tool tool, geom::DPoint at, const Color& color);

// ---- forms

// Turns a form drawn as the page is shown (about `pivot`) back into the page's user space:
// a rotation by the page's /Rotate (0, 90, 180, 270; others count as their nearest quarter).
Matrix turn(int rotation, geom::DPoint pivot);
// The box's corners through the matrix, bounded.
quorsel_core::obj::Rect turned_box(const quorsel_core::obj::Rect& box, const Matrix& m);
// The Form XObject of an appearance: /BBox the box, the content deflated, /Resources
// << /Font fonts >> only with fonts, /Matrix only when given and not the identity.
quorsel_core::obj::Stream form(const quorsel_core::obj::Rect& box, std::string_view content,
                               std::optional<quorsel_core::obj::Dict> fonts,
                               std::optional<Matrix> matrix = std::nullopt);

// ---- signatures

// Width over height of the entry's box: pictures and drawings by their stored sizes (a height
// below 1 counts as 1), typed text by half its character count, at least 1.5.
double signature_ratio(const prefs::SavedSignature& entry);
// The box with its top-left corner on the point, 36 points high (24 for initials).
quorsel_core::obj::Rect signature_rect(const prefs::SavedSignature& entry, bool initials, geom::DPoint at);
// The appearance of a typed or drawn entry over the rectangle (as shown, before turning); an
// empty form for a picture entry. Typed text WinAnsi can show is set in Times-BoldItalic as
// /SigF; other text in an installed font that covers it, embedded as a subset.
quorsel_core::obj::Stream signature_form(const prefs::SavedSignature& entry, const quorsel_core::obj::Rect& rect,
                                         const Color& color);

// The edit steps behind the tools, for a page of the given /Rotate.
std::expected<quorsel_core::obj::ObjRef, quorsel_core::Error> add_mark(
    quorsel_core::edit::Edit& e, std::size_t page, tools::Tool tool, geom::DPoint at, const Color& color,
    std::string_view author, int rotation);
// `picture` is the decoded picture of an Image entry (ignored for other entries).
std::expected<quorsel_core::obj::ObjRef, quorsel_core::Error> add_signature(
    quorsel_core::edit::Edit& e, std::size_t page, const prefs::SavedSignature& entry,
    const quorsel_core::images::Rgba* picture, geom::DPoint at, bool initials, const Color& color,
    std::string_view author, int rotation);

// A check, cross, circle or dot mark of `tool` at the user point `at` of the page.
void place_mark(tab::Tab& tab, const prefs::Prefs& prefs, tools::ToolState& state, tools::Tool tool,
                std::size_t page, geom::DPoint at);
// The signature (or initials) in use at the user point `at` of the page: its top-left corner
// as the page is shown. With none saved, records the request for the Add Signature window.
void place_signature(tab::Tab& tab, const prefs::Prefs& prefs, tools::ToolState& state, bool initials,
                     std::size_t page, geom::DPoint at);

// Whether the document holds a placed signature or initials.
bool has_signatures(tab::Tab& tab);
// The same for a document outside a tab, on any thread; reads every page's annotations.
bool has_signatures(const quorsel_core::document::Document& doc);
// Draws every placed signature and initials into its page as one undoable edit; the number
// drawn (0 without an edit when there are none), or the error's text.
std::expected<std::size_t, std::string> apply_signatures(tab::Tab& tab);
// The edit apply_signatures makes, for a document outside a tab, on any thread: the new bytes
// and the number drawn, or the error's text. Reads and rewrites every page holding one.
struct DrawnSignatures {
  quorsel_core::document::SharedBytes bytes;
  std::size_t count = 0;
};
std::expected<DrawnSignatures, std::string> draw_signatures(const quorsel_core::document::Document& doc);
// The status suffix of a save that applied `count` signatures.
std::string_view applied_suffix(std::size_t count);

// ---- the chooser

// What the user did to the strip of saved entries in one frame.
struct ChipChange {
  std::optional<std::size_t> use;     // move to the front
  std::optional<std::size_t> remove;  // remove (and forget its picture)
};
// Applies the change to the list; true when it changed, for the caller to save the preferences.
// Indices past the list are ignored.
bool apply_chip_change(prefs::Prefs& prefs, bool initials, const ChipChange& change);

// The signature (or initials) strip of the tool properties bar.
void chooser(app::QuorselApp& app, bool initials);

}  // namespace tirven::fillsign
