// The Layers window, Layer Properties and Import as Layer over a generated page whose content
// is marked with two layers, Alpha and Beta.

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
#include "core/structure/layers.h"
#include "fakes.h"
#include "headless_gui.h"
#include "pdf_fixture.h"

namespace layers_manage_ui_tests {

using namespace tirven;
namespace obj = quorsel_core::obj;
namespace fixture = quorsel_core::testing;
namespace lu = tirven::layers_pane;

struct AlphaBeta {
  fixture::PdfFixture f;
  obj::ObjRef alpha, beta;
  explicit AlphaBeta(std::size_t pages = 1) : f(fixture::page_document(pages)) {
    alpha = f.add(obj::Object(obj::Dict::typed("OCG").with("Name", obj::Object::string("Alpha"))));
    beta = f.add(obj::Object(obj::Dict::typed("OCG").with("Name", obj::Object::string("Beta"))));
    const std::string ops =
        "/OC /a BDC 0 0 1 rg 100 100 100 100 re f EMC\n/OC /b BDC 1 0 0 rg 300 100 100 100 re f EMC\n";
    f.set(4, obj::Object(obj::Stream{obj::Dict(), obj::Bytes(ops.begin(), ops.end())}));
    auto page = *f.objects.at(fixture::kPage0).as_dict();
    obj::Dict props = obj::Dict().with("a", obj::Object(alpha)).with("b", obj::Object(beta));
    page.set("Resources", obj::Object(obj::Dict().with("Properties", obj::Object(std::move(props)))));
    f.set(fixture::kPage0, obj::Object(std::move(page)));
    obj::Array ocgs{obj::Object(alpha), obj::Object(beta)};
    obj::Array order = ocgs;
    auto catalog = *f.objects.at(fixture::kCatalog).as_dict();
    catalog.set("OCProperties",
                obj::Object(obj::Dict()
                                .with("OCGs", obj::Object(std::move(ocgs)))
                                .with("D", obj::Object(obj::Dict()
                                                           .with("Order", obj::Object(std::move(order)))
                                                           .with("Locked", obj::Object(obj::Array{obj::Object(beta)}))))));
    f.set(1, obj::Object(std::move(catalog)));
  }
};

struct ManageRig {
  tirven::testing::HeadlessGui gui;
  fakes::AppHarness h;
  explicit ManageRig(const std::vector<std::uint8_t>& bytes) {
    auto doc = quorsel_core::document::Document::from_bytes(bytes);
    EXPECT_TRUE(doc.has_value());
    h.app.tabs.emplace_back(std::move(*doc), h.app.prefs);
    h.app.tabs.back().id = 6;
  }
  explicit ManageRig(const fixture::PdfFixture& f) : ManageRig(f.bytes()) {}
  app::QuorselApp& app() { return h.app; }
  tab::Tab& tab() { return *h.app.active_tab(); }
  lu::LayersState& st() { return ext::state<lu::LayersState>(h.app); }
  std::string status() { return h.app.status.text.value_or(""); }
  std::string error() { return h.app.dialogs.error.value_or(""); }
  void frame() {
    gui.frame([&] { lu::frame(h.app); });
  }
  void settle() {
    for (int i = 0; i < 3; ++i) frame();
  }
  void ok() {
    h.app.ext_ok = true;
    frame();
  }
  bool click(std::string_view label) {
    return gui.click(label, [&] { lu::frame(h.app); });
  }
  bool disabled(std::string_view label) {
    const auto* n = gui.find(label);
    EXPECT_NE(n, nullptr) << label;
    return n && n->disabled;
  }
  std::vector<std::string> labels() {
    std::vector<std::string> out;
    for (const auto& r : quorsel_core::docedit::layers::rows(*tab().doc)) out.push_back(r.label);
    return out;
  }
  bool shown(std::string_view name) {
    for (const auto& l : tab().layers)
      if (l.name == name) return l.on;
    return true;
  }
};

TEST(LayersManager, ListsShowsHidesAndMovesLayers) {
  AlphaBeta ab;
  ManageRig r(ab.f);
  ASSERT_TRUE(ext::run_row(lu::module_rows(), r.app(), "layers.manage"));
  EXPECT_EQ(r.st().manager->selected, ab.alpha);
  r.settle();
  EXPECT_TRUE(r.gui.shows("Alpha"));
  EXPECT_TRUE(r.gui.shows("Beta (locked)"));
  EXPECT_FALSE(r.disabled("Move Down"));
  EXPECT_FALSE(r.disabled("Merge\u2026"));
  // Locks are read once for the document state, not every frame.
  EXPECT_EQ(r.st().manager->lock_reads, 1u);

  const auto before = r.tab().generation;
  ASSERT_TRUE(r.click("Show Alpha"));
  EXPECT_FALSE(r.shown("Alpha"));
  EXPECT_EQ(r.tab().generation, before + 1);
  EXPECT_EQ(r.labels(), (std::vector<std::string>{"Alpha", "Beta"}));  // not a document change

  ASSERT_TRUE(r.click("Move Down"));
  EXPECT_EQ(r.status(), "Layer moved") << r.error();
  EXPECT_EQ(r.labels(), (std::vector<std::string>{"Beta", "Alpha"}));
  EXPECT_EQ(r.st().manager->selected, ab.alpha);
  r.frame();
  r.frame();
  EXPECT_EQ(r.st().manager->lock_reads, 3u);  // once after hiding, once after the move

  // A selection the document no longer has disables the row of layer buttons.
  r.st().manager->selected = obj::ObjRef{900, 0};
  r.settle();
  for (const char* b : {"Move Up", "Move Down", "Properties\u2026", "Delete\u2026"}) EXPECT_TRUE(r.disabled(b)) << b;
}

TEST(LayersManager, WithoutLayersOnlyImportIsOffered) {
  ManageRig r(fixture::page_document(1));
  ASSERT_TRUE(ext::run_row(lu::module_rows(), r.app(), "layers.manage"));
  r.settle();
  EXPECT_TRUE(r.gui.shows("This document has no layers. Use Import as Layer to add one."));
  for (const char* b : {"Move Up", "Move Down", "Properties\u2026", "Delete\u2026", "Merge\u2026", "Flatten\u2026"})
    EXPECT_TRUE(r.disabled(b)) << b;
  EXPECT_FALSE(r.disabled("Import as Layer\u2026"));
  ASSERT_TRUE(r.click("Import as Layer\u2026"));
  ASSERT_TRUE(r.st().import.has_value());
  EXPECT_EQ(r.st().import->name, "Layer 1");
}

TEST(LayersManager, PropertiesSaveAndHideOnScreenAndRefuseStaleLayers) {
  AlphaBeta ab;
  ManageRig r(ab.f);
  ASSERT_TRUE(ext::run_row(lu::module_rows(), r.app(), "layers.manage"));
  r.settle();
  ASSERT_TRUE(r.click("Properties\u2026"));
  ASSERT_TRUE(r.st().props.has_value());
  EXPECT_EQ(r.st().props->props.name, "Alpha");
  r.st().props->props.name = "   ";
  r.settle();
  EXPECT_TRUE(r.disabled("OK"));
  r.ok();
  EXPECT_TRUE(r.st().props.has_value());

  r.st().props->props.name = " Front ";
  r.st().props->props.visible = false;
  r.ok();
  EXPECT_EQ(r.status(), "Layer properties saved") << r.error();
  EXPECT_FALSE(r.st().props.has_value());
  EXPECT_EQ(r.labels(), (std::vector<std::string>{" Front ", "Beta"}));
  EXPECT_FALSE(quorsel_core::docedit::layers::props(*r.tab().doc, ab.alpha).visible);
  EXPECT_FALSE(r.tab().layers.empty());
  for (const auto& l : r.tab().layers)
    if (l.obj == ab.alpha) {
      EXPECT_FALSE(l.on);
    }

  // A window for a layer the document no longer lists does not write to that reference.
  quorsel_core::docedit::layers::LayerProperties gone;
  gone.name = "X";
  r.st().props = lu::PropsWindow{6, obj::ObjRef{900, 0}, gone};
  r.ok();
  EXPECT_EQ(r.error(), lu::kGone);
  EXPECT_TRUE(r.st().props.has_value());
}

TEST(ImportAsLayer, DefaultsFollowTheDocument) {
  struct Case {
    std::size_t pages;
    bool layers;
    std::string name;
  };
  for (const Case& c : {Case{8, false, "Layer 1"}, Case{3, true, "Layer 3"}}) {
    fixture::PdfFixture f = c.layers ? AlphaBeta(c.pages).f : fixture::page_document(c.pages);
    ManageRig r(f);
    ASSERT_TRUE(ext::run_row(lu::module_rows(), r.app(), "layers.import"));
    const auto& d = *r.st().import;
    EXPECT_EQ(d.name, c.name);
    EXPECT_EQ(d.source_page, c.pages - 1);
    EXPECT_EQ(d.scope, document_edit::Scope::CurrentPage);
    EXPECT_EQ(d.existing.has_value(), c.layers);
    r.settle();
    EXPECT_TRUE(r.gui.shows("of " + std::to_string(c.pages)));
    EXPECT_EQ(r.disabled("Add to existing layer"), !c.layers);
    EXPECT_EQ(r.disabled("Copy layers from source"), !c.layers);
  }
}

TEST(ImportAsLayer, ImportsANewTrimmedLayer) {
  ManageRig r(fixture::text_pages({"one", "two"}));
  ASSERT_TRUE(ext::run_row(lu::module_rows(), r.app(), "layers.import"));
  r.st().import->name = "   ";
  r.settle();
  EXPECT_TRUE(r.disabled("OK"));
  r.st().import->name = "  Stamp ";
  r.st().import->opacity = 0.5;
  r.ok();
  EXPECT_EQ(r.status(), "Layer imported") << r.error();
  EXPECT_FALSE(r.st().import.has_value());
  EXPECT_EQ(r.labels(), std::vector<std::string>{"Stamp"});
}

TEST(ImportAsLayer, RefusedSourcesLeaveThePreviousOne) {
  const auto plain = fixture::text_pages({"source words"}).bytes();
  const auto locked = fixture::qpdf_transform(plain, {"--encrypt", "", "owner", "256", "--extract=n", "--"});
  ASSERT_FALSE(locked.empty());
  fixture::TempFile no_copy("sealed.pdf");
  no_copy.write(locked);
  fixture::TempFile fine("fine.pdf");
  fine.write(plain);
  ManageRig r(fixture::page_document(2));
  ASSERT_TRUE(ext::run_row(lu::module_rows(), r.app(), "layers.import"));
  r.settle();

  r.h.dialogs.open_answers.push_back({no_copy.path()});
  ASSERT_TRUE(r.click("Browse\u2026"));
  ASSERT_TRUE(r.st().import.has_value());
  EXPECT_EQ(r.st().import->error, "\u201csealed.pdf\u201d does not allow copying its pages.");
  EXPECT_EQ(r.st().import->source, nullptr);

  // The sandboxed check turns a file down before it is parsed.
  r.app().pre_check = [](const std::filesystem::path&, const quorsel_core::document::SharedBytes&) { return false; };
  r.h.dialogs.open_answers.push_back({fine.path()});
  ASSERT_TRUE(r.click("Browse\u2026"));
  EXPECT_EQ(r.st().import->error, "\u201cfine.pdf\u201d was not opened.");
  EXPECT_EQ(r.st().import->source, nullptr);

  r.app().pre_check = [](const std::filesystem::path&, const quorsel_core::document::SharedBytes&) { return true; };
  r.h.dialogs.open_answers.push_back({fine.path()});
  ASSERT_TRUE(r.click("Browse\u2026"));
  EXPECT_FALSE(r.st().import->error.has_value());
  ASSERT_NE(r.st().import->source, nullptr);
  EXPECT_EQ(r.st().import->source_page, 0u);
  r.ok();
  EXPECT_EQ(r.status(), "Layer imported") << r.error();
  EXPECT_EQ(r.labels(), std::vector<std::string>{"Layer 1"});
}

}  // namespace layers_manage_ui_tests
