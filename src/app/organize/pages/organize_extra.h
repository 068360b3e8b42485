#pragma once
// Split by File Size and Create Form from File: two commands that run as background jobs. The
// split writes its parts as new files beside each other (never over an existing file); the
// form opens the converted file as a new untitled tab in Prepare Form.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/document/document.h"
#include "core/syntax/obj.h"

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::jobs {
struct JobCtx;
}  // namespace tirven::jobs

namespace tirven::organize_extra {

struct State {
  bool open = false;   // the Split by File Size window is shown
  double max_mb = 10;  // the largest part in megabytes of 1,048,576 bytes
};

inline constexpr double kMinMb = 0.1;
inline constexpr double kMaxMb = 2048;

// The byte limit of a part size in megabytes, clamped to 0.1–2048 MB first; nothing for a
// size that is not a finite number.
std::optional<std::uint64_t> byte_limit(double megabytes);
// The number in its shortest decimal form: 10, 2.5, 0.1.
std::string shortest(double value);

// One file to write: its name without folder or extension, its bytes, and whether it is
// larger than the limit it was cut for.
struct NamedPart {
  std::string name;
  quorsel_core::obj::Bytes bytes;
  bool oversize = false;
};

// Writes the parts into `folder`, in order, under names unique_paths makes (none over an
// existing file or link). One item per part, named by its file name; a part that cannot be
// written is a failed item with the reason, and the rest are still written. A cancel stops
// before the next part.
void write_parts(const std::filesystem::path& folder, std::vector<NamedPart> parts, jobs::JobCtx& ctx);

// The split job's body: the size search over `doc` (progress "{} of {} pages"), then the parts
// "{stem}_Part{k}" written with write_parts. The search failing fails the job with nothing
// written; a cancel during the search writes nothing.
std::expected<void, std::string> split_body(const quorsel_core::document::Document& doc, const std::string& stem,
                                            const std::filesystem::path& folder, std::uint64_t limit,
                                            jobs::JobCtx& ctx);

// The stem the active tab's parts are named after: its file name without the last extension,
// else its title.
std::string split_stem(const app::QuorselApp& app);

// Starts the split job for the active tab and returns its id. Nothing without a tab; refused
// (the pending error says why) when the document forbids copying or the size is not a finite
// number.
std::optional<std::uint64_t> split(app::QuorselApp& app, const std::filesystem::path& folder, double megabytes);

// The file as PDF bytes for a new form: what ext::file_to_pdf converts; other formats fail
// with "“{}” cannot be converted yet.".
std::expected<std::vector<std::uint8_t>, std::string> any_to_pdf(const std::filesystem::path& path);

// Opens converted bytes as the new form's tab and turns Prepare Form on for it; when the bytes
// are refused or do not open, nothing else happens (the pending error says why).
void open_form(app::QuorselApp& app, const std::string& name, const std::filesystem::path& source,
               std::vector<std::uint8_t> bytes);

// Starts the conversion job whose completion runs open_form; returns the job's id.
std::uint64_t form_from_file(app::QuorselApp& app, const std::filesystem::path& path);

// The provider's per-frame hook.
void frame(app::QuorselApp& app);

}  // namespace tirven::organize_extra
