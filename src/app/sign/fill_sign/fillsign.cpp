#include "app/sign/fill_sign/fillsign.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <utility>
#include <variant>
#include <vector>

#include "app/document/tabs/tab.h"
#include "core/annot/annot_edit.h"
#include "core/annot/appearance.h"
#include "core/annot/flatten.h"
#include "core/syntax/textstr.h"
#include "core/syntax/try.h"
#include "core/syntax/utf8.h"
#include "core/text/linefont.h"
#include "core/text/metrics.h"
#include "core/text/unifont.h"
#include "core/text/winansi.h"
#include "core/write/builder.h"

namespace tirven::fillsign {

namespace obj = quorsel_core::obj;
namespace qc = quorsel_core;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using prefs::SavedSignature;
using tools::Tool;

namespace {

std::string fs_num(double v) { return qc::appearance::fmt(v); }

std::string fs_nums(std::initializer_list<double> values) {
  std::string out;
  for (double v : values) {
    if (!out.empty()) out += ' ';
    out += fs_num(v);
  }
  return out;
}

std::string fs_color(const Color& c, bool stroking) {
  return qc::appearance::color_op({c[0], c[1], c[2]}, stroking);
}

Object fs_text(std::string_view utf8) { return Object::string(qc::textstr::encode(utf8)); }

bool is_identity(const Matrix& m) {
  return m[0] == 1 && m[1] == 0 && m[2] == 0 && m[3] == 1 && m[4] == 0 && m[5] == 0;
}

// Every character WinAnsi holds (U+0080..U+009F are control characters there).
bool winansi_shows(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = qc::utf8::next(text, pos);
    if (c >= 0x80 && c <= 0x9F) return false;
    if (!qc::winansi::encode(c)) return false;
  }
  return true;
}

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < text.size(); ++n) qc::utf8::next(text, pos);
  return n;
}

Dict sig_font() {
  return Dict()
      .with("Type", Object::name("Font"))
      .with("Subtype", Object::name("Type1"))
      .with("BaseFont", Object::name("Times-BoldItalic"))
      .with("Encoding", Object::name("WinAnsiEncoding"));
}

obj::Stream typed_form(const SavedSignature::Typed& typed, const obj::Rect& r, const Color& color) {
  const double w = r.x1 - r.x0, h = r.y1 - r.y0;
  const double s0 = 0.7 * h;
  Dict fonts = Dict().with("SigF", Object(sig_font()));
  std::optional<qc::unifont::LineFont> embedded;
  if (!winansi_shows(typed.text)) {
    auto font = qc::unifont::LineFont::for_text(qc::metrics::StdFont::Times, typed.text, "SigU");
    if (font.is_embedded()) embedded.emplace(std::move(font));
  }
  double advance = 0;  // in 1/1000 em
  if (embedded) {
    advance = 1000 * embedded->width(typed.text, 1);
  } else {
    const qc::metrics::StdFont times(qc::metrics::StdFont::Times);
    for (std::size_t pos = 0; pos < typed.text.size();) advance += times.char_width(qc::utf8::next(typed.text, pos));
  }
  const double size = advance > 0 && w < s0 * advance / 1000 ? w * 1000 / advance : s0;
  const double x = r.x0, y = r.y0 + 0.25 * h;
  std::string content;
  if (embedded) {
    content = fs_color(color, false) + " " + embedded->show("SigF", typed.text, size, x, y);
    if (auto resources = embedded->resources())
      for (auto& [name, dict] : *resources) fonts.set(name, Object(std::move(dict)));
  } else {
    content = fs_color(color, false) + " BT /SigF " + fs_num(size) + " Tf " + fs_nums({x, y}) + " Td (" +
              qc::builder::pdf_text(typed.text) + ") Tj ET";
  }
  return form(r, content, std::move(fonts));
}

obj::Stream drawn_form(const SavedSignature::Drawn& drawn, const obj::Rect& r, const Color& color) {
  const double w = r.x1 - r.x0, h = r.y1 - r.y0;
  const double s = std::min(w / std::max<double>(drawn.width, 1), h / std::max<double>(drawn.height, 1));
  std::string content = fs_color(color, true) + " 1.4 w 1 J 1 j\n";
  for (const auto& stroke : drawn.strokes) {
    for (std::size_t i = 0; i < stroke.size(); ++i) {
      content += fs_nums({r.x0 + s * stroke[i][0], r.y1 - s * stroke[i][1]});
      content += i == 0 ? " m " : " l ";
    }
    content += "S\n";
  }
  return form(r, content, std::nullopt);
}

