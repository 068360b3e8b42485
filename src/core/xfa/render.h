#pragma once
// The rendered form of a dynamic XFA form: the template merged with the data, laid out, and
// written as a new PDF whose pages carry the drawn content and whose AcroForm holds one
// widget per laid-out field. Field names are the merged instance names, split at their dots
// into a field tree (one /T per part, so name look-ups find them); widgets that share a full
// name are the widgets of one field.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "core/syntax/error.h"
#include "core/syntax/obj.h"
#include "core/xfa/layout.h"
#include "core/xfa/writeback.h"

namespace quorsel_core::document {
class Document;
}

namespace quorsel_core::xfa {

struct Rendered {
  std::vector<std::uint8_t> bytes;
  // One per widget in creation order: (full field name, data path); radio buttons carry their
  // group's name.
  std::vector<Binding> bindings;
  // The laid-out fields in the same order, for the datasets texts of their values.
  std::vector<OutField> fields;
};

// The appearance of a check box (square, a ZapfDingbats check when on) or radio button
// (circle, a dot when on) of w by h points: a deflated form XObject.
obj::Stream check_appearance(bool circle, bool on, double w, double h);

// The PDF of laid-out pages; `fonts` are the layouter's embedded fonts, named in the pages'
// content by their resource names.
std::expected<Rendered, Error> build(const std::vector<OutPage>& pages, const std::vector<unifont::LineFont>& fonts);

// Packets, merge, layout and build. Malformed "no XFA packets", "no XFA template", "XFA
// template has no root subform", the bounds' too-large errors, or the reopening's error.
std::expected<Rendered, Error> render(const document::Document& doc);

// The bindings of the merged form of a document that keeps its own fields (a static form);
// empty without packets, template or root subform, or when the merge fails.
std::vector<Binding> bindings(const document::Document& doc);

}  // namespace quorsel_core::xfa
