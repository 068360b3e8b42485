// Document scripts as other readers see them: MuPDF runs a stored function from a field's
// Calculate, and a real manual's named destinations survive a script being added.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/forms/docjs.h"
#include "forms/form_fixture.h"
#include "pdf_fixture.h"

namespace quorsel_core::docjs {
namespace {

namespace fx = quorsel_core::fixture;

constexpr const char* kPeerFill = R"(var doc = new PDFDocument(scriptArgs[0]);
doc.enableJS();
var page = doc.loadPage(0);
var widgets = page.getWidgets();
for (var k = 0; k < widgets.length; ++k)
  if (widgets[k].getLabel() == "a") { widgets[k].setTextValue("21"); widgets[k].update(); }
page.update();
doc.save(scriptArgs[1], "incremental");
)";

// Field a, and field t whose Calculate calls the document-level function twice.
std::vector<std::uint8_t> peer_form() {
  fx::FormFixture form;
  const auto text_field = [](const char* name, double y) {
    return fx::FormFixture::widget({20, y, 300, y + 18})
        .with("FT", obj::Object::name("Tx"))
        .with("T", obj::Object::string(name))
        .with("P", obj::Object(fx::FormFixture::page_ref(0)))
        .with("DA", obj::Object::string("/Helv 10 Tf 0 g"));
  };
  const obj::ObjRef a = form.add_widget(text_field("a", 700), 0);
  obj::Dict t = text_field("t", 660);
  t.set("AA", obj::Object(obj::Dict().with(
                  "C", obj::Object(obj::Dict::typed("Action")
                                       .with("S", obj::Object::name("JavaScript"))
                                       .with("JS", obj::Object::string(
                                                       "event.value = twice(Number(this.getField(\"a\").value));"))))));
  const obj::ObjRef tr = form.add_widget(std::move(t), 0);
  form.top(a);
  form.top(tr);
  form.form.set("CO", obj::Object(obj::Array{obj::Object(tr)}));
  form.form.set("DA", obj::Object::string("/Helv 0 Tf 0 g"));
  return form.finish().bytes();
}

TEST(DocScriptsPeer, MuPdfCallsAStoredFunctionFromACalculation) {
  if (!fx::have_program("mutool")) GTEST_SKIP() << "mutool is not installed";
  const std::string function = "function twice(x) { return 2 * x; }\n";
  struct Case {
    const char* what;
    std::string script;
  };
  const std::vector<Case> cases = {
      {"a text string", function},
      {"a 5,000-byte Flate stream", function + "//" + std::string(5000 - function.size() - 3, 'x') + "\n"},
  };
  const auto doc = fx::open_document(peer_form());
  ASSERT_TRUE(doc);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto bytes = edit::apply(*doc, [&](edit::Edit& e) { return set_script(e, "init", c.script); });
    ASSERT_TRUE(bytes);
    fx::TempFile in("in.pdf");
    in.write(*bytes);
    fx::write_text(in.folder() / "fill.js", kPeerFill);
    const auto out = in.folder() / "out.pdf";
    ASSERT_EQ(fx::run_program({"mutool", "run", (in.folder() / "fill.js").string(), in.path().string(), out.string()}), 0);
    auto filled = document::Document::open_with_password(out, std::nullopt);
    ASSERT_TRUE(filled);
    std::map<std::string, std::string> values;
    for (const auto& f : forms::fields(*filled)) values[f.name] = f.value.as_text();
    EXPECT_EQ(values["a"], "21");
    EXPECT_EQ(values["t"], "42");
  }
}

TEST(DocScriptsPeer, ARealManualKeepsItsDestinations) {
  const std::filesystem::path manual = "/usr/share/doc/libtasn1-doc/libtasn1.pdf";
  if (!std::filesystem::exists(manual)) GTEST_SKIP() << "libtasn1-doc is not installed";
  if (!fx::have_program("pdfinfo") || !fx::have_program("qpdf")) GTEST_SKIP() << "pdfinfo or qpdf is missing";
  const auto before = fx::program_output({"pdfinfo", "-dests", manual.string()});
  ASSERT_TRUE(before);
  ASSERT_NE(before->find("Introduction"), std::string::npos);
  const auto doc = fx::open_document(fx::read_file(manual));
  ASSERT_TRUE(doc);
  auto bytes = edit::apply(*doc, [](edit::Edit& e) { return set_script(e, "init", "var opened = true;"); });
  ASSERT_TRUE(bytes);
  EXPECT_EQ(fx::qpdf_check(*bytes), 0);
  fx::TempFile out("manual.pdf");
  out.write(*bytes);
  EXPECT_EQ(fx::program_output({"pdfinfo", "-dests", out.path().string()}), before);
  const auto reopened = fx::open_document(*bytes);
  ASSERT_TRUE(reopened);
  EXPECT_EQ(scripts(*reopened), (std::vector<ScriptEntry>{{"init", "var opened = true;"}}));
}

}  // namespace
}  // namespace quorsel_core::docjs