Object rect_object(const obj::Rect& r) { return Object::rect(r); }

}  // namespace

Color color_of(const prefs::Rgb& rgb) { return {rgb[0] / 255.0, rgb[1] / 255.0, rgb[2] / 255.0}; }

std::optional<std::string_view> mark_name(Tool tool) {
  switch (tool) {
    case Tool::FsCheck: return "FSCheck";
    case Tool::FsCross: return "FSCross";
    case Tool::FsCircle: return "FSCircle";
    case Tool::FsDot: return "FSDot";
    default: return std::nullopt;
  }
}

obj::Rect mark_box(geom::DPoint at) { return {at.x - 6, at.y - 6, at.x + 6, at.y + 6}; }

std::string mark_content(Tool tool, geom::DPoint at, const Color& color) {
  const double x = at.x, y = at.y;
  switch (tool) {
    case Tool::FsCheck:
      return fs_color(color, true) + " 1.6 w 1 J 1 j " + fs_nums({x - 4.5, y}) + " m " +
             fs_nums({x - 6 + 4.8, y - 4.5}) + " l " + fs_nums({x + 5, y + 5}) + " l S";
    case Tool::FsCross:
      return fs_color(color, true) + " 1.6 w 1 J " + fs_nums({x - 4.5, y - 4.5}) + " m " +
             fs_nums({x + 4.5, y + 4.5}) + " l " + fs_nums({x - 4.5, y + 4.5}) + " m " +
             fs_nums({x + 4.5, y - 4.5}) + " l S";
    case Tool::FsCircle: {
      constexpr double r = 5, k = 2.7615;
      std::string s = fs_color(color, true) + " 1.6 w " + fs_nums({x + r, y}) + " m ";
      s += fs_nums({x + r, y + k, x + k, y + r, x, y + r}) + " c ";
      s += fs_nums({x - k, y + r, x - r, y + k, x - r, y}) + " c ";
      s += fs_nums({x - r, y - k, x - k, y - r, x, y - r}) + " c ";
      s += fs_nums({x + k, y - r, x + r, y - k, x + r, y}) + " c S";
      return s;
    }
    case Tool::FsDot:
      return fs_color(color, false) + " " + fs_nums({x - 2, y - 2, 4, 4}) + " re f";
    default:
      return {};
  }
}

Matrix turn(int rotation, geom::DPoint pivot) {
  int quarter = static_cast<int>(std::lround(rotation / 90.0)) % 4;
  if (quarter < 0) quarter += 4;
  // /Rotate turns the page clockwise on screen; the form turns the other way to stay upright.
  static constexpr double kCos[4] = {1, 0, -1, 0}, kSin[4] = {0, 1, 0, -1};
  const double a = kCos[quarter], b = kSin[quarter], c = -kSin[quarter], d = kCos[quarter];
  return {a, b, c, d, pivot.x - (a * pivot.x + c * pivot.y), pivot.y - (b * pivot.x + d * pivot.y)};
}

