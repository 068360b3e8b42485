#include "a11y/autotag/autotag.h"

#include <algorithm>
#include <chrono>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "a11y/tags_edit.h"
#include "a11y/walk.h"
#include "core/annot/annot.h"
#include "core/document/document.h"
#include "core/structure/structure.h"
#include "core/syntax/textstr.h"
#include "core/text/text.h"
#include "core/write/edit.h"
#include "core/write/incremental.h"
#include "export/layout/analyze.h"
#include "export/layout/paragraphs.h"

namespace quorsel_a11y::autotag {

namespace autotag_run {

using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using Matrix = walk::Matrix;

constexpr std::int64_t kMaxKey = 2147483647;

const char* const kCancelled = "Autotagging was cancelled.";

bool one_of(const std::string& op, std::initializer_list<std::string_view> set) {
  return std::find(set.begin(), set.end(), op) != set.end();
}

bool is_mark(const std::string& op) { return op == "BMC" || op == "BDC" || op == "EMC"; }

std::string_view bytes_of(const PageWork& w, const spans::SpanOp& op) {
  return std::string_view(reinterpret_cast<const char*>(w.content.data()) + op.start, op.end - op.start);
}

std::optional<Matrix> invert(const Matrix& m) {
  const double det = m[0] * m[3] - m[1] * m[2];
  if (!std::isfinite(det) || det == 0) return std::nullopt;
  const double a = m[3] / det, b = -m[1] / det, c = -m[2] / det, d = m[0] / det;
  return Matrix{a, b, c, d, -(m[4] * a + m[5] * c), -(m[4] * b + m[5] * d)};
}

// Keys of the ParentTree; running past 2^31 − 1 fails instead of wrapping.
struct Keys {
  std::int64_t next = 0;
  std::map<std::int64_t, Object> entries;

  std::expected<std::int64_t, Error> take() {
    if (next > kMaxKey) return std::unexpected(Error::malformed("structure tree keys exhausted"));
    return next++;
  }
};

std::int64_t key_of(const Object* o) {
  if (!o) return 0;
  double v = 0;
  if (const auto* i = o->as_int()) return std::clamp<std::int64_t>(*i, 0, kMaxKey + 1);
  if (const auto* r = o->as_real()) v = *r;
  if (!std::isfinite(v) || v <= 0) return 0;
  if (v > static_cast<double>(kMaxKey)) return kMaxKey + 1;
  return static_cast<std::int64_t>(v);
}

std::string words(std::string_view s) {
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    std::size_t j = i;
    while (j < s.size() && !std::isspace(static_cast<unsigned char>(s[j]))) ++j;
    if (j > i) {
      if (!out.empty()) out.push_back(' ');
      out.append(s.substr(i, j - i));
    }
    i = j;
  }
  return out;
}

std::string valid_utf8(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool ok = n > 0 && i + n <= s.size();
    for (std::size_t k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    if (ok) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      out.append("\xEF\xBF\xBD");
      ++i;
    }
  }
  return out;
}

bool nonempty_text(const Object* o) { return o && o->as_string() && !quorsel_core::textstr::decode(*o->as_string()).empty(); }

struct PageState {
  std::optional<PageWork> work;
  std::optional<PageLayout> layout;
  std::optional<Plan> plan;
  std::optional<quorsel_core::text::TextPage> probe;
  Matrix upright = walk::kIdentity;
};

// Forms that carry an old structure (MCID sequences, StructParent or StructParents, or such a
// form nested) are drawn through a cleaned copy: otherwise their old MCIDs name keys the new
// ParentTree lacks and, being innermost, hide the probe's MCIDs from the extraction.
class FormCleaner {
 public:
  FormCleaner(quorsel_core::edit::Edit& edit, const quorsel_core::document::Document& doc) : edit_(edit), doc_(doc) {}

