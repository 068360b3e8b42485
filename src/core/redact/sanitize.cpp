#include "core/redact/sanitize.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <utility>

#include "core/annot/flatten.h"
#include "core/attachments/attachments.h"
#include "core/content/content.h"
#include "core/document/security.h"
#include "core/fdf/xml.h"
#include "core/forms/decode.h"
#include "core/forms/fields.h"
#include "core/organize/organize.h"
#include "core/syntax/textstr.h"
#include "core/text/redact_metrics.h"
#include "core/write/limits.h"
#include "core/write/save.h"
#include "core/xfa/packets.h"

namespace quorsel_core::sanitize {
namespace {

using content::Op;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

constexpr unsigned kSzMaxDepth = 32;

std::optional<Dict> sz_dict(const edit::Edit& edit, const Object* o) {
  if (!o) return std::nullopt;
  if (const Dict* d = o->as_dict()) return *d;
  if (const obj::Stream* s = o->as_stream()) return s->dict;
  if (const ObjRef* r = o->as_ref()) return edit.dict(*r);
  return std::nullopt;
}

Array sz_array(const edit::Edit& edit, const Object* o) {
  if (!o) return {};
  if (const Array* a = o->as_array()) return *a;
  if (const ObjRef* r = o->as_ref())
    if (auto v = edit.object(*r))
      if (Array* a = v->as_array()) return std::move(*a);
  return {};
}

// Decoded data of a stream: the version pending in the edit first.
std::optional<obj::Bytes> sz_stream_data(const edit::Edit& edit, ObjRef ref) {
  const auto limit = limits::application_limits().max_stream_bytes;
  if (const Object* pending = edit.update().get(ref)) {
    const obj::Stream* s = pending->as_stream();
    if (!s) return std::nullopt;
    auto d = forms::decode_stream(*s);
    if (d && d->size() > limit) return std::nullopt;
    return d;
  }
  // The parser hands on what it decoded before damage; content rewritten from that would
  // lose the rest, so only data that decodes to its end counts.
  if (auto dict = edit.dict(ref)) {
    std::vector<std::string> filters;
    bool named = true;
    if (const Object* f = dict->get("Filter")) {
      const Object fv = edit.document().resolve(*f);
      if (const std::string* n = fv.as_name()) filters.push_back(*n);
      else if (const Array* a = fv.as_array())
        for (const Object& e : *a) {
          if (const std::string* n = e.as_name()) filters.push_back(*n);
          else named = false;
        }
      else named = false;
    }
    if (!named) return std::nullopt;
    if (auto raw = edit.document().raw_stream_data(ref))
      if (auto decoded = limits::decode_checked(*raw, filters, limit)) {
        if (!decoded->clean) return std::nullopt;
        return std::move(decoded->bytes);
      }
  }
  auto d = edit.document().stream_data(ref, static_cast<std::size_t>(limit));
  if (!d) return std::nullopt;
  return std::move(*d);
}

double sz_num(const Object& o) {
  if (const auto* i = o.as_int()) return static_cast<double>(*i);
  if (const auto* r = o.as_real()) return std::isfinite(*r) ? *r : 0.0;
  return 0;
}

bool sz_is_show(const std::string& k) { return k == "Tj" || k == "TJ" || k == "'" || k == "\""; }
bool sz_is_construction(const std::string& k) {
  return k == "m" || k == "l" || k == "c" || k == "v" || k == "y" || k == "h" || k == "re";
}
bool sz_is_paint(const std::string& k) {
  return k == "f" || k == "F" || k == "f*" || k == "S" || k == "s" || k == "B" || k == "B*" || k == "b" ||
         k == "b*" || k == "n";
}

struct SzTextState {
  std::optional<std::string> font;
  double size = 0, tc = 0, tw = 0, th = 1;
};

class SzFilter {
 public:
  SzFilter(const edit::Edit& edit, const FilterSpec& spec) : edit_(edit), spec_(spec) {}

  Filtered run(std::string_view data) {
    std::vector<Op> ops = content::parse(data);
    for (Op& op : ops) step(std::move(op));
    flush_path();
    return {content::serialize(out_), dropped_};
  }

 private:
  bool hidden() const { return hidden_depth_ > 0; }

  void flush_path() {
    for (Op& p : path_) out_.push_back(std::move(p));
    path_.clear();
    clip_ = false;
  }

  void track(const Op& op) {
    const std::string& k = op.op;
    if (k == "q") {
      tr_.push_back(tr_.back());
      ts_.push_back(ts_.back());
    } else if (k == "Q") {
      if (tr_.size() > 1) tr_.pop_back();
      if (ts_.size() > 1) ts_.pop_back();
    } else if (k == "Tr") {
      int mode = 0;
      if (!op.operands.empty()) {
        if (const auto* i = op.operands[0].as_int()) mode = static_cast<int>(std::clamp<std::int64_t>(*i, -1000, 1000));
        else if (const auto* r = op.operands[0].as_real())
          mode = std::isfinite(*r) ? static_cast<int>(std::clamp(std::trunc(*r), -1000.0, 1000.0)) : 0;
      }
      tr_.back() = mode;
    } else if (k == "Tf") {
      const std::string* n = op.operands.empty() ? nullptr : op.operands[0].as_name();
      ts_.back().font = n ? std::optional<std::string>(*n) : std::nullopt;
      ts_.back().size = op.operands.size() >= 2 ? sz_num(op.operands[1]) : 0;
    } else if (k == "Tc") {
      if (!op.operands.empty()) ts_.back().tc = sz_num(op.operands[0]);
    } else if (k == "Tw") {
      if (!op.operands.empty()) ts_.back().tw = sz_num(op.operands[0]);
    } else if (k == "Tz") {
      if (!op.operands.empty()) ts_.back().th = sz_num(op.operands[0]) / 100;
    } else if (k == "\"") {
      if (op.operands.size() >= 2) {
        ts_.back().tw = sz_num(op.operands[0]);
        ts_.back().tc = sz_num(op.operands[1]);
      }
    }
  }

