#include "core/organize/impose.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <utility>

#include "core/forms/decode.h"
#include "core/organize/organize.h"
#include "core/syntax/try.h"
#include "core/syntax/writer.h"
#include "core/write/builder.h"
#include "core/write/limits.h"

namespace quorsel_core::impose {

namespace {

using obj::Dict;
using obj::Object;
using obj::ObjRef;

constexpr double kTinyBox = 1.0 / 4096;
constexpr std::uint64_t kMaxPosterSheets = 10000;

std::optional<double> number_of(const document::Document& doc, const Object& value) {
  const Object v = value.as_ref() ? doc.resolve(value) : value;
  if (const std::int64_t* i = v.as_int()) return static_cast<double>(*i);
  if (const double* d = v.as_real()) return *d;
  return std::nullopt;
}

// Four finite numbers, normalised; nothing otherwise.
std::optional<obj::Rect> box_of(const document::Document& doc, const Dict& page, std::string_view key) {
  const Object* entry = page.get(key);
  if (!entry) return std::nullopt;
  const Object value = entry->as_ref() ? doc.resolve(*entry) : *entry;
  const obj::Array* a = value.as_array();
  if (!a || a->size() != 4) return std::nullopt;
  std::array<double, 4> n{};
  for (std::size_t i = 0; i < 4; ++i) {
    auto v = number_of(doc, (*a)[i]);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    n[i] = *v;
  }
  return obj::Rect{std::min(n[0], n[2]), std::min(n[1], n[3]), std::max(n[0], n[2]), std::max(n[1], n[3])};
}

// The crop box cut to the media box, or the Letter page when nothing usable is there.
obj::Rect visible_box(const document::Document& doc, const Dict& page) {
  const obj::Rect letter{0, 0, 612, 792};
  const auto media = box_of(doc, page, "MediaBox");
  const auto crop = box_of(doc, page, "CropBox");
  obj::Rect b;
  if (media && crop) {
    b.x0 = std::max(media->x0, crop->x0);
    b.y0 = std::max(media->y0, crop->y0);
    b.x1 = std::max(std::min(media->x1, crop->x1), b.x0);
    b.y1 = std::max(std::min(media->y1, crop->y1), b.y0);
  } else if (media) {
    b = *media;
  } else if (crop) {
    b = *crop;
  } else {
    return letter;
  }
  const double w = b.x1 - b.x0, h = b.y1 - b.y0;
  if (!std::isfinite(w) || !std::isfinite(h) || w <= kTinyBox || h <= kTinyBox) return letter;
  return b;
}

int rotation_of(const document::Document& doc, const Dict& page) {
  const Object* r = page.get("Rotate");
  if (!r) return 0;
  auto v = number_of(doc, *r);
  if (!v || !std::isfinite(*v) || std::fabs(*v) > 1e9) return 0;
  const auto t = static_cast<std::int64_t>(std::trunc(*v));
  return static_cast<int>(((t % 360) + 360) % 360);
}

std::vector<ObjRef> content_streams(const Dict& page) {
  const Object* c = page.get("Contents");
  if (!c) return {};
  if (const ObjRef* r = c->as_ref()) return {*r};
  std::vector<ObjRef> out;
  if (const obj::Array* a = c->as_array())
    for (const Object& item : *a)
      if (const ObjRef* r = item.as_ref()) out.push_back(*r);
  return out;
}

// The platform parser inflates what it can of damaged Flate data without saying so; our own
// inflater refuses it, so plain and singly Flate-compressed streams are read with it.
std::optional<obj::Bytes> content_data(const document::Document& doc, ObjRef ref, std::size_t limit) {
  const auto owned = doc.owned(ref);
  const obj::Stream* s = owned ? owned->as_stream() : nullptr;
  if (!s) return std::nullopt;
  const Object* filter = s->dict.get("Filter");
  const Object f = filter && filter->as_ref() ? doc.resolve(*filter) : (filter ? *filter : Object());
  const bool plain = !filter || f.is_null();
  const bool flate = f.as_name() && *f.as_name() == "FlateDecode" && !s->dict.get("DecodeParms");
  if (plain || flate) {
    if (plain && s->data.size() > limit) return std::nullopt;
    if (auto data = forms::decode_stream(*s)) return data;
    return std::nullopt;
  }
  auto data = doc.stream_data(ref, limit);
  if (!data) return std::nullopt;
  return std::move(*data);
}

void append(std::string& out, std::initializer_list<double> values, std::string_view tail) {
  writer::Buffer b;
  bool first = true;
  for (double v : values) {
    if (!first) b.push_back(' ');
    first = false;
    writer::write_real(b, v);
  }
  out.append(b.begin(), b.end());
  out.append(tail);
}

std::expected<void, Error> check_paper(double w, double h) {
  if (!std::isfinite(w) || !std::isfinite(h) || w <= 0 || h <= 0)
    return std::unexpected(Error::unsupported("the paper size is not valid"));
  return {};
}

Error too_small() { return Error::unsupported("the paper is too small for this layout"); }

// Each page placed once per call, however many cells show it.
class Placer {
 public:
  Placer(builder::PdfBuilder& out, const document::Document& doc) : out_(out), doc_(doc), copier_(doc) {}