  // The cleaned copy of the form, or none when it needs none (or is no form).
  std::optional<ObjRef> clean(ObjRef ref, std::size_t depth) {
    if (auto it = done_.find(ref); it != done_.end()) return it->second;
    done_[ref] = std::nullopt;  // a form drawing itself stays as it is
    if (depth > walk::kMaxFormDepth) return std::nullopt;
    walk::XObject x = walk::xobject(doc_, ref);
    if (x.kind != walk::XObject::Kind::Form) return std::nullopt;
    Dict res = walk::resolve_dict(doc_, x.dict.get("Resources")).value_or(Dict());
    PageWork w;
    w.content = std::move(x.data);
    w.ops = spans::parse(std::string_view(reinterpret_cast<const char*>(w.content.data()), w.content.size()));
    mark_sequences(doc_, res, w);
    bool changed = x.dict.contains("StructParent") || x.dict.contains("StructParents");
    changed |= std::find(w.keep.begin(), w.keep.end(), false) != w.keep.end();
    std::optional<Dict> xobjects;
    if (auto nested = replacements(w, res, depth + 1); !nested.empty()) {
      xobjects = walk::resolve_dict(doc_, res.get("XObject")).value_or(Dict());
      for (const auto& [name, r] : nested) xobjects->set(name, Object(r));
      changed = true;
    }
    if (!changed) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < w.ops.size(); ++i) {
      if (!w.keep[i]) continue;
      out += bytes_of(w, w.ops[i]);
      out += '\n';
    }
    Dict d = x.dict;
    for (const char* key : {"StructParent", "StructParents", "Filter", "DecodeParms", "Length", "DL"}) d.remove(key);
    if (xobjects) {
      res.set("XObject", Object(std::move(*xobjects)));
      d.set("Resources", Object(std::move(res)));
    }
    const ObjRef copy = edit_.update().alloc();
    const auto* data = reinterpret_cast<const std::uint8_t*>(out.data());
    edit_.update().set(copy, Object(obj::Stream::deflated(std::move(d), std::span<const std::uint8_t>(data, out.size()))));
    done_[ref] = copy;
    return copy;
  }

  // Name → cleaned copy for the forms the kept "Do" operations draw.
  std::map<std::string, ObjRef> replacements(const PageWork& w, const Dict& resources, std::size_t depth) {
    std::map<std::string, ObjRef> out;
    std::optional<Dict> xobjects;
    bool read = false;
    for (std::size_t i = 0; i < w.ops.size(); ++i) {
      const auto& op = w.ops[i];
      if (op.op != "Do" || !w.keep[i] || op.operands.empty()) continue;
      const std::string* name = op.operands[0].as_name();
      if (!name || out.contains(*name)) continue;
      if (!read) {
        xobjects = walk::resolve_dict(doc_, resources.get("XObject"));
        read = true;
      }
      const Object* entry = xobjects ? xobjects->get(*name) : nullptr;
      const ObjRef* ref = entry ? entry->as_ref() : nullptr;
      if (!ref) continue;
      if (auto copy = clean(*ref, depth)) out[*name] = *copy;
    }
    return out;
  }

  // The page draws the copies under the same names through Resources of its own.
  std::expected<void, Error> install(std::size_t page, const PageWork& w) {
    const Dict resources = walk::page_resources(doc_, page);
    const auto names = replacements(w, resources, 1);
    if (names.empty()) return {};
    const auto ref = edit_.page_ref(page);
    auto pd = ref ? edit_.dict(*ref) : std::nullopt;
    if (!pd) return std::unexpected(Error::no_such_page(page));
    Dict res = resources;
    Dict xobjects = walk::resolve_dict(doc_, res.get("XObject")).value_or(Dict());
    for (const auto& [name, r] : names) xobjects.set(name, Object(r));
    res.set("XObject", Object(std::move(xobjects)));
    pd->set("Resources", Object(std::move(res)));
    edit_.update().set(*ref, Object(std::move(*pd)));
    return {};
  }

 private:
  quorsel_core::edit::Edit& edit_;
  const quorsel_core::document::Document& doc_;
  std::map<ObjRef, std::optional<ObjRef>> done_;
};

}  // namespace autotag_run

