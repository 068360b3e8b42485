#include "app/document/precheck/worker_output.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

namespace tirven::isolation {

namespace {

constexpr std::string_view kFirstPageTag = "first-page ";
constexpr std::size_t kHeaderAtMost = kFirstPageHeaderAtMost;
constexpr std::size_t kTextAtMost = 4u << 20;

bool plain_name(std::string_view s) {
  return !s.empty() && s.size() < 32 &&
         std::all_of(s.begin(), s.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

// "PAGES WIDTH HEIGHT PIXELS-WIDE PIXELS-HIGH PAGE-MODE": sizes in points, the page mode's
// name or "-".
std::optional<FirstPage> parse_first_page(std::string_view fields) {
  std::uint32_t pages = 0, wide = 0, high = 0;
  float width = 0, height = 0;
  char mode[32] = {};
  char extra = 0;
  const std::string text(fields);
  if (std::sscanf(text.c_str(), "%u %f %f %u %u %31s %c", &pages, &width, &height, &wide, &high, mode, &extra) != 6)
    return std::nullopt;
  const std::string_view page_mode(mode);
  if (page_mode != "-" && !plain_name(page_mode)) return std::nullopt;
  if (pages == 0 || !(width > 0) || !(height > 0) || width > 1e6f || height > 1e6f) return std::nullopt;
  if (wide == 0 || high == 0 || wide > kFirstPageMaxSide || high > kFirstPageMaxSide) return std::nullopt;
  FirstPage page;
  page.pages = pages;
  page.width = width;
  page.height = height;
  if (page_mode != "-") page.page_mode = page_mode;
  page.picture.width = wide;
  page.picture.height = high;
  return page;
}


}  // namespace

std::string first_page_header(std::uint32_t pages, float width, float height, std::uint32_t wide,
                              std::uint32_t high, std::string_view page_mode) {
  if (wide == 0 || high == 0 || wide > kFirstPageMaxSide || high > kFirstPageMaxSide) return {};
  char header[kHeaderAtMost + 1];
  const std::string mode = plain_name(page_mode) ? std::string(page_mode) : std::string("-");
  const int n = std::snprintf(header, sizeof header, "first-page %u %.9g %.9g %u %u %s\n", pages,
                              static_cast<double>(width), static_cast<double>(height), wide, high, mode.c_str());
  if (n <= 0 || static_cast<std::size_t>(n) > kHeaderAtMost) return {};
  return std::string(header, static_cast<std::size_t>(n));
}

void WorkerOutput::to_text(std::string_view bytes) {
  state_ = State::Text;
  text_.append(bytes);
  if (text_.size() > kTextAtMost) text_.erase(0, text_.size() - kTextAtMost);
}

void WorkerOutput::feed(std::string_view chunk) {
  while (!chunk.empty()) {
    switch (state_) {
      case State::Text:
        to_text(chunk);
        return;
      case State::Header: {
        const auto end = chunk.find('\n');
        const std::size_t take = end == std::string_view::npos ? chunk.size() : end;
        // The header never holds more than kHeaderAtMost + 1 bytes.
        const std::size_t used = std::min(take, kHeaderAtMost + 1 - header_.size());
        header_.append(chunk.substr(0, used));
        const std::size_t known = std::min(header_.size(), kFirstPageTag.size());
        if (header_.compare(0, known, kFirstPageTag, 0, known) != 0 || header_.size() > kHeaderAtMost) {
          // Not a record: everything so far, and all after it, is the report's text.
          std::string seen = std::move(header_);
          header_.clear();
          to_text(seen);
          chunk.remove_prefix(used);
          continue;
        }
        if (end == std::string_view::npos) return;
        chunk.remove_prefix(end + 1);
        auto parsed = header_.size() > kFirstPageTag.size()
                          ? parse_first_page(std::string_view(header_).substr(kFirstPageTag.size()))
                          : std::nullopt;
        if (!parsed) {
          std::string seen = std::move(header_) + "\n";
          header_.clear();
          to_text(seen);
          continue;
        }
        page_ = std::move(*parsed);
        page_.picture.pixels.resize(std::size_t{page_.picture.width} * page_.picture.height * 4);
        filled_ = 0;
        state_ = State::Pixels;
        continue;
      }
      case State::Pixels: {
        auto& pixels = page_.picture.pixels;
        const std::size_t take = std::min(chunk.size(), pixels.size() - filled_);
        std::memcpy(pixels.data() + filled_, chunk.data(), take);
        filled_ += take;
        chunk.remove_prefix(take);
        if (filled_ < pixels.size()) return;
        state_ = State::Text;
        if (done_) done_(std::move(page_));
        page_ = FirstPage{};
        continue;
      }
    }
  }
}

}  // namespace tirven::isolation
