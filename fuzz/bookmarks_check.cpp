#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "checks.h"
#include "core/document/document.h"
#include "core/structure/bookmark_files.h"
#include "core/structure/navedit.h"
#include "core/structure/outline.h"
#include "core/write/builder.h"
#include "core/write/edit.h"

namespace tirven::fuzz {

namespace {

using namespace quorsel_core;

constexpr std::size_t kPages = 3;

const document::Document& three_pages() {
  static const std::unique_ptr<document::Document> doc = [] {
    builder::PdfBuilder b;
    for (std::size_t i = 0; i < kPages; ++i) b.add_page({}, obj::Dict{}, 612, 792);
    auto bytes = std::move(b).finish_with(obj::Dict{}, std::nullopt, std::nullopt);
    auto opened = document::Document::from_bytes(std::move(*bytes));
    return std::make_unique<document::Document>(std::move(*opened));
  }();
  return *doc;
}

std::size_t count(const std::vector<navedit::Bookmark>& items) {
  std::size_t n = items.size();
  for (const auto& b : items) n += count(b.children);
  return n;
}

std::string targets_in_range(const std::vector<navedit::Bookmark>& items) {
  for (const auto& b : items) {
    if (const auto* p = std::get_if<navedit::Target::Page>(&b.target.value); p && p->page >= kPages)
      return "a page target past the document: " + std::to_string(p->page);
    if (std::string broken = targets_in_range(b.children); !broken.empty()) return broken;
  }
  return {};
}

}  // namespace

// A bookmark file imported: the trees stay within the nesting limit and the document's pages,
// and they write into a document whose outline then holds every bookmark.
std::string check_bookmarks(Input input) {
  const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
  auto trees = docedit::bookmarks::import_file(text, kPages);
  if (!trees) return {};
  if (navedit::levels(*trees) > navedit::kMaxLevels)
    return "imported " + std::to_string(navedit::levels(*trees)) + " levels";
  if (std::string broken = targets_in_range(*trees); !broken.empty()) return broken;
  const document::Document& doc = three_pages();
  auto bytes = edit::apply(doc, [&](edit::Edit& e) { return navedit::write_bookmarks(e, *trees); });
  if (!bytes) return "an import does not write: " + bytes.error().debug();
  auto written = doc.reload(std::move(*bytes));
  if (!written) return "the written file does not open: " + written.error().debug();
  // The reader stops past its sibling limit; an import that large is not compared.
  if (count(*trees) > outline::kMaxSiblings) return {};
  const std::size_t read = outline::count(outline::outline(*written));
  if (read != count(*trees))
    return "wrote " + std::to_string(count(*trees)) + " bookmarks, read " + std::to_string(read);
  return {};
}

}  // namespace tirven::fuzz
