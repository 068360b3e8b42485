#pragma once
// Reading the files a user picks to merge into his copy of a review: returned review copies
// and XFDF/FDF comment files. They come from outside: a file over the stream limit is refused
// unread, and a PDF is parsed only after the gate (the separate-process check) accepts it.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/document/document.h"
#include "share/review/comments.h"
#include "share/review/meta.h"
#include "share/review/tracker.h"

namespace tirven::share_ui::review {

struct MergeSource {
  quorsel_share::review::ReviewMeta meta;
  quorsel_share::review::Published published;
};

// Nothing: parse the bytes; else the refusal, as the user should read it.
using OpenGate = std::function<std::expected<void, std::string>(const std::filesystem::path&,
                                                                const quorsel_core::document::SharedBytes&)>;

// The record a comment file without one merges under: the tab's own record, else a new one
// from the tracked review (new id, no deadline), else a new e-mail record with me as initiator.
quorsel_share::review::ReviewMeta context_meta(const std::optional<quorsel_share::review::ReviewMeta>& tab_meta,
                                               const quorsel_share::tracker::Tracked* tracked,
                                               const quorsel_share::review::Person& me);

// Every file read in order; the first failure gives "<path>: <reason>" and nothing at all.
// A comment file naming no participant is keyed "file-<slug of its stem>".
std::expected<std::vector<MergeSource>, std::string> read_merge_sources(
    const std::vector<std::filesystem::path>& paths, const quorsel_share::review::ReviewMeta& context,
    std::uint64_t limit, const OpenGate& gate);

}  // namespace tirven::share_ui::review
