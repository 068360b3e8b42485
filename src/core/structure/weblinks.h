#pragma once
// Links found in page text: web and e-mail addresses, and cross-references to pages,
// figures, tables and sections with the place each one points to.
//
// The finders are pure reads of a shared, read-only Document and may run on a job thread;
// they never fail (a page whose text cannot be extracted is skipped). Character positions
// are indices into a page's character sequence (one code point each), not byte offsets.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/syntax/error.h"
#include "core/syntax/obj.h"
#include "core/text/text.h"

namespace quorsel_core::document {
class Document;
}
namespace quorsel_core::edit {
class Edit;
}

namespace quorsel_core::docedit::links {

// Called after each step with (steps done, steps in all).
using Progress = std::function<void(std::size_t, std::size_t)>;

// One address in the text: characters [start, end) and the URI to write for it.
struct Address {
  std::size_t start = 0, end = 0;
  std::string uri;
  friend bool operator==(const Address&, const Address&) = default;
};

struct FoundLink {
  std::size_t page = 0;
  std::string text;  // as on the page
  std::string uri;   // with "http://" before a "www." address, "mailto:" before a bare e-mail
  obj::Rect rect;    // page user space
};

// Addresses with a scheme or "www.", then bare e-mail addresses, sorted by start (stable).
std::vector<Address> find_addresses(std::span<const char32_t> chars);

// The addresses of the pages, in the given page order and in text order within a page;
// addresses more than half covered by an existing Link annotation are left out. Pages
// beyond the document are skipped. Nothing once `cancel` is seen set (checked before each
// page); progress counts pages.
std::optional<std::vector<FoundLink>> find_web_links(const document::Document& doc,
                                                     std::span<const std::size_t> pages,
                                                     const std::atomic<bool>* cancel = nullptr,
                                                     const Progress& progress = {});

// One Link annotation with a URI action over each found address, in order; the number
// written. Stops at the first error (links written before it stay in the edit).
std::expected<std::size_t, Error> create_web_links(edit::Edit& edit, std::span<const FoundLink> links);

struct WebLink {
  std::size_t page = 0;
  obj::ObjRef annot;
  std::string uri;
  friend bool operator==(const WebLink&, const WebLink&) = default;
};

// Link annotations with a URI action on the pages, stored as objects of their own.
std::vector<WebLink> web_links(const document::Document& doc, std::span<const std::size_t> pages);

// Takes the links web_links lists out of their pages' Annots (the objects stay in the file);
// the number of entries removed. NoSuchPage when a page with such links cannot be read;
// pages handled before it stay changed in the edit.
std::expected<std::size_t, Error> remove_web_links(edit::Edit& edit, std::span<const std::size_t> pages);

// ---- cross-references

enum class RefKind : std::uint8_t { Page = 0, Figure = 1, Table = 2, Section = 3 };

struct NumberAt {
  std::size_t end = 0;  // index after the last digit
  std::string text;     // digits with inner full stops: "3", "2.1.4"
  friend bool operator==(const NumberAt&, const NumberAt&) = default;
};
// The number starting exactly at `start`; nothing when no ASCII digit stands there.
std::optional<NumberAt> number_at(std::span<const char32_t> chars, std::size_t start);

struct Mention {
  std::size_t start = 0, end = 0;
  std::string number;
  friend bool operator==(const Mention&, const Mention&) = default;
};
// Mentions of the kind ("page 3", "Fig. 2b", "§4"), in text order.
std::vector<Mention> mentions(std::span<const char32_t> chars, RefKind kind);

struct RefTarget {
  std::size_t page = 0;
  std::optional<std::pair<double, double>> point;  // x, y in the target page's user space
  friend bool operator==(const RefTarget&, const RefTarget&) = default;
};

struct CrossRef {
  std::size_t page = 0;
  RefKind kind = RefKind::Page;
  std::string text;     // the word, the spaces after it and the number
  std::string number;
  std::string context;  // the line holding the mention, trimmed
  obj::Rect rect;       // page user space
  std::optional<RefTarget> target;  // absent when the place was not found
};

// One page's text prepared for the search.
struct PageText {
  text::TextPage text;
  std::vector<char32_t> chars;
  std::vector<text::Line> lines;
  double body_size = 0;  // the median size of the drawn, non-blank characters
};
std::optional<PageText> page_text(const document::Document& doc, std::size_t page);

// Mentions of the kinds (tried in this order on each page) on the pages, each with its
// target: a page by label or number, or the caption or heading that names it anywhere in
// the document. Sorted by page, then top to bottom, then left to right. Extracts the text of
// every page once per call, one page at a time: progress counts the document's pages.
// Nothing once `cancel` is seen set (checked before each page).
std::optional<std::vector<CrossRef>> find_cross_refs(const document::Document& doc,
                                                     std::span<const std::size_t> pages,
                                                     std::span<const RefKind> kinds,
                                                     const std::atomic<bool>* cancel = nullptr,
                                                     const Progress& progress = {});

// One Link annotation leading to the target over each cross-reference that has one (a
// little above and left of the target point, when there is one); the number written. Stops
// at the first error (links written before it stay in the edit).
std::expected<std::size_t, Error> create_cross_ref_links(edit::Edit& edit, std::span<const CrossRef> refs);

}  // namespace quorsel_core::docedit::links