  const redact::FontMetrics& metrics() {
    const std::string key = ts_.back().font.value_or("");
    auto it = fonts_.find(key);
    if (it != fonts_.end()) return *it->second;
    Dict font;
    if (ts_.back().font)
      if (auto fd = sz_dict(edit_, spec_.resources.get("Font")))
        if (auto f = sz_dict(edit_, fd->get(*ts_.back().font))) font = std::move(*f);
    auto m = std::make_unique<redact::FontMetrics>(redact::FontMetrics::from(edit_, font));
    return *fonts_.emplace(key, std::move(m)).first->second;
  }

  // The show as positioning alone: what follows on the line keeps its place.
  void blank_show(const Op& op) {
    const std::string& k = op.op;
    if (k == "\"") {
      out_.emplace_back("Tw", std::vector<Object>{op.operands.size() >= 2 ? op.operands[0] : Object(0)});
      out_.emplace_back("Tc", std::vector<Object>{op.operands.size() >= 2 ? op.operands[1] : Object(0)});
    }
    if (k == "'" || k == "\"") out_.emplace_back("T*", std::vector<Object>{});
    Array elements;
    if (k == "TJ") {
      if (!op.operands.empty())
        if (const Array* a = op.operands[0].as_array()) elements = *a;
    } else if (!op.operands.empty()) {
      elements.push_back(op.operands.back());
    }
    const redact::FontMetrics& fm = metrics();
    const SzTextState& s = ts_.back();
    double number = 0;  // in thousandths of the font size, as TJ counts
    for (const Object& e : elements) {
      if (const std::string* str = e.as_string()) {
        for (const auto& c : fm.codes(*str)) {
          const double spacing = s.tc + (c.bytes.size() == 1 && c.code == 32 ? s.tw : 0.0);
          if (std::fabs(s.size) < 1e-9) continue;
          if (fm.vertical) {
            const double advance = fm.vertical_metrics(c.code)[0] * fm.scale * s.size + spacing;
            number -= advance / s.size * 1000;
          } else {
            const double w0 = fm.width(c.code) * fm.scale * s.size;
            number -= (w0 + spacing) / s.size * 1000;
          }
        }
      } else {
        number += sz_num(e);
      }
    }
    if (!std::isfinite(number)) number = 0;
    out_.emplace_back("TJ", std::vector<Object>{Object(Array{Object(number)})});
  }

  void step(Op op) {
    track(op);
    const std::string& k = op.op;
    if (k == "BDC" || k == "BMC") {
      bool flag = false;
      if (k == "BDC" && op.operands.size() >= 2) {
        const std::string* tag = op.operands[0].as_name();
        const std::string* prop = op.operands[1].as_name();
        flag = tag && *tag == "OC" && prop && spec_.property_names.contains(*prop);
      }
      marked_.push_back(flag);
      if (flag) ++hidden_depth_;
      if (hidden()) {
        ++dropped_;
        return;
      }
      out_.push_back(std::move(op));
      return;
    }
    if (k == "EMC") {
      bool was = false;
      if (!marked_.empty()) {
        was = marked_.back();
        marked_.pop_back();
      }
      const bool before = hidden();
      if (was) --hidden_depth_;
      if (before) {
        if (!hidden()) flush_path();
        return;
      }
      out_.push_back(std::move(op));
      return;
    }
    if (hidden()) {
      if (sz_is_construction(k)) {
        path_.push_back(std::move(op));
        return;
      }
      if (k == "W" || k == "W*") {
        path_.push_back(std::move(op));
        clip_ = true;
        return;
      }
      if (sz_is_paint(k)) {
        if (k != "n") ++dropped_;
        if (clip_) {
          for (Op& p : path_) out_.push_back(std::move(p));
          out_.emplace_back("n", std::vector<Object>{});
        }
        path_.clear();
        clip_ = false;
        return;
      }
      if (sz_is_show(k)) {
        ++dropped_;
        blank_show(op);
        return;
      }
      if (k == "Do" || k == "BI" || k == "sh") {
        ++dropped_;
        return;
      }
      if (k == "MP" || k == "DP") return;
      out_.push_back(std::move(op));
      return;
    }
    if (spec_.invisible_text && tr_.back() == 3 && sz_is_show(k)) {
      ++dropped_;
      blank_show(op);
      return;
    }
    if (k == "Do" && !op.operands.empty()) {
      const std::string* n = op.operands[0].as_name();
      if (n && spec_.xobject_names.contains(*n)) {
        ++dropped_;
        return;
      }
    }
    out_.push_back(std::move(op));
  }

