#pragma once
// What the document worker writes on its standard output, read as it arrives: page 1 drawn
// ahead of the report, then the report's text. The worker has read an outside file, so none of
// it is trusted: sizes are bounded and what does not parse is text.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/content/render.h"

namespace tirven::isolation {

// Page 1 as the worker drew it, for the window to show while the rest of the check runs.
struct FirstPage {
  std::uint32_t pages = 0;                // the document's page count
  float width = 0, height = 0;            // page 1's size in points
  std::string page_mode;                  // the document's /PageMode when it names one
  quorsel_core::render::Bitmap picture;   // RGBA
};

inline constexpr std::uint32_t kFirstPageMaxSide = 4096;
// The longest header line a record may have.
inline constexpr std::size_t kFirstPageHeaderAtMost = 160;

// The header line of a record (with its line break); empty when the fields cannot make one
// (a side of no pixels or over kFirstPageMaxSide). A page mode that is not a plain name is "-".
std::string first_page_header(std::uint32_t pages, float width, float height, std::uint32_t wide,
                              std::uint32_t high, std::string_view page_mode);


// Reads a worker's standard output as it arrives: an optional first-page record (one header
// line, "first-page PAGES WIDTH HEIGHT PIXELS-WIDE PIXELS-HIGH PAGE-MODE", then the RGBA bytes)
// and then
// the report's text. What does not parse as a record is text.
class WorkerOutput {
 public:
  explicit WorkerOutput(std::function<void(FirstPage)> done) : done_(std::move(done)) {}
  void feed(std::string_view chunk);
  // The text after the record (its last 4 MiB).
  const std::string& text() const { return text_; }

 private:
  enum class State { Header, Pixels, Text };
  void to_text(std::string_view bytes);
  std::function<void(FirstPage)> done_;
  State state_ = State::Header;
  std::string header_;
  FirstPage page_;
  std::size_t filled_ = 0;
  std::string text_;
};

}  // namespace tirven::isolation
