#include <string>
#include <vector>

#include "checks.h"
#include "core/document/document.h"
#include "share/review/folder.h"
#include "share/review/meta.h"
#include "share/review/tracker.h"

namespace tirven::fuzz {

namespace {

namespace review = quorsel_share::review;

std::string review_paths_of(const std::string& id, const std::string& document) {
  if (!review::is_review_id(id)) return "a record with an id that is not 16 hexadecimal digits: " + id;
  if (!document.empty() && !review::is_plain_file_name(document)) return "a record whose document leaves its folder: " + document;
  return {};
}

std::string review_meta_text(std::string_view text) {
  const auto meta = review::meta_from_json(text);
  if (!meta) return {};
  if (auto bad = review_paths_of(meta->id, meta->document); !bad.empty()) return bad;
  const auto written = review::meta_to_json(*meta);
  if (!written) return {};  // a folder path that is not UTF-8 cannot come from JSON, but stay quiet
  const auto back = review::meta_from_json(*written);
  if (!back || !(*back == *meta)) return "a review record that does not read back as itself";
  if (review::meta_to_json(*back) != written) return "a review record written differently twice";
  return {};
}

std::string review_info_text(std::string_view text) {
  const auto info = review::info_from_json(text);
  if (!info) return {};
  if (auto bad = review_paths_of(info->id, info->document); !bad.empty()) return bad;
  if (info->document.empty()) return "a review description without a document name";
  const auto written = review::info_to_json(*info);
  const auto back = review::info_from_json(written);
  if (!back || !(*back == *info)) return "a review description that does not read back as itself";
  return {};
}

std::string review_tracker_text(std::string_view text) {
  const auto tracker = quorsel_share::tracker::tracker_from_json(text);
  if (!tracker) return {};
  const auto written = quorsel_share::tracker::tracker_to_json(*tracker);
  if (!written) return {};
  const auto back = quorsel_share::tracker::tracker_from_json(*written);
  if (!back || !(*back == *tracker)) return "a tracker file that does not read back as itself";
  return {};
}

// A PDF: the record it holds is safe to join into paths, and a review copy made of it opens
// without repair and holds the record with its base.
std::string review_pdf(Input bytes) {
  auto doc = quorsel_core::document::Document::from_bytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  if (!doc) return {};
  auto meta = review::read_meta(*doc);
  if (meta) {
    if (auto bad = review_paths_of(meta->id, meta->document); !bad.empty()) return bad;
  }
  if (doc->was_repaired()) return {};
  auto record = meta.value_or(review::ReviewMeta::make(review::Kind::Shared, "t", review::Person::make("i", ""), {}, std::nullopt));
  const auto copy = review::make_review_copy(*doc, record);
  if (!copy) return {};
  auto reopened = quorsel_core::document::Document::from_bytes(*copy);
  if (!reopened) return "a review copy that does not open";
  if (reopened->was_repaired()) return "a review copy that opens only by repair";
  const auto back = review::read_meta(*reopened);
  if (!back || !(*back == record)) return "a review copy whose record does not read back";
  return {};
}

}  // namespace

std::string check_review(Input input) {
  if (input.empty()) return {};
  const auto rest = input.subspan(1);
  const std::string_view text(reinterpret_cast<const char*>(rest.data()), rest.size());
  switch (input[0] % 4) {
    case 0: return review_meta_text(text);
    case 1: return review_info_text(text);
    case 3: return review_tracker_text(text);
    default: return review_pdf(rest);
  }
}

}  // namespace tirven::fuzz