std::vector<bool> refine(const PageWork& work, std::vector<Assign>& assign) {
  using autotag_run::one_of;
  const auto& ops = work.ops;
  const std::size_t n = ops.size();
  std::vector<bool> boundary(n, false);
  auto kept = [&](std::size_t k) { return k < work.keep.size() && work.keep[k]; };
  // Painted paths as one sequence from their first construction operator.
  for (std::size_t k = 0; k < n;) {
    if (!one_of(ops[k].op, {"m", "l", "c", "v", "y", "h", "re", "W", "W*"})) {
      ++k;
      continue;
    }
    std::size_t j = k + 1;
    while (j < n && one_of(ops[j].op, {"m", "l", "c", "v", "y", "h", "re", "W", "W*", "G", "g", "K", "k", "RG", "rg",
                                       "SC", "sc", "SCN", "scn", "CS", "cs", "J", "j", "M", "w", "d", "i", "ri", "gs"}))
      ++j;
    if (j < n && one_of(ops[j].op, {"S", "s", "F", "f", "f*", "B", "B*", "b", "b*"})) {
      for (std::size_t i = k; i <= j; ++i) assign[i] = assign[j];
      k = j + 1;
    } else if (j < n && ops[j].op == "n") {
      for (std::size_t i = k; i <= j; ++i) assign[i] = Assign::none();
      k = j + 1;
    } else {
      for (std::size_t i = k; i < j; ++i) assign[i] = Assign::none();
      k = j;
    }
  }
  // Text objects of one leaf are marked around BT … ET.
  for (std::size_t k = 0; k < n; ++k) {
    if (ops[k].op != "BT") continue;
    std::size_t end = k + 1;
    while (end < n && ops[end].op != "ET") ++end;
    if (end >= n) end = n - 1;
    std::vector<Assign> effective;
    bool marks = false;
    for (std::size_t i = k; i <= end; ++i) {
      if (!kept(i)) continue;
      if (autotag_run::is_mark(ops[i].op)) marks = true;
      if (assign[i].kind != Assign::Kind::None && std::find(effective.begin(), effective.end(), assign[i]) == effective.end())
        effective.push_back(assign[i]);
    }
    if (marks || effective.size() > 1) {
      boundary[k] = true;
      boundary[end] = true;
    } else {
      const Assign a = effective.empty() ? Assign::none() : effective.front();
      for (std::size_t i = k; i <= end; ++i) assign[i] = a;
    }
    k = end;
  }
  // Every kept marked-content operator is a boundary, inside text objects too: a sequence of
  // ours left open across one would break the nesting.
  for (std::size_t k = 0; k < n; ++k)
    if (kept(k) && autotag_run::is_mark(ops[k].op)) boundary[k] = true;
  return boundary;
}

std::string write_content(const PageWork& work, const std::vector<Assign>& assign, const std::vector<bool>& boundary,
                          Plan& plan, const HeadingLevels& levels, Summary& summary) {
  std::string out;
  enum class Open { None, Artifact, Leaf } open = Open::None;
  std::size_t open_leaf = 0;
  std::int32_t next_mcid = 0;
  const auto close = [&] {
    if (open != Open::None) out += "EMC\n";
    open = Open::None;
  };
  for (std::size_t k = 0; k < work.ops.size(); ++k) {
    if (k >= work.keep.size() || !work.keep[k]) continue;
    const Assign a = k < assign.size() ? assign[k] : Assign::none();
    if (k < boundary.size() && boundary[k]) {
      close();
    } else if (a.kind == Assign::Kind::Artifact) {
      if (open != Open::Artifact) {
        close();
        out += "/Artifact BMC\n";
        open = Open::Artifact;
        ++summary.artifacts;
      }
    } else if (a.kind == Assign::Kind::Leaf && a.leaf < plan.leaves.size()) {
      if (open != Open::Leaf || open_leaf != a.leaf) {
        close();
        const std::int32_t mcid = next_mcid++;
        out += "/" + leaf_tag(plan.leaves[a.leaf].kind, levels, a.leaf) + " <</MCID " + std::to_string(mcid) + ">> BDC\n";
        plan.leaves[a.leaf].mcids.push_back(mcid);
        open = Open::Leaf;
        open_leaf = a.leaf;
      }
    }
    out += autotag_run::bytes_of(work, work.ops[k]);
    out += '\n';
  }
  close();
  return out;
}

std::pair<obj::ObjRef, obj::Dict> Builder::elem(const std::string& type, obj::ObjRef parent) {
  using obj::Object;
  const obj::ObjRef ref = edit.update().alloc();
  obj::Dict d = obj::Dict::typed("StructElem")
                    .with("S", Object::name(type))
                    .with("P", Object(parent))
                    .with("Pg", Object(page));
  ++summary.elements;
  return {ref, std::move(d)};
}