  std::expected<const Placed*, Error> get(std::size_t page) {
    if (auto it = placed_.find(page); it != placed_.end()) return &it->second;
    Placed p = TRY(place(out_, doc_, copier_, page));
    if (p.content_missing) incomplete_.insert(page + 1);
    return &placed_.emplace(page, p).first->second;
  }

  std::vector<std::size_t> incomplete() const { return {incomplete_.begin(), incomplete_.end()}; }

 private:
  builder::PdfBuilder& out_;
  const document::Document& doc_;
  organize::Copier copier_;
  std::map<std::size_t, Placed> placed_;
  std::set<std::size_t> incomplete_;
};

std::expected<Imposed, Error> finish(builder::PdfBuilder&& out, const Placer& placer) {
  Imposed r;
  r.bytes = TRY(std::move(out).finish_with(Dict(), std::nullopt, std::nullopt));
  r.incomplete_pages = placer.incomplete();
  return r;
}

// Scale of a shown size fitted into a box, at least some positive amount.
double fit(double box_w, double box_h, const Placed& p) { return std::min(box_w / p.width, box_h / p.height); }

}  // namespace

Grid grid(std::uint64_t n) {
  // Beyond this no paper gives a usable cell; the bound keeps the arithmetic exact.
  const std::uint64_t k = std::clamp<std::uint64_t>(n, 1, std::uint64_t{1} << 40);
  switch (k) {
    case 2: return {2, 1, true};
    case 4: return {2, 2, false};
    case 6: return {3, 2, true};
    case 9: return {3, 3, false};
    case 16: return {4, 4, false};
    default: break;
  }
  auto columns = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(k)));
  while (columns * columns < k) ++columns;
  while (columns > 1 && (columns - 1) * (columns - 1) >= k) --columns;
  return {columns, (k + columns - 1) / columns, false};
}

std::vector<Side> booklet_sides(std::size_t count) {
  const std::size_t n = (count + 3) / 4 * 4;
  auto slot = [count](std::size_t i) -> std::optional<std::size_t> {
    if (i < count) return i;
    return std::nullopt;
  };
  std::vector<Side> sides;
  sides.reserve(n / 2);
  for (std::size_t k = 0; k < n / 4; ++k) {
    sides.push_back({slot(n - 1 - 2 * k), slot(2 * k)});
    sides.push_back({slot(2 * k + 1), slot(n - 2 - 2 * k)});
  }
  return sides;
}

PosterTiles poster_tiles(double shown_width, double shown_height, const PosterOptions& options, double w,
                         double h) {
  const double dx = (w - 72) - options.overlap, dy = (h - 72) - options.overlap;
  auto count = [&](double size, double step) -> std::uint64_t {
    const double c = std::ceil((options.scale * size - options.overlap) / step);
    if (!(c >= 1)) return 1;
    return c > 1e15 ? static_cast<std::uint64_t>(1e15) : static_cast<std::uint64_t>(c);
  };
  return {count(shown_width, dx), count(shown_height, dy)};
}

std::string poster_label(std::size_t page, std::uint64_t row, std::uint64_t rows, std::uint64_t column,
                         std::uint64_t columns, double scale) {
  char percent[64];
  std::snprintf(percent, sizeof percent, "%.0f", scale * 100);
  return "Page " + std::to_string(page) + " - row " + std::to_string(row) + " of " + std::to_string(rows) +
         ", column " + std::to_string(column) + " of " + std::to_string(columns) + " (" + percent + "%)";
}

