#include <cstdio>
#include <string>
#include <vector>

#include "checks.h"
#include "core/annot/annot.h"
#include "core/document/document.h"
#include "core/write/edit.h"
#include "share/review/comments.h"
#include "share/review/folder.h"
#include "share/review/merge.h"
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

// A review copy of three pages holding a base comment and one merged from "fuzz-00000000".
const quorsel_core::document::Document& review_target() {
  static const auto doc = [] {
    namespace obj = quorsel_core::obj;
    std::string pdf = "%PDF-1.7\n";
    std::vector<std::size_t> offsets;
    const auto add = [&](const std::string& body) {
      offsets.push_back(pdf.size());
      pdf += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    add("<< /Type /Catalog /Pages 2 0 R >>");
    add("<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>");
    add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [6 0 R 7 0 R] >>");
    add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
    add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
    add("<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /NM (base) /Contents (b) >>");
    add("<< /Type /Annot /Subtype /Square /Rect [40 40 90 90] /NM (theirs) /QuorselReviewFrom (fuzz-00000000) >>");
    const auto xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (const auto o : offsets) {
      char line[32];
      std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
      pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    auto plain = quorsel_core::document::Document::from_bytes(std::vector<std::uint8_t>(pdf.begin(), pdf.end()));
    auto meta = review::ReviewMeta::make(review::Kind::Shared, "t", review::Person::make("Init", "init@x"), {}, std::nullopt);
    auto copy = review::make_review_copy(*plain, meta);
    auto copied = quorsel_core::document::Document::from_bytes(std::move(*copy));
    // The copy drops merge marks and counts every comment as the initiator's: mark one again.
    meta.base = {"base"};
    auto marked = quorsel_core::edit::apply(*copied, [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
      const obj::ObjRef theirs{7, 0};
      auto d = e.dict(theirs);
      if (!d) return std::unexpected(quorsel_core::Error::malformed("no comment"));
      d->set(review::kFromKey, obj::Object::string("fuzz-00000000"));
      e.update().set(theirs, obj::Object(std::move(*d)));
      return review::write_meta(e, meta);
    });
    return *quorsel_core::document::Document::from_bytes(std::move(*marked));
  }();
  return doc;
}

std::size_t review_others(const quorsel_core::document::Document& doc) {
  std::size_t n = 0;
  for (const auto& a : quorsel_core::annot::all_annotations(doc)) n += review::is_review_subtype(a.subtype) ? 0 : 1;
  return n;
}

// A comment file: read alike twice, every comment named; merged into the copy (as its own
// sender and as the initiator), the result opens without repair, adds nothing but review
// comments, and a second merge of the same file changes nothing.
std::string review_comment_file(Input bytes) {
  const auto first = review::Published::parse(bytes, "fuzz-00000000");
  if (!first) return {};
  const auto second = review::Published::parse(bytes, "fuzz-00000000");
  if (!second || second->comments != first->comments || second->key != first->key) return "a comment file read differently twice";
  for (const auto& c : first->comments)
    if (!c.name) return "a comment read without a name";
  const auto& target = review_target();
  const auto meta = *review::read_meta(target);
  for (const bool as_initiator : {false, true}) {
    auto record = *first;
    if (as_initiator) {
      record.key = meta.initiator.key();
      record.participant = meta.initiator;
    }
    const std::vector<review::Published> records{record};
    const auto merged = review::merge(target, meta, review::Person::make("Reader", "reader@x"), records);
    if (!merged || !merged->bytes) continue;
    auto out = quorsel_core::document::Document::from_bytes(*merged->bytes);
    if (!out) return "a merged copy that does not open";
    if (out->was_repaired()) return "a merged copy that opens only by repair";
    if (review_others(*out) != review_others(target))
      return "a merge that added something other than a review comment";
    for (const auto& a : review::review_comments(*out)) {
      const auto from = review::merged_from(*out, a);
      const auto name = a.unique_name.value_or("");
      const bool kept = (name == "base" && !from) || (name == "theirs" && from == "fuzz-00000000");
      if (!kept && from != record.key) return "a merged comment without its sender's mark";
    }
    const auto again = review::merge(*out, meta, review::Person::make("Reader", "reader@x"), records);
    if (!again) return "a second merge that fails";
    if (again->bytes) return "a second merge of the same file that changes the document: " + again->report.summary();
  }
  return {};
}

}  // namespace

std::string check_review(Input input) {
  if (input.empty()) return {};
  const auto rest = input.subspan(1);
  const std::string_view text(reinterpret_cast<const char*>(rest.data()), rest.size());
  switch (input[0] % 5) {
    case 0: return review_meta_text(text);
    case 1: return review_info_text(text);
    case 3: return review_tracker_text(text);
    case 4: return review_comment_file(rest);
    default: return review_pdf(rest);
  }
}

}  // namespace tirven::fuzz
