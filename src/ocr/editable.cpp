#include "ocr/editable.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <utility>

#include "core/content/images.h"
#include "core/organize/organize.h"
#include "core/syntax/utf8.h"
#include "core/syntax/try.h"
#include "core/text/metrics.h"
#include "core/text/text.h"
#include "core/text/winansi.h"

namespace quorsel_ocr {

namespace {

namespace obj = quorsel_core::obj;

// Row-vector PDF matrix [a b c d e f].
struct Affine {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

// First `m`, then `n`.
Affine then(const Affine& m, const Affine& n) {
  return {m.a * n.a + m.b * n.c,        m.a * n.b + m.b * n.d,        m.c * n.a + m.d * n.c,
          m.c * n.b + m.d * n.d,        m.e * n.a + m.f * n.c + n.e, m.e * n.b + m.f * n.d + n.f};
}

Affine inverse(const Affine& m) {
  const double det = m.a * m.d - m.b * m.c;
  return {m.d / det, -m.b / det, -m.c / det, m.a / det, (m.c * m.f - m.d * m.e) / det, (m.b * m.e - m.a * m.f) / det};
}

std::string fixed(double v, int decimals) {
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  std::string s(buf);
  // A value that rounds to zero is written without its sign.
  if (s.front() == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
  return s;
}

// Upper-case letters of WinAnsiEncoding, the only text written here.
bool is_upper(char32_t c) {
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return true;
  return c == 0x160 || c == 0x152 || c == 0x178 || c == 0x17D;
}

std::uint8_t channel_median(std::vector<std::uint8_t>& values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

void paint_over_words(Image& image, std::span<const Word> words) {
  const auto w = static_cast<std::int64_t>(image.width);
  const auto h = static_cast<std::int64_t>(image.height);
  if (w == 0 || h == 0 || image.pixels.size() < static_cast<std::size_t>(w * h * 4)) return;
  const auto at = [&](std::int64_t x, std::int64_t y) {
    return image.pixels.data() + static_cast<std::size_t>((y * w + x) * 4);
  };
  // Far outside any image: truncation of such a box would not fit 64 bits.
  const auto whole = [](double v) {
    return static_cast<std::int64_t>(std::clamp(std::trunc(std::isnan(v) ? 0.0 : v), -1e15, 1e15));
  };
  std::array<std::vector<std::uint8_t>, 3> samples;
  for (const Word& word : words) {
    const std::int64_t x0 = whole(word.bbox[0]), y0 = whole(word.bbox[1]);
    const std::int64_t x1 = whole(word.bbox[2]), y1 = whole(word.bbox[3]);
    const std::int64_t L = std::clamp<std::int64_t>(x0 - 2, 0, w - 1), T = std::clamp<std::int64_t>(y0 - 2, 0, h - 1);
    const std::int64_t R = std::clamp<std::int64_t>(x1 + 2, 0, w - 1), B = std::clamp<std::int64_t>(y1 + 2, 0, h - 1);
    if (!(R > L && B > T)) continue;
    const std::int64_t X0 = std::max<std::int64_t>(L - 2, 0), X1 = std::min(R + 2, w - 1);
    const std::int64_t Y0 = std::max<std::int64_t>(T - 2, 0), Y1 = std::min(B + 2, h - 1);
    for (auto& s : samples) s.clear();
    const auto take = [&](std::int64_t x, std::int64_t y) {
      const std::uint8_t* p = at(x, y);
      for (std::size_t k = 0; k < 3; ++k) samples[k].push_back(p[k]);
    };
    for (std::int64_t x = X0; x <= X1; ++x) {
      take(x, Y0);
      take(x, Y1);
    }
    for (std::int64_t y = Y0; y <= Y1; ++y) {
      take(X0, y);
      take(X1, y);
    }
    std::array<std::uint8_t, 4> fill{255, 255, 255, 255};
    if (!samples[0].empty())
      for (std::size_t k = 0; k < 3; ++k) fill[k] = channel_median(samples[k]);
    for (std::int64_t y = T; y <= B; ++y)
      for (std::int64_t x = L; x <= R; ++x) std::copy(fill.begin(), fill.end(), at(x, y));
  }
}

std::expected<Background, OcrError> editable_background(Image image, std::span<const Word> words) {
  if (!words.empty()) paint_over_words(image, words);
  const std::size_t count = static_cast<std::size_t>(image.width) * image.height;
  if (image.pixels.size() < count * 4) return std::unexpected(OcrError::message("the page image is incomplete"));
  std::vector<std::uint8_t> rgb(count * 3);
  for (std::size_t i = 0; i < count; ++i)
    for (std::size_t k = 0; k < 3; ++k) rgb[i * 3 + k] = image.pixels[i * 4 + k];
  auto jpeg = quorsel_core::images::encode_jpeg(rgb, image.width, image.height, 3, 82);
  if (!jpeg) return std::unexpected(OcrError::message("the page image cannot be encoded as JPEG"));
  return Background{std::move(*jpeg), image.width, image.height};
}

std::expected<std::string, OcrError> editable_word_line(const PageWord& word) {
  std::string body;
  double natural = 0;
  bool tall = false, descending = false;
  const quorsel_core::metrics::StdFont helvetica(quorsel_core::metrics::StdFont::Helvetica);
  std::size_t pos = 0;
  while (pos < word.text.size()) {
    const char32_t c = quorsel_core::utf8::next(word.text, pos);
    const auto code = quorsel_core::winansi::encode(c);
    if (!code) return std::unexpected(OcrError::message("the text cannot be written in WinAnsiEncoding"));
    if (*code == '(' || *code == ')' || *code == '\\') {
      body += '\\';
      body += static_cast<char>(*code);
    } else if (*code >= 128) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", static_cast<unsigned>(*code));
      body += buf;
    } else {
      body += static_cast<char>(*code);
    }
    natural += helvetica.char_width(c);
    tall = tall || is_upper(c) || (c >= '0' && c <= '9') || std::u32string_view(U"bdfhklt").find(c) != std::u32string_view::npos;
    descending = descending || std::u32string_view(U"gjpqy").find(c) != std::u32string_view::npos;
  }
  const double r = std::max(std::hypot(word.run.x, word.run.y), 0.01);
  const double t = std::max(std::hypot(word.rise.x, word.rise.y), 0.01);
  // How much of the font size the word's box covers, by which letters reach up or down.
  const double k = tall && descending ? 0.93 : descending ? 0.73 : tall ? 0.72 : 0.52;
  const double size = t / k;
  const double scaling = r * 100 / std::max(size * natural / 1000, 0.01);
  const double a = word.run.x / r, b = word.run.y / r, c = word.rise.x / t, d = word.rise.y / t;
  const double shift = descending ? 0.207 * size : 0;
  const double e = word.origin.x + c * shift, f = word.origin.y + d * shift;
  return "BT /OCRF " + fixed(size, 2) + " Tf " + fixed(scaling, 2) + " Tz " + fixed(a, 4) + ' ' + fixed(b, 4) + ' ' +
         fixed(c, 4) + ' ' + fixed(d, 4) + ' ' + fixed(e, 2) + ' ' + fixed(f, 2) + " Tm (" + body + ") Tj ET\n";
}

std::expected<void, OcrError> write_editable(quorsel_core::edit::Edit& edit, std::size_t page,
                                             std::span<const PageWord> words, const Background& background,
                                             double scale) {
  const auto& doc = edit.document();
  const auto page_ref = page < doc.page_count() ? doc.page_ref(page) : std::nullopt;
  if (!page_ref) return std::unexpected(OcrError::pdf(quorsel_core::Error::no_such_page(page)));
  if (!(scale > 0) || !std::isfinite(scale))
    return std::unexpected(OcrError::message("the page image has no positive scale"));
  std::string lines;
  for (const PageWord& w : words) lines += TRY(editable_word_line(w));

  // The image covers the visible page area it was rendered from: unit square to pixels over
  // the scale, y flipped, then display space back into user space.
  const auto* info = doc.page(page);
  namespace pdf = tirven::platform::pdf;
  const auto box = [](const obj::Rect& rc) { return pdf::Box{rc.x0, rc.y0, rc.x1, rc.y1}; };
  const auto ctm = quorsel_core::text::page_geometry(box(info->media_box), box(info->crop_box), info->rotation).ctm;
  const double sw = background.width / scale, sh = background.height / scale;
  const Affine m = then(Affine{sw, 0, 0, -sh, 0, sh}, inverse(Affine{ctm.a, ctm.b, ctm.c, ctm.d, ctm.e, ctm.f}));
  const std::string content = "q " + fixed(m.a, 4) + ' ' + fixed(m.b, 4) + ' ' + fixed(m.c, 4) + ' ' + fixed(m.d, 4) +
                              ' ' + fixed(m.e, 4) + ' ' + fixed(m.f, 4) + " cm /OCRBG Do Q\n0 g\n" + lines;

  auto& update = edit.update();
  const obj::ObjRef image_ref = update.alloc();
  update.set(image_ref, obj::Object(obj::Stream{obj::Dict::typed("XObject")
                                                    .with("Subtype", obj::Object::name("Image"))
                                                    .with("Width", static_cast<std::int64_t>(background.width))
                                                    .with("Height", static_cast<std::int64_t>(background.height))
                                                    .with("ColorSpace", obj::Object::name("DeviceRGB"))
                                                    .with("BitsPerComponent", 8)
                                                    .with("Filter", obj::Object::name("DCTDecode")),
                                                background.jpeg}));
  const obj::ObjRef content_ref = update.alloc();
  update.set(content_ref, obj::Object(obj::Stream::deflated(
                              obj::Dict(), std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()))));
  const obj::ObjRef font_ref = update.alloc();
  update.set(font_ref, obj::Object(obj::Dict::typed("Font")
                                       .with("Subtype", obj::Object::name("Type1"))
                                       .with("BaseFont", obj::Object::name("Helvetica"))
                                       .with("Encoding", obj::Object::name("WinAnsiEncoding"))));

  std::optional<obj::Object> parent;
  if (const auto current = edit.dict(*page_ref))
    if (const obj::Object* p = current->get("Parent")) parent = *p;
  auto page_dict = quorsel_core::organize::flattened_page(doc, *page_ref);
  if (!page_dict) return std::unexpected(OcrError::pdf(quorsel_core::Error::malformed("page")));
  if (parent) page_dict->set("Parent", std::move(*parent));
  page_dict->set("Resources", obj::Dict()
                                  .with("XObject", obj::Dict().with("OCRBG", image_ref))
                                  .with("Font", obj::Dict().with("OCRF", font_ref)));
  page_dict->set("Contents", content_ref);
  page_dict->remove("Group");
  update.set(*page_ref, obj::Object(std::move(*page_dict)));
  return {};
}

}  // namespace quorsel_ocr
