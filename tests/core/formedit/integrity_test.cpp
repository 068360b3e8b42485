// A long seeded run of random authoring edits, checking after each step that the field tree,
// the pages' /Annots and the calculation order still agree, and that other readers agree too.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/formedit/create.h"
#include "core/formedit/props.h"
#include "core/formedit/tree.h"
#include "core/formedit/widgets.h"
#include "core/forms/acroform.h"
#include "formedit_fixture.h"

namespace quorsel_core::formedit {
namespace {

using fixture::FormFixture;
using fixture::nm;
using fixture::num;
using fixture::str;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

// name, addr.street, addr.city (FT on addr), a merged radio field "choice", a check box;
// /CO [street].
FormFixture start_form() {
  FormFixture ff(2);
  ff.top(ff.add_widget(FormFixture::widget({50, 700, 250, 720}).with("T", str("name")).with("FT", nm("Tx")).with("V", str("Ada")), 0));
  const ObjRef addr = ff.reserve();
  const ObjRef street = ff.add_widget(FormFixture::widget({50, 650, 250, 670}).with("T", str("street")).with("Parent", Object(addr)), 0);
  const ObjRef city = ff.add_widget(FormFixture::widget({50, 600, 250, 620}).with("T", str("city")).with("Parent", Object(addr)), 1);
  ff.put(addr, Dict().with("T", str("addr")).with("FT", nm("Tx")).with("DA", str("/Helv 10 Tf 0 g")).with("Kids", Object(Array{Object(street), Object(city)})));
  ff.top(addr);
  Dict ap = Dict().with("N", Object(Dict().with("A", Object(Dict())).with("Off", Object(Dict()))));
  const ObjRef choice = ff.add_widget(FormFixture::widget({50, 550, 64, 564})
                                          .with("T", str("choice"))
                                          .with("FT", nm("Btn"))
                                          .with("Ff", num(49152))
                                          .with("V", nm("A"))
                                          .with("AS", nm("A"))
                                          .with("AP", Object(ap)),
                                      0);
  ff.top(choice);
  Dict box_ap = Dict().with("N", Object(Dict().with("Yes", Object(Dict())).with("Off", Object(Dict()))));
  ff.top(ff.add_widget(FormFixture::widget({50, 500, 64, 514}).with("T", str("agree")).with("FT", nm("Btn")).with("V", nm("Off")).with("AS", nm("Off")).with("AP", Object(box_ap)), 1));
  ff.form.set("CO", Object(Array{Object(street), Object(choice)}));
  return ff;
}

std::set<std::string> qpdf_names(const obj::Bytes& bytes) {
  fixture::TempFile file("step.pdf");
  file.write(bytes);
  auto out = fixture::program_output({"qpdf", "--json", "--json-key=acroform", file.path().string()});
  std::set<std::string> names;
  if (!out) {
    ADD_FAILURE() << "qpdf --json failed";
    return names;
  }
  const auto json = nlohmann::json::parse(*out, nullptr, false);
  if (json.is_discarded()) {
    ADD_FAILURE() << "qpdf wrote no JSON";
    return names;
  }
  for (const auto& field : json["acroform"]["fields"]) names.insert(field["fullname"].get<std::string>());
  return names;
}

// Every structural check of the list; the first failure message, or empty.
std::string check_tree(const document::Document& doc, const std::vector<forms::Field>& fields) {
  const auto form = forms::acroform(doc);
  if (!form) return "no AcroForm";
  std::set<ObjRef> reached;
  std::set<ObjRef> tree_widgets;
  std::vector<std::pair<ObjRef, std::optional<ObjRef>>> todo;
  for (ObjRef r : fixture::refs_in(doc, *form, "Fields")) todo.emplace_back(r, std::nullopt);
  while (!todo.empty()) {
    auto [ref, parent] = todo.back();
    todo.pop_back();
    if (!reached.insert(ref).second) return fixture::cat("node ", std::to_string(ref.num), " reached twice");
    auto d = doc.resolve_dict(ref);
    if (!d) return fixture::cat("node ", std::to_string(ref.num), " unreadable");
    const Object* p = d->get("Parent");
    if (parent) {
      if (!p || !p->as_ref() || *p->as_ref() != *parent) return fixture::cat("kid ", std::to_string(ref.num), " does not point back");
    } else if (p) {
      return fixture::cat("top-level node ", std::to_string(ref.num), " has a Parent");
    }
    if (d->get_name("Subtype") == "Widget") tree_widgets.insert(ref);
    for (ObjRef k : fixture::refs_in(doc, *d, "Kids")) todo.emplace_back(k, ref);
  }
  for (ObjRef r : fixture::refs_in(doc, *form, "CO")) {
    if (!reached.contains(r)) return fixture::cat("CO lists unreachable ", std::to_string(r.num));
  }
  std::map<ObjRef, int> on_pages;
  for (std::size_t i = 0; i < doc.page_count(); ++i) {
    for (ObjRef r : fixture::refs_in(doc, *doc.page_dict(i), "Annots")) {
      auto d = doc.resolve_dict(r);
      if (d && d->get_name("Subtype") == "Widget") ++on_pages[r];
    }
  }
  for (const auto& [r, count] : on_pages) {
    if (count != 1) return fixture::cat("widget ", std::to_string(r.num), " listed ", std::to_string(count), " times");
    if (!tree_widgets.contains(r)) return fixture::cat("widget ", std::to_string(r.num), " on a page but not in the tree");
  }
  for (ObjRef r : tree_widgets) {
    if (!on_pages.contains(r)) return fixture::cat("widget ", std::to_string(r.num), " in the tree but on no page");
  }
  std::set<std::string> names;
  std::size_t listed = 0;
  for (const auto& f : fields) {
    if (!names.insert(f.name).second) return fixture::cat("field name ", f.name, " twice");
    listed += f.widgets.size();
  }
  if (listed != tree_widgets.size()) return fixture::cat("fields list ", std::to_string(listed), " widgets, the tree ", std::to_string(tree_widgets.size()));
  return {};
}

TEST(FormEditIntegrity, SeededRandomEditsKeepTheTreeWhole) {
  if (!fixture::have_program("qpdf")) GTEST_SKIP() << "qpdf missing";
  auto start = fixture::open_form(start_form());
  ASSERT_TRUE(start);
  std::optional<document::Document> doc = std::move(start);
  ASSERT_EQ(check_tree(*doc, forms::fields(*doc)), "");

  std::mt19937 rng(20261218);
  const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  const auto coord = [&] { return std::uniform_real_distribution<double>(20, 560)(rng); };
  const auto some_rect = [&] {
    const double x = coord(), y = coord() + 100;
    return Rect{x, y, x + 10 + pick(150), y + 10 + pick(40)};
  };
  const std::vector<std::string> groups{"grp", "grp.sub", "other", "addr", "choice"};
  const auto some_name = [&](bool dotted) {
    std::string n = fixture::cat("f", std::to_string(pick(60)));
    return dotted ? fixture::cat(groups[pick(groups.size())], ".", n) : n;
  };
  std::map<std::string, int> done;
  bool split = false;
  int failures = 0;
  constexpr int kSteps = 300;
  for (int step = 0; step < kSteps; ++step) {
    const auto fields = forms::fields(*doc);
    const auto taken = taken_names(*doc);
    std::string what;
    Change change;
    // The first step adds a button to the merged radio field, splitting it.
    const std::size_t op = step == 0 ? 5 : fields.empty() ? 0 : pick(8);
    if (op == 0 || op == 6) {
      const auto kind = static_cast<NewKind>(pick(8));
      std::string name = kind == NewKind::RadioButton ? (pick(2) ? std::string("choice") : fixture::cat("radio", std::to_string(pick(4))))
                                                      : some_name(pick(2) == 0);
      what = fixture::cat("create ", std::to_string(static_cast<int>(kind)), " ", name);
      const std::size_t page = pick(2);
      const Rect r = some_rect();
      change = [=](edit::Edit& e, std::vector<ObjRef>& touched) -> std::expected<void, Error> {
        auto ref = create(e, page, r, kind, name);
        if (!ref) return std::unexpected(ref.error());
        touched.push_back(*ref);
        return {};
      };
    } else {
      const forms::Field& f = fields[pick(fields.size())];
      const forms::Widget& w = f.widgets.empty() ? forms::Widget{} : f.widgets[pick(f.widgets.size())];
      if (f.widgets.empty()) continue;
      const std::size_t page = w.page.value_or(0);
      if (op == 1) {
        const std::string name = some_name(pick(2) == 0);
        what = fixture::cat("rename ", f.name, " -> ", name);
        const ObjRef ref = f.obj_ref;
        const bool free = !taken.contains(clean_name(name));
        change = [=](edit::Edit& e, std::vector<ObjRef>& touched) -> std::expected<void, Error> {
          // Callers check the full name first.
          if (!free) return std::unexpected(Error::malformed("taken"));
          touched.push_back(ref);
          return rename(e, ref, name);
        };
      } else if (op == 2) {
        const std::string name = some_name(pick(2) == 0);
        what = fixture::cat("duplicate ", f.name, " as ", name);
        const Rect r = some_rect();
        change = [=](edit::Edit& e, std::vector<ObjRef>& touched) -> std::expected<void, Error> {
          auto ref = duplicate(e, f, w.obj_ref, page, r, name);
          if (!ref) return std::unexpected(ref.error());
          touched.push_back(*ref);
          return {};
        };
      } else if (op == 3) {
        if (fields.size() < 4) continue;
        what = fixture::cat("delete a widget of ", f.name);
        change = [=](edit::Edit& e, std::vector<ObjRef>&) { return delete_widget(e, w.obj_ref); };
      } else if (op == 4) {
        what = fixture::cat("set_rect of ", f.name);
        const Rect r = some_rect();
        change = [=](edit::Edit& e, std::vector<ObjRef>& touched) {
          touched.push_back(w.obj_ref);
          return set_rect(e, w.obj_ref, r);
        };
      } else if (op == 7) {
        FieldProps props = properties(*doc, f, w.obj_ref);
        props.tooltip = fixture::cat("tip ", std::to_string(step));
        props.required = pick(2) == 0;
        props.font_size = static_cast<double>(pick(3) * 6);
        const bool rename_too = pick(3) == 0;
        const std::string name = rename_too ? some_name(pick(2) == 0) : f.name;
        const bool free = !rename_too || !taken.contains(clean_name(name));
        props.name = name;
        what = fixture::cat("properties of ", f.name, rename_too ? fixture::cat(" renamed ", name) : std::string());
        change = [=](edit::Edit& e, std::vector<ObjRef>& touched) -> std::expected<void, Error> {
          if (!free) return std::unexpected(Error::malformed("taken"));
          touched.push_back(w.obj_ref);
          return set_properties(e, f, w.obj_ref, props);
        };
      } else {
        // A further radio button: to the merged group first (splitting it), then anywhere.
        std::string group = "choice";
        if (f.kind == forms::FieldKind::Radio) group = f.name;
        what = fixture::cat("radio button in ", group);
        const Rect r = some_rect();
        change = [=](edit::Edit& e, std::vector<ObjRef>& touched) -> std::expected<void, Error> {
          auto ref = create(e, page, r, NewKind::RadioButton, group);
          if (!ref) return std::unexpected(ref.error());
          touched.push_back(*ref);
          return {};
        };
      }
    }
    SCOPED_TRACE(fixture::cat("step ", std::to_string(step), ": ", what));
    if (std::getenv("FORMEDIT_TRACE")) std::fprintf(stderr, "%d %s\n", step, what.c_str());
    const obj::Bytes before = doc->data()->to_vector();
    auto bytes = formedit::apply(*doc, change);
    if (!bytes) {
      // Only name clashes may fail here, and a failed step changes nothing.
      const std::string* text = bytes.error().text();
      ASSERT_TRUE(text && (text->find("already") != std::string::npos || *text == "taken"))
          << bytes.error().debug();
      ASSERT_EQ(*doc->data(), before);
      ++failures;
      continue;
    }
    ++done[what.substr(0, what.find(' '))];
    auto next = doc->reload(*bytes);
    ASSERT_TRUE(next) << next.error().debug();
    const auto after = forms::fields(*next);
    ASSERT_FALSE(next->was_repaired());
    ASSERT_EQ(check_tree(*next, after), "");
    // The peer reads the whole chain of updates again, which grows with every step, so it
    // checks every tenth state and the last; our own check above sees every step.
    if (step % 10 == 9 || step + 1 == kSteps) {
      std::set<std::string> ours;
      for (const auto& fd : after) ours.insert(fd.name);
      ASSERT_EQ(qpdf_names(*bytes), ours);
      ASSERT_EQ(fixture::qpdf_check(*bytes), 0);
    }
    // The merged radio field became a group holding its old dictionary as a widget.
    for (const auto& old : fields) {
      if (old.name != "choice" || old.widgets.size() != 1 || old.widgets[0].obj_ref != old.obj_ref) continue;
      for (const auto& now : after) {
        if (now.name == "choice" && now.obj_ref != old.obj_ref && now.widgets.size() == 2 &&
            now.widgets[0].obj_ref == old.obj_ref)
          split = true;
      }
    }
    doc = std::move(*next);
  }
  // The run exercised every operation and not only failures.
  for (const char* op : {"create", "rename", "duplicate", "delete", "set_rect", "radio", "properties"}) EXPECT_GT(done[op], 5) << op;
  EXPECT_LT(failures, kSteps / 3);
  EXPECT_TRUE(split);
}

}  // namespace
}  // namespace quorsel_core::formedit
