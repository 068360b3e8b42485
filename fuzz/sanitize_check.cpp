#include <string>

#include "checks.h"
#include "core/attachments/attachments.h"
#include "core/document/document.h"
#include "core/redact/release.h"
#include "core/redact/sanitize.h"

namespace tirven::fuzz {

// A file that opens, cleaned with every switch: an error, or a file that opens without repair
// and that the leak check reads.
std::string check_sanitize(Input input) {
  using namespace quorsel_core;
  auto doc = document::Document::from_bytes(std::vector<std::uint8_t>(input.begin(), input.end()));
  if (!doc) return {};
  const std::vector<std::string> terms{"Secret", "ab"};
  // A release copy never keeps an embedded full-text index, whatever else it keeps.
  release::ReleaseOptions keep;
  keep.terms = terms;
  if (auto copy = release::release_copy(*doc, keep)) {
    auto back = document::Document::from_bytes(copy->bytes);
    if (!back) return "the release copy does not open: " + back.error().debug();
    for (const auto& a : attachments::list(*back))
      if (a.info.file_name == release::kTextIndexName || a.info.file_name == release::kOldTextIndexName)
        return "the release copy keeps an embedded full-text index";
  }
  // The leak check over the input as it is, an index it may hold included.
  if (!release::find_remaining(input, std::nullopt, terms)) return {};
  auto r = sanitize::sanitize(*doc, sanitize::Options());
  if (!r) return {};
  auto again = document::Document::from_bytes(r->bytes);
  if (!again) return "the sanitized file does not open: " + again.error().debug();
  if (again->was_repaired()) return "the sanitized file needs repair";
  auto found = release::find_remaining(r->bytes, std::nullopt, terms);
  if (!found) return "the leak check cannot open the sanitized file: " + found.error().debug();
  return {};
}

}  // namespace tirven::fuzz