  const edit::Edit& edit_;
  const FilterSpec& spec_;
  std::vector<Op> out_;
  std::vector<Op> path_;  // construction inside a hidden section, until its painting decides
  bool clip_ = false;
  std::vector<int> tr_{0};
  std::vector<SzTextState> ts_{SzTextState{}};
  std::vector<bool> marked_;
  std::size_t hidden_depth_ = 0;
  std::uint64_t dropped_ = 0;
  std::map<std::string, std::unique_ptr<redact::FontMetrics>> fonts_;
};

bool sz_ve_visible(const edit::Edit& edit, const Object& e, const std::set<ObjRef>& hidden, unsigned depth) {
  if (const ObjRef* r = e.as_ref()) {
    if (hidden.contains(*r)) return false;
    auto o = edit.object(*r);
    if (o && o->as_array() && depth < kSzMaxDepth) return sz_ve_visible(edit, *o, hidden, depth + 1);
    return true;
  }
  const Array* a = e.as_array();
  if (!a || a->empty() || depth >= kSzMaxDepth) return true;
  const std::string* op = (*a)[0].as_name();
  if (!op) return true;
  if (*op == "Not") return a->size() < 2 || !sz_ve_visible(edit, (*a)[1], hidden, depth + 1);
  const bool is_and = *op == "And";
  if (!is_and && *op != "Or") return true;
  bool any = false, all = true;
  for (std::size_t i = 1; i < a->size(); ++i) {
    const bool v = sz_ve_visible(edit, (*a)[i], hidden, depth + 1);
    any = any || v;
    all = all && v;
  }
  return is_and ? all : any;
}

struct SzNames {
  std::set<std::string> properties;
  std::set<std::string> xobjects;
  bool empty() const { return properties.empty() && xobjects.empty(); }
};

SzNames sz_hidden_names(const edit::Edit& edit, const Dict& resources, const std::set<ObjRef>& hidden,
                        bool invisible_text) {
  SzNames out;
  if (!hidden.empty())
    if (auto props = sz_dict(edit, resources.get("Properties")))
      for (const auto& e : *props)
        if (oc_hidden(edit, e.value, hidden)) out.properties.insert(e.key);
  if (auto xo = sz_dict(edit, resources.get("XObject"))) {
    for (const auto& e : *xo) {
      const ObjRef* r = e.value.as_ref();
      if (!r) continue;
      auto d = edit.dict(*r);
      if (!d) continue;
      if (invisible_text && d->contains("QuorselOCR")) out.xobjects.insert(e.key);
      else if (!hidden.empty())
        if (const Object* oc = d->get("OC"); oc && oc_hidden(edit, *oc, hidden)) out.xobjects.insert(e.key);
    }
  }
  return out;
}

// The resources without the hidden names, or nothing when none is named.
std::optional<Dict> sz_pruned(const edit::Edit& edit, const Dict& resources, const SzNames& names) {
  if (names.empty()) return std::nullopt;
  Dict r = resources;
  if (!names.properties.empty())
    if (auto p = sz_dict(edit, r.get("Properties"))) {
      p->retain([&](const std::string& k, const Object&) { return !names.properties.contains(k); });
      r.set("Properties", Object(std::move(*p)));
    }
  if (!names.xobjects.empty())
    if (auto x = sz_dict(edit, r.get("XObject"))) {
      x->retain([&](const std::string& k, const Object&) { return !names.xobjects.contains(k); });
      r.set("XObject", Object(std::move(*x)));
    }
  return r;
}

std::vector<ObjRef> sz_content_refs(const edit::Edit& edit, const Dict& page) {
  const Object* c = page.get("Contents");
  if (!c) return {};
  Object v = *c;
  if (const ObjRef* r = v.as_ref()) {
    auto o = edit.object(*r);
    if (o && o->as_array()) v = std::move(*o);
    else return {*r};
  }
  std::vector<ObjRef> out;
  if (const Array* a = v.as_array())
    for (const Object& item : *a)
      if (const ObjRef* r = item.as_ref()) out.push_back(*r);
  return out;
}

void sz_null_file_spec(edit::Edit& edit, const Object& fs) {
  const ObjRef* r = fs.as_ref();
  auto d = sz_dict(edit, &fs);
  if (d)
    if (auto ef = sz_dict(edit, d->get("EF")))
      for (const auto& e : *ef)
        if (const ObjRef* s = e.value.as_ref()) edit.update().set(*s, Object::null());
  if (r) edit.update().set(*r, Object::null());
}

std::size_t sz_count_scripts(const fdf::Element& e) {
  std::size_t n = e.local_name() == "script" ? 1 : 0;
  for (const auto& c : e.children) n += sz_count_scripts(c);
  return n;
}

// Removes every script element below e; the count removed.
std::size_t sz_drop_scripts(fdf::Element& e) {
  std::size_t n = 0;
  std::vector<fdf::Element> kept;
  std::vector<std::size_t> new_index(e.children.size(), static_cast<std::size_t>(-1));
  for (std::size_t i = 0; i < e.children.size(); ++i) {
    if (e.children[i].local_name() == "script") {
      ++n;
      continue;
    }
    new_index[i] = kept.size();
    kept.push_back(std::move(e.children[i]));
  }
  if (n > 0) {
    std::vector<fdf::Content> content;
    for (const auto& c : e.content) {
      if (c.kind == fdf::Content::Kind::Child) {
        if (c.child < new_index.size() && new_index[c.child] != static_cast<std::size_t>(-1))
          content.push_back(fdf::Content::of_child(new_index[c.child]));
      } else {
        content.push_back(c);
      }
    }
    e.content = std::move(content);
  }
  e.children = std::move(kept);
  for (auto& c : e.children) n += sz_drop_scripts(c);
  return n;
}

// One run of the edit step: the options, the report and what it has seen.
class SzRun {
 public:
  SzRun(edit::Edit& edit, const Options& o, Report& r) : edit_(edit), o_(o), r_(r) {}