std::optional<obj::ObjRef> Builder::leaf(std::vector<Leaf>& leaves, std::size_t index, const std::string& type,
                                         obj::ObjRef parent, bool forced, std::optional<obj::Dict> attributes) {
  using obj::Object;
  if (index >= leaves.size()) return std::nullopt;
  Leaf& l = leaves[index];
  if (l.mcids.empty() && l.links.empty() && !forced) return std::nullopt;
  auto [ref, d] = elem(type, parent);
  obj::Array kids;
  for (std::int32_t m : l.mcids) {
    kids.emplace_back(m);
    mcids[m] = ref;
  }
  for (const obj::ObjRef& link : l.links) {
    auto [lref, ld] = elem("Link", ref);
    ld.set("K", Object(obj::Array{Object(obj::Dict::typed("OBJR").with("Obj", Object(link)).with("Pg", Object(page)))}));
    edit.update().set(lref, Object(std::move(ld)));
    objrefs.emplace_back(link, lref);
    kids.emplace_back(lref);
    ++summary.annotations;
  }
  if (attributes) d.set("A", Object(std::move(*attributes)));
  if (kids.size() == 1) d.set("K", kids.front());
  else if (!kids.empty()) d.set("K", Object(std::move(kids)));
  edit.update().set(ref, Object(std::move(d)));
  return ref;
}

std::optional<obj::ObjRef> Builder::item(Plan& plan, const Item& item, obj::ObjRef document) {
  using obj::Object;
  auto& leaves = plan.leaves;
  const auto tag = [&](std::size_t i) { return leaf_tag(i < leaves.size() ? leaves[i].kind : std::uint8_t{kP}, *levels, i); };
  const auto has = [&](std::size_t i) { return i < leaves.size() && !leaves[i].mcids.empty(); };
  const auto has_or_links = [&](std::size_t i) { return has(i) || (i < leaves.size() && !leaves[i].links.empty()); };
  if (const auto* t = std::get_if<Item::Text>(&item.value)) {
    const std::string type = tag(t->leaf);
    auto made = leaf(leaves, t->leaf, type, document, false);
    if (made) ++(type.starts_with("H") ? summary.headings : summary.paragraphs);
    return made;
  }
  if (const auto* list = std::get_if<Item::List>(&item.value)) {
    std::vector<std::pair<std::size_t, std::size_t>> kept;
    for (const auto& pr : list->pairs)
      if (has(pr.first) || has_or_links(pr.second)) kept.push_back(pr);
    if (kept.empty()) return std::nullopt;
    auto [lref, ld] = elem("L", document);
    obj::Array items;
    for (const auto& [label, body] : kept) {
      auto [iref, id] = elem("LI", lref);
      obj::Array kids;
      if (auto r = leaf(leaves, label, "Lbl", iref, false)) kids.emplace_back(*r);
      if (auto r = leaf(leaves, body, "LBody", iref, true)) kids.emplace_back(*r);
      id.set("K", Object(std::move(kids)));
      edit.update().set(iref, Object(std::move(id)));
      items.emplace_back(iref);
    }
    ld.set("K", Object(std::move(items)));
    edit.update().set(lref, Object(std::move(ld)));
    ++summary.lists;
    return lref;
  }
  if (const auto* table = std::get_if<Item::Table>(&item.value)) {
    bool any = false;
    for (const auto& row : table->rows)
      for (const auto& c : row) any |= has_or_links(c.leaf);
    if (!any) return std::nullopt;
    auto [tref, td] = elem("Table", document);
    obj::Array rows;
    for (std::size_t r = 0; r < table->rows.size(); ++r) {
      auto [rref, rd] = elem("TR", tref);
      obj::Array cells;
      const bool head = table->header && r == 0;
      for (const auto& c : table->rows[r]) {
        obj::Dict a = obj::Dict().with("O", Object::name("Table"));
        if (head) a.set("Scope", Object::name("Column"));
        if (c.row_span > 1) a.set("RowSpan", Object(static_cast<std::int64_t>(c.row_span)));
        if (c.col_span > 1) a.set("ColSpan", Object(static_cast<std::int64_t>(c.col_span)));
        std::optional<obj::Dict> attrs;
        if (a.size() > 1) attrs = std::move(a);
        if (auto made = leaf(leaves, c.leaf, head ? "TH" : "TD", rref, true, std::move(attrs))) cells.emplace_back(*made);
      }
      rd.set("K", Object(std::move(cells)));
      edit.update().set(rref, Object(std::move(rd)));
      rows.emplace_back(rref);
    }
    td.set("K", Object(std::move(rows)));
    edit.update().set(tref, Object(std::move(td)));
    ++summary.tables;
    return tref;
  }
  if (const auto* fig = std::get_if<Item::Figure>(&item.value)) {
    if (!has(fig->leaf)) return std::nullopt;
    const obj::Rect b = walk::transform_box(to_user, leaves[fig->leaf].rect);
    const std::array<double, 4> box{b.x0, b.y0, b.x1, b.y1};
    obj::Dict a = obj::Dict()
                      .with("O", Object::name("Layout"))
                      .with("Placement", Object::name("Block"))
                      .with("BBox", Object::reals(box));
    auto made = leaf(leaves, fig->leaf, "Figure", document, false, std::move(a));
    if (made) ++summary.figures;
    return made;
  }
  const auto& an = std::get<Item::Annot>(item.value);
  auto [ref, d] = elem(an.tag, document);
  d.set("K", Object(obj::Array{Object(obj::Dict::typed("OBJR").with("Obj", Object(an.ref)).with("Pg", Object(page)))}));
  edit.update().set(ref, Object(std::move(d)));
  objrefs.emplace_back(an.ref, ref);
  ++(an.tag == "Form" ? summary.form_fields : summary.annotations);
  return ref;
}

