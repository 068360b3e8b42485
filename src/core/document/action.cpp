#include "core/document/action.h"

#include <cstdint>
#include <iterator>
#include <type_traits>

#include "core/annot/annot.h"
#include "core/document/document.h"
#include "core/syntax/textstr.h"
#include "core/syntax/utf8.h"

namespace quorsel_core::action {

namespace {

using document::Document;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

std::string name_string(const std::string& text) {
  return utf8::is_valid(text) ? text : std::string("{non-ascii key}");
}

// The entry with references followed; Null when missing or when a reference leads nowhere.
Object entry(const Document& doc, const Dict& dict, std::string_view key) {
  const Object* o = dict.get(key);
  return o ? doc.resolve(*o) : Object();
}

// The entry as stored, a reference fetched; nothing when missing or not fetchable.
std::optional<Object> fetched(const Document& doc, const Dict& dict, std::string_view key) {
  const Object* o = dict.get(key);
  if (!o) return std::nullopt;
  if (const ObjRef* r = o->as_ref()) return doc.owned(*r);
  return *o;
}

std::optional<std::string> name_entry(const Document& doc, const Dict& dict, std::string_view key) {
  Object o = entry(doc, dict, key);
  if (const std::string* n = o.as_name()) return name_string(*n);
  return std::nullopt;
}

std::optional<std::string> text_entry(const Document& doc, const Dict& dict, std::string_view key) {
  Object o = entry(doc, dict, key);
  if (const std::string* s = o.as_string()) return textstr::decode(*s);
  return std::nullopt;
}

std::optional<bool> bool_entry(const Document& doc, const Dict& dict, std::string_view key) {
  Object o = entry(doc, dict, key);
  if (const bool* b = o.as_bool()) return *b;
  return std::nullopt;
}

std::optional<std::int64_t> int_entry(const Document& doc, const Dict& dict, std::string_view key) {
  Object o = entry(doc, dict, key);
  if (const std::int64_t* i = o.as_int()) return *i;
  return std::nullopt;
}

std::uint32_t flags_entry(const Document& doc, const Dict& dict) {
  auto v = int_entry(doc, dict, "Flags");
  if (!v || *v < 0 || *v > static_cast<std::int64_t>(UINT32_MAX)) return 0;
  return static_cast<std::uint32_t>(*v);
}

std::optional<ObjRef> ref_entry(const Dict& dict, std::string_view key) {
  const Object* o = dict.get(key);
  if (!o || !o->as_ref()) return std::nullopt;
  return *o->as_ref();
}

std::string ref_text(ObjRef r) {
  return std::to_string(r.num) + " " + std::to_string(r.generation);
}

std::string lossy(const Object& o) {
  const std::string* s = o.as_string();
  return s ? utf8::decode_lossy(*s) : std::string();
}

std::optional<std::string> uri_base(const Document& doc) {
  const auto root = doc.parser_root();
  if (!root) return std::nullopt;
  auto catalog = doc.resolve_dict(*root);
  if (!catalog) return std::nullopt;
  Object uri = entry(doc, *catalog, "URI");
  const Dict* d = uri.as_dict();
  if (!d) return std::nullopt;
  Object base = entry(doc, *d, "Base");
  if (!base.as_string()) return std::nullopt;
  return lossy(base);
}

std::string uri_address(const Document& doc, const Dict& dict) {
  const std::string uri(utf8::trim_white_space(lossy(entry(doc, dict, "URI"))));
  auto base = uri_base(doc);
  if (!base) return uri;
  // Absolute addresses stand alone; this test is case-sensitive, as written.
  if (uri.find("://") != std::string::npos || uri.starts_with("mailto:")) return uri;
  std::string_view b = *base;
  while (b.ends_with('/')) b.remove_suffix(1);
  std::string_view rel = uri;
  while (rel.starts_with('/')) rel.remove_prefix(1);
  std::string out(b);
  out += '/';
  out += rel;
  return out;
}

Action::GoToRemote goto_remote(const Document& doc, const Dict& dict) {
  Action::GoToRemote a;
  a.file = file_spec(doc, dict);
  if (auto d = fetched(doc, dict, "D")) {
    if (const obj::Array* arr = d->as_array()) {
      if (!arr->empty()) {
        if (const std::int64_t* i = (*arr)[0].as_int())
          a.page = *i < 0 ? 0 : static_cast<std::uint64_t>(*i);
      }
    } else if (const std::string* n = d->as_name()) {
      a.dest = name_string(*n);
    } else if (const std::string* s = d->as_string()) {
      a.dest = textstr::decode(*s);
    }
  }
  a.new_window = bool_entry(doc, dict, "NewWindow");
  return a;
}

Action::Launch launch(const Document& doc, const Dict& dict) {
  Action::Launch a;
  a.file = file_spec(doc, dict);
  if (a.file.empty()) {
    Object win = entry(doc, dict, "Win");
    if (const Dict* w = win.as_dict()) a.file = text_entry(doc, *w, "F").value_or("");
  }
  return a;
}

// One Hide target: a string as written, a field dictionary by its qualified name.
std::optional<std::string> hide_target(const Document& doc, const Object& o) {
  if (const std::string* s = o.as_string()) return textstr::decode(*s);
  if (const Dict* d = o.as_dict()) return annot::qualified_field_name(doc, *d);
  return std::nullopt;
}

Action::Hide hide(const Document& doc, const Dict& dict) {
  Action::Hide a;
  Object t = entry(doc, dict, "T");
  if (const obj::Array* arr = t.as_array()) {
    for (const Object& e : *arr) {
      std::optional<Object> held;
      const Object* el = &e;
      if (const ObjRef* r = e.as_ref()) {
        held = doc.owned(*r);
        if (!held) break;
        el = &*held;
      }
      if (auto name = hide_target(doc, *el)) a.targets.push_back(std::move(*name));
    }
  } else if (auto name = hide_target(doc, t)) {
    a.targets.push_back(std::move(*name));
  }
  a.hide = bool_entry(doc, dict, "H").value_or(true);
  return a;
}

Action::SetOcgState set_ocg_state(const Document& doc, const Dict& dict) {
  Action::SetOcgState a;
  Object state = entry(doc, dict, "State");
  const obj::Array* arr = state.as_array();
  if (!arr) return a;
  // Elements are taken as written: a reference names a group, it is not followed.
  for (const Object& e : *arr) {
    if (const std::string* n = e.as_name()) {
      a.state.emplace_back(name_string(*n), std::vector<std::string>{});
    } else if (const ObjRef* r = e.as_ref()) {
      if (!a.state.empty()) a.state.back().second.push_back(ref_text(*r));
    }
  }
  return a;
}

std::optional<ActionChain> read_chain(const Document& doc, const Dict& dict, std::size_t depth,
                                      std::size_t& budget) {
  if (depth > kMaxChainDepth || budget == 0) return std::nullopt;
  // Every dictionary read counts, actions or not, so that long Next arrays of non-actions
  // reached again and again cannot keep the reader busy either.
  --budget;
  auto action = parse(doc, dict);
  if (!action) return std::nullopt;
  ActionChain chain{std::move(*action), {}};

  Object next = entry(doc, dict, "Next");
  if (const Dict* d = next.as_dict()) {
    if (auto c = read_chain(doc, *d, depth + 1, budget)) chain.next.push_back(std::move(*c));
  } else if (const obj::Array* arr = next.as_array()) {
    for (const Object& e : *arr) {
      if (budget == 0) break;
      Object el = doc.resolve(e);
      const Dict* d = el.as_dict();
      if (!d) break;
      if (auto c = read_chain(doc, *d, depth + 1, budget)) chain.next.push_back(std::move(*c));
    }
  }
  return chain;
}

void flatten_into(const ActionChain& c, std::vector<const Action*>& out) {
  out.push_back(&c.action);
  for (const ActionChain& n : c.next) flatten_into(n, out);
}

// ---- diagnostic text

void quoted(std::string& out, std::string_view s) {
  out += '"';
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

void opt_text(std::string& out, const std::optional<std::string>& s) {
  if (!s) {
    out += "None";
    return;
  }
  out += "Some(";
  quoted(out, *s);
  out += ')';
}

void opt_ref(std::string& out, const std::optional<ObjRef>& r) {
  out += r ? "Some(" + obj::debug(*r) + ")" : std::string("None");
}

void text_list(std::string& out, const std::vector<std::string>& list) {
  out += '[';
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i) out += ", ";
    quoted(out, list[i]);
  }
  out += ']';
}

}  // namespace