  std::expected<void, Error> run() {
    const ObjRef root = edit_.update().root();
    auto catalog = edit_.dict(root);
    if (!catalog) return std::unexpected(Error::malformed("catalog"));
    if (o_.rm_hidden_layers) {
      hidden_ = hidden_groups(edit_, *catalog);
      r_.hidden_layers = hidden_.size();
    }
    if (o_.rm_form_fields) {
      r_.form_fields = forms::fields(edit_.document()).size();
      flatten::flatten(edit_, {}, 1);
    }
    clean_content_ = o_.rm_hidden_text || !hidden_.empty();
    for (std::size_t i = 0; i < edit_.page_count(); ++i)
      if (auto r = page(i); !r) return r;
    catalog = edit_.dict(root);
    if (!catalog) return std::unexpected(Error::malformed("catalog"));
    catalog_level(*catalog);
    edit_.update().set(root, Object(std::move(*catalog)));
    if (o_.rm_metadata || o_.rm_attachments) every_object();
    for (ObjRef r : nulled_) edit_.update().set(r, Object::null());
    return {};
  }

 private:
  std::expected<void, Error> page(std::size_t index) {
    auto ref = edit_.page_ref(index);
    if (!ref) return std::unexpected(Error::no_such_page(index));
    auto page = organize::flattened_page(edit_, *ref);
    if (!page) return std::unexpected(Error::no_such_page(index));
    if (auto orig = edit_.dict(*ref))
      if (const Object* parent = orig->get("Parent")) page->set("Parent", *parent);
    annotations(*page);
    if (o_.rm_links_actions_js && page->remove("AA")) ++r_.links_actions;
    if (o_.rm_thumbnails && page->remove("Thumb")) ++r_.thumbnails;
    if (o_.rm_metadata) {
      if (page->remove("Metadata")) ++r_.metadata;
      if (page->remove("PieceInfo")) ++r_.metadata;
    }
    if (o_.rm_attachments) page->remove("AF");
    if (clean_content_) clean_page(*page);
    edit_.update().set(*ref, Object(std::move(*page)));
    return {};
  }

  void annotations(Dict& page) {
    const Object* annots = page.get("Annots");
    if (!annots) return;
    const Array entries = sz_array(edit_, annots);
    Array kept;
    for (const Object& entry : entries) {
      const ObjRef* ref = entry.as_ref();
      std::optional<Dict> d = ref ? edit_.dict(*ref) : (entry.as_dict() ? std::optional<Dict>(*entry.as_dict()) : std::nullopt);
      const std::string subtype = d ? std::string(d->get_name("Subtype").value_or("")) : std::string();
      bool remove = false;
      if (d && !hidden_.empty())
        if (const Object* oc = d->get("OC"); oc && oc_hidden(edit_, *oc, hidden_)) remove = true;
      if (remove) {
      } else if (subtype == "FileAttachment") {
        if (o_.rm_annots || o_.rm_attachments) {
          remove = true;
          ++(o_.rm_annots ? r_.comments : r_.attachments);
          if (o_.rm_attachments && d)
            if (const Object* fs = d->get("FS")) sz_null_file_spec(edit_, *fs);
        }
      } else if (subtype == "Widget") {
        remove = o_.rm_form_fields;
      } else if (subtype == "Link") {
        if (o_.rm_links_actions_js) {
          remove = true;
          ++r_.links_actions;
        }
      } else if (o_.rm_annots) {
        remove = true;
        if (subtype != "Popup") ++r_.comments;
      }
      if (remove) {
        if (ref) nulled_.push_back(*ref);
        continue;
      }
      if (ref && d) {
        bool changed = false;
        if (o_.rm_links_actions_js) {
          if (d->remove("A")) ++r_.links_actions, changed = true;
          if (d->remove("AA")) ++r_.links_actions, changed = true;
        }
        if (o_.rm_attachments && d->remove("AF")) changed = true;
        if (o_.rm_metadata) {
          if (d->remove("Metadata")) ++r_.metadata, changed = true;
          if (d->remove("PieceInfo")) ++r_.metadata, changed = true;
        }
        if (changed) {
          if (auto whole = edit_.object(*ref); whole && whole->as_dict()) edit_.update().set(*ref, Object(std::move(*d)));
        }
      }
      kept.push_back(entry);
    }
    if (kept.empty()) page.remove("Annots");
    else page.set("Annots", Object(std::move(kept)));
  }

  // Cleans one content: the data, its resources; nothing when it did not decode.
  std::optional<Filtered> filter(const std::string& data, const Dict& resources, const SzNames& names) {
    FilterSpec spec;
    spec.invisible_text = o_.rm_hidden_text;
    spec.property_names = names.properties;
    spec.xobject_names = names.xobjects;
    spec.resources = resources;
    return filter_content(edit_, data, spec);
  }

  void clean_page(Dict& page) {
    const Dict resources = sz_dict(edit_, page.get("Resources")).value_or(Dict());
    const SzNames names = sz_hidden_names(edit_, resources, hidden_, o_.rm_hidden_text);
    std::string data;
    bool readable = true;
    for (ObjRef r : sz_content_refs(edit_, page)) {
      auto d = sz_stream_data(edit_, r);
      if (!d) {
        readable = false;
        break;
      }
      data.append(d->begin(), d->end());
      data += '\n';
    }
    if (!readable) {
      ++r_.unreadable;
      return;
    }
    Filtered f = *filter(data, resources, names);
    if (f.dropped > 0) {
      r_.hidden_text += f.dropped;
      const ObjRef c = edit_.update().alloc();
      edit_.update().set(c, Object(obj::Stream::deflated(Dict(), f.data)));
      page.set("Contents", Object(c));
    }
    if (auto pruned = sz_pruned(edit_, resources, names)) page.set("Resources", Object(std::move(*pruned)));
    forms(resources, names, 0);
  }

