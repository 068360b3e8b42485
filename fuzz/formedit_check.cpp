#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "checks.h"
#include "core/document/document.h"
#include "core/formedit/create.h"
#include "core/formedit/tree.h"
#include "core/formedit/widgets.h"
#include "core/forms/fields.h"
#include "core/templates/templates.h"
#include "platform/pdf/parser.h"

namespace tirven::fuzz {

namespace {

using namespace quorsel_core;

// The result of one authoring edit: it opens, without repair when the input did, lists
// `widget` (when given) among the widgets of its fields and every name in `kept`.
// The engine repairs a file only when it meets a broken object, so two files are compared
// after the same reading: every object.
bool repaired_when_read(const document::Document& doc) {
  (void)doc.pdf()->objects_in_use();
  return doc.was_repaired();
}

std::string check_result(bool input_repaired, const document::Document& doc, const std::vector<std::uint8_t>& bytes,
                         std::optional<obj::ObjRef> widget, const char* what,
                         const std::set<std::string>* kept = nullptr) {
  auto written = doc.reload(bytes);
  if (!written) return std::string(what) + ": the result does not open: " + written.error().debug();
  const auto fields = forms::fields(*written);
  if (!input_repaired && repaired_when_read(*written)) return std::string(what) + ": the result needs repair";
  if (kept) {
    for (const std::string& name : *kept) {
      if (std::none_of(fields.begin(), fields.end(), [&](const forms::Field& f) { return f.name == name; })) {
        return std::string(what) + ": the field \"" + name + "\" is gone";
      }
    }
  }
  if (!widget) return {};
  for (const auto& f : fields) {
    for (const auto& w : f.widgets) {
      if (w.obj_ref == *widget) return {};
    }
  }
  return std::string(what) + ": the new widget is in no field";
}

}  // namespace

// A file's form edited the ways Prepare Form edits it (a field created with a dotted name, the
// first field renamed, its first widget duplicated and deleted, a radio button added): each
// edit fails with an error or gives a file that opens, and a created widget is in the tree.
std::string check_formedit(Input input) {
  auto doc = document::Document::from_bytes(std::vector<std::uint8_t>(input.begin(), input.end()));
  if (!doc || doc->page_count() == 0) return {};
  const auto fields = forms::fields(*doc);
  const auto taken = formedit::taken_names(*doc);
  const auto fresh = doc->reload(std::vector<std::uint8_t>(input.begin(), input.end()));
  const bool input_repaired = !fresh || repaired_when_read(*fresh);
  // Names as read once every object was (a repair may drop some): creating a field keeps them.
  std::set<std::string> names;
  if (fresh) {
    for (const auto& f : forms::fields(*fresh)) names.insert(f.name);
  }
  const formedit::Rect rect{20, 20, 160, 40};

  std::optional<obj::ObjRef> made;
  auto created = formedit::apply(*doc, [&](edit::Edit& e, std::vector<obj::ObjRef>& touched) -> std::expected<void, Error> {
    auto r = formedit::create(e, 0, rect, formedit::NewKind::Text, "fuzz.new");
    if (!r) return std::unexpected(r.error());
    made = *r;
    touched.push_back(*r);
    return {};
  });
  if (created) {
    if (auto broken = check_result(input_repaired, *doc, *created, made, "create", &names); !broken.empty()) return broken;
  }
  // Each named template spawned after the first page, keeping its field names and renamed:
  // the result opens with one page more and keeps every field the input had.
  for (const auto& t : templates::list(*doc)) {
    for (const bool rename : {false, true}) {
      auto spawned = edit::apply(*doc, [&](edit::Edit& e) -> std::expected<void, Error> {
        auto r = templates::spawn(e, t.name, 0, rename);
        if (!r) return std::unexpected(r.error());
        return {};
      });
      if (!spawned) continue;
      const char* what = rename ? "spawn renamed" : "spawn";
      if (auto broken = check_result(input_repaired, *doc, *spawned, std::nullopt, what, &names); !broken.empty()) return broken;
      auto written = doc->reload(*spawned);
      if (written && written->page_count() != doc->page_count() + 1) return std::string(what) + ": no page was added";
    }
  }
  if (fields.empty() || fields.front().widgets.empty()) return {};
  const forms::Field& first = fields.front();
  const forms::Widget& widget = first.widgets.front();
  const std::size_t page = widget.page.value_or(0);

  if (!taken.contains("moved.x")) {
    auto renamed = formedit::apply(*doc, [&](edit::Edit& e, std::vector<obj::ObjRef>& touched) {
      touched.push_back(first.obj_ref);
      return formedit::rename(e, first.obj_ref, "moved.x");
    });
    if (renamed) {
      if (auto broken = check_result(input_repaired, *doc, *renamed, std::nullopt, "rename"); !broken.empty()) return broken;
    }
  }
  std::optional<obj::ObjRef> copy;
  auto duplicated = formedit::apply(*doc, [&](edit::Edit& e, std::vector<obj::ObjRef>& touched) -> std::expected<void, Error> {
    auto r = formedit::duplicate(e, first, widget.obj_ref, page, rect, "fuzz copy");
    if (!r) return std::unexpected(r.error());
    copy = *r;
    touched.push_back(*r);
    return {};
  });
  if (duplicated) {
    if (auto broken = check_result(input_repaired, *doc, *duplicated, copy, "duplicate", &names); !broken.empty()) return broken;
  }
  auto deleted = formedit::apply(*doc, [&](edit::Edit& e, std::vector<obj::ObjRef>&) {
    return formedit::delete_widget(e, widget.obj_ref);
  });
  if (deleted) {
    if (auto broken = check_result(input_repaired, *doc, *deleted, std::nullopt, "delete"); !broken.empty()) return broken;
  }
  std::optional<obj::ObjRef> button;
  auto radio = formedit::apply(*doc, [&](edit::Edit& e, std::vector<obj::ObjRef>& touched) -> std::expected<void, Error> {
    auto r = formedit::create(e, page, rect, formedit::NewKind::RadioButton, first.name);
    if (!r) return std::unexpected(r.error());
    button = *r;
    touched.push_back(*r);
    return {};
  });
  if (radio) {
    if (auto broken = check_result(input_repaired, *doc, *radio, button, "radio"); !broken.empty()) return broken;
  }
  return {};
}

}  // namespace tirven::fuzz