std::expected<Placed, Error> place(builder::PdfBuilder& out, const document::Document& doc,
                                   organize::Copier& copier, std::size_t page) {
  const auto ref = page < doc.page_count() ? doc.page_ref(page) : std::nullopt;
  if (!ref) return std::unexpected(Error::no_such_page(page));
  const auto flat = organize::flattened_page(doc, *ref);
  if (!flat) return std::unexpected(Error::malformed("page"));

  const obj::Rect box = visible_box(doc, *flat);
  const double w = box.x1 - box.x0, h = box.y1 - box.y0;

  Placed p;
  obj::Bytes content;
  const auto limit = static_cast<std::size_t>(
      std::min<std::uint64_t>(limits::application_limits().max_stream_bytes, SIZE_MAX));
  for (ObjRef s : content_streams(*flat)) {
    auto data = content_data(doc, s, limit);
    if (!data) {
      p.content_missing = true;
      continue;
    }
    content.insert(content.end(), data->begin(), data->end());
    content.push_back('\n');
  }

  Object resources = Object(Dict());
  if (const Object* r = flat->get("Resources")) {
    Object copied = copier.copy_obj(out, *r);
    if (copied.as_dict() || copied.as_ref()) resources = std::move(copied);
  }
  Dict form = Dict::typed("XObject")
                  .with("Subtype", Object::name("Form"))
                  .with("BBox", Object::reals(std::array{box.x0, box.y0, box.x1, box.y1}))
                  .with("Resources", std::move(resources));
  p.form = out.alloc();
  TRY(out.set(p.form, Object(obj::Stream::deflated(std::move(form), content))));

  switch (rotation_of(doc, *flat)) {
    case 90:
      p.transform = {0, -1, 1, 0, -box.y0, w + box.x0};
      p.width = h;
      p.height = w;
      break;
    case 180:
      p.transform = {-1, 0, 0, -1, w + box.x0, h + box.y0};
      p.width = w;
      p.height = h;
      break;
    case 270:
      p.transform = {0, 1, -1, 0, h + box.y0, -box.x0};
      p.width = h;
      p.height = w;
      break;
    default:
      p.transform = {1, 0, 0, 1, -box.x0, -box.y0};
      p.width = w;
      p.height = h;
      break;
  }
  return p;
}

std::string draw(const Transform& t, std::string_view name, double s, double x, double y) {
  std::string out = "q ";
  append(out, {s * t[0], s * t[1], s * t[2], s * t[3], x + s * t[4], y + s * t[5]}, " cm ");
  writer::Buffer b;
  writer::write_name(b, name);
  out.append(b.begin(), b.end());
  out.append(" Do Q\n");
  return out;
}

obj::ObjRef sheet(builder::PdfBuilder& out, std::string_view content,
                  std::span<const std::pair<std::string, obj::ObjRef>> forms, double w, double h) {
  Dict resources = builder::helvetica_resources();
  Dict xobjects;
  for (const auto& [name, ref] : forms) xobjects.set(name, Object(ref));
  resources.set("XObject", Object(std::move(xobjects)));
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(content.data());
  return out.add_page(std::span<const std::uint8_t>(bytes, content.size()), std::move(resources), w, h);
}

std::expected<Imposed, Error> n_up(const document::Document& doc, std::span<const std::size_t> pages,
                                   std::uint64_t n, bool borders, double w, double h) {
  TRY(check_paper(w, h));
  const Grid g = grid(n);
  const double sw = g.landscape ? std::max(w, h) : std::min(w, h);
  const double sh = g.landscape ? std::min(w, h) : std::max(w, h);
  const double k = (sw - 36) / static_cast<double>(g.columns);
  const double j = (sh - 36) / static_cast<double>(g.rows);
  if (!(k > 6) || !(j > 6)) return std::unexpected(too_small());
  const double top = sh - 18;
  const std::uint64_t per_sheet = g.columns * g.rows;

  builder::PdfBuilder out;
  Placer placer(out, doc);
  for (std::size_t first = 0; first < pages.size(); first += per_sheet) {
    const std::size_t end = static_cast<std::size_t>(std::min<std::uint64_t>(pages.size(), first + per_sheet));
    std::string content;
    std::vector<std::pair<std::string, ObjRef>> forms;
    for (std::size_t i = 0; i < end - first; ++i) {
      const Placed& p = *TRY(placer.get(pages[first + i]));
      const auto col = static_cast<double>(i % g.columns), row = static_cast<double>(i / g.columns);
      const double s = fit(k - 6, j - 6, p);
      const double x = 18 + k * col + (k - s * p.width) / 2;
      const double y = top - j * (row + 1) + (j - s * p.height) / 2;
      std::string name = "P" + std::to_string(i);
      content += draw(p.transform, name, s, x, y);
      if (borders) {
        content += "0.5 G 0.5 w ";
        append(content, {x, y, s * p.width, s * p.height}, " re S\n");
      }
      forms.emplace_back(std::move(name), p.form);
    }
    sheet(out, content, forms, sw, sh);
  }
  return finish(std::move(out), placer);
}

