// What each rule of the catalogue tests, over the facts check::run gathered once.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "a11y/check/check.h"
#include "a11y/tags.h"
#include "core/annot/annot.h"
#include "core/document/document.h"
#include "core/document/properties.h"
#include "core/document/security.h"
#include "core/forms/fields.h"
#include "core/structure/outline.h"
#include "core/syntax/obj.h"
#include "core/syntax/textstr.h"
#include "core/syntax/utf8.h"

namespace quorsel_a11y::check {

namespace check_rules_detail {

namespace document = quorsel_core::document;
namespace annot = quorsel_core::annot;

RuleResult result(const Rule& rule, Status status, std::string message, std::vector<Finding> findings = {}) {
  return RuleResult{std::move(message), std::move(findings), &rule, status};
}

bool blank(std::string_view s) { return quorsel_core::utf8::trim_white_space(s).empty(); }
bool blank(const std::optional<std::string>& s) { return !s || blank(std::string_view(*s)); }

std::string page_no(std::size_t page) { return std::to_string(page + 1); }

// Set when a scan rule cannot pass because the scan did not see every checked page.
std::optional<std::string> unseen(const Ctx& ctx, const Scan& scan) {
  if (!scan.complete)
    return "Not checked: the check stopped after " + std::to_string(scan.scanned) + " of " +
           std::to_string(ctx.pages.size()) + " page(s); check again.";
  if (ctx.pages.empty()) return std::string("Not checked: no page was checked.");
  return std::nullopt;
}

RuleResult pass_if_seen(const Ctx& ctx, const Scan& scan, RuleResult r) {
  if (r.status == Status::Passed)
    if (auto why = unseen(ctx, scan)) return result(*r.rule, Status::Skipped, std::move(*why));
  return r;
}

bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

RuleResult scripts_rule(const Ctx& ctx, const Rule& rule) {
  const auto& bytes = *ctx.doc->data();
  const std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (contains(all, "/JS") || contains(all, "/JavaScript"))
    return result(rule, Status::NeedsManual, "The document contains JavaScript; check it by hand.");
  return result(rule, Status::NeedsManual, "No JavaScript was found in the file, but check by hand.");
}

RuleResult language_rule(const Ctx& ctx, const Rule& rule) {
  std::optional<std::string> lang;
  if (const auto root = ctx.doc->parser_root()) {
    if (const auto cat = ctx.doc->resolve_dict(*root)) {
      if (const obj::Object* l = cat->get("Lang"); l && l->as_string())
        lang = quorsel_core::textstr::decode(*l->as_string());
    }
  }
  if (blank(lang)) return result(rule, Status::Failed, "No primary language is set.");
  const std::string trimmed(quorsel_core::utf8::trim_white_space(*lang));
  if (valid_lang(trimmed)) return result(rule, Status::Passed, "The primary language is " + trimmed + ".");
  return result(rule, Status::Failed, "\u201c" + *lang + "\u201d is not a valid language tag.");
}

RuleResult title_rule(const Ctx& ctx, const Rule& rule) {
  const auto info = document::info(*ctx.doc);
  if (blank(info.title)) return result(rule, Status::Failed, "The document has no title.");
  if (document::viewer_preferences(*ctx.doc).display_doc_title)
    return result(rule, Status::Passed, "Title: \u201c" + *info.title + "\u201d.");
  return result(rule, Status::Failed, "The document has a title, but viewers are not asked to show it (DisplayDocTitle).");
}

RuleResult tab_order_rule(const Ctx& ctx, const Rule& rule) {
  std::vector<std::size_t> listed;
  for (std::size_t p : ctx.pages) {
    const bool examined = std::any_of(ctx.annotations.begin(), ctx.annotations.end(),
                                      [&](const annot::Annotation& a) { return a.page == p && a.subtype != "Popup"; });
    if (!examined) continue;
    const auto d = ctx.doc->page_dict(p);
    const auto tabs = d ? d->get_name("Tabs") : std::nullopt;
    if (tabs != "S") listed.push_back(p);
  }
  if (listed.empty()) return result(rule, Status::Passed, "Pages with annotations use the document structure for the tab order.");
  std::vector<Finding> f;
  for (std::size_t p : listed)
    f.push_back({p, "Page " + page_no(p) + " does not use the document structure for the tab order.", std::nullopt});
  return result(rule, Status::Failed, "Tab order not set to the structure on page(s) " + pages_list(listed) + ".", std::move(f));
}

RuleResult descriptions_rule(const Ctx& ctx, const Rule& rule) {
  std::vector<Finding> f;
  const std::set<std::size_t> checked(ctx.pages.begin(), ctx.pages.end());
  for (const auto& field : quorsel_core::forms::fields(*ctx.doc)) {
    const bool shown = std::any_of(field.widgets.begin(), field.widgets.end(), [&](const auto& w) {
      return w.page && checked.contains(*w.page) && (w.flags & (2U | 32U)) == 0;
    });
    if (!shown || !blank(field.tooltip)) continue;
    f.push_back({field.widgets.front().page, "Field \u201c" + field.name + "\u201d has no description.", std::nullopt});
  }
  if (f.empty()) return result(rule, Status::Passed, "All form fields have a description.");
  const std::string msg = std::to_string(f.size()) + " field(s) without a description.";
  return result(rule, Status::Failed, msg, std::move(f));
}

bool lacks_alt(const tags::Node& n) {
  if (n.alt) return blank(std::string_view(*n.alt));
  return blank(n.actual_text);
}

RuleResult figures_rule(const Ctx& ctx, const Scan& scan, const Rule& rule) {
  if (!ctx.tree) {
    if (scan.images == 0) return pass_if_seen(ctx, scan, result(rule, Status::Passed, "The document has no images."));
    std::optional<std::size_t> first;
    if (!scan.image_pages.empty()) first = scan.image_pages.front();
    return result(rule, Status::Failed,
                  "The document is not tagged, so its " + std::to_string(scan.images) + " image(s) have no alternate text.",
                  {{first, "Tag the document, then set alternate text.", std::nullopt}});
  }
  std::vector<Finding> f;
  for (std::size_t i : ctx.tree->figures()) {
    if (!in_pages(ctx, *ctx.tree, i) || !lacks_alt(ctx.tree->nodes[i])) continue;
    f.push_back({ctx.tree->page_of(i), "Figure without alternate text.", ctx.tree->nodes[i].obj});
  }
  if (f.empty()) return result(rule, Status::Passed, "All figures have alternate text.");
  const std::string msg = std::to_string(f.size()) + " figure(s) without alternate text.";
  return result(rule, Status::Failed, msg, std::move(f));
}

// The annotation rules' common filter.
bool counted(const annot::Annotation& a) {
  return a.reference && a.subtype != "PrinterMark" && a.subtype != "Popup" && (a.flags & 2U) == 0;
}

std::vector<annot::Annotation> annots_where(const Ctx& ctx, bool (*keep)(const std::string&)) {
  std::vector<annot::Annotation> out;
  for (const auto& a : ctx.annotations)
    if (counted(a) && keep(a.subtype)) out.push_back(a);
  return out;
}

bool is_media(const std::string& s) { return s == "3D" || s == "Movie" || s == "Sound" || s == "Screen" || s == "RichMedia"; }

// ---- structure rules

std::vector<std::size_t> elem_kids(const tags::Tree& t, std::size_t i) {
  std::vector<std::size_t> out;
  for (const auto& k : t.nodes[i].kids)
    if (const auto* e = std::get_if<tags::Kid::Elem>(&k.value)) out.push_back(e->node);
  return out;
}

std::string parent_role(const tags::Tree& t, std::size_t i) {
  const auto p = t.nodes[i].parent;
  return p ? t.nodes[*p].role : std::string();
}

bool one_of(const std::string& s, std::initializer_list<std::string_view> set) {
  return std::find(set.begin(), set.end(), s) != set.end();
}

// An object kid read through the parser: its dictionary, a stream's counting.
std::optional<obj::Dict> object_dict(const Ctx& ctx, obj::ObjRef ref) { return ctx.doc->resolve_dict(ref); }

bool is_annotation(const obj::Dict& d) {
  return d.get_name("Type") == "Annot" || (d.contains("Subtype") && d.contains("Rect"));
}

std::optional<int> heading_level(const std::string& role) {
  if (role.size() == 2 && role[0] == 'H' && role[1] >= '1' && role[1] <= '9') return role[1] - '0';
  return std::nullopt;
}

struct Spans {
  // Occupied columns of one row as sorted, disjoint [start, end) runs, so that a huge ColSpan
  // costs one entry rather than that many cells.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;

