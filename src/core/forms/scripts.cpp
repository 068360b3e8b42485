#include "core/forms/scripts.h"

#include "core/document/action.h"
#include "core/document/document.h"
#include "core/document/trees.h"
#include "core/forms/acroform.h"
#include "core/syntax/textstr.h"

namespace quorsel_core::forms {

std::vector<std::pair<std::string, std::string>> document_scripts(const document::Document& doc) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& entry : document::name_tree_entries(doc, "JavaScript")) {
    const obj::Dict* action = entry.value.as_dict();
    if (!action) continue;
    if (auto js = action::js_text(doc, *action, "JS"))
      out.emplace_back(textstr::decode(entry.key), std::move(*js));
  }
  return out;
}

std::vector<obj::ObjRef> calculation_order(const document::Document& doc) {
  const auto form = acroform(doc);
  if (!form) return {};
  const obj::Object* co = form->get("CO");
  if (!co) return {};
  // A valid form may keep /CO in an object of its own; one reference is followed, as for /Opt.
  std::optional<obj::Object> held;
  if (const obj::ObjRef* r = co->as_ref()) {
    held = doc.owned(*r);
    if (!held) return {};
    co = &*held;
  }
  const obj::Array* list = co->as_array();
  if (!list) return {};
  std::vector<obj::ObjRef> out;
  for (const obj::Object& e : *list) {
    if (const obj::ObjRef* r = e.as_ref()) out.push_back(*r);
  }
  return out;
}

}  // namespace quorsel_core::forms
