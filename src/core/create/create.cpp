#include "core/create/create.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/content/images.h"
#include "core/syntax/textstr.h"
#include "core/syntax/utf8.h"
#include "core/text/linefont.h"
#include "core/text/metrics.h"
#include "core/text/unifont.h"
#include "core/text/winansi.h"
#include "core/write/builder.h"

namespace quorsel_core::create {

namespace {

using obj::Dict;
using obj::Object;
using obj::ObjRef;

constexpr double kMaxSide = 14400;  // points; larger pages are refused by common readers
constexpr double kPageWidth = 612, kPageHeight = 792;
constexpr double kLeft = 72, kFirstBaseline = 720, kLeading = 13.75;
constexpr double kFontSize = 11, kWrapWidth = 468;
constexpr std::size_t kLinesPerPage = 47;

// The shortest decimal that reads back as the same double, never in exponent form.
std::string shortest(double v) {
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("0");
}

Dict producer_info() {
  return Dict().with("Producer", Object::string(textstr::encode("Quorsel")));
}

// The JPEG's own bytes as the image, when readers take them as they are: grey or colour.
// CMYK files disagree on whether their inks are stored inverted, and the file cannot be
// trusted to say which, so those go through the decoder (which knows the common case) as RGB.
std::optional<obj::Stream> jpeg_image(std::span<const std::uint8_t> bytes, std::uint32_t width,
                                      std::uint32_t height) {
  if (bytes.size() < 3 || bytes[0] != 0xFF || bytes[1] != 0xD8 || bytes[2] != 0xFF)
    return std::nullopt;
  const auto components = images::jpeg_components(bytes);
  if (!components || (*components != 1 && *components != 3)) return std::nullopt;
  obj::Stream image;
  image.dict = Dict::typed("XObject")
                   .with("Subtype", Object::name("Image"))
                   .with("Width", width)
                   .with("Height", height)
                   .with("ColorSpace", Object::name(*components == 1 ? "DeviceGray" : "DeviceRGB"))
                   .with("BitsPerComponent", 8)
                   .with("Filter", Object::name("DCTDecode"));
  image.data.assign(bytes.begin(), bytes.end());
  return image;
}

// ---- text ---------------------------------------------------------------------------------------

// Characters WinAnsi lacks that a font could show; U+0080..U+009F are control characters.
bool needs_unicode_font(std::string_view para) {
  for (std::size_t pos = 0; pos < para.size();) {
    const char32_t c = utf8::next(para, pos);
    if (!winansi::encode(c) && !(c >= 0x80 && c <= 0x9F)) return true;
  }
  return false;
}

struct Line {
  std::string text;
  std::size_t font = 0;  // index into Setter::fonts_; 0 is the standard font
};

class Setter {
 public:
  Setter(bool fixed_pitch, bool embed) : fixed_pitch_(fixed_pitch), embed_(embed) {
    fonts_.emplace_back(unifont::LineFont::Standard{fixed_pitch ? metrics::StdFont::Courier
                                                                : metrics::StdFont::Helvetica});
    widths_.emplace_back();
  }

  std::vector<Line> lines(std::string_view text) {
    std::vector<Line> out;
    for (std::size_t start = 0;;) {
      const std::size_t lf = text.find('\n', start);
      std::string_view para = text.substr(start, lf == std::string_view::npos ? lf : lf - start);
      while (!para.empty() && para.back() == '\r') para.remove_suffix(1);
      const std::size_t font = embed_ && needs_unicode_font(para) ? font_for(para) : 0;
      for (std::string& l : wrap(font, para)) out.push_back(Line{std::move(l), font});
      if (lf == std::string_view::npos) break;
      start = lf + 1;
    }
    return out;
  }

  std::string show(const Line& line, double y) {
    return fonts_[line.font].show(fixed_pitch_ ? "F2" : "F1", line.text, kFontSize, kLeft, y);
  }

  // Name and Type0 dictionary of every embedded font, for the glyphs shown so far; none when
  // a subset cannot be made.
  std::optional<std::vector<std::pair<std::string, Dict>>> embedded() const {
    std::vector<std::pair<std::string, Dict>> out;
    for (std::size_t i = 1; i < fonts_.size(); ++i) {
      auto resources = fonts_[i].resources();
      if (!resources) return std::nullopt;
      for (auto& r : *resources) out.push_back(std::move(r));
    }
    return out;
  }

 private:
  // An embedded font already in use that covers the paragraph, else a new one; 0 (the
  // standard font) when no installed font covers it.
  std::size_t font_for(std::string_view para) {
    for (std::size_t i = 1; i < fonts_.size(); ++i)
      if (unifont::covers(fonts_[i].embedded()->font(), para)) return i;
    static constexpr std::string_view kMono[] = {"DejaVu Sans Mono", "Liberation Mono",
                                                 "Noto Sans Mono"};
    auto font = fixed_pitch_ ? unifont::styled_font(kMono, false, false, para)
                             : unifont::font_for_text(para);
    if (!font) return 0;
    const std::string name = "QrsU" + std::to_string(fonts_.size());
    fonts_.emplace_back(unifont::LineFont::Embedded{unifont::FontUse(std::move(*font), name)});
    widths_.emplace_back();
    return fonts_.size() - 1;
  }