  std::uint64_t first_free(std::uint64_t from) const {
    for (const auto& [s, e] : runs) {
      if (e <= from) continue;
      if (s > from) return from;
      from = e;
    }
    return from;
  }
  void occupy(std::uint64_t s, std::uint64_t e) {
    runs.emplace_back(s, e);
    std::sort(runs.begin(), runs.end());
    std::vector<std::pair<std::uint64_t, std::uint64_t>> merged;
    for (const auto& r : runs) {
      if (!merged.empty() && r.first <= merged.back().second) merged.back().second = std::max(merged.back().second, r.second);
      else merged.push_back(r);
    }
    runs = std::move(merged);
  }
  std::uint64_t width() const {
    std::uint64_t w = 0;
    for (const auto& [s, e] : runs) w += e - s;
    return w;
  }
};

Finding elem_finding(const tags::Tree& t, std::size_t i, std::string message) {
  return Finding{t.page_of(i), std::move(message), t.nodes[i].obj};
}

}  // namespace check_rules_detail

std::vector<Finding> irregular(const tags::Tree& tree, std::size_t table) {
  using namespace check_rules_detail;
  std::vector<std::size_t> rows;
  for (std::size_t k : elem_kids(tree, table)) {
    const auto& role = tree.nodes[k].role;
    if (role == "TR") rows.push_back(k);
    else if (one_of(role, {"THead", "TBody", "TFoot"}))
      for (std::size_t r : elem_kids(tree, k))
        if (tree.nodes[r].role == "TR") rows.push_back(r);
  }
  if (rows.empty()) return {elem_finding(tree, table, "A table has no rows.")};
  std::vector<Spans> occ(rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    std::uint64_t cursor = 0;
    for (std::size_t cell : elem_kids(tree, rows[r])) {
      const auto& n = tree.nodes[cell];
      if (n.role != "TH" && n.role != "TD") continue;
      const std::uint64_t col = occ[r].first_free(cursor);
      const std::size_t rs = std::min<std::size_t>(std::max<std::uint32_t>(n.row_span, 1), rows.size() - r);
      const std::uint64_t cs = std::max<std::uint32_t>(n.col_span, 1);
      for (std::size_t k = r; k < r + rs; ++k) occ[k].occupy(col, col + cs);
      cursor = col + cs;
    }
  }
  const std::uint64_t w1 = occ[0].width();
  for (std::size_t r = 1; r < rows.size(); ++r) {
    const std::uint64_t w = occ[r].width();
    if (w != w1)
      return {elem_finding(tree, table,
                           "Row " + std::to_string(r + 1) + " has " + std::to_string(w) + " column(s) but row 1 has " +
                               std::to_string(w1) + ".")};
  }
  return {};
}

RuleResult structure_rule(const Ctx& ctx, const tags::Tree& tree, const Rule& rule) {
  using namespace check_rules_detail;
  std::vector<std::size_t> order;
  for (std::size_t i : tree.preorder())
    if (in_pages(ctx, tree, i)) order.push_back(i);
  const std::string_view id = rule.id;
  std::vector<Finding> f;
  auto add = [&](std::size_t i, std::string msg) { f.push_back(elem_finding(tree, i, std::move(msg))); };
  auto has_role = [&](std::initializer_list<std::string_view> roles) {
    return std::any_of(order.begin(), order.end(), [&](std::size_t i) { return one_of(tree.nodes[i].role, roles); });
  };

  if (id == "alt.nested") {
    for (std::size_t i : order) {
      if (!tree.nodes[i].alt) continue;
      for (auto p = tree.nodes[i].parent; p; p = tree.nodes[*p].parent) {
        if (tree.nodes[*p].alt) {
          add(i, tree.nodes[i].role + " has alternate text inside an element that also has alternate text.");
          break;
        }
      }
    }
  } else if (id == "alt.associated") {
    for (std::size_t i : order)
      if (tree.nodes[i].alt && tree.content(i).empty() && tree.objects(i).empty())
        add(i, tree.nodes[i].role + " has alternate text but no page content.");
  } else if (id == "alt.hides_annot") {
    for (std::size_t i : order) {
      if (!tree.nodes[i].alt) continue;
      for (const auto& [page, ref] : tree.objects(i)) {
        const auto d = object_dict(ctx, ref);
        if (d && is_annotation(*d)) {
          add(i, "The alternate text of " + tree.nodes[i].role + " hides an annotation.");
          break;
        }
      }
    }
  } else if (id == "alt.other") {
    for (std::size_t i : order) {
      const auto& n = tree.nodes[i];
      bool applies = n.role == "Formula";
      if (n.role == "Annot") {
        for (const auto& [page, ref] : tree.objects(i)) {
          const auto d = object_dict(ctx, ref);
          if (!d || !d->contains("Rect")) continue;
          const auto sub = d->get_name("Subtype");
          if (sub == "Widget" || sub == "Link") continue;
          const obj::Object* c = d->get("Contents");
          if (c && c->as_string() && !blank(std::string_view(quorsel_core::textstr::decode(*c->as_string())))) continue;
          applies = true;
          break;
        }
      }
      if (applies && lacks_alt(n)) add(i, n.role + " has no alternate text.");
    }
  } else if (id == "table.rows") {
    for (std::size_t i : order) {
      const auto& n = tree.nodes[i];
      if (n.role == "TR" && !one_of(parent_role(tree, i), {"Table", "THead", "TBody", "TFoot"}) ) {
        add(i, "A table row is inside " + (n.parent ? parent_role(tree, i) : std::string("the root")) + " instead of a table.");
      } else if (n.role == "Table") {
        const auto kids = elem_kids(tree, i);
        if (std::any_of(kids.begin(), kids.end(), [&](std::size_t k) {
              return !one_of(tree.nodes[k].role, {"Caption", "THead", "TBody", "TFoot", "TR"});
            }))
          add(i, "A table contains elements other than rows, row groups or a caption.");
      }
    }
  } else if (id == "table.th_td") {
    for (std::size_t i : order) {
      const auto& n = tree.nodes[i];
      if ((n.role == "TH" || n.role == "TD") && (!n.parent || parent_role(tree, i) != "TR")) {
        add(i, "A " + n.role + " cell is not inside a table row.");
      } else if (n.role == "TR") {
        const auto kids = elem_kids(tree, i);
        if (std::any_of(kids.begin(), kids.end(), [&](std::size_t k) { return !one_of(tree.nodes[k].role, {"TH", "TD"}); }))
          add(i, "A table row contains elements other than TH and TD cells.");
      }
    }
  } else if (id == "table.headers") {
    for (std::size_t i : order) {
      if (tree.nodes[i].role != "Table") continue;
      const auto d = tree.descendants(i);
      if (std::none_of(d.begin(), d.end(), [&](std::size_t k) { return one_of(tree.nodes[k].role, {"TH", "THead"}); }))
        add(i, "A table has no header cells.");
    }
  } else if (id == "table.regularity") {
    for (std::size_t i : order)
      if (tree.nodes[i].role == "Table")
        for (auto& x : irregular(tree, i)) f.push_back(std::move(x));
  } else if (id == "table.summary") {
    for (std::size_t i : order)
      if (tree.nodes[i].role == "Table" && blank(tree.nodes[i].summary)) add(i, "A table has no summary.");
  } else if (id == "list.items") {
    for (std::size_t i : order) {
      const auto& n = tree.nodes[i];
      if (n.role == "LI" && (!n.parent || parent_role(tree, i) != "L")) {
        add(i, "A list item is not inside a list.");
      } else if (n.role == "L") {
        const auto kids = elem_kids(tree, i);
        if (std::any_of(kids.begin(), kids.end(),
                        [&](std::size_t k) { return !one_of(tree.nodes[k].role, {"L", "Caption", "LI"}); }))
          add(i, "A list contains elements other than list items.");
      }
    }
  } else if (id == "list.lbl_lbody") {
    for (std::size_t i : order) {
      const auto& n = tree.nodes[i];
      if ((n.role == "Lbl" || n.role == "LBody") && (!n.parent || parent_role(tree, i) != "LI")) {
        add(i, n.role + " is not inside a list item.");
      } else if (n.role == "LI") {
        const auto kids = elem_kids(tree, i);
        if (std::none_of(kids.begin(), kids.end(), [&](std::size_t k) { return tree.nodes[k].role == "LBody"; }))
          add(i, "A list item has no list body (LBody).");
      }
    }
  } else if (id == "headings.nesting") {
    int previous = 0;
    bool plain = false, numbered = false;
    for (std::size_t i : order) {
      const auto& role = tree.nodes[i].role;
      if (role == "H") {
        plain = true;
        continue;
      }
      const auto level = heading_level(role);
      if (!level) continue;
      if (*level > previous + 1) {
        if (previous == 0) add(i, "The first heading is H" + std::to_string(*level) + "; headings should start at H1.");
        else add(i, "H" + std::to_string(*level) + " follows H" + std::to_string(previous) + ", skipping a level.");
      }
      previous = *level;
      numbered = true;
    }
    if (plain && numbered) f.push_back({std::nullopt, "The document mixes H and numbered heading (H1\u2013H6) tags.", std::nullopt});
  }

  if (!f.empty()) {
    if (id == "table.summary")
      return result(rule, Status::NeedsManual,
                    "Tables without a summary: a summary is optional, so review whether these tables need one.", std::move(f));
    const std::string msg = std::to_string(f.size()) + " problem(s) found.";
    return result(rule, Status::Failed, msg, std::move(f));
  }
  switch (rule.category) {
    case Category::Tables:
      return result(rule, Status::Passed, has_role({"Table"}) ? "No problems found." : "The document has no table tags.");
    case Category::Lists:
      return result(rule, Status::Passed, has_role({"LI", "L"}) ? "No problems found." : "The document has no list tags.");
    case Category::Headings:
      return result(rule, Status::Passed,
                    has_role({"H", "H1", "H2", "H3", "H4", "H5", "H6", "H7", "H8", "H9"}) ? "No problems found."
                                                                                         : "The document has no heading tags.");
    default:
      return result(rule, Status::Passed, "No problems found.");
  }
}

RuleResult untagged_objects(const Ctx& ctx, const Rule& rule, const std::vector<quorsel_core::annot::Annotation>& annots,
                            std::string_view noun, std::optional<std::string_view> expected) {
  using namespace check_rules_detail;
  const std::size_t n = annots.size();
  if (n == 0) return result(rule, Status::Passed, "No " + std::string(noun) + " to check.");
  const auto held = ctx.tree ? ctx.tree->all_objects() : std::map<obj::ObjRef, std::size_t>{};
  std::vector<Finding> f;
  for (const auto& a : annots) {
    const auto it = held.find(*a.reference);
    if (it == held.end()) {
      f.push_back({a.page, a.subtype + " annotation on page " + page_no(a.page) + " is not tagged.", std::nullopt});
    } else if (expected && ctx.tree->nodes[it->second].role != *expected) {
      const auto& node = ctx.tree->nodes[it->second];
      f.push_back({a.page,
                   a.subtype + " annotation on page " + page_no(a.page) + " is tagged as " + node.role + " instead of " +
                       std::string(*expected) + ".",
                   node.obj});
    }
  }
  if (f.empty()) return result(rule, Status::Passed, "All " + std::to_string(n) + " " + std::string(noun) + " are tagged.");
  const std::string msg = std::to_string(f.size()) + " of " + std::to_string(n) + " " + std::string(noun) + " not tagged correctly.";
  return result(rule, Status::Failed, msg, std::move(f));
}

RuleResult check_rule(const Ctx& ctx, const Scan& scan, const Rule& rule) {
  using namespace check_rules_detail;
  const std::string_view id = rule.id;
  for (std::string_view s : {"alt.nested", "alt.associated", "alt.hides_annot", "alt.other", "table.rows", "table.th_td",
                             "table.headers", "table.regularity", "table.summary", "list.items", "list.lbl_lbody",
                             "headings.nesting"}) {
    if (id != s) continue;
    if (!ctx.tree) return result(rule, Status::Skipped, "Not applicable: the document has no tags. Tag it first.");
    return structure_rule(ctx, *ctx.tree, rule);
  }
  const auto& doc = *ctx.doc;
  if (id == "doc.permission") {
    if (document::permissions(doc).accessibility) return result(rule, Status::Passed, "Assistive technology may read the content.");
    return result(rule, Status::Failed, "The security settings do not allow content to be extracted for accessibility.");
  }
  if (id == "doc.image_only") {
    if (scan.text_pages.empty() && !scan.image_pages.empty())
      return result(rule, Status::Failed, "The checked pages contain images but no text.",
                    {{scan.image_pages.front(), "Run OCR to add text.", std::nullopt}});
    return pass_if_seen(ctx, scan, result(rule, Status::Passed, "The document contains text."));
  }
  if (id == "doc.tagged") {
    if (ctx.tagged) return result(rule, Status::Passed, "The document is tagged.");
    if (!ctx.tree) return result(rule, Status::Failed, "The document has no tags.");
    return result(rule, Status::Failed, "The document has a structure tree but is not marked as tagged (MarkInfo /Marked).");
  }
  if (id == "doc.reading_order" || id == "doc.contrast" || id == "page.flicker")
    return result(rule, Status::NeedsManual, "Check this by hand.");
  if (id == "doc.language") return language_rule(ctx, rule);
  if (id == "doc.title") return title_rule(ctx, rule);
  if (id == "doc.bookmarks") {
    const std::size_t pages = doc.page_count();
    if (pages <= 20) return result(rule, Status::Passed, "The document has 20 pages or fewer.");
    if (!quorsel_core::outline::outline(doc).empty()) return result(rule, Status::Passed, "The document has bookmarks.");
    return result(rule, Status::Failed, "The document has " + std::to_string(pages) + " pages and no bookmarks.");
  }
  if (id == "page.tagged_content") {
    if (scan.untagged.empty())
      return pass_if_seen(ctx, scan, result(rule, Status::Passed, "All content is tagged or an artifact."));
    std::vector<std::size_t> pages;
    std::vector<Finding> f;
    for (const auto& [page, count] : scan.untagged) {
      pages.push_back(page);
      f.push_back({page, "Page " + page_no(page) + ": " + std::to_string(count) + " item(s) neither tagged nor marked as artifacts.",
                   std::nullopt});
    }
    return result(rule, Status::Failed, "Untagged content on page(s) " + pages_list(pages) + ".", std::move(f));
  }
  if (id == "page.tagged_annots")
    return untagged_objects(ctx, rule, annots_where(ctx, [](const std::string& s) { return s != "Widget"; }), "annotation(s)",
                            std::nullopt);
  if (id == "page.tab_order") return tab_order_rule(ctx, rule);
  if (id == "page.char_encoding") {
    if (scan.fonts.empty())
      return pass_if_seen(ctx, scan, result(rule, Status::Passed, "All fonts map their characters to Unicode."));
    std::vector<Finding> f;
    for (const auto& [page, text] : scan.fonts) f.push_back({page, text, std::nullopt});
    const std::string msg = std::to_string(f.size()) + " font(s) without a reliable Unicode mapping.";
    return result(rule, Status::Failed, msg, std::move(f));
  }
  if (id == "page.multimedia") return untagged_objects(ctx, rule, annots_where(ctx, is_media), "multimedia object(s)", std::nullopt);
  if (id == "page.scripts" || id == "page.timed") return scripts_rule(ctx, rule);
  if (id == "page.links")
    return untagged_objects(ctx, rule, annots_where(ctx, [](const std::string& s) { return s == "Link"; }), "link(s)", "Link");
  if (id == "forms.tagged")
    return untagged_objects(ctx, rule, annots_where(ctx, [](const std::string& s) { return s == "Widget"; }), "form field(s)",
                            std::nullopt);
  if (id == "forms.descriptions") return descriptions_rule(ctx, rule);
  if (id == "alt.figures") return figures_rule(ctx, scan, rule);
  return result(rule, Status::Skipped, "Not selected in the checker options.");
}

}  // namespace quorsel_a11y::check