obj::Rect turned_box(const obj::Rect& box, const Matrix& m) {
  const double xs[2] = {box.x0, box.x1}, ys[2] = {box.y0, box.y1};
  obj::Rect out{INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (double x : xs)
    for (double y : ys) {
      const double tx = m[0] * x + m[2] * y + m[4], ty = m[1] * x + m[3] * y + m[5];
      out.x0 = std::min(out.x0, tx);
      out.y0 = std::min(out.y0, ty);
      out.x1 = std::max(out.x1, tx);
      out.y1 = std::max(out.y1, ty);
    }
  return out;
}

obj::Stream form(const obj::Rect& box, std::string_view content, std::optional<Dict> fonts,
                 std::optional<Matrix> matrix) {
  Dict d = Dict()
               .with("Type", Object::name("XObject"))
               .with("Subtype", Object::name("Form"))
               .with("BBox", rect_object(box));
  if (matrix && !is_identity(*matrix)) d.set("Matrix", Object::reals(*matrix));
  if (fonts) d.set("Resources", Object(Dict().with("Font", Object(std::move(*fonts)))));
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(content.data());
  return obj::Stream::deflated(std::move(d), std::span<const std::uint8_t>(bytes, content.size()));
}

double signature_ratio(const SavedSignature& entry) {
  if (const auto* image = std::get_if<SavedSignature::Image>(&entry.value))
    return static_cast<double>(image->width) / std::max<double>(image->height, 1);
  if (const auto* drawn = std::get_if<SavedSignature::Drawn>(&entry.value))
    return static_cast<double>(drawn->width) / std::max<double>(drawn->height, 1.0);
  const auto& typed = std::get<SavedSignature::Typed>(entry.value);
  return std::max(static_cast<double>(char_count(typed.text)) * 0.5, 1.5);
}

obj::Rect signature_rect(const SavedSignature& entry, bool initials, geom::DPoint at) {
  const double h = initials ? 24 : 36;
  return {at.x, at.y - h, at.x + h * signature_ratio(entry), at.y};
}

obj::Stream signature_form(const SavedSignature& entry, const obj::Rect& rect, const Color& color) {
  if (const auto* typed = std::get_if<SavedSignature::Typed>(&entry.value)) return typed_form(*typed, rect, color);
  if (const auto* drawn = std::get_if<SavedSignature::Drawn>(&entry.value)) return drawn_form(*drawn, rect, color);
  return form(rect, "", std::nullopt);
}

std::expected<ObjRef, qc::Error> add_mark(qc::edit::Edit& e, std::size_t page, Tool tool, geom::DPoint at,
                                          const Color& color, std::string_view author, int rotation) {
  const auto name = mark_name(tool);
  if (!name) return std::unexpected(qc::Error::unsupported("not a mark tool"));
  (void)TRY(e.page_dict(page));
  const obj::Rect box = mark_box(at);
  const ObjRef ap = e.update().alloc();
  e.update().set(ap, Object(form(box, mark_content(tool, at, color), std::nullopt, turn(rotation, at))));
  Dict d = Dict()
               .with("Subtype", Object::name("Stamp"))
               .with("Name", Object::name(*name))
               .with("Rect", rect_object(box))
               .with("T", fs_text(author))
               .with("AP", Object(Dict().with("N", Object(ap))));
  return qc::edit::add_annotation(e, page, std::move(d));
}

std::expected<ObjRef, qc::Error> add_signature(qc::edit::Edit& e, std::size_t page, const SavedSignature& entry,
                                               const qc::images::Rgba* picture, geom::DPoint at, bool initials,
                                               const Color& color, std::string_view author, int rotation) {
  (void)TRY(e.page_dict(page));
  const obj::Rect rect = signature_rect(entry, initials, at);
  const Matrix m = turn(rotation, at);
  obj::Stream appearance;
  if (std::holds_alternative<SavedSignature::Image>(entry.value)) {
    if (!picture) return std::unexpected(qc::Error::unsupported("the signature's picture is missing"));
    auto xobject = qc::images::image_xobject(picture->pixels, picture->width, picture->height);
    if (xobject.mask) {
      const ObjRef mask = e.update().alloc();
      e.update().set(mask, Object(std::move(*xobject.mask)));
      xobject.image.dict.set("SMask", Object(mask));
    }
    const ObjRef image = e.update().alloc();
    e.update().set(image, Object(std::move(xobject.image)));
    appearance = qc::images::image_form(rect, image);
    if (!is_identity(m)) appearance.dict.set("Matrix", Object::reals(m));
  } else {
    appearance = signature_form(entry, rect, color);
    if (!is_identity(m)) appearance.dict.set("Matrix", Object::reals(m));
  }
  const ObjRef ap = e.update().alloc();
  e.update().set(ap, Object(std::move(appearance)));
  Dict d = Dict()
               .with("Subtype", Object::name("Stamp"))
               .with("Name", Object::name(initials ? "FSInitials" : "FSSignature"))
               .with("Rect", rect_object(turned_box(rect, m)))
               .with("T", fs_text(author))
               .with("Subj", fs_text(initials ? "Initials" : "Signature"))
               .with("AP", Object(Dict().with("N", Object(ap))));
  return qc::edit::add_annotation(e, page, std::move(d));
}

namespace {

int page_rotation(const tab::Tab& tab, std::size_t page) {
  const auto* info = tab.doc ? tab.doc->page(page) : nullptr;
  return info ? info->rotation : 0;
}

std::optional<std::vector<std::uint8_t>> fs_read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

}  // namespace

void place_mark(tab::Tab& tab, const prefs::Prefs& prefs, tools::ToolState& state, Tool tool, std::size_t page,
                geom::DPoint at) {
  if (!mark_name(tool)) return;
  const Color color = color_of(state.props_for(prefs, tool).color);
  const int rotation = page_rotation(tab, page);
  tools::commit(tab, state, [&](qc::edit::Edit& e) -> std::expected<void, qc::Error> {
    (void)TRY(add_mark(e, page, tool, at, color, prefs.author, rotation));
    return {};
  });
}

void place_signature(tab::Tab& tab, const prefs::Prefs& prefs, tools::ToolState& state, bool initials,
                     std::size_t page, geom::DPoint at) {
  const auto& list = initials ? prefs.initials : prefs.signatures;
  if (list.empty()) {
    state.pending_signature = tools::PendingSignature{at, page, initials};
    return;
  }
  const SavedSignature entry = list.front();
  const Color color = color_of(state.props_for(prefs, initials ? Tool::FsInitials : Tool::FsSignature).color);
  std::optional<qc::images::Rgba> picture;
  if (const auto* image = std::get_if<SavedSignature::Image>(&entry.value)) {
    if (auto bytes = fs_read_whole(image->file)) picture = qc::images::decode_file(*bytes);
    if (!picture) {
      state.message = "The picture of this signature cannot be read (" + image->file.string() +
                      "). Remove it and add it again.";
      return;
    }
  }
  const int rotation = page_rotation(tab, page);
  tools::commit(tab, state, [&](qc::edit::Edit& e) -> std::expected<void, qc::Error> {
    (void)TRY(add_signature(e, page, entry, picture ? &*picture : nullptr, at, initials, color, prefs.author,
                            rotation));
    return {};
  });
}

bool has_signatures(tab::Tab& tab) {
  if (!tab.doc) return false;
  const std::size_t pages = tab.doc->page_count();
  for (std::size_t p = 0; p < pages; ++p) {
    const auto annots = tab.annotations(p);
    if (!annots) continue;
    for (const auto& a : *annots)
      if (a.subtype == "Stamp" && a.icon && (*a.icon == "FSSignature" || *a.icon == "FSInitials")) return true;
  }
  return false;
}

bool has_signatures(const quorsel_core::document::Document& doc) {
  const std::size_t pages = doc.page_count();
  for (std::size_t p = 0; p < pages; ++p)
    for (const auto& a : quorsel_core::annot::page_annotations(doc, p))
      if (a.subtype == "Stamp" && a.icon && (*a.icon == "FSSignature" || *a.icon == "FSInitials")) return true;
  return false;
}

std::expected<DrawnSignatures, std::string> draw_signatures(const quorsel_core::document::Document& doc) {
  std::size_t count = 0;
  auto bytes = qc::edit::apply_shared(doc, [&](qc::edit::Edit& e) -> std::expected<void, qc::Error> {
    count = qc::flatten::flatten(e, {}, 3);
    return {};
  });
  if (!bytes) return std::unexpected(bytes.error().message());
  return DrawnSignatures{std::move(*bytes), count};
}

std::expected<std::size_t, std::string> apply_signatures(tab::Tab& tab) {
  if (!has_signatures(tab)) return 0;
  auto drawn = TRY(draw_signatures(*tab.doc));
  if (auto installed = tab.apply_edit(std::move(drawn.bytes)); !installed)
    return std::unexpected(installed.error().message());
  return drawn.count;
}

std::string_view applied_suffix(std::size_t count) {
  if (count == 0) return "";
  if (count == 1) return ". The signature is now part of the page and can no longer be moved.";
  return ". The signatures are now part of the page and can no longer be moved.";
}

bool apply_chip_change(prefs::Prefs& prefs, bool initials, const ChipChange& change) {
  auto& list = initials ? prefs.initials : prefs.signatures;
  bool changed = false;
  if (change.use && *change.use < list.size()) {
    std::rotate(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(*change.use),
                list.begin() + static_cast<std::ptrdiff_t>(*change.use) + 1);
    changed = true;
  }
  if (change.remove && *change.remove < list.size()) {
    prefs.remove_signature(initials, *change.remove);
    changed = true;
  }
  return changed;
}

}  // namespace tirven::fillsign
