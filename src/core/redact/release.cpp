#include "core/redact/release.h"

#include <utf8proc.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <span>
#include <string>
#include <variant>
#include <utility>

#include "core/annot/annot.h"
#include "core/annot/annot_edit.h"
#include "core/attachments/attachments.h"
#include "core/attachments/portfolioedit.h"
#include "core/document/crypt.h"
#include "core/document/properties.h"
#include "core/forms/decode.h"
#include "core/forms/submission.h"
#include "core/redact/multimatch.h"
#include "core/structure/outline.h"
#include "core/syntax/json.h"
#include "core/syntax/lexer.h"
#include "core/syntax/textstr.h"
#include "core/syntax/utf8.h"
#include "core/text/text.h"
#include "core/write/edit.h"
#include "core/write/limits.h"
#include "core/write/save.h"
#include "core/xfa/writeback.h"

namespace quorsel_core::release {
namespace {

using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

constexpr unsigned kRlMaxDepth = 64;

std::u32string rl_chars(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size();) out.push_back(utf8::next(utf8, at));
  return out;
}

char32_t rl_lower(char32_t c) {
  const auto l = utf8proc_tolower(static_cast<utf8proc_int32_t>(c));
  return l < 0 ? c : static_cast<char32_t>(l);
}

std::u32string rl_lower_each(std::u32string s) {
  for (char32_t& c : s) c = rl_lower(c);
  return s;
}

bool rl_alnum(char32_t c) { return text::is_alphabetic(c) || text::is_numeric(c); }

std::string rl_utf8(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) utf8::append(out, c);
  return out;
}

std::string rl_trim(std::string_view s) { return std::string(utf8::trim_white_space(s)); }

