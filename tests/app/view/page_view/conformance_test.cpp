#include "app/view/page_view/conformance.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "app/document/tabs/app.h"
#include "app/shell/window/window_ui.h"
#include "fakes.h"
#include "headless_gui.h"
#include "object_shorthand.h"
#include "pdf_fixture.h"

namespace {

using namespace tirven;
namespace fixture = quorsel_core::testing;
using quorsel_core::document::Document;
using tirven::testing::HeadlessGui;

std::string packet(std::string_view description) {
  return "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
         "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">" +
         std::string(description) + "</rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
}
constexpr std::string_view kNs = "xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\"";

TEST(PdfaClaim, NamesThePartAndLevelAsTheStandardDoes) {
  struct Case {
    const char* name;
    std::string xmp;
    std::optional<std::string> claim;
  };
  const std::string ns(kNs);
  const std::vector<Case> cases{
      {"attributes", packet("<rdf:Description rdf:about=\"\" " + ns + " pdfaid:part=\"2\" pdfaid:conformance=\"B\"/>"),
       "PDF/A-2b"},
      {"elements", packet("<rdf:Description rdf:about=\"\" " + ns +
                          "><pdfaid:part>1</pdfaid:part><pdfaid:conformance>A</pdfaid:conformance></rdf:Description>"),
       "PDF/A-1a"},
      {"spaces around the values", packet("<rdf:Description " + ns + "><pdfaid:part> 3 </pdfaid:part>"
                                          "<pdfaid:conformance>\nu\n</pdfaid:conformance></rdf:Description>"),
       "PDF/A-3u"},
      {"no level (PDF/A-4)", packet("<rdf:Description " + ns + " pdfaid:part=\"4\"/>"), "PDF/A-4"},
      {"a level that is not one letter", packet("<rdf:Description " + ns + " pdfaid:part=\"2\" pdfaid:conformance=\"BB\"/>"),
       "PDF/A-2"},
      {"no claim", packet("<rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:format>application/pdf"
                          "</dc:format></rdf:Description>"),
       std::nullopt},
      {"a part past the standard's", packet("<rdf:Description " + ns + " pdfaid:part=\"5\"/>"), std::nullopt},
      {"a part that is no number", packet("<rdf:Description " + ns + " pdfaid:part=\"two\"/>"), std::nullopt},
      {"an empty part", packet("<rdf:Description " + ns + " pdfaid:part=\"\" pdfaid:conformance=\"B\"/>"), std::nullopt},
      {"not XMP at all", "pdfaid:part", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(conformance::pdfa_claim(c.xmp), c.claim) << c.name;
}

// A one-page document whose catalog carries `xmp` as its Metadata stream.
Document with_metadata(const std::string& xmp) {
  auto f = fixture::page_document(1);
  const auto meta = f.add(fixture::stream(xmp, quorsel_core::obj::Dict()
                                                   .with("Type", fixture::name("Metadata"))
                                                   .with("Subtype", fixture::name("XML"))));
  auto catalog = *f.objects.at(quorsel_core::obj::ObjRef{1, 0}).as_dict();
  catalog.set("Metadata", quorsel_core::obj::Object(meta));
  f.set(1, std::move(catalog));
  return *Document::from_bytes(f.bytes());
}

struct PdfaBar : ::testing::Test {
  HeadlessGui gui;
  fakes::AppHarness h;
  app::Rect area;
  std::function<void()> draw = [this] {
    area = app::Rect{{0, 0}, ImGui::GetIO().DisplaySize};
    conformance::pdfa_bar(h.app, area);
  };
  static constexpr std::string_view kText =
      "This document claims conformance with PDF/A-2b. Changes saved to it may make it no longer conform.";

  void open_tab(Document doc) {
    h.app.tabs.emplace_back(std::move(doc), h.app.prefs);
    h.app.active = h.app.tabs.size() - 1;
  }
  void frames(int n = 2) {
    for (int i = 0; i < n; ++i) gui.frame(draw);
  }
  std::string claiming() const {
    return packet("<rdf:Description rdf:about=\"\" " + std::string(kNs) +
                  " pdfaid:part=\"2\" pdfaid:conformance=\"B\"/>");
  }
};

TEST_F(PdfaBar, ShownAboveAClaimingDocumentOnlyAndDismissedPerTab) {
  open_tab(fakes::pages(1));  // no metadata
  frames();
  EXPECT_EQ(gui.find(kText), nullptr);
  EXPECT_EQ(area.min.y, 0.0f);

  open_tab(with_metadata(claiming()));
  frames();
  EXPECT_NE(gui.find(kText), nullptr);
  EXPECT_GE(area.min.y, 20.0f);  // the bar takes its room at the top

  open_tab(with_metadata(claiming()));
  frames();
  ASSERT_TRUE(gui.click("Dismiss", draw));
  frames();
  EXPECT_EQ(gui.find(kText), nullptr);
  EXPECT_EQ(area.min.y, 0.0f);

  // The other claiming tab keeps its bar; the one without a claim still has none.
  h.app.active = 1;
  frames();
  EXPECT_NE(gui.find(kText), nullptr);
  h.app.active = 0;
  frames();
  EXPECT_EQ(gui.find(kText), nullptr);
}

TEST_F(PdfaBar, FollowsTheDocumentWhenItsMetadataChanges) {
  open_tab(with_metadata(claiming()));
  frames();
  EXPECT_NE(gui.find(kText), nullptr);
  // The document replaced, as an edit of its metadata or a reload does: the claim is read again.
  h.app.tabs.back().doc = std::make_shared<const Document>(with_metadata(packet("<rdf:Description/>")));
  ++h.app.tabs.back().revision;
  frames();
  EXPECT_EQ(gui.find(kText), nullptr);
}

}  // namespace
