#include <algorithm>
#include <expected>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "a11y/autotag/annotations.h"
#include "a11y/autotag/autotag.h"
#include "a11y/check/check.h"
#include "a11y/spans.h"
#include "a11y/tags.h"
#include "a11y/tags_edit.h"
#include "a11y/walk.h"
#include "checks.h"
#include "core/content/content.h"
#include "core/document/document.h"
#include "core/write/edit.h"

namespace tirven::fuzz {

namespace {

namespace tags = quorsel_a11y::tags;
namespace walk = quorsel_a11y::walk;
using obj_ref = quorsel_core::obj::ObjRef;

constexpr std::size_t kPagesWalked = 4;

// The ranges copied one a line must parse to the same operations.
std::string ranges_reparse(std::string_view bytes) {
  const auto ops = quorsel_a11y::spans::parse(bytes);
  std::string joined;
  std::size_t last_end = 0;
  for (const auto& s : ops) {
    if (s.start > s.end || s.end > bytes.size()) return "spans: a range runs outside the bytes";
    if (s.start < last_end) return "spans: ranges overlap";
    last_end = s.end;
    // A line feed between ranges only: an inline image without its end runs to the last byte.
    if (!joined.empty()) joined += '\n';
    joined.append(bytes.substr(s.start, s.end - s.start));
  }
  const auto again = quorsel_core::content::parse(joined);
  if (again.size() != ops.size()) return "spans: the copied ranges give another number of operations";
  for (std::size_t i = 0; i < ops.size(); ++i)
    if (again[i].op != ops[i].op || again[i].operands != ops[i].operands || again[i].inline_data != ops[i].data)
      return "spans: a copied range parses to another operation";
  return {};
}

std::string check_tree(const quorsel_core::document::Document& doc, const tags::Tree& t) {
  for (std::size_t i = 0; i < t.nodes.size(); ++i) {
    const auto& n = t.nodes[i];
    if (n.parent && *n.parent >= i) return "tags: a parent does not come before its kid";
    if (n.row_span < 1 || n.col_span < 1) return "tags: a span below one";
    for (const auto& k : n.kids)
      if (const auto* e = std::get_if<tags::Kid::Elem>(&k.value)) {
        if (e->node <= i || e->node >= t.nodes.size()) return "tags: a kid index out of order or range";
        if (t.nodes[e->node].parent != i) return "tags: a kid does not name its parent";
      }
  }
  const auto order = t.preorder();
  if (std::set<std::size_t>(order.begin(), order.end()).size() != order.size())
    return "tags: an element occurs twice in the reading order";
  for (std::size_t f : t.figures())
    if (t.nodes[f].role != "Figure") return "tags: a figure without the Figure role";
  const auto all = t.all_content();
  tags::BoxCache cache;
  for (std::size_t i = 0; i < t.nodes.size(); ++i) {
    for (const auto& c : t.content(i))
      if (!all.contains(c)) return "tags: content of an element missing from all_content";
    (void)t.descendants(i);
    (void)t.objects(i);
    const auto page = t.page_of(i);
    // Areas walk pages: only those of the first few pages.
    if (page && *page < kPagesWalked) {
      const auto a = t.area(doc, i, cache);
      if (a && a->first != *page) return "tags: an area on another page than page_of";
    }
  }
  (void)t.all_objects();
  return {};
}

}  // namespace

std::string check_tags(Input input) {
  const std::string_view raw(reinterpret_cast<const char*>(input.data()), input.size());
  if (std::string broken = ranges_reparse(raw); !broken.empty()) return broken;
  auto doc = quorsel_core::document::Document::from_bytes(std::vector<std::uint8_t>(input.begin(), input.end()));
  if (!doc) return {};
  const auto roles = tags::role_map(*doc);
  if (!std::is_sorted(roles.begin(), roles.end())) return "tags: the role map is not sorted";
  if (auto t = tags::read(*doc)) {
    if (std::string broken = check_tree(*doc, *t); !broken.empty()) return broken;
    // One move and one delete of the first element held by reference; what they write must open
    // and read again.
    for (std::size_t i = 0; i < t->nodes.size(); ++i) {
      if (!t->nodes[i].obj) continue;
      const obj_ref elem = *t->nodes[i].obj;
      auto bytes = quorsel_core::edit::apply(*doc, [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
        if (auto r = tags::move_tag(e, elem, 1); !r) return r;
        return tags::delete_tag(e, elem, true);
      });
      if (bytes) {
        auto again = quorsel_core::document::Document::from_bytes(std::move(*bytes));
        if (!again) return "tags: an edited file does not open";
        if (auto t2 = tags::read(*again))
          if (std::string broken = check_tree(*again, *t2); !broken.empty()) return broken;
      }
      break;
    }
    // Every figure made an artifact in one edit: refused or written, never a broken file.
    if (!t->figures().empty()) {
      auto bytes = quorsel_core::edit::apply(*doc, [&](quorsel_core::edit::Edit& e) {
        return tags::make_artifacts(e, *t, t->figures());
      });
      if (bytes) {
        auto again = quorsel_core::document::Document::from_bytes(std::move(*bytes));
        if (!again) return "tags: a file with artifacts does not open";
        if (auto t2 = tags::read(*again)) {
          if (std::string broken = check_tree(*again, *t2); !broken.empty()) return broken;
        }
      }
    }
  }
  // The checker over the first pages with every category: 32 results in catalogue order, each
  // with a rule and one of the checker's own statuses.
  quorsel_a11y::check::Options options;
  options.pages.emplace();
  for (std::size_t p = 0; p < doc->page_count() && p < kPagesWalked; ++p) options.pages->push_back(p);
  const auto report = quorsel_a11y::check::run(*doc, options);
  if (report.results.size() != quorsel_a11y::check::kRuleCount) return "check: not one result per rule";
  for (std::size_t i = 0; i < report.results.size(); ++i) {
    const auto& r = report.results[i];
    if (r.rule != &quorsel_a11y::check::RULES[i]) return "check: a result out of catalogue order";
    if (r.status == quorsel_a11y::check::Status::PassedManually || r.status == quorsel_a11y::check::Status::FailedManually)
      return "check: a verdict only a person records";
    if (r.message.empty()) return "check: a result without a message";
  }
  // Untagged annotations added to the tags: refused or written, and then the file opens and its
  // tree reads as sound.
  {
    auto bytes = quorsel_core::edit::apply(*doc, [](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
      auto n = quorsel_a11y::autotag::tag_annotations(e);
      if (!n) return std::unexpected(n.error());
      return {};
    });
    if (bytes) {
      auto again = quorsel_core::document::Document::from_bytes(std::move(*bytes));
      if (!again) return "autotag: a file with tagged annotations does not open";
      if (auto t2 = tags::read(*again))
        if (std::string broken = check_tree(*again, *t2); !broken.empty()) return broken;
    }
  }
  // Automatic tagging of short documents, replacing any tree: refused or written, and then the
  // file opens tagged with a sound tree and the same number of pages.
  if (doc->page_count() <= 2) {
    quorsel_a11y::autotag::Settings settings;
    settings.replace = true;
    if (auto got = quorsel_a11y::autotag::autotag(*doc, settings, {})) {
      auto again = quorsel_core::document::Document::from_bytes(std::move(got->first));
      if (!again) return "autotag: a tagged file does not open";
      if (again->page_count() != doc->page_count()) return "autotag: the page count changed";
      auto t2 = tags::read(*again);
      if (!t2) return "autotag: no structure tree written";
      if (std::string broken = check_tree(*again, *t2); !broken.empty()) return broken;
    }
  }
  for (std::size_t p = 0; p < doc->page_count() && p < kPagesWalked; ++p) {
    bool marks_missing = false;
    walk::walk_page(*doc, p, [&](const walk::Paint& paint) { marks_missing |= paint.marks == nullptr; });
    if (marks_missing) return "walk: a paint without its mark stack";
    (void)walk::mcid_boxes(*doc, p);
    if (auto content = walk::page_content(*doc, p)) {
      const std::string_view bytes(reinterpret_cast<const char*>(content->data()), content->size());
      if (std::string broken = ranges_reparse(bytes); !broken.empty()) return broken;
    }
  }
  return {};
}

}  // namespace tirven::fuzz
