#include "core/compare/comparedocs.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/compare/compare.h"
#include "core/content/render.h"
#include "core/text/text.h"

namespace quorsel_core::comparedocs {

namespace {

namespace pdf = tirven::platform::pdf;

thread_local std::size_t g_table_entries = 0;

// The display transform of a page (user space to the page as displayed) and its inverse.
struct PageXform {
  pdf::Matrix m;
  std::pair<double, double> to_display(double x, double y) const {
    return {m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f};
  }
  std::pair<double, double> to_user(double X, double Y) const {
    const double det = m.a * m.d - m.b * m.c;
    if (det == 0) return {X, Y};
    return {(m.d * (X - m.e) - m.c * (Y - m.f)) / det, (-m.b * (X - m.e) + m.a * (Y - m.f)) / det};
  }
};

PageXform xform_of(const document::Document& doc, std::size_t page) {
  PageXform out;
  if (const auto* info = doc.page(page)) {
    const auto box = [](const obj::Rect& r) { return pdf::Box{r.x0, r.y0, r.x1, r.y1}; };
    out.m = text::page_geometry(box(info->media_box), box(info->crop_box), info->rotation).ctm;
  }
  return out;
}

Rect ordered_rect(double x0, double y0, double x1, double y1) {
  return Rect{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

Rect unite(const Rect& a, const Rect& b) {
  return Rect{std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

bool is_space_char(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

void append_char_utf8(std::string& s, char32_t c) {
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string joined_words(std::span<const Word* const> words) {
  std::string out;
  for (const Word* w : words) {
    if (!out.empty()) out += ' ';
    out += w->text;
  }
  return out;
}

std::vector<Rect> line_rects_of(std::span<const Word* const> words) {
  std::vector<Word> copy;
  copy.reserve(words.size());
  for (const Word* w : words) copy.push_back(Word{{}, w->rect});
  return line_rects(copy);
}

// Words by number, over both documents; the text is kept once however often it occurs.
using WordIds = std::unordered_map<std::string, std::uint32_t>;

// Every page's words as counted numbers, sorted by number, in one pool per document: the
// similarity of two pages is a merge. One pool rather than a list per page keeps a long
// document's counts out of the heap the page reading churns through (its holes outlive them),
// and a byte per count keeps them small.
class PageCounts {
 public:
  void add_page(std::span<const Word> page, WordIds& ids) {
    nums_.clear();
    for (const Word& w : page)
      nums_.push_back(ids.try_emplace(w.text, static_cast<std::uint32_t>(ids.size())).first->second);
    std::sort(nums_.begin(), nums_.end());
    for (std::size_t k = 0; k < nums_.size();) {
      std::size_t e = k + 1;
      while (e < nums_.size() && nums_[e] == nums_[k]) ++e;
      const std::size_t c = e - k;
      if (c >= kBig) big_.emplace_back(ids_.size(), static_cast<std::uint32_t>(c));
      ids_.push_back(nums_[k]);
      counts_.push_back(static_cast<std::uint8_t>(std::min(c, kBig)));
      k = e;
    }
    start_.push_back(ids_.size());
    totals_.push_back(static_cast<std::uint32_t>(nums_.size()));
  }
  void reserve_pages(std::size_t pages) {
    start_.reserve(pages + 1);
    totals_.reserve(pages);
  }
  std::size_t pages() const noexcept { return totals_.size(); }
  bool wordless(std::size_t p) const noexcept { return start_[p] == start_[p + 1]; }

  friend double similarity_of(const PageCounts& a, std::size_t p, const PageCounts& b, std::size_t q) {
    std::size_t i = a.start_[p], j = b.start_[q];
    const std::size_t ie = a.start_[p + 1], je = b.start_[q + 1];
    if (i == ie && j == je) return 1;
    // Shared words counted at the lower count; every word at the higher is the two totals less that.
    std::uint64_t lo = 0;
    while (i < ie && j < je) {
      const std::uint32_t x = a.ids_[i], y = b.ids_[j];
      if (x < y) {
        ++i;
      } else if (y < x) {
        ++j;
      } else {
        lo += std::min(a.count(i++), b.count(j++));
      }
    }
    const std::uint64_t hi = std::uint64_t{a.totals_[p]} + b.totals_[q] - lo;
    return hi == 0 ? 0 : static_cast<double>(lo) / static_cast<double>(hi);
  }

 private:
  static constexpr std::size_t kBig = 255;  // a count byte of this: the count is in big_
  std::uint32_t count(std::size_t k) const noexcept {
    if (counts_[k] != kBig) return counts_[k];
    return std::lower_bound(big_.begin(), big_.end(), std::pair<std::size_t, std::uint32_t>{k, 0})->second;
  }

  std::vector<std::uint32_t> ids_;
  std::vector<std::uint8_t> counts_;
  std::vector<std::size_t> start_ = {0};  // page p's words: [start_[p], start_[p + 1])
  std::vector<std::uint32_t> totals_;     // words on page p
  std::vector<std::pair<std::size_t, std::uint32_t>> big_;  // (word, count) by word
  std::vector<std::uint32_t> nums_;       // the page being added
};

PageCounts count_words(std::span<const std::vector<Word>> pages, WordIds& ids) {
  PageCounts out;
  out.reserve_pages(pages.size());
  for (const auto& page : pages) out.add_page(page, ids);
  return out;
}

// The pairing steps over a band of columns per row: row i holds columns [lo[i], lo[i] + width].
class BandTable {
 public:
  BandTable(std::size_t n, std::size_t m, std::size_t full_table) : m_(m) {
    banded_ = n * m > full_table;
    // Wide enough for the steepest diagonal, so every cell of the band reaches the end.
    const std::size_t slope = (m + n - 1) / n;
    width_ = banded_ ? std::min(m, 2 * kBand + 1 + 2 * slope) : m;
    lo_.resize(n + 1);
    for (std::size_t i = 0; i <= n; ++i) {
      if (!banded_) {
        lo_[i] = 0;
        continue;
      }
      const std::size_t centre = i < n ? i * m / n : m - 1;
      const std::size_t half = width_ / 2;
      const std::size_t low = centre > half ? centre - half : 0;
      lo_[i] = std::min(low, m - width_);
    }
    // One more column per row for the step to the right out of the band.
    choice_.assign(n * (width_ + 1), Step::Old);
  }

  bool in_band(std::size_t i, std::size_t j) const { return j >= lo_[i] && j < lo_[i] + width_; }
  std::size_t lo(std::size_t i) const { return lo_[i]; }
  std::size_t hi(std::size_t i) const { return std::min(m_, lo_[i] + width_ + 1); }  // exclusive, D cells
  std::size_t entries() const { return choice_.size(); }

  // The way out of cell (i, j): pair the two pages, or leave the old or the new one alone.
  enum class Step : std::uint8_t { Pair, Old, New };
  void set(std::size_t i, std::size_t j, Step step) { choice_[i * (width_ + 1) + (j - lo_[i])] = step; }
  // Outside the band nothing can be reached but by leaving the old page alone.
  Step at(std::size_t i, std::size_t j) const {
    if (j < lo_[i] || j >= hi(i)) return Step::Old;
    return choice_[i * (width_ + 1) + (j - lo_[i])];
  }

 private:
  std::size_t m_, width_ = 0;
  bool banded_ = false;
  std::vector<std::size_t> lo_;
  std::vector<Step> choice_;
};

constexpr double kMaxDistance = 2.0;

}  // namespace

const char* label(MarkKind kind) noexcept {
  switch (kind) {
    case MarkKind::InsertedText: return "Inserted text";
    case MarkKind::DeletedText: return "Deleted text";
    case MarkKind::ReplacedText: return "Replaced text";
    case MarkKind::LayoutChanged: return "Layout changed";
    case MarkKind::GraphicsChanged: return "Graphics changed";
    case MarkKind::InsertedPage: return "Inserted page";
    case MarkKind::DeletedPage: return "Deleted page";
  }
  return "";
}

std::size_t last_table_entries() noexcept { return g_table_entries; }

std::expected<Rect, Error> page_box(const document::Document& doc, std::size_t page) {
  auto box = doc.crop_box(page);
  if (!box) return std::unexpected(box.error());
  return ordered_rect(box->x0, box->y0, box->x1, box->y1);
}

std::expected<std::vector<Word>, Error> page_words(const document::Document& doc, std::size_t page) {
  if (page >= doc.page_count()) return std::unexpected(Error::no_such_page(page));
  auto tp = text::extract(doc, page);
  if (!tp) return std::unexpected(tp.error());
  const PageXform xf = xform_of(doc, page);
  std::vector<Word> out;
  bool open = false;
  text::Box box;
  std::string t;
  auto close = [&] {
    if (!open) return;
    const auto [ax, ay] = xf.to_user(box.x0, box.y0);
    const auto [bx, by] = xf.to_user(box.x1, box.y1);
    out.push_back(Word{std::move(t), ordered_rect(ax, ay, bx, by)});
    t.clear();
    open = false;
  };
  for (const text::TextChar& c : tp->chars) {
    if (is_space_char(c.ch)) {
      close();
      continue;
    }
    if (!open) {
      box = c.box;
      open = true;
    } else {
      box = text::Box{std::min(box.x0, c.box.x0), std::min(box.y0, c.box.y0),
                      std::max(box.x1, c.box.x1), std::max(box.y1, c.box.y1)};
    }
    append_char_utf8(t, c.ch);
  }
  close();
  return out;
}

std::vector<Rect> line_rects(std::span<const Word> words) {
  std::vector<Rect> out;
  for (const Word& w : words) {
    if (!out.empty()) {
      Rect& last = out.back();
      const double lc = (last.y0 + last.y1) / 2, wc = (w.rect.y0 + w.rect.y1) / 2;
      if (std::abs(lc - wc) < 0.5 * std::max(last.y1 - last.y0, w.rect.y1 - w.rect.y0)) {
        last = unite(last, w.rect);
        continue;
      }
    }
    out.push_back(w.rect);
  }
  return out;
}

double similarity(std::span<const Word> a, std::span<const Word> b) {
  WordIds ids;
  PageCounts ca, cb;
  ca.add_page(a, ids);
  cb.add_page(b, ids);
  return similarity_of(ca, 0, cb, 0);
}

namespace {

// The pairing over the pages' counted words (an empty count is a wordless page).
std::vector<PagePair> match_counts(const PageCounts& oc, const PageCounts& nc, std::size_t full_table) {
  const std::size_t n = oc.pages(), m = nc.pages();
  std::vector<PagePair> out;
  g_table_entries = 0;
  if (n == 0 || m == 0) {
    for (std::size_t i = 0; i < n; ++i) out.push_back(PagePair{i, std::nullopt});
    for (std::size_t j = 0; j < m; ++j) out.push_back(PagePair{std::nullopt, j});
    return out;
  }
  BandTable t(n, m, full_table);
  g_table_entries = t.entries();
  // Two rows of best totals at a time (this one and the one below, by column); the table
  // keeps only each cell's step, so memory grows with the band, never with n times m.
  constexpr double kNone = std::numeric_limits<double>::lowest();
  std::vector<double> below(m + 1, 0.0), row(m + 1, kNone);
  std::size_t below_lo = 0, below_hi = m;
  for (std::size_t i = n; i-- > 0;) {
    const std::size_t lo = t.lo(i), hi = t.hi(i);
    const auto down = [&](std::size_t j) {
      if (j == m || i + 1 == n) return 0.0;
      return j >= below_lo && j < below_hi ? below[j] : kNone;
    };
    for (std::size_t j = hi; j-- > lo;) {
      const double right = j + 1 == m ? 0.0 : j + 1 < hi ? row[j + 1] : kNone;
      const double sij = t.in_band(i, j) ? similarity_of(oc, i, nc, j) : -1.0;
      const double take = sij >= kMinSimilarity ? sij + down(j + 1) : kNone;
      const double best = std::max({take, down(j), right});
      row[j] = best;
      if (sij >= kMinSimilarity && std::abs(best - take) < 1e-9) t.set(i, j, BandTable::Step::Pair);
      else t.set(i, j, down(j) >= right ? BandTable::Step::Old : BandTable::Step::New);
    }
    std::swap(below, row);
    below_lo = lo;
    below_hi = hi;
  }
  std::size_t i = 0, j = 0;
  while (i < n && j < m) {
    switch (t.at(i, j)) {
      case BandTable::Step::Pair: out.push_back(PagePair{i++, j++}); break;
      case BandTable::Step::Old: out.push_back(PagePair{i++, std::nullopt}); break;
      case BandTable::Step::New: out.push_back(PagePair{std::nullopt, j++}); break;
    }
  }
  for (; i < n; ++i) out.push_back(PagePair{i, std::nullopt});
  for (; j < m; ++j) out.push_back(PagePair{std::nullopt, j});
  // A wordless old page alone followed by a wordless new page alone: one pair.
  std::vector<PagePair> folded;
  folded.reserve(out.size());
  for (const PagePair& p : out) {
    if (!p.old_page && !folded.empty() && folded.back().old_page && !folded.back().new_page &&
        oc.wordless(*folded.back().old_page) && nc.wordless(*p.new_page)) {
      folded.back().new_page = p.new_page;
      continue;
    }
    folded.push_back(p);
  }
  return folded;
}

}  // namespace

std::vector<PagePair> match_pages(std::span<const std::vector<Word>> old_words,
                                  std::span<const std::vector<Word>> new_words, std::size_t full_table) {
  WordIds ids;
  const auto oc = count_words(old_words, ids);
  const auto nc = count_words(new_words, ids);
  return match_counts(oc, nc, full_table);
}

void text_marks(std::size_t old_page, std::size_t new_page, std::span<const Word> old_words,
                std::span<const Word> new_words, std::vector<Mark>& out) {
  std::vector<std::string_view> a, b;
  a.reserve(old_words.size());
  b.reserve(new_words.size());
  for (const Word& w : old_words) a.emplace_back(w.text);
  for (const Word& w : new_words) b.emplace_back(w.text);
  const auto script = compare::myers(a, b);
  if (!script.empty()) {
    std::size_t h = 0;
    while (h < script.size()) {
      std::size_t e = h + 1;
      while (e < script.size() && (script[e].dir != script[e - 1].dir ||
                                   script[e].index == script[e - 1].index + 1))
        ++e;
      std::vector<const Word*> del, ins;
      for (std::size_t k = h; k < e; ++k)
        (script[k].dir < 0 ? del : ins)
            .push_back(script[k].dir < 0 ? &old_words[script[k].index] : &new_words[script[k].index]);
      Mark mk;
      mk.kind = del.empty() ? MarkKind::InsertedText : ins.empty() ? MarkKind::DeletedText : MarkKind::ReplacedText;
      mk.old_page = old_page;
      mk.new_page = new_page;
      mk.old_rects = line_rects_of(del);
      mk.new_rects = line_rects_of(ins);
      mk.old_text = joined_words(del);
      mk.new_text = joined_words(ins);
      out.push_back(std::move(mk));
      h = e;
    }
    return;
  }
  if (old_words.empty()) return;
  std::vector<double> dist(old_words.size());
  for (std::size_t k = 0; k < old_words.size(); ++k) {
    const Rect& o = old_words[k].rect;
    const Rect& n = new_words[k].rect;
    dist[k] = std::hypot((o.x0 + o.x1 - n.x0 - n.x1) / 2, (o.y0 + o.y1 - n.y0 - n.y1) / 2);
  }
  std::vector<double> sorted = dist;
  std::sort(sorted.begin(), sorted.end());
  if (sorted[sorted.size() / 2] <= kMaxDistance) return;
  std::optional<Rect> ob, nb;
  for (std::size_t k = 0; k < dist.size(); ++k) {
    if (dist[k] <= kMaxDistance) continue;
    ob = ob ? unite(*ob, old_words[k].rect) : old_words[k].rect;
    nb = nb ? unite(*nb, new_words[k].rect) : new_words[k].rect;
  }
  Mark mk;
  mk.kind = MarkKind::LayoutChanged;
  mk.old_page = old_page;
  mk.new_page = new_page;
  mk.old_rects = {*ob};
  mk.new_rects = {*nb};
  out.push_back(std::move(mk));
}

std::expected<void, Error> graphics_marks(const document::Document& old_doc, std::size_t old_page,
                                          const document::Document& new_doc, std::size_t new_page,
                                          std::span<const Word> old_words,
                                          std::span<const Word> new_words, float dpi,
                                          std::vector<Mark>& out) {
  const double s = static_cast<double>(dpi) / 72.0;
  render::RenderOptions opts;
  opts.scale = static_cast<float>(s);
  auto a = render::render_page(*old_doc.pdf(), old_page, opts);
  if (!a) return std::unexpected(a.error());
  auto b = render::render_page(*new_doc.pdf(), new_page, opts);
  if (!b) return std::unexpected(b.error());
  const PageXform oxf = xform_of(old_doc, old_page), nxf = xform_of(new_doc, new_page);
  auto mask = [&](render::Bitmap& bm, const PageXform& xf) {
    for (auto list : {old_words, new_words}) {
      for (const Word& w : list) {
        const auto [ax, ay] = xf.to_display(w.rect.x0, w.rect.y0);
        const auto [bx, by] = xf.to_display(w.rect.x1, w.rect.y1);
        const auto lo_px = [&](double v) { return std::max(std::floor((v - 1.5) * s), 0.0); };
        const auto hi_px = [&](double v, std::uint32_t limit) {
          return std::min(std::ceil((v + 1.5) * s), static_cast<double>(limit));
        };
        const double c0 = lo_px(std::min(ax, bx)), c1 = hi_px(std::max(ax, bx), bm.width);
        const double r0 = lo_px(std::min(ay, by)), r1 = hi_px(std::max(ay, by), bm.height);
        if (!(c0 < c1) || !(r0 < r1)) continue;
        for (auto y = static_cast<std::size_t>(r0); y < static_cast<std::size_t>(r1); ++y)
          for (auto x = static_cast<std::size_t>(c0); x < static_cast<std::size_t>(c1); ++x) {
            std::uint8_t* p = &bm.pixels[(y * bm.width + x) * 4];
            p[0] = 255, p[1] = 0, p[2] = 255, p[3] = 255;
          }
      }
    }
  };
  mask(*a, oxf);
  mask(*b, nxf);
  const std::size_t w = std::min(a->width, b->width), h = std::min(a->height, b->height);
  const std::size_t cols = (w + 3) / 4, rows = (h + 3) / 4;
  std::vector<std::uint8_t> changed(cols * rows, 0), taken(cols * rows, 0);
  auto magenta = [](const std::uint8_t* p) { return p[0] == 255 && p[1] == 0 && p[2] == 255; };
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      const std::uint8_t* p = &a->pixels[(y * a->width + x) * 4];
      const std::uint8_t* q = &b->pixels[(y * b->width + x) * 4];
      if (magenta(p) || magenta(q)) continue;
      if (std::abs(p[0] - q[0]) > 48 || std::abs(p[1] - q[1]) > 48 || std::abs(p[2] - q[2]) > 48)
        changed[(y / 4) * cols + x / 4] = 1;
    }
  }
  std::vector<std::size_t> stack;
  for (std::size_t start = 0; start < changed.size(); ++start) {
    if (!changed[start] || taken[start]) continue;
    taken[start] = 1;
    stack.assign(1, start);
    std::size_t count = 0, c0 = cols, c1 = 0, r0 = rows, r1 = 0;
    while (!stack.empty()) {
      const std::size_t cell = stack.back();
      stack.pop_back();
      const std::size_t cx = cell % cols, cy = cell / cols;
      ++count;
      c0 = std::min(c0, cx), c1 = std::max(c1, cx), r0 = std::min(r0, cy), r1 = std::max(r1, cy);
      for (std::size_t ny = cy > 2 ? cy - 2 : 0; ny <= std::min(rows - 1, cy + 2); ++ny)
        for (std::size_t nx = cx > 2 ? cx - 2 : 0; nx <= std::min(cols - 1, cx + 2); ++nx) {
          const std::size_t k = ny * cols + nx;
          if (changed[k] && !taken[k]) {
            taken[k] = 1;
            stack.push_back(k);
          }
        }
    }
    if (count < 2) continue;
    const double X0 = static_cast<double>(c0 * 4) / s, X1 = static_cast<double>(c1 * 4 + 4) / s;
    const double Y0 = static_cast<double>(r0 * 4) / s, Y1 = static_cast<double>(r1 * 4 + 4) / s;
    Mark mk;
    mk.kind = MarkKind::GraphicsChanged;
    mk.old_page = old_page;
    mk.new_page = new_page;
    for (auto [xf, rects] : {std::pair{&oxf, &mk.old_rects}, std::pair{&nxf, &mk.new_rects}}) {
      const auto [ax, ay] = xf->to_user(X0, Y0);
      const auto [bx, by] = xf->to_user(X1, Y1);
      rects->push_back(ordered_rect(ax, ay, bx, by));
    }
    out.push_back(std::move(mk));
  }
  return {};
}

std::expected<Comparison, Error> compare(const document::Document& old_doc,
                                         const document::Document& new_doc, const Options& options,
                                         const Progress& progress) {
  if (old_doc.page_count() > kMaxComparePages || new_doc.page_count() > kMaxComparePages)
    return std::unexpected(Error::unsupported(std::string(kTooManyPages)));
  // Only the counted words of every page are kept while pairing: the words themselves, with
  // their boxes, are read again for the pages that pair.
  WordIds ids;
  PageCounts oc, nc;
  for (auto [doc, list] : {std::pair{&old_doc, &oc}, std::pair{&new_doc, &nc}}) {
    list->reserve_pages(doc->page_count());
    for (std::size_t p = 0; p < doc->page_count(); ++p) {
      auto words = page_words(*doc, p);
      if (!words) return std::unexpected(words.error());
      list->add_page(*words, ids);
    }
  }
  ids = WordIds();
  Comparison out;
  out.pairs = match_counts(oc, nc, kFullTable);
  oc = {};
  nc = {};
  const std::size_t total = out.pairs.size();
  for (std::size_t i = 0; i < total; ++i) {
    if (progress && !progress(i, total)) break;
    const PagePair& p = out.pairs[i];
    if (p.old_page && p.new_page) {
      auto ow = page_words(old_doc, *p.old_page);
      if (!ow) return std::unexpected(ow.error());
      auto nw = page_words(new_doc, *p.new_page);
      if (!nw) return std::unexpected(nw.error());
      if (options.text) text_marks(*p.old_page, *p.new_page, *ow, *nw, out.marks);
      if (options.graphics) {
        auto g = graphics_marks(old_doc, *p.old_page, new_doc, *p.new_page, *ow, *nw, options.dpi, out.marks);
        if (!g) return std::unexpected(g.error());
      }
    } else if (p.old_page) {
      auto box = page_box(old_doc, *p.old_page);
      if (!box) return std::unexpected(box.error());
      Mark mk;
      mk.kind = MarkKind::DeletedPage;
      mk.old_page = p.old_page;
      mk.old_rects = {*box};
      out.marks.push_back(std::move(mk));
    } else {
      auto box = page_box(new_doc, *p.new_page);
      if (!box) return std::unexpected(box.error());
      Mark mk;
      mk.kind = MarkKind::InsertedPage;
      mk.new_page = p.new_page;
      mk.new_rects = {*box};
      out.marks.push_back(std::move(mk));
    }
  }
  if (progress) progress(total, total);
  return out;
}

}  // namespace quorsel_core::comparedocs