std::expected<std::pair<std::vector<std::uint8_t>, Summary>, Error> autotag(const quorsel_core::document::Document& doc,
                                                                             const Settings& settings,
                                                                             const Progress& progress, Timing* timing) {
  using namespace autotag_run;
  namespace layout = quorsel_export::layout;
  if (quorsel_core::structure::is_tagged(doc) && !settings.replace)
    return std::unexpected(Error::unsupported("The document is already tagged."));
  const std::size_t n = doc.page_count();
  const std::size_t total = 2 * n + 1;
  const auto go_on = [&](std::size_t step) { return !progress || progress(step, total); };

  Timing local;
  Timing& time = timing ? *timing : local;
  auto lap_start = std::chrono::steady_clock::now();
  const auto lap = [&](double& into) {
    const auto now = std::chrono::steady_clock::now();
    into += std::chrono::duration<double, std::milli>(now - lap_start).count();
    lap_start = now;
  };

  std::vector<PageState> pages(n);
  for (std::size_t k = 0; k < n; ++k) pages[k].work = prepare(doc, k);
  lap(time.prepare_ms);

  // The probe: every text-showing and drawing operation in a sequence naming its index.
  auto probe_bytes = quorsel_core::edit::apply(doc, [&](quorsel_core::edit::Edit& e) -> std::expected<void, Error> {
    FormCleaner forms(e, doc);
    for (std::size_t k = 0; k < n; ++k) {
      const auto& w = pages[k].work;
      if (!w || w->ops.empty()) continue;
      std::string out;
      for (std::size_t i = 0; i < w->ops.size(); ++i) {
        if (!w->keep[i]) continue;
        const auto& op = w->ops[i];
        const bool mark = !w->in_artifact[i] && (op.op == "Tj" || op.op == "TJ" || op.op == "'" || op.op == "\"" || op.op == "Do");
        if (mark) out += "/QuorselProbe <</MCID " + std::to_string(kProbeBase + i) + ">> BDC\n";
        out += bytes_of(*w, op);
        out += '\n';
        if (mark) out += "EMC\n";
      }
      const auto* data = reinterpret_cast<const std::uint8_t*>(out.data());
      if (auto r = tags::set_page_content(e, k, std::span<const std::uint8_t>(data, out.size())); !r) return r;
      if (auto r = forms.install(k, *w); !r) return r;
    }
    return {};
  });
  if (!probe_bytes) return std::unexpected(probe_bytes.error());
  auto probe = doc.reload(std::move(*probe_bytes));
  if (!probe) return std::unexpected(probe.error());
  lap(time.probe_ms);

  for (std::size_t k = 0; k < n; ++k) {
    if (!go_on(k)) return std::unexpected(Error::unsupported(kCancelled));
    if (!pages[k].work) continue;
    auto l = layout::analyze(doc, k, layout::AnalyzeOptions{true, true});
    if (!l) continue;
    for (auto& b : l->blocks)
      if (auto* img = std::get_if<layout::ImageBlock>(&b)) {
        img->data.clear();
        img->data.shrink_to_fit();
      }
    pages[k].layout = std::move(*l);
  }

  lap(time.layout_ms);
  std::vector<std::optional<PageLayout>> layouts(n);
  for (std::size_t k = 0; k < n; ++k) layouts[k] = std::move(pages[k].layout);
  const double body = body_size(layouts);
  for (auto& l : layouts)
    if (l) layout::reassign_headings(*l, body);
  const RunningSet running = running_artifacts(layouts);

  std::vector<std::optional<Plan>> plans(n);
  for (std::size_t k = 0; k < n; ++k) {
    if (!go_on(n + k)) return std::unexpected(Error::unsupported(kCancelled));
    if (!pages[k].work) continue;
    auto tp = quorsel_core::text::extract(*probe, k);
    pages[k].probe = tp ? std::move(*tp) : quorsel_core::text::TextPage{};
    pages[k].upright = upright_transform(*pages[k].probe);
    if (!layouts[k]) {
      plans[k] = plan_without_layout(*pages[k].work);
      continue;
    }
    const auto annots = quorsel_core::annot::page_annotations(doc, k);
    plans[k] = plan_page(doc, k, *pages[k].work, *pages[k].probe, *layouts[k], running, annots, body);
  }
  layouts.clear();
  const std::vector<HeadingLevels> levels = heading_levels(plans);
  lap(time.plan_ms);

  Summary summary;
  auto edit = quorsel_core::edit::Edit::create(doc);
  if (!edit) return std::unexpected(edit.error());
  auto& e = *edit;
  const auto root_ref = e.update().trailer().root;
  auto catalog = root_ref ? e.dict(*root_ref) : std::nullopt;
  if (!catalog) return std::unexpected(Error::malformed("no document catalog"));

  FormCleaner forms(e, doc);
  Keys keys;
  if (auto old_root = walk::resolve_dict(doc, catalog->get("StructTreeRoot"))) {
    keys.next = key_of(old_root->get("ParentTreeNextKey"));
    if (const Object* pt = old_root->get("ParentTree")) {
      std::map<std::int64_t, Object> old;
      tags::number_tree([&](ObjRef r) { return doc.owned(r); }, *pt, old);
      if (!old.empty()) keys.next = std::max(keys.next, std::min(old.rbegin()->first, kMaxKey) + 1);
    }
  }
  const ObjRef tree_root = e.update().alloc();
  const ObjRef document = e.update().alloc();
  Array top;
  std::set<ObjRef> given;  // annotations that received a StructParent

  for (std::size_t j = 0; j < n; ++j) {
    if (!go_on(2 * n)) return std::unexpected(Error::unsupported(kCancelled));
    auto& st = pages[j];
    if (!st.work || !plans[j]) continue;
    const auto page_ref = j < e.page_count() ? e.page_ref(j) : std::nullopt;
    if (!page_ref) return std::unexpected(Error::no_such_page(j));
    Plan& plan = *plans[j];
    std::vector<Assign> assign = plan.assign;
    assign.resize(st.work->ops.size(), Assign::none());
    const std::vector<bool> boundary = refine(*st.work, assign);
    const std::string content = write_content(*st.work, assign, boundary, plan, levels[j], summary);
    if (!st.work->ops.empty()) {
      const auto* data = reinterpret_cast<const std::uint8_t*>(content.data());
      if (auto r = tags::set_page_content(e, j, std::span<const std::uint8_t>(data, content.size())); !r)
        return std::unexpected(r.error());
      if (auto r = forms.install(j, *st.work); !r) return std::unexpected(r.error());
    }
    Builder b{e, *page_ref, summary, {}, {}, walk::kIdentity, &levels[j]};
    const Matrix initial = walk::page_transform(doc, j);
    const auto inv_up = invert(st.upright).value_or(walk::kIdentity);
    const auto inv_init = invert(initial).value_or(walk::kIdentity);
    b.to_user = walk::concat(inv_up, inv_init);
    for (const auto& it : plan.items)
      if (auto made = b.item(plan, it, document)) top.emplace_back(*made);

    auto pd = e.dict(*page_ref);
    if (!pd) return std::unexpected(Error::no_such_page(j));
    if (!b.mcids.empty()) {
      auto key = keys.take();
      if (!key) return std::unexpected(key.error());
      Array arr(static_cast<std::size_t>(b.mcids.rbegin()->first) + 1);
      for (const auto& [m, ref] : b.mcids) arr[static_cast<std::size_t>(m)] = Object(ref);
      keys.entries[*key] = Object(std::move(arr));
      pd->set("StructParents", Object(*key));
    } else {
      pd->remove("StructParents");
    }
    e.update().set(*page_ref, Object(std::move(*pd)));

    for (const auto& [annot, elem] : b.objrefs) {
      auto ad = e.dict(annot);
      if (!ad) continue;
      auto key = keys.take();
      if (!key) return std::unexpected(key.error());
      ad->set("StructParent", Object(*key));
      keys.entries[*key] = Object(elem);
      given.insert(annot);
      if (ad->get_name("Subtype") == "Link" && !nonempty_text(ad->get("Contents"))) {
        std::string text;
        const auto r = walk::nums(ad->get("Rect"));
        if (r.size() == 4 && st.probe) {
          const obj::Rect box = walk::transform_box(initial, {r[0], r[1], r[2], r[3]});
          text = words(st.probe->text_in_area({box.x0, box.y0, box.x1, box.y1}));
        }
        if (text.empty())
          if (auto action = walk::resolve_dict(doc, ad->get("A")))
            if (const Object* uri = action->get("URI"); uri && uri->as_string()) text = "Link to " + valid_utf8(*uri->as_string());
        if (!text.empty()) ad->set("Contents", Object::string(quorsel_core::textstr::encode(text)));
      }
      e.update().set(annot, Object(std::move(*ad)));
    }
  }

  // Annotations the old tree named but the new one does not.
  for (std::size_t j = 0; j < n; ++j)
    for (const auto& a : quorsel_core::annot::page_annotations(doc, j)) {
      if (!a.reference || given.contains(*a.reference)) continue;
      auto ad = e.dict(*a.reference);
      if (!ad || !ad->contains("StructParent")) continue;
      ad->remove("StructParent");
      e.update().set(*a.reference, Object(std::move(*ad)));
    }

  e.update().set(document, Object(Dict::typed("StructElem")
                                      .with("S", Object::name("Document"))
                                      .with("P", Object(tree_root))
                                      .with("K", Object(std::move(top)))));
  const ObjRef parent_tree = e.update().alloc();
  e.update().set(parent_tree, Object(tags::number_tree_dict(keys.entries)));
  e.update().set(tree_root, Object(Dict::typed("StructTreeRoot")
                                       .with("K", Object(document))
                                       .with("ParentTree", Object(parent_tree))
                                       .with("ParentTreeNextKey", Object(keys.next))));
  catalog = e.dict(*root_ref);
  if (!catalog) return std::unexpected(Error::malformed("no document catalog"));
  catalog->set("StructTreeRoot", Object(tree_root));
  Dict mark = walk::resolve_dict(doc, catalog->get("MarkInfo")).value_or(Dict());
  mark.set("Marked", Object(true));
  catalog->set("MarkInfo", Object(std::move(mark)));
  if (!nonempty_text(catalog->get("Lang")) && settings.lang && !settings.lang->empty())
    catalog->set("Lang", Object::string(quorsel_core::textstr::encode(*settings.lang)));
  e.update().set(*root_ref, Object(std::move(*catalog)));

  auto bytes = std::move(e).finish();
  if (!bytes) return std::unexpected(bytes.error());
  lap(time.write_ms);
  summary.pages = static_cast<unsigned>(n);
  if (summary.figures)
    summary.notes.push_back(std::to_string(summary.figures) +
                            " figure(s) need alternate text, or to be marked as decorative: use Set Alternate Text.");
  summary.notes.push_back(
      "Check the reading order and tag types: autotagging infers structure from the page layout and can be wrong.");
  if (progress) progress(total, total);
  return std::pair{std::move(*bytes), std::move(summary)};
}

}  // namespace quorsel_a11y::autotag