std::optional<Action> parse(const Document& doc, const Dict& dict) {
  auto type = name_entry(doc, dict, "S");
  if (!type) return std::nullopt;
  const std::string& s = *type;

  if (s == "GoTo") {
    auto d = fetched(doc, dict, "D");
    if (!d) return std::nullopt;
    if (auto dest = dest::resolve(doc, *d)) return Action{Action::GoTo{std::move(*dest)}};
    return Action{Action::GoToUnresolved{obj::debug(*d)}};
  }
  if (s == "GoToR") return Action{goto_remote(doc, dict)};
  if (s == "GoToE") return Action{Action::GoToEmbedded{text_entry(doc, dict, "D")}};
  if (s == "Launch") return Action{launch(doc, dict)};
  if (s == "URI") return Action{Action::Uri{uri_address(doc, dict)}};
  if (s == "Named") return Action{Action::Named{name_entry(doc, dict, "N").value_or("")}};
  if (s == "JavaScript") return Action{Action::JavaScript{js_text(doc, dict, "JS").value_or("")}};
  if (s == "SubmitForm") {
    return Action{Action::SubmitForm{file_spec(doc, dict), field_names(doc, dict),
                                     flags_entry(doc, dict)}};
  }
  if (s == "ResetForm") return Action{Action::ResetForm{field_names(doc, dict), flags_entry(doc, dict)}};
  if (s == "ImportData") return Action{Action::ImportData{file_spec(doc, dict)}};
  if (s == "Hide") return Action{hide(doc, dict)};
  if (s == "SetOCGState") return Action{set_ocg_state(doc, dict)};
  if (s == "Thread") return Action{Action::Thread{}};
  if (s == "Sound") return Action{Action::Sound{ref_entry(dict, "Sound")}};
  if (s == "Movie") return Action{Action::Movie{ref_entry(dict, "Annotation")}};
  if (s == "Rendition") {
    Action::Rendition a{int_entry(doc, dict, "OP").value_or(0), ref_entry(dict, "AN"), std::nullopt};
    Object r = entry(doc, dict, "R");
    if (const Dict* rd = r.as_dict()) a.media = media::from_rendition(doc, *rd, 0);
    return Action{std::move(a)};
  }
  if (s == "Trans") return Action{Action::Transition{}};
  if (s == "GoTo3DView") return Action{Action::GoTo3DView{}};
  if (s == "RichMediaExecute") return Action{Action::RichMediaExecute{}};
  return Action{Action::Unknown{s}};
}

