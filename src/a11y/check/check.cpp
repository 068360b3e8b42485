#include "a11y/check/check.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "a11y/tags.h"
#include "a11y/tags_edit.h"
#include "a11y/walk.h"
#include "core/annot/annot.h"
#include "core/document/document.h"
#include "core/structure/structure.h"
#include "core/syntax/obj.h"
#include "core/text/text.h"

namespace quorsel_a11y::check {

namespace check_scan_detail {

namespace document = quorsel_core::document;
namespace text = quorsel_core::text;

bool ascii_alpha(char c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool ascii_digit(char c) noexcept { return c >= '0' && c <= '9'; }
bool ascii_hex(char c) noexcept { return ascii_digit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

bool all_hex(std::string_view s) noexcept {
  for (char c : s)
    if (!ascii_hex(c)) return false;
  return true;
}

std::string local_date() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
  return std::string(buf, n);
}

std::optional<std::string_view> name_of(const obj::Object* o) {
  if (o && o->as_name()) return std::string_view(*o->as_name());
  return std::nullopt;
}

// Which marked content opened inside a form XObject the tree really holds: the form's
// StructParents entry of the ParentTree names an element of the tree at that MCID, or an
// element holds the (form, MCID) pair itself. Content left in a form by a replaced tree is
// therefore not taken for tagged.
class FormMarks {
 public:
  FormMarks(const document::Document& doc, const std::optional<tags::Tree>& tree) : doc_(doc) {
    if (!tree) return;
    for (const auto& n : tree->nodes) {
      if (n.obj) elements_.insert(*n.obj);
      for (const auto& k : n.kids)
        if (const auto* s = std::get_if<tags::Kid::Stream>(&k.value)) streams_.insert({s->stream, s->mcid});
    }
    parent_tree_ = tags::parent_tree(doc);
  }

  bool tagged(obj::ObjRef form, std::int32_t mcid) {
    if (streams_.contains({form, mcid})) return true;
    auto it = forms_.find(form);
    if (it == forms_.end()) it = forms_.emplace(form, entry_of(form)).first;
    const obj::Array& arr = it->second;
    if (mcid < 0 || static_cast<std::size_t>(mcid) >= arr.size()) return false;
    const obj::ObjRef* ref = arr[static_cast<std::size_t>(mcid)].as_ref();
    return ref && elements_.contains(*ref);
  }

 private:
  obj::Array entry_of(obj::ObjRef form) const {
    const auto d = doc_.resolve_dict(form);
    if (!d) return {};
    const auto key = walk::to_i32(d->get("StructParents"));
    if (!key) return {};
    const auto it = parent_tree_.find(*key);
    if (it == parent_tree_.end()) return {};
    const auto value = walk::resolve(doc_, it->second);
    if (!value || !value->as_array()) return {};
    return *value->as_array();
  }

  const document::Document& doc_;
  std::set<obj::ObjRef> elements_;
  std::set<std::pair<obj::ObjRef, std::int32_t>> streams_;
  std::map<std::int64_t, obj::Object> parent_tree_;
  std::map<obj::ObjRef, obj::Array> forms_;
};

}  // namespace check_scan_detail

std::vector<const RuleResult*> Report::in_category(Category c) const {
  std::vector<const RuleResult*> out;
  for (const auto& r : results)
    if (r.rule && r.rule->category == c) out.push_back(&r);
  return out;
}

bool valid_lang(std::string_view text) {
  using check_scan_detail::ascii_alpha;
  using check_scan_detail::ascii_digit;
  std::size_t start = 0;
  bool first = true;
  while (true) {
    const std::size_t dash = text.find('-', start);
    const std::string_view sub = text.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start);
    if (first) {
      const bool letters = (sub.size() == 2 || sub.size() == 3) && ascii_alpha(sub[0]) && ascii_alpha(sub[1]) &&
                           (sub.size() == 2 || ascii_alpha(sub[2]));
      const bool single = sub.size() == 1 && (sub[0] == 'x' || sub[0] == 'X' || sub[0] == 'i' || sub[0] == 'I');
      if (!letters && !single) return false;
      first = false;
    } else {
      if (sub.empty() || sub.size() > 8) return false;
      for (char c : sub)
        if (!ascii_alpha(c) && !ascii_digit(c)) return false;
    }
    if (dash == std::string_view::npos) return true;
    start = dash + 1;
  }
}

std::string pages_list(const std::vector<std::size_t>& pages) {
  std::string out;
  for (std::size_t i = 0; i < pages.size() && i < 20; ++i) {
    if (i) out += ", ";
    out += std::to_string(pages[i] + 1);
  }
  if (pages.size() > 20) out += " and " + std::to_string(pages.size() - 20) + " more";
  return out;
}

bool in_pages(const Ctx& ctx, const tags::Tree& tree, std::size_t node) {
  const auto page = tree.page_of(node);
  if (!page) return true;
  for (std::size_t p : ctx.pages)
    if (p == *page) return true;
  return false;
}

bool standard_glyph_name(std::string_view name) {
  using check_scan_detail::all_hex;
  using check_scan_detail::ascii_alpha;
  using check_scan_detail::ascii_digit;
  const std::size_t cut = name.find_first_of("_.");
  const std::string_view base = name.substr(0, cut);
  if (base.size() >= 7 && base.starts_with("uni") && all_hex(base.substr(3))) return true;
  if (base.size() >= 5 && base.size() <= 7 && base.starts_with('u') && all_hex(base.substr(1))) return true;
  std::size_t letters = 0;
  while (letters < base.size() && ascii_alpha(base[letters])) ++letters;
  if (letters < base.size()) {
    bool digits = true;
    for (char c : base.substr(letters)) digits = digits && ascii_digit(c);
    const std::string_view prefix = base.substr(0, letters);
    if (digits) {
      for (std::string_view p : {"C", "G", "T", "a", "c", "g", "t", "cid", "gid", "char", "glyph", "index"})
        if (prefix == p) return false;
    }
  }
  if (base.empty() || !ascii_alpha(base[0])) return false;
  return true;
}

bool differences_ok(const obj::Dict& encoding) {
  const obj::Object* diffs = encoding.get("Differences");
  if (!diffs || !diffs->as_array() || diffs->as_array()->empty()) return true;
  for (const auto& o : *diffs->as_array()) {
    const std::string* n = o.as_name();
    if (!n) continue;
    if (n->empty() || *n == ".notdef" || !standard_glyph_name(*n)) return false;
  }
  return true;
}

void collect_fonts(const quorsel_core::document::Document& doc, const obj::Dict& resources, std::set<obj::ObjRef>& visited,
                   std::vector<std::pair<std::string, std::string>>& out, std::size_t depth) {
  using check_scan_detail::name_of;
  if (depth > walk::kMaxFormDepth) return;
  if (const auto fonts = walk::resolve_dict(doc, resources.get("Font"))) {
    for (const auto& entry : fonts->entries()) {
      if (const obj::ObjRef* r = entry.value.as_ref()) {
        if (!visited.insert(*r).second) continue;
      }
      const auto font = walk::resolve_dict(doc, &entry.value);
      if (!font) continue;
      if (font->contains("ToUnicode")) continue;
      const auto base = name_of(font->get("BaseFont"));
      const bool named_symbolic =
          base && (base->find("Symbol") != std::string_view::npos || base->find("Dingbats") != std::string_view::npos);
      std::optional<obj::Object> encoding;
      if (const obj::Object* e = font->get("Encoding")) encoding = walk::resolve(doc, *e);
      const std::string* enc_name = encoding ? encoding->as_name() : nullptr;
      const obj::Dict* enc_dict = encoding ? encoding->as_dict() : nullptr;
      const auto subtype = name_of(font->get("Subtype"));
      std::optional<std::string> reason;
      if (subtype == "Type0") {
        bool fine = enc_name && enc_name->starts_with("Uni");
        if (!fine) {
          std::string ordering;
          if (const obj::Object* df = font->get("DescendantFonts")) {
            const auto arr = walk::resolve(doc, *df);
            if (arr && arr->as_array() && !arr->as_array()->empty()) {
              if (const auto cid = walk::resolve_dict(doc, &arr->as_array()->front())) {
                if (const auto info = walk::resolve_dict(doc, cid->get("CIDSystemInfo"))) {
                  if (const obj::Object* o = info->get("Ordering")) {
                    const auto ord = walk::resolve(doc, *o);
                    if (ord && ord->as_string()) ordering = *ord->as_string();
                  }
                }
              }
            }
          }
          const bool known = ordering == "GB1" || ordering == "CNS1" || ordering == "Japan1" || ordering == "Korea1" ||
                             ordering == "KR";
          fine = known && !(enc_name && enc_name->starts_with("Identity"));
        }
        if (!fine) reason = "a composite font without a ToUnicode map.";
      } else if (subtype == "Type3") {
        if (!(enc_dict && differences_ok(*enc_dict)))
          reason = "a Type 3 font without a ToUnicode map or meaningful glyph names.";
      } else if (enc_dict) {
        if (!differences_ok(*enc_dict)) reason = "its encoding uses glyph names without a Unicode meaning.";
      } else if (!enc_name) {
        if (const auto fd = walk::resolve_dict(doc, font->get("FontDescriptor"))) {
          std::optional<std::int32_t> flags;
          if (const obj::Object* f = fd->get("Flags")) {
            const auto v = walk::resolve(doc, *f);
            if (v) flags = walk::to_i32(&*v);
          }
          const std::int32_t bits = flags.value_or(0);
          if (subtype == "TrueType" && (bits & 4) && !(bits & 32) && !named_symbolic)
            reason = "a symbolic TrueType font without an encoding or ToUnicode map.";
        }
      }
      if (!reason) continue;
      std::string name;
      if (base) {
        const std::size_t plus = base->find('+');
        name = std::string(plus == std::string_view::npos ? *base : base->substr(plus + 1));
      } else {
        name = entry.key;
      }
      out.emplace_back(std::move(name), std::move(*reason));
    }
  }
  if (const auto xobjects = walk::resolve_dict(doc, resources.get("XObject"))) {
    for (const auto& entry : xobjects->entries()) {
      const obj::ObjRef* r = entry.value.as_ref();
      if (!r || !visited.insert(*r).second) continue;
      const auto x = walk::xobject(doc, *r);
      if (x.kind != walk::XObject::Kind::Form) continue;
      if (const auto res = walk::resolve_dict(doc, x.dict.get("Resources"))) collect_fonts(doc, *res, visited, out, depth + 1);
    }
  }
}

Ctx make_ctx(const quorsel_core::document::Document& doc, const Options& options) {
  Ctx ctx;
  ctx.doc = &doc;
  const std::size_t count = doc.page_count();
  if (!options.pages) {
    for (std::size_t i = 0; i < count; ++i) ctx.pages.push_back(i);
  } else {
    for (std::size_t p : *options.pages)
      if (p < count) ctx.pages.push_back(p);
  }
  ctx.tree = tags::read(doc);
  ctx.tagged = quorsel_core::structure::is_tagged(doc);
  for (std::size_t p : ctx.pages) {
    auto annots = quorsel_core::annot::page_annotations(doc, p);
    for (auto& a : annots) ctx.annotations.push_back(std::move(a));
  }
  return ctx;
}

Scan scan_pages(const Ctx& ctx, const ProgressFn& progress) {
  namespace text = check_scan_detail::text;
  const auto& doc = *ctx.doc;
  Scan scan;
  scan.ran = true;
  const std::set<std::pair<std::size_t, std::int32_t>> content =
      ctx.tree ? ctx.tree->all_content() : std::set<std::pair<std::size_t, std::int32_t>>{};
  check_scan_detail::FormMarks forms(doc, ctx.tree);
  std::set<obj::ObjRef> visited;
  const std::size_t total = ctx.pages.size();
  for (std::size_t i = 0; i < total; ++i) {
    if (progress && !progress(i, total)) {
      scan.complete = false;
      break;
    }
    const std::size_t page = ctx.pages[i];
    if (const auto tp = text::extract(doc, page)) {
      for (const auto& c : tp->chars) {
        if (!c.inserted && !text::is_white_space(c.ch)) {
          scan.text_pages.push_back(page);
          break;
        }
      }
    }
    std::size_t images = 0, untagged = 0;
    const bool whole = walk::walk_page(doc, page, [&](const walk::Paint& p) {
      if (p.kind == walk::PaintKind::Image) ++images;
      bool tagged = false, artifact = false;
      if (p.marks) {
        for (auto it = p.marks->rbegin(); it != p.marks->rend(); ++it) {
          if (!it->mcid) continue;
          tagged = it->xobject ? forms.tagged(*it->xobject, *it->mcid) : content.contains({page, *it->mcid});
          break;
        }
        for (const auto& m : *p.marks) artifact = artifact || m.tag == "Artifact";
      }
      if (!tagged && !artifact) ++untagged;
    });
    if (images) {
      scan.image_pages.push_back(page);
      scan.images += images;
    }
    if (untagged) scan.untagged.emplace_back(page, untagged);
    std::vector<std::pair<std::string, std::string>> problems;
    collect_fonts(doc, walk::page_resources(doc, page), visited, problems, 0);
    for (auto& [name, reason] : problems) scan.fonts.emplace_back(page, "Font " + name + ": " + reason);
    if (!whole) {
      // What follows on this page was never looked at: the scan ends here.
      scan.complete = false;
      break;
    }
    scan.scanned = i + 1;
  }
  if (progress) progress(total, total);
  return scan;
}

Report run(const quorsel_core::document::Document& doc, const Options& options, const ProgressFn& progress) {
  const Ctx ctx = make_ctx(doc, options);
  auto selected = [&](Category c) {
    for (Category s : options.categories)
      if (s == c) return true;
    return false;
  };
  Scan scan;
  if (selected(Category::Document) || selected(Category::PageContent) || selected(Category::AlternateText))
    scan = scan_pages(ctx, progress);
  Report report;
  for (const Rule& rule : RULES) {
    if (selected(rule.category)) {
      report.results.push_back(check_rule(ctx, scan, rule));
    } else {
      report.results.push_back(RuleResult{"Not selected in the checker options.", {}, &rule, Status::Skipped});
    }
  }
  report.file_name = doc.file_name();
  report.date = check_scan_detail::local_date();
  report.page_count = doc.page_count();
  report.pages_checked = ctx.pages.size();
  return report;
}

}  // namespace quorsel_a11y::check
