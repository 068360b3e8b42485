#include "export/export.h"

#include <algorithm>
#include <map>
#include <utility>
#include <variant>

#include "core/content/image_write.h"
#include "core/content/images.h"
#include "core/content/render.h"
#include "core/document/properties.h"
#include "core/document/security.h"
#include "core/document/trees.h"
#include "core/organize/extract.h"
#include "core/organize/page_ops.h"
#include "core/structure/structure.h"
#include "core/write/edit.h"
#include "export/docx/docx.h"
#include "export/html/html.h"
#include "export/pptx/pptx.h"
#include "export/xlsx/xlsx.h"
#include "export/layout/analyze.h"
#include "export/layout/paragraphs.h"
#include "export/writers/text_xml.h"

namespace quorsel_export {

namespace doc_ns = quorsel_core::document;

bool is_text_format(Format f) noexcept { return static_cast<std::uint8_t>(f) <= static_cast<std::uint8_t>(Format::Xml); }

std::optional<Format> format_from_extension(std::string_view extension) {
  while (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
  std::string e(extension);
  for (char& c : e) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  static const std::map<std::string, Format, std::less<>> table = {
      {"docx", Format::Docx}, {"doc", Format::Docx}, {"xlsx", Format::Xlsx}, {"pptx", Format::Pptx},
      {"html", Format::Html}, {"htm", Format::Html}, {"rtf", Format::Rtf},   {"txt", Format::Text},
      {"xml", Format::Xml},   {"png", Format::Png},  {"jpg", Format::Jpeg},  {"jpeg", Format::Jpeg},
      {"tif", Format::Tiff},  {"tiff", Format::Tiff}, {"bmp", Format::Bmp},
  };
  const auto it = table.find(e);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

std::string ExportError::message() const {
  switch (kind) {
    case Kind::Core: return core ? core->message() : std::string("the document could not be read");
    case Kind::CopyDenied: return "this document's security settings do not allow copying its content";
    case Kind::Image: return "the image could not be encoded: " + text;
    case Kind::TooLarge: return "the document is too large for this format";
  }
  return {};
}

std::vector<std::size_t> pages_of(const doc_ns::Document& doc, std::span<const std::size_t> pages) {
  const std::size_t count = doc.page_count();
  std::vector<std::size_t> out;
  if (pages.empty()) {
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) out.push_back(i);
    return out;
  }
  for (const std::size_t p : pages) {
    if (p < count) out.push_back(p);
  }
  return out;
}

namespace {

namespace st = quorsel_core::structure;

// Bounds the walk of a hostile tree.
constexpr std::size_t kMaxLanguageElements = 1'000'000;

void walk_languages(const std::vector<st::Kid>& kids, const std::string& lang, std::size_t depth, std::size_t& budget,
                    std::unordered_map<std::size_t, layout::MarkedLanguages>& out) {
  if (depth > st::kMaxDepth) return;
  for (const st::Kid& kid : kids) {
    if (budget == 0) return;
    --budget;
    if (const auto* e = std::get_if<st::Element>(&kid.value)) {
      walk_languages(e->kids, e->lang && !e->lang->empty() ? *e->lang : lang, depth + 1, budget, out);
    } else if (const auto* m = std::get_if<st::MarkedContent>(&kid.value)) {
      if (!lang.empty() && m->mcid >= 0) out[m->page][static_cast<std::uint32_t>(m->mcid)] = lang;
    }
  }
}

// The language each structure element with /Lang (or below one) gives its page's marked content.
std::unordered_map<std::size_t, layout::MarkedLanguages> marked_languages(const doc_ns::Document& doc) {
  std::unordered_map<std::size_t, layout::MarkedLanguages> out;
  const auto kids = st::tree(doc);
  if (!kids) return out;
  std::size_t budget = kMaxLanguageElements;
  walk_languages(*kids, "", 0, budget, out);
  return out;
}

// Table cells hold text that is not in `lines`: a page of one ruled table is not textless.
bool export_page_has_text(const layout::PageLayout& page) {
  if (!page.lines.empty()) return true;
  for (const auto& block : page.blocks) {
    const auto* t = std::get_if<layout::Table>(&block);
    if (!t) continue;
    for (const auto& cell : t->cells) {
      for (const auto& p : cell.paragraphs) {
        if (!p.lines.empty()) return true;
      }
    }
  }
  return false;
}

}  // namespace

std::expected<Analysis, quorsel_core::Error> analyze(const doc_ns::Document& doc, const ExportOptions& options) {
  Analysis a;
  const auto list = pages_of(doc, options.pages);
  a.page_count = list.size();
  a.pages.reserve(list.size());
  const std::unordered_map<std::size_t, layout::MarkedLanguages> marked = marked_languages(doc);
  for (const std::size_t index : list) {
    const auto it = marked.find(index);
    const layout::AnalyzeOptions lo{.images = options.images,
                                    .tables = options.tables,
                                    .languages = it != marked.end() ? &it->second : nullptr};
    auto page = layout::analyze(doc, index, lo);
    if (!page) return std::unexpected(std::move(page).error());
    if (!export_page_has_text(*page)) a.textless_pages.push_back(index);
    for (const auto& block : page->blocks) {
      if (std::holds_alternative<layout::Table>(block)) ++a.tables;
      if (std::holds_alternative<layout::ImageBlock>(block)) ++a.images;
    }
    a.pages.push_back(std::move(*page));
  }
  const double body = body_size(a.pages);
  for (auto& page : a.pages) layout::reassign_headings(page, body);
  return a;
}

namespace {

std::expected<std::vector<std::uint8_t>, ExportError> encode_page(const quorsel_core::render::Bitmap& bm, Format format,
                                                                  std::uint8_t jpeg_quality) {
  const std::uint64_t need = std::uint64_t{bm.width} * bm.height;
  if (bm.width != 0 && need / bm.width != bm.height) return std::unexpected(ExportError::image("bad bitmap"));
  if (need > std::numeric_limits<std::uint64_t>::max() / 4 || bm.pixels.size() < need * 4) {
    return std::unexpected(ExportError::image("bad bitmap"));
  }
  namespace img = quorsel_core::images;
  std::optional<std::vector<std::uint8_t>> out;
  const char* what = "";
  switch (format) {
    case Format::Png:
      out = img::encode_page_png(bm.pixels, bm.width, bm.height);
      what = "png encoding failed";
      break;
    case Format::Jpeg: {
      std::vector<std::uint8_t> rgb(static_cast<std::size_t>(need) * 3);
      for (std::size_t i = 0; i < need; ++i) {
        rgb[i * 3 + 0] = bm.pixels[i * 4 + 0];
        rgb[i * 3 + 1] = bm.pixels[i * 4 + 1];
        rgb[i * 3 + 2] = bm.pixels[i * 4 + 2];
      }
      const int q = std::clamp<int>(jpeg_quality, 1, 100);
      out = img::encode_jpeg(rgb, bm.width, bm.height, 3, q);
      what = bm.width > 65535 || bm.height > 65535 ? "a JPEG side is limited to 65535 pixels" : "jpeg encoding failed";
      break;
    }
    case Format::Tiff:
      out = img::encode_tiff(bm.pixels, bm.width, bm.height);
      what = "tiff encoding failed";
      break;
    case Format::Bmp:
      out = img::encode_bmp(bm.pixels, bm.width, bm.height);
      what = "bmp encoding failed";
      break;
    default: break;
  }
  if (!out) return std::unexpected(ExportError::image(what));
  return std::move(*out);
}

std::expected<Exported, ExportError> export_images(const doc_ns::Document& doc, Format format,
                                                   const ExportOptions& options) {
  Exported result;
  const auto list = pages_of(doc, options.pages);
  result.pages = list.size();
  quorsel_core::render::RenderOptions ro;
  ro.scale = options.resolution / 72.0f;
  ro.background = {255, 255, 255, 255};
  ro.with_annotations = true;
  for (const std::size_t index : list) {
    auto bm = quorsel_core::render::render_page(*doc.pdf(), index, ro);
    if (!bm) return std::unexpected(ExportError::from(std::move(bm).error()));
    auto bytes = encode_page(*bm, format, options.jpeg_quality);
    if (!bytes) return std::unexpected(std::move(bytes).error());
    Output o;
    if (list.size() >= 2) o.suffix = "_Page_" + std::to_string(index + 1);
    o.bytes = std::move(*bytes);
    result.outputs.push_back(std::move(o));
  }
  return result;
}

}  // namespace

std::expected<Exported, ExportError> export_document(const doc_ns::Document& doc, Format format,
                                                     const ExportOptions& options) {
  if (!is_text_format(format)) return export_images(doc, format, options);
  if (!doc_ns::permissions(doc).copy) return std::unexpected(ExportError::copy_denied());
  const std::string title = options.title.empty() ? doc_ns::display_title(doc) : options.title;
  auto analysis = analyze(doc, options);
  if (!analysis) return std::unexpected(ExportError::from(std::move(analysis).error()));
  std::vector<std::uint8_t> bytes;
  if (format == Format::Docx || format == Format::Xlsx || format == Format::Pptx) {
    std::expected<std::vector<std::uint8_t>, zipw::TooLarge> package;
    if (format == Format::Docx) {
      package = docx::write(analysis->pages, title, doc_ns::language(doc).value_or(""));
    } else if (format == Format::Pptx) {
      package = pptx::write(analysis->pages, title, doc_ns::language(doc).value_or(""));
    } else {
      const std::vector<std::string> all = doc_ns::page_labels(doc);
      std::vector<std::string> labels;
      for (const std::size_t index : pages_of(doc, options.pages))
        labels.push_back(index < all.size() ? all[index] : std::to_string(index + 1));
      package = xlsx::write(analysis->pages, labels, options.single_sheet, title);
    }
    if (!package) return std::unexpected(ExportError::too_large());
    bytes = std::move(*package);
  } else {
    std::string body;
    switch (format) {
      case Format::Text: body = text(analysis->pages); break;
      case Format::Html: body = html::write_html(analysis->pages, title, doc_ns::language(doc).value_or("")); break;
      case Format::Rtf: body = html::write_rtf(analysis->pages, doc_ns::language(doc).value_or("")); break;
      default: body = xml(analysis->pages, title); break;
    }
    bytes.assign(body.begin(), body.end());
  }
  Exported result;
  result.outputs.push_back(Output{{}, std::move(bytes)});
  result.textless_pages = std::move(analysis->textless_pages);
  result.pages = analysis->page_count;
  result.tables = analysis->tables;
  result.images = analysis->images;
  return result;
}

std::expected<Exported, ExportError> export_area(const doc_ns::Document& doc, std::size_t page,
                                                 const quorsel_core::obj::Rect& area, Format format,
                                                 const ExportOptions& options) {
  if (is_text_format(format) && !doc_ns::permissions(doc).copy) return std::unexpected(ExportError::copy_denied());
  const std::size_t one[] = {page};
  auto bytes = quorsel_core::organize::extract(doc, one, quorsel_core::organize::ExtractOptions{});
  if (!bytes) return std::unexpected(ExportError::from(std::move(bytes).error()));
  auto copy = doc_ns::Document::from_bytes(std::move(*bytes));
  if (!copy) return std::unexpected(ExportError::from(std::move(copy).error()));
  const std::size_t first[] = {0};
  auto cropped = quorsel_core::edit::apply(*copy, [&](quorsel_core::edit::Edit& e) {
    return quorsel_core::organize::crop_pages(e, first, area);
  });
  if (!cropped) return std::unexpected(ExportError::from(std::move(cropped).error()));
  auto reloaded = copy->reload(std::move(*cropped));
  if (!reloaded) return std::unexpected(ExportError::from(std::move(reloaded).error()));
  ExportOptions o = options;
  o.pages.clear();
  if (o.title.empty()) o.title = doc_ns::display_title(doc);
  return export_document(*reloaded, format, o);
}

}  // namespace quorsel_export