  // The forms the resources name, and the forms inside them, each once per run.
  void forms(const Dict& resources, const SzNames& skip, unsigned depth) {
    if (depth >= kSzMaxDepth) return;
    auto xo = sz_dict(edit_, resources.get("XObject"));
    if (!xo) return;
    for (const auto& e : *xo) {
      const ObjRef* r = e.value.as_ref();
      if (!r || skip.xobjects.contains(e.key) || !visited_.insert(*r).second) continue;
      auto d = edit_.dict(*r);
      if (!d || d->get_name("Subtype") != "Form" || d->contains("QuorselOCR")) continue;
      const std::optional<Dict> own = sz_dict(edit_, d->get("Resources"));
      const Dict& res = own ? *own : resources;
      const SzNames names = sz_hidden_names(edit_, res, hidden_, o_.rm_hidden_text);
      auto data = sz_stream_data(edit_, *r);
      if (!data) {
        ++r_.unreadable;
        continue;
      }
      Filtered f = *filter(std::string(data->begin(), data->end()), res, names);
      auto pruned = sz_pruned(edit_, res, names);
      if (f.dropped > 0 || pruned) {
        r_.hidden_text += f.dropped;
        Dict nd = *d;
        nd.remove("Filter");
        nd.remove("DecodeParms");
        nd.remove("Length");
        if (pruned) nd.set("Resources", Object(std::move(*pruned)));
        else if (!own) nd.set("Resources", Object(res));
        edit_.update().set(*r, Object(obj::Stream::deflated(std::move(nd), f.data)));
      }
      forms(res, names, depth + 1);
    }
  }

  void outline_actions(const Dict& outlines) {
    std::vector<ObjRef> items;
    count_outline(edit_, outlines, &items);
    for (ObjRef r : items) {
      auto d = edit_.dict(r);
      if (!d) continue;
      auto a = sz_dict(edit_, d->get("A"));
      if (!d->contains("A")) continue;
      if (a && a->get_name("S") == "GoTo" && a->get("D")) d->set("Dest", *a->get("D"));
      d->remove("A");
      ++r_.links_actions;
      edit_.update().set(r, Object(std::move(*d)));
    }
  }

  void field_actions(const Object& node, std::set<ObjRef>& seen, unsigned depth) {
    const ObjRef* r = node.as_ref();
    if (!r || depth >= kSzMaxDepth || !seen.insert(*r).second) return;
    auto d = edit_.dict(*r);
    if (!d) return;
    bool changed = false;
    if (d->remove("A")) ++r_.links_actions, changed = true;
    if (d->remove("AA")) ++r_.links_actions, changed = true;
    if (changed)
      if (auto whole = edit_.object(*r); whole && whole->as_dict()) edit_.update().set(*r, Object(*d));
    for (const Object& kid : sz_array(edit_, d->get("Kids"))) field_actions(kid, seen, depth + 1);
  }