  std::vector<std::string> wrap(std::size_t font, std::string_view para) {
    if (font == 0) return metrics::wrap(fonts_[0].standard()->font, para, kFontSize, kWrapWidth);
    // Measured a character at a time: kerning and ligatures move a line's end by a fraction
    // of a point, which the wrapping width can spare.
    auto& cache = widths_[font];
    const unifont::LineFont& line_font = fonts_[font];
    const metrics::CharWidth width = [&](char32_t c) {
      auto [it, fresh] = cache.try_emplace(c, 0.0);
      if (fresh) {
        std::string one;
        utf8::append(one, c);
        it->second = 1000 * line_font.width(one, 1);
      }
      return it->second;
    };
    return metrics::wrap(width, para, kFontSize, kWrapWidth);
  }

  bool fixed_pitch_;
  bool embed_;
  std::vector<unifont::LineFont> fonts_;
  std::vector<std::unordered_map<char32_t, double>> widths_;
};

Dict standard_font(std::string_view base) {
  return Dict::typed("Font")
      .with("Subtype", Object::name("Type1"))
      .with("BaseFont", Object::name(base))
      .with("Encoding", Object::name("WinAnsiEncoding"));
}

// Nothing when an embedded font's subset cannot be made; the caller then sets the text
// without one.
std::optional<std::expected<obj::Bytes, Error>> set_text(std::string_view text, bool fixed_pitch,
                                                         bool embed) {
  Setter setter(fixed_pitch, embed);
  const std::vector<Line> lines = setter.lines(text);

  std::vector<std::string> contents;
  for (std::size_t first = 0; first < lines.size() || contents.empty(); first += kLinesPerPage) {
    std::string content;
    const std::size_t end = std::min(lines.size(), first + kLinesPerPage);
    for (std::size_t i = first; i < end; ++i) {
      // An empty line draws nothing; it only takes its place.
      if (lines[i].text.empty()) continue;
      content += setter.show(lines[i], kFirstBaseline - kLeading * static_cast<double>(i - first));
    }
    contents.push_back(std::move(content));
  }
  auto embedded = setter.embedded();
  if (!embedded) return std::nullopt;

  builder::PdfBuilder pdf;
  // Every page carries both standard fonts, added once and shared.
  Dict fonts;
  fonts.set("F1", Object(pdf.add(standard_font("Helvetica"))));
  fonts.set("F2", Object(pdf.add(standard_font("Courier"))));
  for (auto& [name, dict] : *embedded) fonts.set(name, Object(pdf.add(std::move(dict))));
  const Dict resources = Dict().with("Font", Object(std::move(fonts)));
  for (const std::string& content : contents)
    pdf.add_page(std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()),
                 resources, kPageWidth, kPageHeight);
  return std::move(pdf).finish_with(Dict(), producer_info(), std::nullopt);
}

}  // namespace

std::expected<obj::Bytes, Error> from_images_at(std::span<const std::vector<std::uint8_t>> images,
                                                double dots_per_inch) {
  const std::vector<double> each(images.size(), dots_per_inch);
  return from_images_at(images, std::span<const double>(each));
}

std::expected<obj::Bytes, Error> from_images_at(std::span<const std::vector<std::uint8_t>> images,
                                                std::span<const double> dots_per_inch) {
  if (dots_per_inch.size() != images.size())
    return std::unexpected(Error::unsupported("one resolution per image is needed"));
  builder::PdfBuilder pdf;
  for (std::size_t i = 0; i < images.size(); ++i) {
    const std::vector<std::uint8_t>& file = images[i];
    // An infinite resolution would give pages of no size at all.
    const double dpi = std::isfinite(dots_per_inch[i]) && dots_per_inch[i] >= 1 ? dots_per_inch[i] : 1;
    const double p = 72 / dpi;
    std::uint32_t w = 0, h = 0;
    ObjRef image;
    // A grey or colour JPEG is kept as it is, so it needs no full decode.
    if (const auto facts = images::probe_jpeg(file)) {
      w = facts->width;
      h = facts->height;
      auto jpeg = jpeg_image(file, w, h);
      if (!jpeg) return std::unexpected(Error::unsupported("unsupported image format"));
      image = pdf.add(std::move(*jpeg));
    } else {
      auto rgba = images::decode_file(file);
      if (!rgba) return std::unexpected(Error::unsupported("unsupported image format"));
      w = rgba->width;
      h = rgba->height;
      images::ImageXObject made = images::image_xobject(rgba->pixels, w, h);
      rgba.reset();  // the pixels are no longer needed; the page may be huge
      if (made.mask) made.image.dict.set("SMask", Object(pdf.add(std::move(*made.mask))));
      image = pdf.add(std::move(made.image));
    }

    const double q = p * std::min(kMaxSide / (p * std::max(w, h)), 1.0);
    const double width = q * w, height = q * h;
    const std::string content =
        "q " + shortest(width) + " 0 0 " + shortest(height) + " 0 0 cm /Im0 Do Q";
    Dict resources = Dict().with("XObject", Object(Dict().with("Im0", Object(image))));
    pdf.add_page(std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()),
                 std::move(resources), width, height);
  }
  return std::move(pdf).finish_with(Dict(), producer_info(), std::nullopt);
}

std::expected<obj::Bytes, Error> from_text(std::string_view text, bool fixed_pitch) {
  std::string plain;
  plain.reserve(text.size());
  for (char c : text) {
    if (c == '\t') plain += "    ";
    else plain.push_back(c);
  }
  if (auto done = set_text(plain, fixed_pitch, true)) return std::move(*done);
  return *set_text(plain, fixed_pitch, false);
}

}  // namespace quorsel_core::create