void rl_ascii_lower(std::string& s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

// The three byte forms of a term the raw scan looks for, ASCII letters lower-cased.
std::vector<std::string> rl_forms(std::string_view term) {
  const std::u32string chars = rl_chars(term);
  std::string latin, utf16;
  for (char32_t c : chars) {
    latin += c > 255 ? '?' : static_cast<char>(c);
    auto unit = [&](std::uint32_t u) {
      utf16 += static_cast<char>(u >> 8);
      utf16 += static_cast<char>(u & 0xFF);
    };
    if (c >= 0x10000) {
      const std::uint32_t v = static_cast<std::uint32_t>(c) - 0x10000;
      unit(0xD800 + (v >> 10));
      unit(0xDC00 + (v & 0x3FF));
    } else {
      unit(static_cast<std::uint32_t>(c));
    }
  }
  std::vector<std::string> out{latin, utf16, std::string(term)};
  for (auto& f : out) rl_ascii_lower(f);
  return out;
}

class Findings {
 public:
  void add(const std::string& term, std::string place) {
    Finding f{term, std::move(place)};
    if (seen_.insert({f.term, f.place}).second) out_.push_back(std::move(f));
  }
  std::vector<Finding> take() && { return std::move(out_); }

 private:
  std::set<std::pair<std::string, std::string>> seen_;
  std::vector<Finding> out_;
};

void rl_strings(const Object& o, std::vector<const std::string*>& out, unsigned depth) {
  if (depth > kRlMaxDepth) return;
  if (const std::string* s = o.as_string()) {
    out.push_back(s);
  } else if (const Array* a = o.as_array()) {
    for (const Object& e : *a) rl_strings(e, out, depth + 1);
  } else if (const Dict* d = o.as_dict()) {
    for (const auto& e : *d) rl_strings(e.value, out, depth + 1);
  } else if (const obj::Stream* s = o.as_stream()) {
    for (const auto& e : s->dict) rl_strings(e.value, out, depth + 1);
  }
}

void rl_outline_titles(const std::vector<outline::OutlineItem>& items, std::string& out, unsigned depth) {
  if (depth > kRlMaxDepth) return;
  for (const auto& item : items) {
    out += item.title;
    out += ' ';
    rl_outline_titles(item.children, out, depth + 1);
  }
}

bool rl_is_annotation(const Dict& d) {
  return d.get_name("Type") == "Annot" || (d.contains("Subtype") && d.contains("Rect"));
}

void rl_appearance_refs(const Dict& d, std::vector<ObjRef>& out) {
  const Object* ap = d.get("AP");
  const Dict* apd = ap ? ap->as_dict() : nullptr;
  if (!apd) return;
  for (const auto& e : *apd) {
    if (const ObjRef* r = e.value.as_ref()) out.push_back(*r);
    else if (const Dict* states = e.value.as_dict())
      for (const auto& s : *states)
        if (const ObjRef* r = s.value.as_ref()) out.push_back(*r);
  }
}

bool rl_any_term(const std::optional<std::string>& text, std::span<const std::u32string> terms) {
  if (!text) return false;
  const std::u32string lowered = rl_lower_each(rl_chars(*text));
  for (const auto& t : terms)
    if (lowered.find(t) != std::u32string::npos) return true;
  return false;
}

// A full-text index of the document's words, attached by the index window: its terms are the
// very words a release copy must not keep.
bool rl_is_text_index(const attachments::Attachment& a) {
  const auto* d = std::get_if<attachments::AttachmentSource::Document>(&a.source.value);
  if (!d) return false;
  for (std::string_view n : {std::string_view(a.info.file_name), std::string_view(d->key)})
    if (n == kTextIndexName || n == kOldTextIndexName) return true;
  return false;
}

// The words (terms) of an index file's bytes, and its inflated text; nothing when they do not
// inflate.
std::optional<std::pair<std::set<std::string>, std::string>> rl_index_words(std::span<const std::uint8_t> bytes,
                                                                           std::uint64_t cap) {
  auto inflated = limits::flate_decode_whole(bytes, cap);
  if (!inflated) return std::nullopt;
  std::string text(inflated->begin(), inflated->end());
  inflated->clear();
  std::set<std::string> words;
  if (auto value = json::parse(text); value && value->kind == json::Value::Kind::Object)
    if (const json::Value* terms = value->find("terms"); terms && terms->kind == json::Value::Kind::Object)
      for (const auto& m : terms->members) words.insert(m.key);
  return std::pair{std::move(words), std::move(text)};
}

// Whole-word sequences: text cut at white space, lower-cased.
std::vector<std::string> rl_tokens(std::string_view text) {
  std::vector<std::string> out;
  const std::string n = norm(text);
  for (std::size_t at = 0; at < n.size();) {
    std::size_t end = n.find(' ', at);
    if (end == std::string::npos) end = n.size();
    if (end > at) out.push_back(n.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// The sequences found in a token list: each index once, in order.
class SequenceMatch {
 public:
  explicit SequenceMatch(const std::vector<std::vector<std::string>>& seqs) : seqs_(seqs) {
    for (std::size_t i = 0; i < seqs_.size(); ++i)
      if (!seqs_[i].empty()) first_[seqs_[i].front()].push_back(i);
  }
  void matches(const std::vector<std::string>& tokens, std::vector<std::size_t>& out) const {
    std::set<std::size_t> hit;
    for (std::size_t at = 0; at < tokens.size(); ++at) {
      auto it = first_.find(tokens[at]);
      if (it == first_.end()) continue;
      for (std::size_t i : it->second) {
        const auto& s = seqs_[i];
        if (at + s.size() <= tokens.size() && std::equal(s.begin(), s.end(), tokens.begin() + static_cast<std::ptrdiff_t>(at)))
          hit.insert(i);
      }
    }
    out.assign(hit.begin(), hit.end());
  }

 private:
  const std::vector<std::vector<std::string>>& seqs_;
  std::map<std::string, std::vector<std::size_t>> first_;
};

void rl_deep(const document::Document& doc, std::span<const std::uint8_t> bytes, const std::vector<std::string>& prepared,
             bool one_per_unread_stream, Findings& found);

}  // namespace

std::string norm(std::string_view text) {
  std::string out;
  bool gap = false;
  for (std::size_t at = 0; at < text.size();) {
    const char32_t c = utf8::next(text, at);
    if (utf8::is_white_space(c)) {
      gap = !out.empty();
      continue;
    }
    if (gap) out += ' ';
    gap = false;
    if (c == 0x130) {  // the one full lower-case mapping longer than its letter
      out += 'i';
      utf8::append(out, 0x307);
    } else {
      utf8::append(out, rl_lower(c));
    }
  }
  return out;
}

std::vector<std::u32string> scrub_terms(std::span<const std::string> terms) {
  std::vector<std::u32string> out;
  for (const auto& t : terms) {
    std::u32string c = rl_lower_each(rl_chars(rl_trim(t)));
    if (c.size() >= 3) out.push_back(std::move(c));
  }
  return out;
}

std::optional<std::string> scrub_text(std::string_view text, std::span<const std::u32string> terms) {
  const std::u32string chars = rl_chars(text);
  const std::u32string lowered = rl_lower_each(chars);
  std::u32string out;
  bool any = false;
  for (std::size_t at = 0; at < chars.size();) {
    const std::u32string* hit = nullptr;
    for (const auto& t : terms) {
      if (t.empty() || at + t.size() > chars.size()) continue;
      if (lowered.compare(at, t.size(), t) != 0) continue;
      if (at > 0 && rl_alnum(chars[at - 1]) && rl_alnum(t.front())) continue;
      const std::size_t end = at + t.size();
      if (end < chars.size() && rl_alnum(chars[end]) && rl_alnum(t.back())) continue;
      hit = &t;
      break;
    }
    if (hit) {
      out += U"[redacted]";
      at += hit->size();
      any = true;
    } else {
      out += chars[at++];
    }
  }
  if (!any) return std::nullopt;
  return rl_utf8(out);
}

std::uint64_t scrub_object(Object& object, std::span<const std::u32string> terms) {
  std::uint64_t n = 0;
  // An explicit stack: hostile nesting costs no recursion.
  std::vector<std::pair<Object*, unsigned>> stack{{&object, 0}};
  while (!stack.empty()) {
    auto [o, depth] = stack.back();
    stack.pop_back();
    if (depth > kRlMaxDepth) continue;
    if (std::string* s = o->as_string()) {
      if (auto scrubbed = scrub_text(textstr::decode(*s), terms)) {
        *s = textstr::encode(*scrubbed);
        ++n;
      }
    } else if (Array* a = o->as_array()) {
      for (Object& e : *a) stack.push_back({&e, depth + 1});
    } else if (Dict* d = o->as_dict()) {
      for (std::size_t i = 0; i < d->size(); ++i) stack.push_back({&d->value_at(i), depth + 1});
    } else if (obj::Stream* st = o->as_stream()) {
      for (std::size_t i = 0; i < st->dict.size(); ++i) stack.push_back({&st->dict.value_at(i), depth + 1});
      if (st->dict.get_name("Type") == "Metadata")
        if (auto data = forms::decode_stream(*st)) {
          const std::string text = utf8::decode_lossy(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
          if (auto scrubbed = scrub_text(text, terms)) {
            Dict d = st->dict;
            d.remove("Filter");
            d.remove("DecodeParms");
            *st = obj::Stream::deflated(std::move(d), obj::Bytes(scrubbed->begin(), scrubbed->end()));
            ++n;
          }
        }
    }
  }
  return n;
}

std::expected<ReleaseCopy, Error> release_copy(const document::Document& doc, const ReleaseOptions& options) {
  ReleaseCopy result;
  const std::vector<std::u32string> terms = scrub_terms(options.terms);

  std::vector<ObjRef> doomed;
  for (std::size_t p = 0; p < doc.page_count(); ++p) {
    for (const auto& a : annot::page_annotations(doc, p)) {
      if (!a.reference) continue;
      if (options.remove_attachments && a.subtype == "FileAttachment") {
        doomed.push_back(*a.reference);
        ++result.attachments_removed;
        continue;
      }
      if (!options.remove_comments || terms.empty() || a.subtype == "Link" || a.subtype == "Popup" ||
          a.subtype == "Widget")
        continue;
      if (rl_any_term(a.contents, terms) || rl_any_term(a.author, terms) || rl_any_term(a.subject, terms) ||
          rl_any_term(a.rich_text, terms) || rl_any_term(a.overlay_text, terms)) {
        doomed.push_back(*a.reference);
        ++result.comments_removed;
      }
    }
  }
  std::vector<attachments::Attachment> attached;
  if (options.remove_attachments) attached = attachments::list(doc);
  // An embedded index goes whatever the switch says: it holds every word, redacted ones too,
  // compressed twice over where the leak check's readers do not look.
  std::set<std::string> index_keys;
  if (!options.remove_attachments)
    for (const auto& a : attachments::list(doc))
      if (rl_is_text_index(a)) index_keys.insert(std::get<attachments::AttachmentSource::Document>(a.source.value).key);

  std::optional<document::Document> edited;
  if (options.remove_metadata || !attached.empty() || !doomed.empty() || !index_keys.empty()) {
    auto bytes = edit::apply(doc, [&](edit::Edit& e) -> std::expected<void, Error> {
      if (!doomed.empty())
        if (auto r = edit::delete_annotations(e, doomed); !r) return r;
      if (!index_keys.empty()) {
        auto pairs = portfolioedit::entries_in(e);
        std::erase_if(pairs, [&](const auto& p) { return index_keys.contains(p.first); });
        portfolioedit::write_entries(e, std::move(pairs));
      }
      const ObjRef root = e.update().root();
      Dict catalog = e.dict(root).value_or(Dict());
      if (options.remove_metadata) {
        catalog.remove("Metadata");
        catalog.remove("PieceInfo");
      }
      if (!attached.empty()) {
        catalog.remove("AF");
        const Object* names = catalog.get("Names");
        if (const ObjRef* nr = names ? names->as_ref() : nullptr) {
          if (auto nd = e.dict(*nr)) {
            nd->remove("EmbeddedFiles");
            e.update().set(*nr, Object(std::move(*nd)));
          }
        } else if (Object* direct = catalog.get_mut("Names"); direct && direct->as_dict()) {
          direct->as_dict()->remove("EmbeddedFiles");
        }
      }
      if (options.remove_attachments) {
        // Associated files hang on pages, annotations and XObjects too.
        const std::size_t count = e.document().object_count();
        for (std::size_t n = 1; n < count; ++n) {
          const ObjRef r{static_cast<std::uint32_t>(n), 0};
          if (r == root) continue;
          auto d = e.dict(r);
          if (!d || !d->contains("AF")) continue;
          auto whole = e.object(r);
          if (!whole) continue;
          if (Dict* wd = whole->as_dict()) wd->remove("AF");
          else if (obj::Stream* ws = whole->as_stream()) ws->dict.remove("AF");
          e.update().set(r, std::move(*whole));
        }
      }
      e.update().set(root, Object(std::move(catalog)));
      return {};
    });
    if (!bytes) return std::unexpected(std::move(bytes).error());
    auto reloaded = doc.reload(std::move(*bytes));
    if (!reloaded) return std::unexpected(std::move(reloaded).error());
    edited = std::move(*reloaded);
    for (const auto& a : attached)
      if (std::holds_alternative<attachments::AttachmentSource::Document>(a.source.value)) ++result.attachments_removed;
    result.attachments_removed += index_keys.size();
  }
  const document::Document& cur = edited ? *edited : doc;

  auto rebuilt = save::rebuild(cur);
  if (!rebuilt) return std::unexpected(std::move(rebuilt).error());
  std::optional<Dict> info = std::move(rebuilt->info);
  if (options.remove_metadata) {
    result.metadata_removed = info.has_value() || document::xmp_metadata(doc).has_value();
    info.reset();
  }

  Dict catalog = std::move(rebuilt->catalog);
  if (!terms.empty()) {
    auto& b = rebuilt->builder;
    bool field_changed = false;
    std::vector<ObjRef> appearances;
    for (std::uint32_t n = 1; n <= b.object_count(); ++n) {
      const ObjRef r{n, 0};
      const Object* o = b.get(r);
      if (!o) continue;
      Object copy = *o;
      const std::uint64_t k = scrub_object(copy, terms);
      if (k == 0) continue;
      result.scrubbed += k;
      if (Dict* d = copy.as_dict(); d && rl_is_annotation(*d)) {
        if (d->get_name("Subtype") == "Widget" || d->contains("FT")) field_changed = true;
        rl_appearance_refs(*d, appearances);
        d->remove("AP");
      }
      if (auto s = b.set(r, std::move(copy)); !s) return std::unexpected(std::move(s).error());
    }
    for (ObjRef r : appearances)
      if (auto s = b.set(r, Object::null()); !s) return std::unexpected(std::move(s).error());
    {
      Object c(std::move(catalog));
      result.scrubbed += scrub_object(c, terms);
      catalog = std::move(*c.as_dict());
    }
    if (info) {
      Object i(std::move(*info));
      result.scrubbed += scrub_object(i, terms);
      info = std::move(*i.as_dict());
    }
    if (field_changed) {
      Object* af = catalog.get_mut("AcroForm");
      if (af && af->as_ref()) {
        const ObjRef ar = *af->as_ref();
        if (const Object* ao = b.get(ar); ao && ao->as_dict()) {
          Dict d = *ao->as_dict();
          d.set("NeedAppearances", Object(true));
          if (auto s = b.set(ar, Object(std::move(d))); !s) return std::unexpected(std::move(s).error());
        }
      } else if (af && af->as_dict()) {
        af->as_dict()->set("NeedAppearances", Object(true));
      }
    }
  }

  std::optional<crypt::NewEncryption> encryption;
  if (const auto& enc = cur.trailer().encrypt) {
    result.encryption_dropped = true;
    if (options.keep_encryption) {
      std::optional<Dict> ed;
      if (const ObjRef* r = enc->as_ref()) {
        if (auto raw = lexer::raw_indirect(cur.data()->span(), *r); raw && raw->as_dict()) ed = *raw->as_dict();
      } else if (const Dict* d = enc->as_dict()) {
        ed = *d;
      }
      std::int64_t revision = 0;
      if (ed) {
        if (const Object* rv = ed->get("R")) {
          if (const auto* i = rv->as_int()) revision = *i;
          else if (const auto* x = rv->as_real(); x && std::isfinite(*x))
            revision = static_cast<std::int64_t>(std::clamp(std::trunc(*x), -1e9, 1e9));
        }
      }
      if (ed && revision >= 5 && ed->get_name("Filter") == "Standard") {
        const std::string password = cur.password().value_or("");
        auto handler = crypt::SecurityHandler::open(
            *ed, crypt::ByteView(),
            crypt::ByteView(reinterpret_cast<const std::uint8_t*>(password.data()), password.size()));
        if (!handler) return std::unexpected(std::move(handler).error());
        encryption = crypt::NewEncryption{std::move(*handler), std::move(*ed)};
        result.encryption_dropped = false;
      }
    }
  }

  auto bytes = std::move(rebuilt->builder).finish_with(catalog, std::move(info), std::move(encryption));
  if (!bytes) return std::unexpected(std::move(bytes).error());
  result.bytes = std::move(*bytes);
  return result;
}

std::expected<std::vector<Finding>, Error> find_remaining(std::span<const std::uint8_t> bytes,
                                                          std::optional<std::string> password,
                                                          std::span<const std::string> terms) {
  auto opened = document::Document::from_bytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), password);
  if (!opened) return std::unexpected(std::move(opened).error());
  const document::Document& doc = *opened;

  std::vector<std::string> prepared;
  for (const auto& t : terms) {
    std::string trimmed = rl_trim(t);
    if (rl_chars(trimmed).size() >= 2) prepared.push_back(std::move(trimmed));
  }
  Findings found;
  if (prepared.empty()) return std::move(found).take();
  std::vector<std::string> normed;
  for (const auto& t : prepared) normed.push_back(norm(t));

  std::vector<std::pair<std::string, std::string>> places;  // label, text after norm
  for (std::size_t p = 0; p < doc.page_count(); ++p) {
    const std::string page = "page " + std::to_string(p + 1);
    if (auto tp = text::extract(doc, p)) places.emplace_back(page + " text", norm(tp->text()));
    for (const auto& a : annot::page_annotations(doc, p)) {
      std::string t;
      for (const auto* v : {&a.contents, &a.author, &a.subject, &a.rich_text, &a.overlay_text})
        if (*v) {
          if (!t.empty()) t += ' ';
          t += **v;
        }
      places.emplace_back(page + " " + a.subtype + " annotation", norm(t));
    }
  }
  {
    const document::DocInfo info = document::info(doc);
    std::string t;
    auto add = [&](const std::optional<std::string>& v) {
      if (!v) return;
      if (!t.empty()) t += ' ';
      t += *v;
    };
    for (const auto* v : {&info.title, &info.author, &info.subject, &info.keywords, &info.creator, &info.producer})
      add(*v);
    for (const auto& [k, v] : info.custom) add(v);
    places.emplace_back("document properties", norm(t));
  }
  if (auto xmp = document::xmp_metadata(doc)) places.emplace_back("XMP metadata", norm(*xmp));
  {
    std::string t;
    rl_outline_titles(outline::outline(doc), t, 0);
    places.emplace_back("bookmarks", norm(t));
  }
  {
    std::string t;
    for (const auto& [name, value] : forms::values(doc)) {
      if (!t.empty()) t += ' ';
      t += name + " " + xfa::data_text(value);
    }
    places.emplace_back("form fields", norm(t));
  }
  // All terms in one pass over each text; the findings keep the order of a term-by-term search.
  MultiMatch text_match(normed);
  std::vector<std::size_t> ids;
  {
    std::vector<std::pair<std::size_t, std::size_t>> hits;  // term, place
    for (std::size_t p = 0; p < places.size(); ++p) {
      ids.clear();
      text_match.matches(places[p].second, ids);
      for (std::size_t i : ids) hits.emplace_back(i, p);
    }
    std::sort(hits.begin(), hits.end());
    for (const auto& [i, p] : hits) found.add(prepared[i], places[p].first);
  }
  rl_deep(doc, bytes, prepared, false, found);
  return std::move(found).take();
}

namespace {

// The terms in every string and stream of the document and in the file's bytes.
void rl_deep(const document::Document& doc, std::span<const std::uint8_t> bytes, const std::vector<std::string>& prepared,
             bool one_per_unread_stream, Findings& found) {
  std::vector<std::string> normed;
  for (const auto& t : prepared) normed.push_back(norm(t));
  MultiMatch text_match(normed);
  std::vector<std::size_t> ids;
  // Every string and stream as the opened document gives them (decrypted, decoded).
  const auto limit = limits::application_limits().max_stream_bytes;
  std::vector<std::string> forms;
  std::vector<std::size_t> form_term;
  for (std::size_t i = 0; i < prepared.size(); ++i)
    for (auto& f : rl_forms(prepared[i]))
      if (!f.empty()) {
        forms.push_back(std::move(f));
        form_term.push_back(i);
      }
  MultiMatch form_match(forms);
  // The terms whose forms are in the lower-cased bytes, in order.
  auto form_hits = [&](std::string_view lowered) {
    ids.clear();
    form_match.matches(lowered, ids);
    for (std::size_t& id : ids) id = form_term[id];
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return std::span<const std::size_t>(ids);
  };
  for (std::size_t n = 1; n < doc.object_count(); ++n) {
    const ObjRef r{static_cast<std::uint32_t>(n), 0};
    auto d = doc.resolve_dict(r);
    std::optional<Object> o;
    bool stream = false;
    if (d) {
      o = doc.owned(r);
      stream = o && o->as_stream();
      if (stream) o->as_stream()->data.clear();
    } else {
      o = doc.owned(r);
    }
    if (!o) continue;
    const std::string label = "object " + std::to_string(n);
    std::vector<const std::string*> strings;
    rl_strings(*o, strings, 0);
    for (const std::string* s : strings) {
      const std::string t = norm(textstr::decode(*s));
      ids.clear();
      text_match.matches(t, ids);
      std::sort(ids.begin(), ids.end());
      for (std::size_t i : ids) found.add(prepared[i], label);
    }
    if (!stream) continue;
    auto data = doc.stream_data(r, static_cast<std::size_t>(limit));
    if (!data) {
      if (one_per_unread_stream) found.add("any of the redacted text", "unchecked stream " + std::to_string(n));
      else
        for (const auto& t : prepared) found.add(t, "unchecked stream " + std::to_string(n));
      continue;
    }
    std::string lowered(data->begin(), data->end());
    data->clear();
    data->shrink_to_fit();
    rl_ascii_lower(lowered);
    for (std::size_t i : form_hits(lowered)) found.add(prepared[i], label);
  }

  // An embedded index: its terms, and its text for names and titles.
  for (const auto& a : attachments::list(doc)) {
    if (!rl_is_text_index(a) || !a.info.embedded) continue;
    auto data = attachments::data(doc, *a.info.embedded);
    if (!data) continue;
    auto index = rl_index_words(*data, std::max<std::uint64_t>(limit, 64 * static_cast<std::uint64_t>(data->size())));
    if (!index) continue;
    rl_ascii_lower(index->second);
    std::vector<bool> hit(prepared.size(), false);
    for (std::size_t i : form_hits(index->second)) hit[i] = true;
    for (std::size_t i = 0; i < prepared.size(); ++i) {
      // A term of several words: each of them a word of the index.
      bool all = !normed[i].empty();
      for (std::size_t at = 0; all && at <= normed[i].size();) {
        const std::size_t end = std::min(normed[i].find(' ', at), normed[i].size());
        if (end > at && !index->first.contains(normed[i].substr(at, end - at))) all = false;
        at = end + 1;
      }
      if (hit[i] || all) found.add(prepared[i], "embedded full-text index");
    }
  }

  // The file's own bytes and every stream in them that inflates, for an unencrypted copy.
  if (!doc.trailer().encrypt) {
    // Each buffer is looked at once and let go, whatever the number of streams.
    std::vector<bool> hit(prepared.size(), false);
    auto scan = [&](std::string buffer) {
      rl_ascii_lower(buffer);
      for (std::size_t i : form_hits(buffer)) hit[i] = true;
    };
    const std::string_view file(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    scan(std::string(file));
    for (std::size_t at = file.find("stream"); at != std::string_view::npos; at = file.find("stream", at + 1)) {
      std::size_t back = at;
      while (back > 0 && std::string_view(" \t\n\f\r").find(file[back - 1]) != std::string_view::npos) --back;
      if (back == 0 || file[back - 1] != '>') continue;
      std::size_t begin = at + 6;
      if (begin < file.size() && file[begin] == '\r') ++begin;
      if (begin < file.size() && file[begin] == '\n') ++begin;
      std::size_t end = file.find("endstream", begin);
      if (end == std::string_view::npos) end = file.size();
      if (auto inflated = limits::flate_decode_whole(bytes.subspan(begin, end - begin), limit);
          inflated && !inflated->empty())
        scan(std::string(inflated->begin(), inflated->end()));
      at = end;
    }
    for (std::size_t i = 0; i < prepared.size(); ++i)
      if (hit[i]) found.add(prepared[i], "raw file data");
  }
}

}  // namespace

std::expected<std::vector<Finding>, Error> find_left(std::span<const std::uint8_t> bytes,
                                                     std::optional<std::string> password,
                                                     const redact::UnderMarks& under) {
  auto opened = document::Document::from_bytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), password);
  if (!opened) return std::unexpected(std::move(opened).error());
  const document::Document& doc = *opened;
  Findings found;

  std::vector<std::vector<std::string>> seqs;
  for (const auto& s : under.sequences) seqs.push_back(rl_tokens(s.text));
  const SequenceMatch seq_match(seqs);
  std::vector<bool> found_readable(seqs.size(), false);
  std::vector<std::size_t> ids;
  auto look = [&](const std::vector<std::string>& tokens, const std::string& place) {
    seq_match.matches(tokens, ids);
    for (std::size_t i : ids) {
      found_readable[i] = true;
      found.add(under.sequences[i].text, place);
    }
  };
  const std::set<std::string> overlay(under.overlay_words.begin(), under.overlay_words.end());
  std::vector<std::u32string> phrases;
  for (const auto& ph : under.phrases) {
    std::u32string key = rl_lower_each(rl_chars(ph.text));
    std::erase_if(key, [](char32_t c) { return utf8::is_white_space(c); });
    phrases.push_back(std::move(key));
  }

  for (std::size_t p = 0; p < doc.page_count(); ++p) {
    const std::string page = "page " + std::to_string(p + 1);
    const auto* info = doc.page(p);
    auto tp = info ? text::extract(doc, p) : std::unexpected(Error::no_such_page(p));
    if (tp) {
      std::vector<obj::Rect> rects;
      for (const auto& a : under.areas)
        if (a.page == p) rects.push_back(a.rect);
      // Under an area as the redactor decides it, so that what it kept beside a mark is no
      // finding (stroked text by its outline alone: the line width is not known here).
      const std::vector<bool> hidden = redact::chars_under(doc, p, *tp, rects);
      // The page's words in reading order; a word with a character under an area is left where
      // it is, unless the overlay drew it.
      std::vector<std::string> words, left;
      std::string cur;
      bool cur_under = false;
      auto end_word = [&] {
        if (!cur.empty()) {
          if (!cur_under) words.push_back(cur);
          else if (!overlay.contains(cur) && std::find(left.begin(), left.end(), cur) == left.end()) left.push_back(cur);
        }
        cur.clear();
        cur_under = false;
      };
      for (std::size_t i = 0; i < tp->chars.size(); ++i) {
        const auto& c = tp->chars[i];
        if (c.inserted || utf8::is_white_space(c.ch)) {
          end_word();
          continue;
        }
        utf8::append(cur, c.ch);
        if (hidden[i]) cur_under = true;
      }
      end_word();
      if (!left.empty()) {
        std::string t;
        for (const auto& w : left) t += (t.empty() ? "" : " ") + w;
        found.add(t, page + " under a redaction mark");
      }
      std::string joined;
      for (const auto& w : words) joined += w + ' ';
      look(rl_tokens(joined), page + " text");
      // The page read without its spaces and line breaks, so that a phrase the marks missed is
      // found even where this reading built its lines or words otherwise than another reader.
      // What lies under an area parts it.
      if (!phrases.empty()) {
        std::u32string flat;
        for (std::size_t i = 0; i < tp->chars.size(); ++i) {
          const auto& c = tp->chars[i];
          if (hidden[i]) flat.push_back(U'\n');
          else if (!c.inserted && !utf8::is_white_space(c.ch)) flat.push_back(rl_lower(c.ch));
        }
        for (std::size_t k = 0; k < phrases.size(); ++k)
          if (!phrases[k].empty() && flat.find(phrases[k]) != std::u32string::npos)
            found.add(under.phrases[k].text, page + " text");
      }
    }
    for (const auto& a : annot::page_annotations(doc, p)) {
      std::string t;
      for (const auto* v : {&a.contents, &a.author, &a.subject, &a.rich_text, &a.overlay_text})
        if (*v) t += **v + ' ';
      look(rl_tokens(t), page + " " + a.subtype + " annotation");
    }
  }
  {
    const document::DocInfo info = document::info(doc);
    std::string t;
    for (const auto* v : {&info.title, &info.author, &info.subject, &info.keywords, &info.creator, &info.producer})
      if (*v) t += **v + '\n';
    for (const auto& [k, v] : info.custom) t += v + '\n';
    look(rl_tokens(t), "document properties");
  }
  if (auto xmp = document::xmp_metadata(doc)) look(rl_tokens(*xmp), "XMP metadata");
  {
    std::string t;
    rl_outline_titles(outline::outline(doc), t, 0);
    look(rl_tokens(t), "bookmarks");
  }
  {
    std::string t;
    for (const auto& [name, value] : forms::values(doc)) t += name + " " + xfa::data_text(value) + ' ';
    look(rl_tokens(t), "form fields");
  }

  // What no reader shows: the sentences not found above, in the file's strings and data.
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < seqs.size(); ++i)
    if (!found_readable[i]) rest.push_back(under.sequences[i].text);
  if (!rest.empty()) rl_deep(doc, bytes, rest, true, found);
  return std::move(found).take();
}

}  // namespace quorsel_core::release