std::expected<Imposed, Error> booklet(const document::Document& doc, std::span<const std::size_t> pages,
                                      double w, double h) {
  TRY(check_paper(w, h));
  const double sw = std::max(w, h), sh = std::min(w, h);
  const double a = sw / 2;
  constexpr double m = 18;
  if (!(a - 2 * m > 0) || !(sh - 2 * m > 0)) return std::unexpected(too_small());

  builder::PdfBuilder out;
  Placer placer(out, doc);
  // Every page placed in order before the sheets, so the forms are numbered in page order.
  std::vector<const Placed*> slots;
  slots.reserve(pages.size());
  for (std::size_t page : pages) slots.push_back(TRY(placer.get(page)));

  for (const Side& side : booklet_sides(pages.size())) {
    std::string content;
    std::vector<std::pair<std::string, ObjRef>> forms;
    auto half = [&](std::optional<std::size_t> slot, double left, const char* name) {
      if (!slot) return;
      const Placed& p = *slots[*slot];
      const double s = fit(a - 2 * m, sh - 2 * m, p);
      content += draw(p.transform, name, s, left + (a - s * p.width) / 2, (sh - s * p.height) / 2);
      forms.emplace_back(name, p.form);
    };
    half(side.left, 0, "P0");
    half(side.right, a, "P1");
    sheet(out, content, forms, sw, sh);
  }
  return finish(std::move(out), placer);
}

std::expected<Imposed, Error> poster(const document::Document& doc, std::span<const std::size_t> pages,
                                     const PosterOptions& options, double w, double h) {
  TRY(check_paper(w, h));
  if (!std::isfinite(options.scale) || !(options.scale > 0))
    return std::unexpected(Error::unsupported("the poster scale is not valid"));
  const double pw = w - 72, ph = h - 72;
  if (!(pw > 0) || !(ph > 0)) return std::unexpected(too_small());
  if (!std::isfinite(options.overlap) || options.overlap < 0 || options.overlap >= pw || options.overlap >= ph)
    return std::unexpected(Error::unsupported("the poster overlap is not valid"));
  const double dx = pw - options.overlap, dy = ph - options.overlap;

  // The sheet count from the pages' shown sizes, before anything is copied.
  std::uint64_t sheets = 0;
  for (std::size_t page : pages) {
    const auto ref = page < doc.page_count() ? doc.page_ref(page) : std::nullopt;
    if (!ref) return std::unexpected(Error::no_such_page(page));
    const auto flat = organize::flattened_page(doc, *ref);
    if (!flat) return std::unexpected(Error::malformed("page"));
    const obj::Rect box = visible_box(doc, *flat);
    const int r = rotation_of(doc, *flat);
    const bool turned = r == 90 || r == 270;
    const double bw = box.x1 - box.x0, bh = box.y1 - box.y0;
    const PosterTiles t = poster_tiles(turned ? bh : bw, turned ? bw : bh, options, w, h);
    const double here = static_cast<double>(t.columns) * static_cast<double>(t.rows);
    if (here > static_cast<double>(kMaxPosterSheets) || sheets + static_cast<std::uint64_t>(here) > kMaxPosterSheets) {
      char total[64];
      std::snprintf(total, sizeof total, "%.0f", static_cast<double>(sheets) + here);
      return std::unexpected(Error::unsupported(std::string("the poster would need ") + total + " sheets"));
    }
    sheets += static_cast<std::uint64_t>(here);
  }

  builder::PdfBuilder out;
  Placer placer(out, doc);
  for (std::size_t page : pages) {
    const Placed& p = *TRY(placer.get(page));
    const double sph = options.scale * p.height;
    const PosterTiles t = poster_tiles(p.width, p.height, options, w, h);
    const std::pair<std::string, ObjRef> form{"P", p.form};
    for (std::uint64_t row = 0; row < t.rows; ++row) {
      for (std::uint64_t col = 0; col < t.columns; ++col) {
        std::string content = "q ";
        append(content, {36, 36, pw, ph}, " re W n\n");
        content += draw(p.transform, "P", options.scale, 36 - static_cast<double>(col) * dx,
                        36 + ph - sph + static_cast<double>(row) * dy);
        content += "Q\n";
        if (options.cut_marks) {
          content += "0 G 0.5 w\n";
          for (const auto& [cx, cy] : {std::pair{36.0, 36.0}, std::pair{w - 36, 36.0}, std::pair{36.0, h - 36},
                                       std::pair{w - 36, h - 36}}) {
            const double ex = cx > 36 ? 1 : -1, ey = cy > 36 ? 1 : -1;
            append(content, {cx + 6 * ex, cy}, " m ");
            append(content, {cx + 24 * ex, cy}, " l S ");
            append(content, {cx, cy + 6 * ey}, " m ");
            append(content, {cx, cy + 24 * ey}, " l S\n");
          }
        }
        if (options.labels) {
          content += "BT /F1 8 Tf 0 g 36 18 Td (";
          content += builder::pdf_text(poster_label(page + 1, row + 1, t.rows, col + 1, t.columns, options.scale));
          content += ") Tj ET\n";
        }
        sheet(out, content, std::span(&form, 1), w, h);
      }
    }
  }
  return finish(std::move(out), placer);
}

}  // namespace quorsel_core::impose
