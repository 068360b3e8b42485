#include "app/tools/assistant/prepare.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <string_view>
#include <utility>
#include <variant>

#include "core/document/security.h"
#include "core/organize/extract.h"
#include "core/text/text.h"
#include "core/write/edit.h"

namespace tirven::assistant {

namespace {

namespace qc = quorsel_core;

bool ai_carries_files(std::string_view subtype) {
  static constexpr std::array<std::string_view, 5> kKinds = {"FileAttachment", "Sound", "Movie", "Screen", "RichMedia"};
  return std::find(kKinds.begin(), kKinds.end(), subtype) != kKinds.end();
}

// Drops the annotations that carry files from every page of the edit.
std::expected<void, qc::Error> ai_drop_file_annots(qc::edit::Edit& edit) {
  for (std::size_t i = 0; i < edit.page_count(); ++i) {
    auto page = edit.page_dict(i);
    if (!page) return std::unexpected(std::move(page).error());
    auto& [ref, dict] = *page;
    const auto annots = edit.annots_of(dict);
    if (annots.empty()) continue;
    qc::obj::Array kept;
    for (const auto& a : annots) {
      std::optional<qc::obj::Dict> d;
      if (const auto* r = a.as_ref()) d = edit.dict(*r);
      else if (const auto* inline_dict = a.as_dict()) d = *inline_dict;
      const auto subtype = d ? d->get_name("Subtype") : std::nullopt;
      if (subtype && ai_carries_files(*subtype)) continue;
      kept.push_back(a);
    }
    if (kept.size() == annots.size()) continue;
    dict.set("Annots", qc::obj::Object(std::move(kept)));
    edit.update().set(ref, qc::obj::Object(std::move(dict)));
  }
  return {};
}

}  // namespace

bool may_send(const qc::document::Document& doc) { return qc::document::permissions(doc).copy; }

std::expected<std::vector<std::uint8_t>, std::string> pages_pdf(const qc::document::Document& doc,
                                                               const std::vector<std::size_t>& pages) {
  auto first = qc::organize::extract(doc, pages, qc::organize::ExtractOptions{});
  if (!first) return std::unexpected(first.error().message());
  auto taken = qc::document::Document::from_bytes(std::move(*first));
  if (!taken) return std::unexpected(taken.error().message());
  auto stripped = qc::edit::apply(*taken, [](qc::edit::Edit& e) { return ai_drop_file_annots(e); });
  if (!stripped) return std::unexpected(stripped.error().message());
  // Extracted once more so that the dropped annotations' objects (and their files) are not
  // left in the bytes before the update.
  auto again = qc::document::Document::from_bytes(std::move(*stripped));
  if (!again) return std::unexpected(again.error().message());
  std::vector<std::size_t> all(again->page_count());
  std::iota(all.begin(), all.end(), std::size_t{0});
  auto out = qc::organize::extract(*again, all, qc::organize::ExtractOptions{});
  if (!out) return std::unexpected(out.error().message());
  return std::move(*out);
}

std::expected<quorsel_ai::Request, std::string> prepare_request(const qc::document::Document& doc, const Prepare& what) {
  quorsel_ai::Request request;
  request.title = what.title;
  request.task = what.task;
  request.revision = what.revision;
  if (!std::holds_alternative<quorsel_ai::Rewrite>(what.task)) {
    for (std::size_t i = 0; i < what.pages.size(); ++i) {
      auto text = qc::text::extract(doc, what.pages[i]);
      request.pages.push_back(quorsel_ai::Page{i < what.labels.size() ? what.labels[i] : std::string(),
                                               text ? text->text() : std::string(),
                                               static_cast<unsigned>(what.pages[i])});
    }
    if (what.send_pdf) {
      auto pdf = pages_pdf(doc, what.pages);
      if (!pdf) return std::unexpected(std::move(pdf).error());
      request.pdf = std::move(*pdf);
    }
  }
  return request;
}

}  // namespace tirven::assistant
