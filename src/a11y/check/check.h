#pragma once
// The accessibility checker: a fixed catalogue of rules run over one document, each giving a
// verdict, a one-line message and findings that point at pages and structure elements. A check
// only reads the document and never fails; what it cannot read counts as absent.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "a11y/tags.h"
#include "core/annot/annot.h"
#include "core/syntax/obj.h"

namespace quorsel_core::document {
class Document;
}

namespace quorsel_a11y::check {

namespace obj = quorsel_core::obj;

enum class Category { Document, PageContent, Forms, AlternateText, Tables, Lists, Headings };
inline constexpr std::array<Category, 7> kCategories{Category::Document,      Category::PageContent, Category::Forms,
                                                     Category::AlternateText, Category::Tables,      Category::Lists,
                                                     Category::Headings};
std::string_view category_name(Category c) noexcept;

// The checker gives the first four; the last two are verdicts a person records.
enum class Status { Passed, Failed, NeedsManual, Skipped, PassedManually, FailedManually };
std::string_view status_label(Status s) noexcept;

enum class Fix { None, Autotag, TagAnnotations, SetTitle, SetLanguage, TabOrder, Bookmarks, FieldDescriptions, AltText,
                 RemoveAlt, Ocr, OpenTags };

struct Rule {
  std::string_view id;
  std::string_view title;
  std::string_view description;
  std::string_view help;
  Fix fix = Fix::None;
  Category category = Category::Document;
};

inline constexpr std::size_t kRuleCount = 32;
// In checking order, which is also the order of a report's results.
extern const std::array<Rule, kRuleCount> RULES;
// The catalogue entry with that id; none for an unknown one.
const Rule* find_rule(std::string_view id) noexcept;

struct Finding {
  std::optional<std::size_t> page;  // zero-based
  std::string message;
  std::optional<obj::ObjRef> object;  // the structure element concerned
  friend bool operator==(const Finding&, const Finding&) = default;
};

struct RuleResult {
  std::string message;
  std::vector<Finding> findings;
  const Rule* rule = nullptr;
  Status status = Status::Skipped;
};

struct Report {
  std::string file_name;
  std::string date;  // "%Y-%m-%d %H:%M", local time at the end of the check
  std::vector<RuleResult> results;
  std::size_t page_count = 0;
  std::size_t pages_checked = 0;

  std::vector<const RuleResult*> in_category(Category c) const;
};

struct Options {
  std::vector<Category> categories{kCategories.begin(), kCategories.end()};
  std::optional<std::vector<std::size_t>> pages;  // zero-based, in the order given; none: every page
};

// (position, total) before each page is scanned, and (total, total) after the scan; false stops.
using ProgressFn = std::function<bool(std::size_t, std::size_t)>;

struct Ctx {
  std::vector<std::size_t> pages;
  std::vector<quorsel_core::annot::Annotation> annotations;
  std::optional<tags::Tree> tree;
  const quorsel_core::document::Document* doc = nullptr;
  bool tagged = false;
};

struct Scan {
  std::vector<std::size_t> text_pages;
  std::vector<std::size_t> image_pages;
  std::vector<std::pair<std::size_t, std::size_t>> untagged;  // (page, items)
  std::vector<std::pair<std::size_t, std::string>> fonts;     // (page, "Font {name}: {reason}")
  std::size_t images = 0;
  // Whether the scan ran (a selected category needed it), how many pages it went through
  // whole, and whether it covered every checked page: a cancel or a page walk that ran out of
  // its budget leaves it incomplete, and then nothing the scan did not see may pass.
  bool ran = false;
  std::size_t scanned = 0;
  bool complete = true;
};

// Never fails. The progress callback is not called when no selected category needs the scan.
Report run(const quorsel_core::document::Document& doc, const Options& options, const ProgressFn& progress = {});

// A well-formed language tag: a primary subtag of 2 or 3 letters (or x, i), further subtags of
// 1 to 8 letters or digits. No list of languages is consulted.
bool valid_lang(std::string_view text);
// One-based page numbers joined with ", ", the first 20, then " and {n} more".
std::string pages_list(const std::vector<std::size_t>& pages);

// ---- inside the checker, open for its tests

Ctx make_ctx(const quorsel_core::document::Document& doc, const Options& options);
Scan scan_pages(const Ctx& ctx, const ProgressFn& progress);
// Problems (font name, reason) of the fonts reachable from the resources, Form XObjects
// followed up to 8 levels; each indirect font or form is visited once per visited set.
void collect_fonts(const quorsel_core::document::Document& doc, const obj::Dict& resources, std::set<obj::ObjRef>& visited,
                   std::vector<std::pair<std::string, std::string>>& out, std::size_t depth);
bool differences_ok(const obj::Dict& encoding);
bool standard_glyph_name(std::string_view name);
bool in_pages(const Ctx& ctx, const tags::Tree& tree, std::size_t node);

RuleResult check_rule(const Ctx& ctx, const Scan& scan, const Rule& rule);
RuleResult untagged_objects(const Ctx& ctx, const Rule& rule, const std::vector<quorsel_core::annot::Annotation>& annots,
                            std::string_view noun, std::optional<std::string_view> expected);
RuleResult structure_rule(const Ctx& ctx, const tags::Tree& tree, const Rule& rule);
// The findings of "table.regularity" for one table element.
std::vector<Finding> irregular(const tags::Tree& tree, std::size_t table);

}  // namespace quorsel_a11y::check