  void xfa_scripts(Dict& acroform) {
    const Object* xfa = acroform.get("XFA");
    if (!xfa) return;
    const bool dynamic = xfa::is_dynamic(edit_.document());
    std::vector<ObjRef> streams;
    if (const ObjRef* r = xfa->as_ref()) {
      if (auto o = edit_.object(*r); o && o->as_array()) {
        for (const Object& item : *o->as_array())
          if (const ObjRef* s = item.as_ref()) streams.push_back(*s);
      } else {
        streams.push_back(*r);
      }
    } else if (const Array* a = xfa->as_array()) {
      for (const Object& item : *a)
        if (const ObjRef* s = item.as_ref()) streams.push_back(*s);
    }
    std::size_t found = 0;
    for (ObjRef s : streams) {
      auto data = sz_stream_data(edit_, s);
      if (!data) continue;
      auto tree = fdf::parse_xml(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
      if (!tree) continue;
      if (!dynamic) {
        found += sz_count_scripts(*tree);
        continue;
      }
      const std::size_t n = sz_drop_scripts(*tree);
      if (n == 0) continue;
      found += n;
      std::string text;
      tree->write_xml(text);
      auto d = edit_.dict(s).value_or(Dict());
      d.remove("Filter");
      d.remove("DecodeParms");
      d.remove("Length");
      edit_.update().set(s, Object(obj::Stream::deflated(std::move(d), obj::Bytes(text.begin(), text.end()))));
    }
    r_.scripts += found;
    if (!dynamic) {
      acroform.remove("XFA");
      if (found == 0) return;
    }
  }

  void catalog_level(Dict& catalog) {
    if (auto outlines = sz_dict(edit_, catalog.get("Outlines"))) {
      if (o_.rm_bookmarks) {
        std::vector<ObjRef> items;
        r_.bookmarks = count_outline(edit_, *outlines, &items);
        nulled_.insert(nulled_.end(), items.begin(), items.end());
        catalog.remove("Outlines");
      } else if (o_.rm_links_actions_js) {
        outline_actions(*outlines);
      }
    }
    if (auto names = sz_dict(edit_, catalog.get("Names"))) {
      if (o_.rm_attachments) {
        if (const Object* ef = names->get("EmbeddedFiles")) {
          std::vector<attachments::OwnedEntry> entries;
          if (auto node = sz_dict(edit_, ef)) attachments::collect_owned(edit_, *node, entries, 0);
          for (const auto& [key, value] : entries) sz_null_file_spec(edit_, value);
          r_.attachments += std::max<std::uint64_t>(1, entries.size());
          names->remove("EmbeddedFiles");
        }
      } else if (o_.rm_search_index) {
        drop_index_attachment(*names);
      }
      if (o_.rm_links_actions_js) {
        if (const Object* js = names->get("JavaScript")) {
          std::vector<attachments::OwnedEntry> entries;
          if (auto node = sz_dict(edit_, js)) attachments::collect_owned(edit_, *node, entries, 0);
          for (const auto& [key, value] : entries) {
            if (auto a = sz_dict(edit_, &value))
              if (const ObjRef* s = a->get("JS") ? a->get("JS")->as_ref() : nullptr) nulled_.push_back(*s);
            if (const ObjRef* ar = value.as_ref()) nulled_.push_back(*ar);
          }
          ++r_.scripts;
          names->remove("JavaScript");
        }
      }
      catalog.set("Names", Object(std::move(*names)));
    }
    if (o_.rm_attachments) {
      catalog.remove("AF");
      catalog.remove("Collection");
    }
    if (o_.rm_links_actions_js) {
      if (catalog.remove("OpenAction")) ++r_.links_actions;
      if (catalog.remove("AA")) ++r_.links_actions;
      catalog.remove("URI");
    }
    if (o_.rm_metadata) {
      if (catalog.remove("Metadata")) ++r_.metadata;
      if (catalog.remove("PieceInfo")) ++r_.metadata;
      if (auto info = edit_.document().trailer().info)
        if (auto d = edit_.dict(*info)) r_.metadata += d->size();
    } else if (o_.rm_search_index) {
      catalog.remove("PieceInfo");
    }
    if (o_.rm_form_fields) {
      catalog.remove("AcroForm");
    } else if (o_.rm_links_actions_js) {
      if (auto acro = sz_dict(edit_, catalog.get("AcroForm"))) {
        std::set<ObjRef> seen;
        for (const Object& f : sz_array(edit_, acro->get("Fields"))) field_actions(f, seen, 0);
        xfa_scripts(*acro);
        const Object* at = catalog.get("AcroForm");
        if (const ObjRef* ar = at ? at->as_ref() : nullptr) edit_.update().set(*ar, Object(std::move(*acro)));
        else catalog.set("AcroForm", Object(std::move(*acro)));
      }
    }
    // Content left as it was still names the hidden groups: they stay off rather than vanish
    // (a missing group would show what they hide).
    if (!hidden_.empty() && r_.unreadable == 0) layers(catalog);
  }

  void drop_index_attachment(Dict& names) {
    const Object* ef = names.get("EmbeddedFiles");
    auto node = sz_dict(edit_, ef);
    if (!node) return;
    std::vector<attachments::OwnedEntry> entries;
    attachments::collect_owned(edit_, *node, entries, 0);
    Array kept;
    bool dropped = false;
    for (auto& [key, value] : entries) {
      const std::string name = textstr::decode(key);
      if (name == "Embedded full-text index.tirvenindex" || name == "Embedded full-text index.sarveindex") {
        sz_null_file_spec(edit_, value);
        dropped = true;
        continue;
      }
      kept.push_back(Object::string(key));
      kept.push_back(std::move(value));
    }
    if (!dropped) return;
    ++r_.attachments;
    if (kept.empty()) names.remove("EmbeddedFiles");
    else names.set("EmbeddedFiles", Object(Dict().with("Names", Object(std::move(kept)))));
  }

  static void sz_filter_refs(Array& a, const std::set<ObjRef>& gone, unsigned depth) {
    Array out;
    for (Object& e : a) {
      if (const ObjRef* r = e.as_ref(); r && gone.contains(*r)) continue;
      if (Array* inner = e.as_array(); inner && depth < kSzMaxDepth) sz_filter_refs(*inner, gone, depth + 1);
      out.push_back(std::move(e));
    }
    a = std::move(out);
  }

  void layers(Dict& catalog) {
    auto ocp = sz_dict(edit_, catalog.get("OCProperties"));
    for (ObjRef r : hidden_) nulled_.push_back(r);
    if (!ocp) return;
    Array ocgs = sz_array(edit_, ocp->get("OCGs"));
    sz_filter_refs(ocgs, hidden_, kSzMaxDepth);
    if (ocgs.empty()) {
      catalog.remove("OCProperties");
      return;
    }
    ocp->set("OCGs", Object(std::move(ocgs)));
    if (auto d = sz_dict(edit_, ocp->get("D"))) {
      d->remove("OFF");
      for (const char* key : {"Order", "ON", "Locked", "RBGroups"}) {
        if (!d->contains(key)) continue;
        Array a = sz_array(edit_, d->get(key));
        sz_filter_refs(a, hidden_, 0);
        d->set(key, Object(std::move(a)));
      }
      ocp->set("D", Object(std::move(*d)));
    }
    catalog.set("OCProperties", Object(std::move(*ocp)));
  }

  // Metadata and PieceInfo of every object, the metadata segments of JPEG images, and
  // associated files wherever they hang.
  void every_object() {
    const std::size_t count = edit_.document().object_count();
    const std::set<ObjRef> gone(nulled_.begin(), nulled_.end());
    for (std::size_t n = 1; n < count; ++n) {
      const ObjRef r{static_cast<std::uint32_t>(n), 0};
      if (gone.contains(r)) continue;
      auto d = edit_.dict(r);
      if (!d) continue;
      const bool meta = o_.rm_metadata && (d->contains("Metadata") || d->contains("PieceInfo"));
      const bool af = o_.rm_attachments && d->contains("AF");
      bool jpeg = false;
      if (o_.rm_metadata && d->get_name("Subtype") == "Image") {
        const Object* f = d->get("Filter");
        if (f && f->as_name()) jpeg = *f->as_name() == "DCTDecode";
        else if (f && f->as_array() && f->as_array()->size() == 1 && (*f->as_array())[0].as_name())
          jpeg = *(*f->as_array())[0].as_name() == "DCTDecode";
      }
      if (!meta && !af && !jpeg) continue;
      auto whole = edit_.object(r);
      if (!whole) continue;
      Dict* dict = whole->as_dict();
      obj::Stream* stream = whole->as_stream();
      if (stream) dict = &stream->dict;
      if (!dict) continue;
      if (o_.rm_metadata) {
        if (dict->remove("Metadata")) ++r_.metadata;
        if (dict->remove("PieceInfo")) ++r_.metadata;
      }
      if (o_.rm_attachments) dict->remove("AF");
      if (jpeg && stream) {
        obj::Bytes raw = stream->data;
        if (!edit_.update().get(r))
          if (auto rd = edit_.document().raw_stream_data(r)) raw = std::move(*rd);
        if (auto stripped = strip_jpeg_metadata(raw)) {
          stream->data = std::move(*stripped);
          ++r_.metadata;
        }
      }
      edit_.update().set(r, std::move(*whole));
    }
  }

  edit::Edit& edit_;
  const Options& o_;
  Report& r_;
  std::set<ObjRef> hidden_;
  bool clean_content_ = false;
  std::set<ObjRef> visited_;
  std::vector<ObjRef> nulled_;
};

std::uint64_t sz_count_startxref(std::span<const std::uint8_t> data) {
  static constexpr std::string_view kWord = "startxref";
  const std::string_view s(reinterpret_cast<const char*>(data.data()), data.size());
  std::uint64_t n = 0;
  for (std::size_t at = s.find(kWord); at != std::string_view::npos; at = s.find(kWord, at + kWord.size())) ++n;
  return n;
}

}  // namespace

Options Options::none() {
  Options o;
  o.rm_annots = o.rm_attachments = o.rm_bookmarks = o.rm_deleted_content = o.rm_form_fields = false;
  o.rm_hidden_layers = o.rm_hidden_text = o.rm_links_actions_js = o.rm_metadata = false;
  o.rm_search_index = o.rm_thumbnails = false;
  return o;
}

bool Options::set_item(std::string_view key, bool value) {
  const std::pair<const char*, bool Options::*> items[] = {
      {"RmAnnots", &Options::rm_annots},
      {"RmAttachments", &Options::rm_attachments},
      {"RmBookmarks", &Options::rm_bookmarks},
      {"RmDeletedContent", &Options::rm_deleted_content},
      {"RmFormFields", &Options::rm_form_fields},
      {"RmHiddenLayers", &Options::rm_hidden_layers},
      {"RmHiddenText", &Options::rm_hidden_text},
      {"RmLinksActionsJS", &Options::rm_links_actions_js},
      {"RmMetadata", &Options::rm_metadata},
      {"RmSearchIndex", &Options::rm_search_index},
      {"RmThumbnails", &Options::rm_thumbnails},
  };
  for (const auto& [name, member] : items)
    if (key == name) {
      this->*member = value;
      return true;
    }
  return false;
}

std::vector<std::string> Report::lines() const {
  const std::pair<std::uint64_t, const char*> counters[] = {
      {comments, "comment(s)"},
      {attachments, "attachment(s)"},
      {bookmarks, "bookmark(s)"},
      {form_fields, "form field(s)"},
      {hidden_layers, "hidden layer(s)"},
      {hidden_text, "hidden text run(s)"},
      {links_actions, "link(s) and action(s)"},
      {scripts, "script(s)"},
      {metadata, "metadata item(s)"},
      {thumbnails, "page thumbnail(s)"},
      {earlier_revisions, "earlier revision(s)"},
  };
  std::vector<std::string> out;
  for (const auto& [n, noun] : counters)
    if (n != 0) out.push_back(std::to_string(n) + " " + noun);
  return out;
}

std::vector<std::string> Report::warnings() const {
  if (unreadable == 0) return {};
  return {std::to_string(unreadable) + " page(s) with unreadable content left as they were"};
}

std::set<ObjRef> hidden_groups(const edit::Edit& edit, const Dict& catalog) {
  std::set<ObjRef> out;
  auto ocp = sz_dict(edit, catalog.get("OCProperties"));
  if (!ocp) return out;
  auto d = sz_dict(edit, ocp->get("D"));
  if (!d) return out;
  for (const Object& e : sz_array(edit, d->get("OFF")))
    if (const ObjRef* r = e.as_ref()) out.insert(*r);
  if (d->get_name("BaseState") == "OFF") {
    std::set<ObjRef> on;
    for (const Object& e : sz_array(edit, d->get("ON")))
      if (const ObjRef* r = e.as_ref()) on.insert(*r);
    for (const Object& e : sz_array(edit, ocp->get("OCGs")))
      if (const ObjRef* r = e.as_ref(); r && !on.contains(*r)) out.insert(*r);
  }
  return out;
}

bool oc_hidden(const edit::Edit& edit, const Object& oc, const std::set<ObjRef>& hidden) {
  if (hidden.empty()) return false;
  if (const ObjRef* r = oc.as_ref(); r && hidden.contains(*r)) return true;
  auto d = sz_dict(edit, &oc);
  if (!d || d->get_name("Type") != "OCMD") return false;
  if (const Object* ve = d->get("VE")) return !sz_ve_visible(edit, *ve, hidden, 0);
  std::vector<ObjRef> groups;
  if (const Object* g = d->get("OCGs")) {
    if (const ObjRef* r = g->as_ref()) {
      auto o = edit.object(*r);
      if (o && o->as_array()) {
        for (const Object& e : *o->as_array())
          if (const ObjRef* gr = e.as_ref()) groups.push_back(*gr);
      } else {
        groups.push_back(*r);
      }
    } else if (const Array* a = g->as_array()) {
      for (const Object& e : *a)
        if (const ObjRef* gr = e.as_ref()) groups.push_back(*gr);
    }
  }
  if (groups.empty()) return false;
  std::size_t on = 0;
  for (ObjRef g : groups) on += hidden.contains(g) ? 0 : 1;
  const std::string_view p = d->get_name("P").value_or("AnyOn");
  bool visible = on > 0;
  if (p == "AllOn") visible = on == groups.size();
  else if (p == "AnyOff") visible = on < groups.size();
  else if (p == "AllOff") visible = on == 0;
  return !visible;
}

Filtered filter_content(const edit::Edit& edit, std::string_view data, const FilterSpec& spec) {
  return SzFilter(edit, spec).run(data);
}

std::uint64_t count_outline(const edit::Edit& edit, const Dict& outlines, std::vector<ObjRef>* items) {
  std::set<ObjRef> seen;
  std::uint64_t n = 0;
  // Siblings by Next, children by First; an explicit stack rather than recursion.
  std::vector<Object> stack;
  if (const Object* f = outlines.get("First")) stack.push_back(*f);
  while (!stack.empty()) {
    Object cur = std::move(stack.back());
    stack.pop_back();
    const ObjRef* r = cur.as_ref();
    if (!r || !seen.insert(*r).second) continue;
    auto d = edit.dict(*r);
    if (!d) continue;
    ++n;
    if (items) items->push_back(*r);
    if (const Object* next = d->get("Next")) stack.push_back(*next);
    if (const Object* first = d->get("First")) stack.push_back(*first);
  }
  return n;
}

std::optional<obj::Bytes> strip_jpeg_metadata(std::span<const std::uint8_t> jpeg) {
  if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return std::nullopt;
  obj::Bytes out(jpeg.begin(), jpeg.begin() + 2);
  std::size_t at = 2;
  bool changed = false;
  while (at + 1 < jpeg.size()) {
    if (jpeg[at] != 0xFF) break;
    const std::uint8_t m = jpeg[at + 1];
    if (m == 0xFF) {  // fill byte
      out.push_back(0xFF);
      ++at;
      continue;
    }
    if (m == 0xDA || m == 0xD9) break;  // the scan: the rest goes as it is
    if ((m >= 0xD0 && m <= 0xD7) || m == 0x01) {
      out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at),
                 jpeg.begin() + static_cast<std::ptrdiff_t>(at + 2));
      at += 2;
      continue;
    }
    if (at + 3 >= jpeg.size()) break;
    const std::size_t len = (static_cast<std::size_t>(jpeg[at + 2]) << 8) | jpeg[at + 3];
    if (len < 2 || at + 2 + len > jpeg.size()) break;
    if (m == 0xE1 || m == 0xED || m == 0xFE) {
      changed = true;
    } else {
      out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at),
                 jpeg.begin() + static_cast<std::ptrdiff_t>(at + 2 + len));
    }
    at += 2 + len;
  }
  if (!changed) return std::nullopt;
  out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(std::min(at, jpeg.size())), jpeg.end());
  return out;
}

std::expected<Result, Error> sanitize(const document::Document& doc, const Options& options) {
  if (document::security(doc).encrypted) return std::unexpected(Error::unsupported(kEncryptedRefusal));
  Result result;
  const std::uint64_t xrefs = sz_count_startxref(*doc.data());
  result.report.earlier_revisions = xrefs > 0 ? xrefs - 1 : 0;
  Report& report = result.report;
  auto edited = edit::apply(doc, [&](edit::Edit& e) -> std::expected<void, Error> {
    return SzRun(e, options, report).run();
  });
  if (!edited) return std::unexpected(std::move(edited).error());
  auto reloaded = doc.reload(std::move(*edited));
  if (!reloaded) return std::unexpected(std::move(reloaded).error());
  auto rebuilt = save::rebuild(*reloaded);
  if (!rebuilt) return std::unexpected(std::move(rebuilt).error());
  std::optional<Dict> info = options.rm_metadata ? std::nullopt : std::move(rebuilt->info);
  auto bytes = std::move(rebuilt->builder).finish_with(rebuilt->catalog, std::move(info), std::nullopt);
  if (!bytes) return std::unexpected(std::move(bytes).error());
  result.bytes = std::move(*bytes);
  return result;
}

}  // namespace quorsel_core::sanitize
