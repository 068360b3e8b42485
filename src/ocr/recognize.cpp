#include "ocr/recognize.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "core/content/render.h"
#include "core/syntax/utf8.h"
#include "core/text/text.h"
#include "core/text/winansi.h"
#include "core/write/edit.h"
#include "ocr/editable.h"
#include "ocr/layer.h"
#include "ocr/words.h"

namespace quorsel_ocr {

namespace recognize_detail {

struct Affine {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  Vec2 apply(double x, double y) const { return {a * x + c * y + e, b * x + d * y + f}; }
};

Affine inverse(const Affine& m) {
  const double det = m.a * m.d - m.b * m.c;
  return {m.d / det, -m.b / det, -m.c / det, m.a / det, (m.c * m.f - m.d * m.e) / det, (m.b * m.e - m.a * m.f) / det};
}

// Whether Helvetica with WinAnsiEncoding can show every character of the words.
bool winansi_only(std::span<const Word> words) {
  for (const Word& w : words) {
    std::size_t pos = 0;
    while (pos < w.text.size()) {
      const std::size_t before = pos;
      const char32_t c = quorsel_core::utf8::next(w.text, pos);
      // An invalid byte decodes as U+FFFD, which WinAnsi lacks too.
      if (!quorsel_core::winansi::encode(c)) return false;
      if (pos == before) return false;
    }
  }
  return true;
}

// What a worker hands back for one page.
struct PageResult {
  PageOutcome outcome = Cancelled{};
  bool keep = false;
  std::vector<PageWord> words;
  std::optional<Background> background;
  double scale = 1;
};

PageResult recognize_one(const quorsel_core::document::Document& doc, std::size_t page, const Engine& engine,
                         const Options& options) {
  namespace render = quorsel_core::render;
  PageResult r;
  if (!options.include_text_pages && page_has_text(doc, page)) {
    r.outcome = Skipped{};
    return r;
  }
  const auto& view = doc.pdf();
  if (!view) {
    r.outcome = Failed{"the document cannot be rendered"};
    return r;
  }
  // Words must be mapped back at the scale the render used, which clamps large pages.
  const auto pixels = render::page_pixels(*view, page, options.dpi / 72.0f);
  if (!pixels) {
    r.outcome = Failed{pixels.error().message()};
    return r;
  }
  render::RenderOptions ro;
  ro.scale = pixels->scale;
  ro.background = {255, 255, 255, 255};
  auto bitmap = render::render_page(*view, page, ro);
  if (!bitmap) {
    r.outcome = Failed{bitmap.error().message()};
    return r;
  }
  Image image{std::move(bitmap->pixels), bitmap->width, bitmap->height};
  if (image.pixels.size() / 4 < std::size_t{image.width} * image.height) {
    r.outcome = Failed{"bad page image"};
    return r;
  }
  auto words = engine.recognize(image, options.languages);
  if (!words) {
    r.outcome = Failed{words.error().message()};
    return r;
  }
  auto page_words = to_page_words(doc, page, *words, pixels->scale);
  if (!page_words) {
    r.outcome = Failed{page_words.error().message()};
    return r;
  }
  Recognized rec;
  rec.words = page_words->size();
  for (const PageWord& w : *page_words)
    if (w.confidence && *w.confidence < options.suspect_below) ++rec.suspects;
  r.outcome = rec;
  r.keep = true;
  r.scale = pixels->scale;
  if (options.editable && winansi_only(*words)) {
    // The painted background as JPEG rather than the bitmap: a 300 dpi page is tens of MB.
    auto background = editable_background(std::move(image), *words);
    if (background) r.background = std::move(*background);
  }
  r.words = std::move(*page_words);
  return r;
}

}  // namespace recognize_detail

bool page_has_text(const quorsel_core::document::Document& doc, std::size_t page) {
  if (ocr_layer(doc, page)) return false;
  const auto text = quorsel_core::text::extract(doc, page);
  if (!text) return false;
  for (const auto& c : text->chars)
    if (!c.inserted && !quorsel_core::utf8::is_white_space(c.ch)) return true;
  return false;
}

std::expected<std::vector<PageWord>, OcrError> to_page_words(const quorsel_core::document::Document& doc,
                                                             std::size_t page, std::span<const Word> words,
                                                             double scale) {
  using recognize_detail::Affine;
  const auto* info = doc.page(page);
  if (!info) return std::unexpected(OcrError::pdf(quorsel_core::Error::no_such_page(page)));
  if (!(scale > 0) || !std::isfinite(scale))
    return std::unexpected(OcrError::message("the page image has no positive scale"));
  namespace pdf = tirven::platform::pdf;
  const auto box = [](const quorsel_core::obj::Rect& rc) { return pdf::Box{rc.x0, rc.y0, rc.x1, rc.y1}; };
  const auto ctm = quorsel_core::text::page_geometry(box(info->media_box), box(info->crop_box), info->rotation).ctm;
  const Affine to_user = recognize_detail::inverse(Affine{ctm.a, ctm.b, ctm.c, ctm.d, ctm.e, ctm.f});
  const auto map = [&](double x, double y) { return to_user.apply(x / scale, y / scale); };

  std::vector<PageWord> out;
  out.reserve(words.size());
  for (const Word& w : words) {
    const auto text = quorsel_core::utf8::trim_white_space(w.text);
    if (text.empty()) continue;
    const double x0 = w.bbox[0], y1 = w.bbox[3], x1 = w.bbox[2];
    const double h = y1 - w.bbox[1];
    const double yb = y1 - 0.18 * h;
    const Vec2 origin = map(x0, yb);
    const Vec2 end = map(x1, yb);
    const Vec2 top = map(x0, yb - h);
    PageWord pw;
    pw.text = std::string(text);
    pw.confidence = w.confidence;
    pw.origin = origin;
    pw.run = {end.x - origin.x, end.y - origin.y};
    pw.rise = {top.x - origin.x, top.y - origin.y};
    pw.line = w.line;
    out.push_back(std::move(pw));
  }
  return out;
}

std::size_t default_workers() {
  const std::size_t hw = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(hw, 1, 8);
}

std::expected<DocumentResult, OcrError> recognize_document(const quorsel_core::document::Document& doc,
                                                           std::span<const std::size_t> pages, const Engine& engine,
                                                           const Options& options, const Progress& progress,
                                                           std::size_t workers) {
  using recognize_detail::PageResult;
  if (auto ok = check_languages(engine, options.languages); !ok) return std::unexpected(ok.error());

  std::vector<std::size_t> list(pages.begin(), pages.end());
  if (list.empty())
    for (std::size_t i = 0; i < doc.page_count(); ++i) list.push_back(i);
  const std::size_t n = list.size();
  std::vector<PageResult> results(n);
  if (workers == 0) workers = default_workers();
  workers = std::min(workers, std::max<std::size_t>(n, 1));

  // Pages are handed out in list order, one at a time, as a worker falls free, so the
  // callback is asked before each page starts and a stop leaves the rest untouched.
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::size_t> queue;
  std::size_t busy = 0;
  bool closed = false;
  auto work = [&] {
    quorsel_core::render::ThreadEngine own_engine;
    while (true) {
      std::size_t pos;
      {
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return closed || !queue.empty(); });
        if (queue.empty()) return;
        pos = queue.front();
        queue.pop_front();
      }
      PageResult r = recognize_detail::recognize_one(doc, list[pos], engine, options);
      {
        std::lock_guard lock(mu);
        results[pos] = std::move(r);
        --busy;
      }
      cv.notify_all();
    }
  };
  std::vector<std::jthread> threads;
  threads.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i) threads.emplace_back(work);

  std::size_t handed = 0;
  for (; handed < n; ++handed) {
    {
      std::unique_lock lock(mu);
      cv.wait(lock, [&] { return busy < workers; });
    }
    if (progress && !progress(handed, n)) break;
    {
      std::lock_guard lock(mu);
      queue.push_back(handed);
      ++busy;
    }
    cv.notify_all();
  }
  {
    std::lock_guard lock(mu);
    closed = true;
  }
  cv.notify_all();
  threads.clear();  // joins: pages in flight finish
  if (progress) (void)progress(n, n);

  DocumentResult out;
  out.outcomes.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.outcomes.emplace_back(list[i], std::move(results[i].outcome));

  // A page listed twice is written once, from its last recognition: two layers written in
  // one edit would both land on the page.
  std::vector<std::size_t> to_write;
  for (std::size_t i = 0; i < n; ++i) {
    if (!results[i].keep) continue;
    bool written_later = false;
    for (std::size_t j = i + 1; j < n && !written_later; ++j) written_later = list[j] == list[i] && results[j].keep;
    if (!written_later) to_write.push_back(i);
  }
  if (to_write.empty()) {
    const auto& data = doc.data();
    out.bytes.assign(data->begin(), data->end());
    return out;
  }
  auto bytes = quorsel_core::edit::apply(doc, [&](quorsel_core::edit::Edit& edit) -> std::expected<void, quorsel_core::Error> {
    for (const std::size_t i : to_write) {
      const PageResult& r = results[i];
      const auto written = r.background ? write_editable(edit, list[i], r.words, *r.background, r.scale)
                                        : write_layer(edit, list[i], r.words);
      if (!written) return std::unexpected(quorsel_core::Error::unsupported(written.error().message()));
    }
    return {};
  });
  if (!bytes) return std::unexpected(OcrError::pdf(std::move(bytes).error()));
  out.bytes = std::move(*bytes);
  return out;
}

}  // namespace quorsel_ocr
