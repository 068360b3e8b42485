#pragma once
// Document-level scripts and the calculation order, read as plain lists. Nothing here runs
// a script.

#include <string>
#include <utility>
#include <vector>

#include "core/syntax/obj.h"

namespace quorsel_core::document {
class Document;
}

namespace quorsel_core::forms {

// (name, script text) of each entry of the catalog's /Names /JavaScript tree whose value is an
// action dictionary with a readable /JS, in tree order. Entries of other shapes are skipped.
std::vector<std::pair<std::string, std::string>> document_scripts(const document::Document& doc);

// The references of the AcroForm's /CO array (inline, or through one reference to an array),
// in array order; other entries are skipped. They need not name terminal fields, or fields.
std::vector<obj::ObjRef> calculation_order(const document::Document& doc);

}  // namespace quorsel_core::forms
