#pragma once
// The custom stamp library: a folder holding library.json (the index) and one PNG or one-page
// PDF per picture or page stamp. A change loads it afresh, changes it and saves it at once;
// windows that only show it read the cached copy, which follows the file.
//
// The folder may be shared or library.json edited by hand, so a stamp's `file` is trusted only
// when it is a plain name with its kind's extension (see safe_file); anything else is treated
// as missing and never opened or deleted.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/document/tabs/json.h"

namespace tirven::stamp_library {

struct ImageKind {
  std::string file;
  friend bool operator==(const ImageKind&, const ImageKind&) = default;
};
struct PdfKind {
  std::string file;
  friend bool operator==(const PdfKind&, const PdfKind&) = default;
};
struct DynamicKind {
  std::string text;
  std::string line2;
  std::array<std::uint8_t, 3> color{};
  friend bool operator==(const DynamicKind&, const DynamicKind&) = default;
};
using StampKind = std::variant<ImageKind, PdfKind, DynamicKind>;

struct StampDef {
  std::string id;
  std::string name;
  std::string category;
  StampKind kind;
  bool favorite = false;
  float opacity = 1.0f;
  friend bool operator==(const StampDef&, const StampDef&) = default;
};

// "s", the milliseconds since 1970 (0 before) and a process-wide counter, both lower-case hex.
std::string new_id();
// The same from a clock reading and counter value (for tests).
std::string make_id(std::int64_t millis, std::uint64_t counter);

// QUORSEL_STAMPS_DIR when it is an absolute path, else "stamps" in the settings folder; none
// without either. Creates nothing.
std::optional<std::filesystem::path> library_dir();

// The stamp's file name when it may be used: a plain name (no "/" or NUL, not "." or "..")
// ending in ".png" for a picture or ".pdf" for a page stamp. None for dynamic stamps.
std::optional<std::string> safe_file(const StampDef& stamp);
// The stamp's file read without following a link, a regular file no larger than the
// application's stream limit; none when it is not safe, missing or unreadable.
std::optional<std::vector<std::uint8_t>> read_file(const std::filesystem::path& dir, const StampDef& stamp);

// What a successful save has to tell the user: an unreadable library.json that was kept aside
// before it was replaced, with the message for it.
struct Saved {
  std::optional<std::string> notice;
};

struct Library {
  std::vector<std::string> categories;
  std::vector<StampDef> stamps;

  // ---- format (library_format.cpp)
  // Strict: a syntax error, a repeated key, a missing mandatory key or a wrong value anywhere
  // gives no library. Unknown keys are skipped.
  static std::expected<Library, json::Error> deserialize(std::string_view text);
  // Two-space indentation, no final line break.
  std::string serialize() const;

  // ---- folder
  // The folder's index; empty when missing, unreadable or invalid.
  static Library load(const std::filesystem::path& dir);
  // As load, read again only when library.json is another file or its size or modification
  // time changed since the last read (a save replaces the file, a hand edit changes its time):
  // windows drawn every frame would otherwise parse it every frame. Any thread.
  static std::shared_ptr<const Library> cached(const std::filesystem::path& dir);
  // How often `cached` has read a library.json in this process (tests).
  static std::uint64_t cached_reads();
  // Creates the folder (and its parents) and writes library.json atomically. An existing
  // library.json that does not read as a library is first copied aside
  // ("library.json.invalid-{UTC time}") and logged. The error is the reason to show.
  std::expected<Saved, std::string> save(const std::filesystem::path& dir) const;

  // ---- changes in memory
  // Files the stamp under its trimmed category ("My Stamps" when blank) and trimmed name
  // ("Stamp N" when blank), opacity clamped to 0.05..1. The id is the file name up to its
  // first "." for pictures and pages, new_id for dynamic stamps.
  std::string add(std::string_view name, std::string_view category, StampKind kind, float opacity);
  // Decodes the image (any format images::decode_file reads), writes it as a new PNG in the
  // folder (never over an existing file) and adds it. The folder is created when missing; the
  // caller saves the library.
  std::expected<std::string, std::string> add_image_bytes(const std::filesystem::path& dir,
                                                           std::span<const std::uint8_t> bytes,
                                                           std::string_view name, float opacity,
                                                           std::string_view category);
  // A new page stamp from the bytes of a one-page PDF, written like add_image_bytes.
  std::expected<std::string, std::string> add_pdf_bytes(const std::filesystem::path& dir,
                                                         std::span<const std::uint8_t> bytes,
                                                         std::string_view name, float opacity,
                                                         std::string_view category);
  // Takes the first stamp with the id out of the index and gives the file to remove once the
  // index is saved (none for dynamic stamps and unsafe names).
  std::optional<std::string> remove(std::string_view id);
  void ensure_category(std::string_view name);
  void rename_category(std::string_view old_name, std::string_view new_name);
  // Takes the category and all its stamps out; gives their files as remove does.
  std::vector<std::string> remove_category(std::string_view name);

  const StampDef* find(std::string_view id) const;
  StampDef* find(std::string_view id);
};

// Deleting: saves the index first and removes the files only after that save succeeded, so a
// failed save never leaves entries whose pictures are gone. Removal failures are ignored.
std::expected<Saved, std::string> save_removing(const Library& library, const std::filesystem::path& dir,
                                                const std::vector<std::string>& files);

// The message for an unreadable library.json kept aside under `name`.
std::string kept_aside_message(std::string_view name);

}  // namespace tirven::stamp_library
