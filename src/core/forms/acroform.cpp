#include "core/forms/acroform.h"

#include "core/document/document.h"

namespace quorsel_core::forms {

std::optional<obj::Dict> acroform(const document::Document& doc) {
  const auto root = doc.parser_root();
  if (!root) return std::nullopt;
  const auto catalog = doc.dict_entries(*root, {"AcroForm"});
  if (!catalog) return std::nullopt;
  const obj::Object* value = catalog->get("AcroForm");
  if (!value) return std::nullopt;
  if (const obj::Dict* d = value->as_dict()) return *d;
  if (const obj::ObjRef* r = value->as_ref()) return doc.resolve_dict(*r);
  return std::nullopt;
}

}  // namespace quorsel_core::forms