std::optional<ActionChain> parse_chain_depth(const Document& doc, const Dict& dict,
                                             std::size_t depth) {
  std::size_t budget = kMaxChainActions;
  return read_chain(doc, dict, depth, budget);
}

std::vector<const Action*> ActionChain::flatten() const {
  std::vector<const Action*> out;
  flatten_into(*this, out);
  return out;
}

bool uri_is_safe(std::string_view address) {
  std::string lower(address);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (std::string_view scheme : {"http://", "https://", "mailto:", "ftp://"}) {
    if (lower.starts_with(scheme)) return true;
  }
  return false;
}

std::optional<std::string> js_text(const Document& doc, const Dict& dict, std::string_view key) {
  const Object* o = dict.get(key);
  if (!o) return std::nullopt;
  if (const std::string* s = o->as_string()) return textstr::decode(*s);
  const ObjRef* r = o->as_ref();
  if (!r) return std::nullopt;
  auto target = doc.owned(*r);
  if (!target) return std::nullopt;
  if (const std::string* s = target->as_string()) return textstr::decode(*s);
  if (!target->as_stream()) return std::nullopt;
  auto data = doc.stream_data(*r);
  if (!data) return std::nullopt;
  return textstr::decode(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
}

std::string file_spec(const Document& doc, const Dict& dict) {
  Object f = entry(doc, dict, "F");
  if (const std::string* s = f.as_string()) return textstr::decode(*s);
  if (const Dict* spec = f.as_dict()) {
    for (std::string_view key : {"UF", "F", "Unix", "Mac", "DOS"}) {
      if (auto name = text_entry(doc, *spec, key)) return std::move(*name);
    }
  }
  return std::string();
}

std::vector<std::string> field_names(const Document& doc, const Dict& dict) {
  std::vector<std::string> out;
  Object fields = entry(doc, dict, "Fields");
  const obj::Array* arr = fields.as_array();
  if (!arr) return out;
  for (const Object& e : *arr) {
    std::optional<Object> held;
    const Object* el = &e;
    if (const ObjRef* r = e.as_ref()) {
      held = doc.owned(*r);
      if (!held) break;
      el = &*held;
    }
    if (const std::string* s = el->as_string()) {
      out.push_back(textstr::decode(*s));
    } else if (const Dict* d = el->as_dict()) {
      out.push_back(annot::qualified_field_name(doc, *d));
    }
  }
  return out;
}

std::string_view kind_name(const Action& action) {
  static constexpr std::string_view kNames[] = {
      "GoTo",       "GoToUnresolved", "GoToRemote", "GoToEmbedded", "Launch",     "Uri",
      "Named",      "JavaScript",     "SubmitForm", "ResetForm",    "ImportData", "Hide",
      "SetOcgState", "Thread",        "Sound",      "Movie",        "Rendition",  "Transition",
      "GoTo3DView", "RichMediaExecute", "Unknown"};
  static_assert(std::size(kNames) == std::variant_size_v<decltype(Action::value)>);
  return kNames[action.value.index()];
}

std::string debug(const Action& action) {
  std::string out(kind_name(action));
  std::visit(
      [&](const auto& a) {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, Action::GoTo>) {
          out += '(';
          out += dest::debug(a.destination);
          out += ')';
        } else if constexpr (std::is_same_v<A, Action::GoToUnresolved>) {
          out += '(';
          quoted(out, a.text);
          out += ')';
        } else if constexpr (std::is_same_v<A, Action::GoToRemote>) {
          out += " { file: ";
          quoted(out, a.file);
          out += ", dest: ";
          opt_text(out, a.dest);
          out += ", page: ";
          out += a.page ? "Some(" + std::to_string(*a.page) + ")" : std::string("None");
          out += ", new_window: ";
          out += a.new_window ? (*a.new_window ? "Some(true)" : "Some(false)") : "None";
          out += " }";
        } else if constexpr (std::is_same_v<A, Action::GoToEmbedded>) {
          out += " { dest: ";
          opt_text(out, a.dest);
          out += " }";
        } else if constexpr (std::is_same_v<A, Action::Launch> ||
                             std::is_same_v<A, Action::ImportData>) {
          out += " { file: ";
          quoted(out, a.file);
          out += " }";
        } else if constexpr (std::is_same_v<A, Action::Uri>) {
          out += '(';
          quoted(out, a.address);
          out += ')';
        } else if constexpr (std::is_same_v<A, Action::Named>) {
          out += '(';
          quoted(out, a.name);
          out += ')';
        } else if constexpr (std::is_same_v<A, Action::JavaScript>) {
          out += '(';
          quoted(out, a.script);
          out += ')';
        } else if constexpr (std::is_same_v<A, Action::SubmitForm>) {
          out += " { url: ";
          quoted(out, a.url);
          out += ", fields: ";
          text_list(out, a.fields);
          out += ", flags: " + std::to_string(a.flags) + " }";
        } else if constexpr (std::is_same_v<A, Action::ResetForm>) {
          out += " { fields: ";
          text_list(out, a.fields);
          out += ", flags: " + std::to_string(a.flags) + " }";
        } else if constexpr (std::is_same_v<A, Action::Hide>) {
          out += " { targets: ";
          text_list(out, a.targets);
          out += a.hide ? ", hide: true }" : ", hide: false }";
        } else if constexpr (std::is_same_v<A, Action::SetOcgState>) {
          out += " { state: [";
          for (std::size_t i = 0; i < a.state.size(); ++i) {
            if (i) out += ", ";
            out += '(';
            quoted(out, a.state[i].first);
            out += ", ";
            text_list(out, a.state[i].second);
            out += ')';
          }
          out += "] }";
        } else if constexpr (std::is_same_v<A, Action::Sound>) {
          out += " { stream: ";
          opt_ref(out, a.stream);
          out += " }";
        } else if constexpr (std::is_same_v<A, Action::Movie>) {
          out += " { annot: ";
          opt_ref(out, a.annot);
          out += " }";
        } else if constexpr (std::is_same_v<A, Action::Rendition>) {
          out += " { op: " + std::to_string(a.op) + ", annot: ";
          opt_ref(out, a.annot);
          out += ", media: ";
          out += a.media ? "Some(" + media::debug(*a.media) + ")" : std::string("None");
          out += " }";
        } else if constexpr (std::is_same_v<A, Action::Unknown>) {
          out += '(';
          quoted(out, a.type);
          out += ')';
        }
        // Thread, Transition, GoTo3DView and RichMediaExecute carry no values.
      },
      action.value);
  return out;
}

}  // namespace quorsel_core::action
