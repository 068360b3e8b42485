#pragma once
// Removing hidden information: what readers of a document do not see on its pages, or what
// carries private data (comments, attachments, bookmarks, fields, hidden layers, invisible
// text, links, actions and scripts, metadata, thumbnails, earlier revisions). Eleven switches
// choose what goes; the result is a new file written whole as one revision, with a report of
// what was removed. The document given is never changed.

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/document/document.h"
#include "core/syntax/error.h"
#include "core/syntax/obj.h"
#include "core/write/edit.h"

namespace quorsel_core::sanitize {

// Every switch on by default: the wizard's command starts from that and turns items off.
struct Options {
  bool rm_annots = true;
  bool rm_attachments = true;
  bool rm_bookmarks = true;
  bool rm_deleted_content = true;  // stored only: earlier revisions always go
  bool rm_form_fields = true;
  bool rm_hidden_layers = true;
  bool rm_hidden_text = true;
  bool rm_links_actions_js = true;
  bool rm_metadata = true;
  bool rm_search_index = true;
  bool rm_thumbnails = true;

  static Options none();
  // Sets the switch of an item key (RmAnnots ... RmThumbnails, matched exactly); false and no
  // change for any other key.
  bool set_item(std::string_view key, bool value);
};

inline constexpr const char* kEncryptedRefusal =
    "remove security before sanitizing; protect the sanitized copy afterwards";

struct Report {
  std::uint64_t comments = 0;
  std::uint64_t attachments = 0;
  std::uint64_t bookmarks = 0;
  std::uint64_t form_fields = 0;
  std::uint64_t hidden_layers = 0;
  std::uint64_t hidden_text = 0;
  std::uint64_t links_actions = 0;
  std::uint64_t scripts = 0;
  std::uint64_t metadata = 0;
  std::uint64_t thumbnails = 0;
  std::uint64_t earlier_revisions = 0;
  // Pages and forms whose content could not be decoded and was left as it was.
  std::uint64_t unreadable = 0;

  // "3 comment(s)" for each non-zero counter, in counter order.
  std::vector<std::string> lines() const;
  // "N page(s) with unreadable content left as they were" when there are any.
  std::vector<std::string> warnings() const;
  friend bool operator==(const Report&, const Report&) = default;
};

struct Result {
  obj::Bytes bytes;
  Report report;
};

// Unsupported kEncryptedRefusal for an encrypted document; Malformed "catalog" when the
// catalog cannot be read; NoSuchPage for a page that cannot be read; errors of the edit and of
// the rewrite otherwise.
std::expected<Result, Error> sanitize(const document::Document& doc, const Options& options);

// The optional content groups off in the default configuration: D's OFF, and with BaseState
// OFF every group of OCGs not in D's ON.
std::set<obj::ObjRef> hidden_groups(const edit::Edit& edit, const obj::Dict& catalog);

// Whether an OC entry (a group, or a membership dictionary by its OCGs and P, or VE when it
// has one) is off when the given groups are off and all others on.
bool oc_hidden(const edit::Edit& edit, const obj::Object& oc, const std::set<obj::ObjRef>& hidden);

// What a content stream's filter drops and how it measures the text it blanks.
struct FilterSpec {
  bool invisible_text = false;
  std::set<std::string> property_names;  // BDC /OC names of hidden layers
  std::set<std::string> xobject_names;   // XObjects that go with their Do
  // The Resources the stream is drawn with, for the widths of the fonts it selects.
  obj::Dict resources;
};

struct Filtered {
  obj::Bytes data;
  std::uint64_t dropped = 0;  // text shows, painted paths, images, shadings and XObjects removed
};

// Removes invisible text and hidden marked content from decoded content. Text shows become a
// TJ of one number of the same advance; a painted path goes with its construction, a clipping
// one stays as a clip; Do, BI and sh go; state operators stay so what follows keeps its place.
Filtered filter_content(const edit::Edit& edit, std::string_view data, const FilterSpec& spec);

// The outline items under the Outlines dictionary (each reference counted once); `items`
// receives their references when given.
std::uint64_t count_outline(const edit::Edit& edit, const obj::Dict& outlines, std::vector<obj::ObjRef>* items = nullptr);

// Drops the APP1, APP13 and COM segments (EXIF, XMP, IPTC, comments) of JPEG data before its
// scan; nothing when none was there or the data is not JPEG.
std::optional<obj::Bytes> strip_jpeg_metadata(std::span<const std::uint8_t> jpeg);

}  // namespace quorsel_core::sanitize
