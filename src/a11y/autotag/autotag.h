#pragma once
// Automatic tagging: an untagged document (or, when asked, a tagged one) gets a new structure
// tree inferred from its page layout, every painted item marked as content or artifact, and
// the pages otherwise written back operation by operation so they look and read as before.
// The result is the document as opened plus one incremental update.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "a11y/autotag/plan.h"
#include "core/syntax/error.h"
#include "core/syntax/obj.h"

namespace quorsel_core::document {
class Document;
}
namespace quorsel_core::edit {
class Edit;
}

namespace quorsel_a11y::autotag {

using quorsel_core::Error;

struct Settings {
  std::optional<std::string> lang;
  bool replace = false;  // an already tagged document may be tagged anew
};

// (steps done, steps total) → go on. n pages take 2n + 1 steps.
using Progress = std::function<bool(std::size_t, std::size_t)>;

struct Summary {
  std::vector<std::string> notes;
  unsigned pages = 0;
  unsigned elements = 0;  // every element but the Document element
  unsigned headings = 0;
  unsigned paragraphs = 0;
  unsigned lists = 0;
  unsigned tables = 0;
  unsigned figures = 0;
  unsigned annotations = 0;  // Link and Annot elements referring to an annotation
  unsigned form_fields = 0;
  unsigned artifacts = 0;  // artifact sequences written
};

// The writing pass's state for the page being built.
struct Builder {
  quorsel_core::edit::Edit& edit;
  obj::ObjRef page;
  Summary& summary;
  std::map<std::int32_t, obj::ObjRef> mcids;  // MCID → owning element
  std::vector<std::pair<obj::ObjRef, obj::ObjRef>> objrefs;  // annotation, element
  // For figures' BBox: plan space back to user space.
  std::array<double, 6> to_user{1, 0, 0, 1, 0, 0};
  const HeadingLevels* levels = nullptr;

  // A new element of that type under `parent` on the builder's page; the caller adds K and
  // writes it.
  std::pair<obj::ObjRef, obj::Dict> elem(const std::string& type, obj::ObjRef parent);
  std::optional<obj::ObjRef> leaf(std::vector<Leaf>& leaves, std::size_t index, const std::string& type,
                                  obj::ObjRef parent, bool forced, std::optional<obj::Dict> attributes = std::nullopt);
  // The elements of one item; the top-level one, when made, is returned.
  std::optional<obj::ObjRef> item(Plan& plan, const Item& item, obj::ObjRef document);
};

// Milliseconds spent in each pass, for measuring.
struct Timing {
  double prepare_ms = 0, probe_ms = 0, layout_ms = 0, plan_ms = 0, write_ms = 0;
};

// The new file bytes and what was made. Unsupported "The document is already tagged." without
// `replace`, "Autotagging was cancelled." when `progress` says stop; nothing is written then.
std::expected<std::pair<std::vector<std::uint8_t>, Summary>, Error> autotag(const quorsel_core::document::Document& doc,
                                                                             const Settings& settings,
                                                                             const Progress& progress,
                                                                             Timing* timing = nullptr);

// Page assignments refined before writing: painted paths marked from their first
// construction operator, text objects of one leaf marked around BT … ET. The result says which
// operations close an open sequence.
std::vector<bool> refine(const PageWork& work, std::vector<Assign>& assign);
// The page's new content from its operations and their assignments; leaves collect MCIDs.
std::string write_content(const PageWork& work, const std::vector<Assign>& assign, const std::vector<bool>& boundary,
                          Plan& plan, const HeadingLevels& levels, Summary& summary);

}  // namespace quorsel_a11y::autotag
