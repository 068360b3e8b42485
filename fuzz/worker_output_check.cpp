#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/document/precheck/worker_output.h"
#include "checks.h"

namespace tirven::fuzz {

std::string check_worker_output(Input input) {
  const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
  // Fed in pieces as the pipe delivers them; the first byte picks the piece size.
  const std::size_t piece = input.empty() ? 1 : 1 + input[0] % 64;
  std::vector<isolation::FirstPage> pages;
  isolation::WorkerOutput out([&](isolation::FirstPage page) { pages.push_back(std::move(page)); });
  for (std::size_t at = 0; at < text.size(); at += piece) out.feed(text.substr(at, piece));

  if (pages.size() > 1) return "more than one first page from one worker";
  if (pages.empty()) {
    // No record: every byte is the report's text (a record still waiting for its pixels holds
    // them back, which is no text either).
    if (out.text().size() > text.size() || !text.starts_with(out.text())) return "text: not the input as it came";
    return {};
  }
  const auto& page = pages.front();
  const auto& picture = page.picture;
  if (picture.width == 0 || picture.height == 0 || picture.width > isolation::kFirstPageMaxSide ||
      picture.height > isolation::kFirstPageMaxSide)
    return "picture: a side out of bounds";
  if (picture.pixels.size() != std::size_t{picture.width} * picture.height * 4) return "picture: pixels and size differ";
  if (page.pages == 0) return "picture: a document of no pages";
  // The record is its header line and the pixels; the rest is the text.
  const auto end = text.find('\n');
  if (end == std::string_view::npos) return "picture: without a header line";
  const std::size_t record = end + 1 + picture.pixels.size();
  if (record > text.size()) return "picture: more pixels than the input";
  if (std::string_view(reinterpret_cast<const char*>(picture.pixels.data()), picture.pixels.size()) !=
      text.substr(end + 1, picture.pixels.size()))
    return "picture: the pixels are not the bytes after the header";
  if (out.text() != text.substr(record)) return "text: not what followed the record";
  // The header as written for these fields reads back as the same page.
  const std::string again = isolation::first_page_header(page.pages, page.width, page.height, picture.width,
                                                         picture.height, page.page_mode);
  if (again.empty()) return "header: a page that read cannot be written";
  std::vector<isolation::FirstPage> back;
  isolation::WorkerOutput reread([&](isolation::FirstPage p) { back.push_back(std::move(p)); });
  reread.feed(again);
  reread.feed(std::string_view(reinterpret_cast<const char*>(picture.pixels.data()), picture.pixels.size()));
  if (back.size() != 1 || back[0].pages != page.pages || back[0].page_mode != page.page_mode ||
      back[0].picture.width != picture.width || back[0].picture.height != picture.height)
    return "header: does not read back as the same page";
  return {};
}

}  // namespace tirven::fuzz
