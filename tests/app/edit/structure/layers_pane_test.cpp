// Merge Layers and the Delete Layer and Flatten Layers confirmations over a generated page
// whose content is marked with two layers, Alpha and Beta.

#include <imgui.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/edit/structure/document_edit.h"
#include "app/edit/structure/layers_pane.h"
#include "app/shell/commands/rows.h"
#include "certified.h"
#include "core/structure/layers.h"
#include "fakes.h"
#include "headless_gui.h"
#include "pdf_fixture.h"

namespace layers_ui_tests {

using namespace tirven;
namespace obj = quorsel_core::obj;
namespace fixture = quorsel_core::testing;
namespace lu = tirven::layers_pane;

struct TwoLayers {
  fixture::PdfFixture f = fixture::page_document(1);
  obj::ObjRef alpha, beta;
  explicit TwoLayers(std::size_t count = 2) {
    alpha = f.add(obj::Object(obj::Dict::typed("OCG").with("Name", obj::Object::string("Alpha"))));
    beta = f.add(obj::Object(obj::Dict::typed("OCG").with("Name", obj::Object::string("Beta"))));
    std::vector<obj::ObjRef> used{alpha, beta};
    used.resize(count);
    const std::string ops =
        "/OC /a BDC 0 0 1 rg 100 100 100 100 re f EMC\n/OC /b BDC 1 0 0 rg 300 100 100 100 re f EMC\n";
    f.set(4, obj::Object(obj::Stream{obj::Dict(), obj::Bytes(ops.begin(), ops.end())}));
    auto page = *f.objects.at(fixture::kPage0).as_dict();
    obj::Dict props = obj::Dict().with("a", obj::Object(alpha)).with("b", obj::Object(beta));
    page.set("Resources", obj::Object(obj::Dict().with("Properties", obj::Object(std::move(props)))));
    f.set(fixture::kPage0, obj::Object(std::move(page)));
    obj::Array ocgs, order;
    for (auto r : used) {
      ocgs.emplace_back(r);
      order.emplace_back(r);
    }
    auto catalog = *f.objects.at(fixture::kCatalog).as_dict();
    catalog.set("OCProperties", obj::Object(obj::Dict()
                                                .with("OCGs", obj::Object(std::move(ocgs)))
                                                .with("D", obj::Object(obj::Dict().with("Order", obj::Object(std::move(order)))))));
    f.set(1, obj::Object(std::move(catalog)));
  }
};

struct LayersRig {
  tirven::testing::HeadlessGui gui;
  fakes::AppHarness h;
  explicit LayersRig(const fixture::PdfFixture& f) {
    auto doc = quorsel_core::document::Document::from_bytes(f.bytes());
    EXPECT_TRUE(doc.has_value());
    h.app.tabs.emplace_back(std::move(*doc), h.app.prefs);
    h.app.tabs.back().id = 4;
  }
  app::QuorselApp& app() { return h.app; }
  tab::Tab& tab() { return *h.app.active_tab(); }
  lu::LayersState& st() { return ext::state<lu::LayersState>(h.app); }
  std::string status() { return h.app.status.text.value_or(""); }
  std::string error() { return h.app.dialogs.error.value_or(""); }
  std::string notice() { return h.app.dialogs.notice.value_or(""); }
  void frame() {
    gui.frame([&] { lu::frame(h.app); });
  }
  void ok() {
    h.app.ext_ok = true;
    frame();
  }
  std::vector<std::string> labels() {
    std::vector<std::string> out;
    for (const auto& r : quorsel_core::docedit::layers::rows(*tab().doc)) out.push_back(r.label);
    return out;
  }
  void hide(std::string_view name) {
    for (auto& l : tab().layers)
      if (l.name == name) l.on = false;
  }
};

TEST(LayersUi, FlattenRemovesWhatIsHiddenOnScreen) {
  TwoLayers two;
  LayersRig r(two.f);
  r.hide("Beta");
  ASSERT_TRUE(ext::run_row(lu::module_rows(), r.app(), "layers.flatten"));
  ASSERT_TRUE(r.st().confirm.has_value());
  r.ok();
  EXPECT_EQ(r.status(), "Layers flattened; 1 hidden item(s) removed") << r.error();
  EXPECT_FALSE(r.st().confirm.has_value());
  EXPECT_TRUE(r.labels().empty());
  const auto cat = r.tab().doc->resolve_dict(*r.tab().doc->parser_root());
  EXPECT_EQ(cat->get("OCProperties"), nullptr);
}

TEST(LayersUi, CommandsWithTooFewLayersOnlySaySo) {
  struct Case {
    std::size_t layers;
    std::string id, error;
  };
  const Case cases[] = {{1, "layers.merge", "Merging needs at least two layers."},
                        {0, "layers.flatten", "This document has no layers."}};
  for (const auto& c : cases) {
    TwoLayers doc(c.layers);
    if (c.layers == 0) doc.f = fixture::page_document(1);
    LayersRig r(doc.f);
    ASSERT_TRUE(ext::run_row(lu::module_rows(), r.app(), c.id));
    EXPECT_EQ(r.notice(), c.error);
    EXPECT_EQ(r.error(), "");
    EXPECT_FALSE(r.st().merge.has_value());
    EXPECT_FALSE(r.st().confirm.has_value());
  }
}

TEST(LayersUi, MergeIntoTheFirstLayer) {
  TwoLayers two;
  LayersRig r(two.f);
  ASSERT_TRUE(ext::run_row(lu::module_rows(), r.app(), "layers.merge"));
  ASSERT_TRUE(r.st().merge.has_value());
  EXPECT_EQ(r.st().merge->target, two.alpha);
  EXPECT_EQ(r.st().merge->sources, (std::set<obj::ObjRef>{two.beta}));
  for (int i = 0; i < 4; ++i) r.frame();
  EXPECT_EQ(r.st().rows.reads, 1u);  // read once for the document, not every frame
  r.ok();
  EXPECT_EQ(r.status(), "Merged 1 layer(s)") << r.error();
  EXPECT_EQ(r.labels(), std::vector<std::string>{"Alpha"});
}

TEST(LayersUi, AWindowActsOnlyOnLayersStillThere) {
  TwoLayers two;
  LayersRig r(two.f);
  lu::ask_delete(r.app(), two.beta, "Beta");
  // Another edit takes the layer away before the question is answered.
  ASSERT_TRUE(document_edit::apply(r.app(), "gone", [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
    const obj::ObjRef refs[] = {two.beta};
    auto n = quorsel_core::docedit::layers::delete_layers(e, refs);
    if (!n) return std::unexpected(n.error());
    return {};
  }));
  const auto undo = r.tab().undo_list.size();
  r.ok();
  EXPECT_EQ(r.error(), lu::kGone);
  EXPECT_EQ(r.tab().undo_list.size(), undo);
  EXPECT_EQ(r.labels(), std::vector<std::string>{"Alpha"});

  lu::ask_delete(r.app(), two.alpha, "Alpha");
  r.frame();
  r.frame();
  EXPECT_TRUE(r.gui.shows("Delete the layer \u201cAlpha\u201d and all of its content?"));
  ASSERT_TRUE(r.gui.click("Delete", [&] { lu::frame(r.app()); }));
  EXPECT_EQ(r.status(), "Layer \u201cAlpha\u201d deleted");
  EXPECT_TRUE(r.labels().empty());
}

TEST(LayersUi, RefusedWhenTheDocumentForbidsChanges) {
  TwoLayers two;
  fakes::certify(two.f, 1);
  LayersRig r(two.f);
  ASSERT_TRUE(ext::run_row(lu::module_rows(), r.app(), "layers.flatten"));
  r.ok();
  EXPECT_EQ(r.error(), document_edit::kRefused);
  EXPECT_EQ(r.labels().size(), 2u);
}

}  // namespace layers_ui_tests
