#include "app/cloud/review_merge.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/write/limits.h"
#include "platform/pdf/file_bytes.h"
#include "share/util/util.h"

namespace tirven::share_ui::review {

namespace fs = std::filesystem;
namespace rv = quorsel_share::review;

namespace {

std::expected<std::vector<std::uint8_t>, std::string> merge_read_capped(const fs::path& path, std::uint64_t limit) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec) return std::unexpected(ec.message());
  if (size > limit) return std::unexpected("larger than " + std::to_string(limit / quorsel_core::limits::kMiB) + " MB");
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(std::error_code(errno, std::generic_category()).message());
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(size));
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected(std::string("the file could not be read"));
  // Grown while being read: still held to the limit.
  if (bytes.size() > limit) return std::unexpected("larger than " + std::to_string(limit / quorsel_core::limits::kMiB) + " MB");
  return bytes;
}

std::string merge_error_text(const quorsel_core::Error& error) {
  const std::string* text = error.text();
  return text ? *text : error.message();
}

}  // namespace

rv::ReviewMeta context_meta(const std::optional<rv::ReviewMeta>& tab_meta, const quorsel_share::tracker::Tracked* tracked,
                            const rv::Person& me) {
  if (tab_meta) return *tab_meta;
  if (tracked) return rv::ReviewMeta::make(tracked->kind, tracked->title, tracked->initiator, tracked->participants, std::nullopt);
  return rv::ReviewMeta::make(rv::Kind::Email, "", me, {}, std::nullopt);
}

std::expected<std::vector<MergeSource>, std::string> read_merge_sources(const std::vector<fs::path>& paths,
                                                                        const rv::ReviewMeta& context,
                                                                        std::uint64_t limit, const OpenGate& gate) {
  std::vector<MergeSource> out;
  for (const auto& path : paths) {
    const auto failed = [&](const std::string& why) { return std::unexpected(path.string() + ": " + why); };
    auto bytes = merge_read_capped(path, limit);
    if (!bytes) return failed(bytes.error());
    if (bytes->size() >= 4 && std::memcmp(bytes->data(), "%PDF", 4) == 0) {
      const auto shared = platform::pdf::share_bytes(std::move(*bytes));
      if (gate) {
        if (auto allowed = gate(path, shared); !allowed) return failed(allowed.error());
      }
      auto doc = quorsel_core::document::Document::from_bytes(shared);
      if (!doc) return failed(merge_error_text(doc.error()));
      auto returned = rv::returned_comments(*doc);
      if (!returned) return failed(merge_error_text(returned.error()));
      out.push_back({std::move(returned->first), std::move(returned->second)});
    } else {
      const std::string key = "file-" + quorsel_share::util::slug(path.stem().string());
      auto published = rv::Published::parse(*bytes, key);
      if (!published) return failed(merge_error_text(published.error()));
      out.push_back({context, std::move(*published)});
    }
  }
  return out;
}

}  // namespace tirven::share_ui::review
