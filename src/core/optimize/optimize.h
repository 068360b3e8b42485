#pragma once
// The optimization pipeline: an opened document rewritten smaller by a Settings record. Runs
// on the calling thread (and its workers) over a private working copy, so the caller's document
// is only read, or over a document the caller hands over.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/document/document.h"
#include "core/optimize/settings.h"
#include "core/syntax/error.h"
#include "core/syntax/obj.h"
#include "core/write/edit.h"

namespace quorsel_core::optimize {

inline constexpr const char* kEncryptedRefusal =
    "remove security before optimizing; protect the optimized copy afterwards";
inline constexpr const char* kCancelled = "cancelled";
inline constexpr const char* kLargerWarning =
    "The optimized file is larger than the original; consider keeping the original.";

struct Report {
  std::vector<std::uint8_t> bytes;  // the complete optimized file
  std::vector<std::string> warnings;
  std::uint64_t input_size = 0;
  std::uint64_t optimized_size = 0;
  std::uint64_t images_downsampled = 0;
  std::uint64_t images_recompressed = 0;  // downsampled ones included
  std::uint64_t fonts_unembedded = 0;
  std::uint64_t objects_discarded = 0;
  std::uint64_t lzw_streams = 0;

  bool smaller() const noexcept { return optimized_size < input_size; }
};

// Called with each step's text as it starts; true asks the pipeline to stop. Only the answers
// right after "Discarding objects" and "Recompressing images" are heeded.
using StepCallback = std::function<bool(std::string_view step)>;

// The optimized file and what was done. Fails with Unsupported kEncryptedRefusal for an
// encrypted document (before any step is announced), Unsupported kCancelled when stopped,
// Malformed "catalog", NoSuchPage, or the error of flattening, an edit, a reopen or the write.
// Costs a few whole-document rewrites; an image the settings may re-encode is decoded once for
// its pixels, and once more only when its re-encoding is not kept, it is deflated anew and its
// stream decodes to more or less than its samples.
std::expected<Report, Error> optimize(const document::Document& doc, const Settings& settings,
                                      const StepCallback& step);
// The same, working on `doc` itself: for a caller that has no further use for it, one parse
// fewer.
std::expected<Report, Error> optimize(document::Document&& doc, const Settings& settings,
                                      const StepCallback& step);

// A dictionary value copied, or a reference's dictionary through the edit; else nothing.
std::optional<obj::Dict> resolve_dict(const edit::Edit& e, const obj::Object* o);

// True when the object, resolved like resolve_dict, is a JavaScript action or a chain of single
// Next actions leads to one. A chain that loops ends at the first action seen twice.
bool has_js(const edit::Edit& e, const obj::Object* o);

}  // namespace quorsel_core::optimize
