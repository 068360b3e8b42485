#pragma once
// A tab's dynamic XFA form: the document as opened (`source`) kept beside the rendering the
// tab shows, with the bindings of the rendering's fields to the form's data; and the save
// steps that bring field values back into XFA data, of rendered and of static forms.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/document/document.h"
#include "core/syntax/error.h"
#include "core/xfa/render.h"

namespace tirven::tab {

// (full field name, datasets text)
using XfaValues = std::vector<std::pair<std::string, std::string>>;

struct XfaForm {
  std::shared_ptr<const quorsel_core::document::Document> source;
  std::vector<quorsel_core::xfa::Binding> bindings;
  std::vector<quorsel_core::xfa::OutField> fields;
  // The rendering as built: a save compares the shown form with it.
  std::shared_ptr<const quorsel_core::document::Document> rendering;
  // The fields' values as last opened or saved; a save sends only the ones changed since.
  XfaValues saved;
};

struct XfaOpened {
  quorsel_core::document::Document shown;
  XfaForm form;
};

// Nothing for a document that is no dynamic XFA form; the rendering and the form for one;
// the error when reading, laying out or building it failed.
std::expected<std::optional<XfaOpened>, quorsel_core::Error> open_xfa(
    std::shared_ptr<const quorsel_core::document::Document> source);

// The status line telling why a dynamic form shows the file's own pages.
std::string xfa_fallback_status(const quorsel_core::Error& error);

// The exported field values of a document as datasets texts; with `form`, off states as the
// rendered fields' off items.
XfaValues xfa_values(const quorsel_core::document::Document& doc, const XfaForm* form);

// The values of `now` that differ from, or are missing in, `saved`.
XfaValues changed_values(const XfaValues& now, const XfaValues& saved);

// Why the shown rendering cannot be saved into its source: the source forbids filling forms,
// or the shown document differs from the rendering in more than field values.
std::optional<std::string> xfa_save_refusal(const quorsel_core::document::Document& shown, const XfaForm& form);

// The values of a static XFA form (its own fields, a datasets packet), nothing for any other
// document.
std::optional<XfaValues> static_xfa_values(const quorsel_core::document::Document& doc);

inline constexpr const char* kXfaKeepsOnlyValues =
    "this XFA form keeps only its field values; comments and page changes cannot be saved into it";

}  // namespace tirven::tab
