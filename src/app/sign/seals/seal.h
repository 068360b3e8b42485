#pragma once
// The Paging Seal window: one picture cut into strips along the edge of the chosen pages,
// placed as an undoable edit of the tab or, with "Sign", on a copy that is signed and written
// to a new file. UI thread; the sealing and signing run in a job.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/view/page_view/render_pool.h"
#include "core/document/document.h"
#include "core/signatures/pagingseal.h"

namespace tirven::app {
class QuorselApp;
}

namespace tirven::sign::seal {

enum class Which : std::uint8_t { All = 0, Odd = 1, Even = 2, Range = 3 };
enum class Edge : std::uint8_t { Right = 0, Left = 1 };

// A typed password, wiped when dropped or replaced.
class Secret {
 public:
  Secret() = default;
  Secret(Secret&& o) noexcept;
  Secret& operator=(Secret&& o) noexcept;
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  ~Secret();
  std::string& text() { return text_; }
  const std::string& text() const { return text_; }
  void assign(std::string_view s);
  void wipe();

 private:
  std::string text_;
};

struct Dialog {
  std::uint64_t tab = 0;
  std::optional<std::filesystem::path> image_path;
  std::optional<std::vector<std::uint8_t>> image;  // RGBA, at most kLongestSide on its longer side
  std::uint32_t image_width = 0;
  std::uint32_t image_height = 0;
  std::optional<render_pool::TextureHandle> texture;  // made on demand from `image`
  // The job reading the picture chosen last, while it runs ("Reading the image…", Apply
  // disabled); a picture read by an older job is dropped.
  std::optional<std::uint64_t> image_job;
  // The job reading the picture of a script's "seal-image", while the step waits for it.
  std::optional<std::uint64_t> script_image_job;
  Which pages = Which::All;
  std::string range;
  Edge edge = Edge::Right;
  double width_mm = 40.0;
  double from_top = 50.0;
  bool sign = false;
  std::optional<std::filesystem::path> id_path;
  Secret password;
  std::string reason = "Paging seal";
  std::string save_as;
  std::optional<std::string> error;
  // The job sealing and signing, while it runs ("Signing…", buttons disabled).
  std::optional<std::uint64_t> job;
};

struct State {
  std::optional<Dialog> dialog;
  // Where the preview texture comes from; the render pool's when none (tests give their own).
  render_pool::Textures* textures_source = nullptr;
};

inline constexpr std::uint32_t kLongestSide = 1500;
inline constexpr std::size_t kPreviewMost = 16;
inline constexpr const char* kSealJob = "Sealing and signing";
inline constexpr const char* kImageJob = "Reading the seal image";
inline constexpr std::string_view kTwoPages = "A paging seal needs at least two pages.";

// The stem of the tab's file followed by "_sealed.pdf" in its folder ("document" for a path
// without a file name); empty for an untitled tab.
std::string default_save_as(const std::optional<std::filesystem::path>& tab_path);

// The 0-based pages the window's choice names (at least two), or the text shown in red.
std::expected<std::vector<std::size_t>, std::string> selection(const Dialog& d, std::size_t page_count);

// Height over width of the page as shown; 1.3 for a page that does not exist.
double preview_aspect(const quorsel_core::document::Document& doc, std::optional<std::size_t> page);

// "N page(s); each strip is W mm wide."
std::string strip_text(std::size_t pages, double width_mm);
// "This document already has S paging seal(s) on N page(s)."; empty without strips.
std::string existing_text(std::span<const quorsel_core::pagingseal::Part> parts);

// The reduced size of a side: side × longest_side_target / longest, rounded, at least 1.
std::uint32_t reduced_side(std::uint32_t side, std::uint32_t longest, std::uint32_t target);
// RGBA pixels reduced to w × h by a three-lobe Lanczos filter over premultiplied pixels.
// Empty when the sizes do not fit the buffer.
std::vector<std::uint8_t> lanczos(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                                  std::uint32_t w, std::uint32_t h);

// The settings handed to the seal: pages, the author, width in points, position, edge.
quorsel_core::pagingseal::SealOptions options_of(const Dialog& d, std::vector<std::size_t> pages,
                                                 const std::string& author);

void open(app::QuorselApp& app);
void close(app::QuorselApp& app);
void frame(app::QuorselApp& app);
// A picture read for the seal: RGBA, at most kLongestSide on its longer side.
struct Picture {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
// Reads, decodes and reduces the picture; the text the window shows in red on failure. Any
// thread; a large picture takes longer than a frame.
std::expected<Picture, std::string> read_image(const std::filesystem::path& path);
// Puts a picture read from `path` into the window; on failure only `error` changes.
void take_image(Dialog& d, std::filesystem::path path, std::expected<Picture, std::string> read);
// Reads and decodes the picture on the calling thread; on failure only `error` changes.
void load_image(Dialog& d, std::filesystem::path path);
// Reads the picture in a job (d.image_job); its result goes into the window while it is open
// on the same tab and no later picture was asked for.
void start_loading(app::QuorselApp& app, Dialog& d, std::filesystem::path path);

struct StepAnswer {
  bool failed = false;
  std::string text;
  bool pending = false;  // the picture is still being read: ask again (text unused)
};
// "assert-seal", "seal-image" (pending until the picture is read), "seal-sign", "seal-set".
StepAnswer automation(app::QuorselApp& app, std::string_view step, std::string_view arg);
// Whether the step is one of the window's.
bool is_step(std::string_view name);
// The step as the verbose log writes it: the password of "seal-sign" as "***".
std::string masked(std::string_view step_text);

// What sealing and signing gives: the job sealing and signing (its continuation writes the copy
// and finishes the window), or the failure text of a check made before it.
struct Sealed {
  std::uint64_t job = 0;
};
std::expected<Sealed, std::string> seal_and_sign(app::QuorselApp& app, const Dialog& d,
                                                 std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                 std::uint32_t height,
                                                 const quorsel_core::pagingseal::SealOptions& options);
// The window's success: opens the copy, validates it and reports in the status line.
void sealed_and_signed(app::QuorselApp& app, const std::filesystem::path& path, std::size_t pages);

}  // namespace tirven::sign::seal
