#include "app/forms/fill/tab_xfa.h"

#include <map>
#include <string_view>

#include "core/document/security.h"
#include "core/forms/submission.h"
#include "core/syntax/writer.h"
#include "core/xfa/packets.h"
#include "core/xfa/writeback.h"

namespace tirven::tab {

namespace {

namespace qc = quorsel_core;
namespace xfa = qc::xfa;
using qc::document::Document;

// An entry of a page as text, references followed once so that an object replaced under
// its own number counts as changed.
std::string xfa_page_entry(const Document& doc, const qc::obj::Object* o) {
  std::string out;
  if (!o) return out;
  const auto put = [&out](const qc::obj::Object& v) {
    qc::writer::Buffer b;
    qc::writer::write_object(b, v);
    out.append(b.begin(), b.end());
    if (const qc::obj::Stream* s = v.as_stream()) out.append(s->data.begin(), s->data.end());
    out += '\n';
  };
  const auto follow = [&](const qc::obj::Object& v) {
    if (const auto* r = v.as_ref()) {
      if (auto owned = doc.owned(*r)) put(*owned);
      else out += "missing\n";
    } else {
      put(v);
    }
  };
  follow(*o);
  if (const auto* r = o->as_ref())
    if (auto owned = doc.owned(*r); owned && owned->as_array())
      for (const auto& item : *owned->as_array()) follow(item);
  if (const auto* a = o->as_array())
    for (const auto& item : *a) follow(item);
  return out;
}

bool xfa_only_widgets(const Document& doc, const qc::obj::Dict& page) {
  const qc::obj::Object* annots = page.get("Annots");
  if (!annots) return true;
  std::optional<qc::obj::Object> held;
  const qc::obj::Array* list = annots->as_array();
  if (const auto* r = annots->as_ref()) {
    held = doc.owned(*r);
    list = held ? held->as_array() : nullptr;
  }
  if (!list) return true;
  for (const auto& a : *list) {
    std::optional<qc::obj::Object> owned;
    const qc::obj::Dict* d = a.as_dict();
    if (const auto* r = a.as_ref()) {
      owned = doc.owned(*r);
      d = owned ? owned->as_dict() : nullptr;
    }
    if (d && d->get_name("Subtype") != std::optional<std::string_view>("Widget")) return false;
  }
  return true;
}

}  // namespace

std::expected<std::optional<XfaOpened>, qc::Error> open_xfa(std::shared_ptr<const Document> source) {
  if (!source || !xfa::is_dynamic(*source)) return std::nullopt;
  auto rendered = xfa::render(*source);
  if (!rendered) return std::unexpected(rendered.error());
  auto shown = Document::from_bytes(std::move(rendered->bytes));
  if (!shown) return std::unexpected(shown.error());
  XfaOpened out{std::move(*shown), XfaForm{}};
  out.form.source = std::move(source);
  out.form.bindings = std::move(rendered->bindings);
  out.form.fields = std::move(rendered->fields);
  out.form.rendering = std::make_shared<const Document>(out.shown);
  out.form.saved = xfa_values(out.shown, &out.form);
  return out;
}

std::string xfa_fallback_status(const qc::Error& error) {
  const std::string* text = error.text();
  return "This XFA form could not be drawn (" + (text ? *text : error.message()) + "); the file's own pages are shown.";
}

XfaValues xfa_values(const Document& doc, const XfaForm* form) {
  std::map<std::string_view, const xfa::OutField*> by_name;
  if (form)
    for (const xfa::OutField& f : form->fields) by_name.emplace(f.name, &f);
  XfaValues out;
  for (auto& [name, value] : qc::forms::values(doc)) {
    const auto it = by_name.find(name);
    out.emplace_back(name, it != by_name.end() ? xfa::field_data_text(value, *it->second) : xfa::data_text(value));
  }
  return out;
}

XfaValues changed_values(const XfaValues& now, const XfaValues& saved) {
  std::map<std::string_view, std::string_view> before;
  for (const auto& [name, text] : saved) before.emplace(name, text);
  XfaValues out;
  for (const auto& [name, text] : now) {
    const auto it = before.find(name);
    if (it == before.end() || it->second != text) out.emplace_back(name, text);
  }
  return out;
}

std::optional<std::string> xfa_save_refusal(const Document& shown, const XfaForm& form) {
  namespace security = qc::document;
  if (!form.source || !form.rendering) return std::string(kXfaKeepsOnlyValues);
  if (!security::permissions(*form.source).fill_forms)
    return std::string("filling in this XFA form is not allowed by its security settings or certification");
  const Document& built = *form.rendering;
  if (shown.page_count() != built.page_count()) return std::string(kXfaKeepsOnlyValues);
  for (std::size_t i = 0; i < shown.page_count(); ++i) {
    const auto now = shown.page_dict(i);
    const auto was = built.page_dict(i);
    if (!now || !was || !xfa_only_widgets(shown, *now)) return std::string(kXfaKeepsOnlyValues);
    for (const char* key : {"Contents", "Resources", "Rotate", "MediaBox", "CropBox"})
      if (xfa_page_entry(shown, now->get(key)) != xfa_page_entry(built, was->get(key)))
        return std::string(kXfaKeepsOnlyValues);
  }
  return std::nullopt;
}

std::optional<XfaValues> static_xfa_values(const Document& doc) {
  auto p = xfa::packets(doc);
  if (!p || !*p || !(*p)->datasets) return std::nullopt;
  return xfa_values(doc, nullptr);
}

}  // namespace tirven::tab
