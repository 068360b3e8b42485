#include "app/document/tabs/tab.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/document/tabs/app.h"
#include "app/document/safety/safety.h"
#include "app/protect/password/password.h"
#include "app/forms/prepare/prepare.h"
#include "app/protect/certificates/cert.h"
#include "core/document/pubsec.h"
#include "core/document/security.h"
#include "core/forms/fields.h"
#include "core/forms/values.h"
#include "core/write/edit.h"
#include "core/write/save.h"
#include "core/xfa/packets.h"
#include "fakes.h"
#include "xfa/xfa_fixture.h"

namespace tirven {
namespace {

namespace qc = quorsel_core;
namespace xfa = qc::xfa;
using xfa::test::XfaPacket;
using xfa::test::XfaPdf;

const char* const kTxPre = "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\">";
const char* const kTxPost = "</xdp:xdp>";

// A name, a group not answered whose No button is "0", a group holding "0" that no button
// has, a box holding its off item, a field bound to a whole record.
const std::string kTxTemplate =
    "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"><subform name=\"form1\" layout=\"tb\">"
    "<field name=\"Name\" w=\"200pt\" h=\"20pt\"/>"
    "<exclGroup name=\"Ship\" layout=\"tb\"><field name=\"Yes\" w=\"20pt\" h=\"14pt\"><ui><checkButton/></ui>"
    "<items><text>1</text></items></field><field name=\"No\" w=\"20pt\" h=\"14pt\"><ui><checkButton/></ui>"
    "<items><text>0</text></items></field></exclGroup>"
    "<exclGroup name=\"G0\" layout=\"tb\"><field name=\"A\" w=\"20pt\" h=\"14pt\"><ui><checkButton/></ui>"
    "<items><text>1</text></items></field><field name=\"B\" w=\"20pt\" h=\"14pt\"><ui><checkButton/></ui>"
    "<items><text>2</text></items></field></exclGroup>"
    "<field name=\"Box\" w=\"20pt\" h=\"14pt\"><ui><checkButton/></ui><items><text>Y</text><text>N</text></items></field>"
    "<field name=\"Rec\" w=\"200pt\" h=\"20pt\"><bind match=\"dataRef\" ref=\"$.Rec\"/></field>"
    "</subform></template>";
const std::string kTxDatasets =
    "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data><form1><Name>Bob</Name>"
    "<G0>0</G0><Box>N</Box><Rec><a>1</a><b>2</b></Rec></form1></xfa:data></xfa:datasets>";

struct TxLayout {
  const char* what;
  XfaPdf pdf;
  bool has_data;
  std::string password;  // the source is protected with this open password
};

std::vector<TxLayout> tx_layouts() {
  XfaPdf direct({{"preamble", kTxPre}, {"template", kTxTemplate}, {"postamble", kTxPost}});
  direct.direct_form = true;
  return {
      {"array with datasets", XfaPdf({{"preamble", kTxPre}, {"template", kTxTemplate}, {"datasets", kTxDatasets, true},
                                      {"postamble", kTxPost}}),
       true, ""},
      {"array without datasets, with a postamble",
       XfaPdf({{"preamble", kTxPre}, {"template", kTxTemplate}, {"postamble", kTxPost}}), false, ""},
      {"single stream", XfaPdf({{"", kTxPre + kTxTemplate + kTxDatasets + kTxPost}}), true, ""},
      {"direct AcroForm", direct, false, ""},
      {"encrypted with an open password",
       XfaPdf({{"preamble", kTxPre}, {"template", kTxTemplate}, {"datasets", kTxDatasets}, {"postamble", kTxPost}}),
       true, "open"},
  };
}

std::vector<std::uint8_t> tx_source_bytes(const TxLayout& l) {
  auto bytes = xfa::test::xfa_pdf_bytes(l.pdf);
  if (l.password.empty()) return bytes;
  auto plain = qc::document::Document::from_bytes(bytes);
  EXPECT_TRUE(plain);
  auto locked = qc::save::protect(*plain, qc::fixture::bytes_of(l.password), qc::fixture::bytes_of("owner"), -4);
  EXPECT_TRUE(locked);
  return locked ? *locked : bytes;
}

const qc::forms::Field* tx_field(const std::vector<qc::forms::Field>& fields, const std::string& name) {
  for (const auto& f : fields)
    if (f.name == name) return &f;
  return nullptr;
}

// Sets field values on the tab's shown document as the form filler does.
void tx_fill(tab::Tab& t, const std::vector<std::pair<std::string, qc::forms::FieldValue>>& values) {
  const auto fields = qc::forms::fields(*t.doc);
  auto bytes = qc::edit::apply_shared(*t.doc, [&](qc::edit::Edit& e) -> std::expected<void, qc::Error> {
    for (const auto& [name, value] : values) {
      const auto* f = tx_field(fields, name);
      if (!f) return std::unexpected(qc::Error::malformed("no field " + name));
      if (auto r = qc::forms::set_value(e, *f, value); !r) return r;
    }
    return {};
  });
  ASSERT_TRUE(bytes) << bytes.error().debug();
  ASSERT_TRUE(t.apply_edit(std::move(*bytes)));
}

tab::Tab tx_open(const qc::fixture::TempFile& file, const std::string& password = {}) {
  auto doc = qc::document::Document::open_with_password(
      file.path(), password.empty() ? std::nullopt : std::optional<std::string>(password));
  EXPECT_TRUE(doc);
  return tab::Tab(std::move(*doc), prefs::Prefs{}, file.path());
}

// The XFA packets' texts joined in order, each stream as qpdf decodes it.
std::string tx_joined_by_qpdf(const qc::document::Document& doc, const qc::fixture::TempFile& file,
                              const std::string& password) {
  const auto form = xfa::acroform(doc);
  if (!form) return "no form";
  const qc::obj::Object* entry = form->get("XFA");
  std::vector<qc::obj::ObjRef> refs;
  if (const auto* r = entry ? entry->as_ref() : nullptr) refs.push_back(*r);
  if (const auto* a = entry ? entry->as_array() : nullptr)
    for (std::size_t i = 1; i < a->size(); i += 2)
      if (const auto* r = (*a)[i].as_ref()) refs.push_back(*r);
  std::string joined;
  for (const qc::obj::ObjRef& r : refs) {
    std::vector<std::string> argv{"qpdf"};
    if (!password.empty()) argv.push_back("--password=" + password);
    argv.insert(argv.end(), {"--show-object=" + std::to_string(r.num), "--filtered-stream-data", file.path().string()});
    const auto out = qc::fixture::program_output(argv);
    if (!out) return "qpdf failed";
    joined += *out;
  }
  return joined;
}

std::string tx_xpath(const std::string& xml, const std::string& expr) {
  const qc::fixture::TempFile f("joined.xml");
  f.write(qc::fixture::bytes_of(xml));
  std::string out = qc::fixture::program_output({"xmllint", "--xpath", expr, f.path().string()}).value_or("xmllint failed");
  if (out.ends_with('\n')) out.pop_back();
  return out;
}

TEST(TabXfa, SavesOnlyChangedValuesIntoEachPacketLayout) {
  if (!qc::fixture::have_program("qpdf") || !qc::fixture::have_program("xmllint")) GTEST_SKIP() << "qpdf or xmllint missing";
  for (const TxLayout& l : tx_layouts()) {
    SCOPED_TRACE(l.what);
    const qc::fixture::TempFile file("form.pdf");
    const std::vector<std::uint8_t> original = tx_source_bytes(l);
    file.write(original);
    tab::Tab t = tx_open(file, l.password);
    ASSERT_TRUE(t.xfa);
    EXPECT_EQ(&t.rights(), t.xfa->source.get());
    ASSERT_NE(tx_field(qc::forms::fields(*t.doc), "form1[0].Name[0]"), nullptr);

    // Nothing changed: nothing is written into the form.
    ASSERT_TRUE(t.save_checked(std::nullopt, false));
    EXPECT_EQ(qc::fixture::read_file(file.path()), original);

    tx_fill(t, {{"form1[0].Name[0]", qc::forms::FieldValue::of_text("Ann & <Co>")},
                {"form1[0].Ship[0]", qc::forms::FieldValue::of_name("0")}});
    const auto saved = t.save_checked(std::nullopt, false);
    ASSERT_TRUE(saved) << saved.error().message();
    const std::vector<std::uint8_t> now = qc::fixture::read_file(file.path());
    ASSERT_GT(now.size(), original.size());
    EXPECT_TRUE(std::equal(original.begin(), original.end(), now.begin()));
    EXPECT_EQ(qc::fixture::qpdf_check(now, l.password), 0);

    // Reopened, the merge shows the new values.
    auto reopened = qc::document::Document::from_bytes(
        now, l.password.empty() ? std::nullopt : std::optional<std::string>(l.password));
    ASSERT_TRUE(reopened);
    const auto rendered = xfa::render(*reopened);
    ASSERT_TRUE(rendered);
    const auto shown = qc::document::Document::from_bytes(rendered->bytes);
    ASSERT_TRUE(shown);
    const auto fields = qc::forms::fields(*shown);
    EXPECT_EQ(tx_field(fields, "form1[0].Name[0]")->value.as_text(), "Ann & <Co>");
    EXPECT_EQ(tx_field(fields, "form1[0].Ship[0]")->value.as_text(), "0");

    // The packets as another reader sees them: well-formed, holding the values.
    const std::string joined = tx_joined_by_qpdf(*reopened, file, l.password);
    EXPECT_EQ(xfa::test::xmllint_complaint(joined), "") << joined;
    EXPECT_EQ(tx_xpath(joined, "string(//*[local-name()='data']/form1/Name)"), "Ann & <Co>");
    EXPECT_EQ(tx_xpath(joined, "string(//*[local-name()='data']/form1/Ship)"), "0");
    EXPECT_EQ(tx_xpath(joined, "count(//*[local-name()='datasets'])"), "1");
    if (l.has_data) {
      // Untouched data keeps its elements and texts.
      EXPECT_EQ(tx_xpath(joined, "string(//*[local-name()='data']/form1/G0)"), "0");
      EXPECT_EQ(tx_xpath(joined, "string(//*[local-name()='data']/form1/Box)"), "N");
      EXPECT_EQ(tx_xpath(joined, "string(//*[local-name()='data']/form1/Rec/b)"), "2");
    }
    if (l.pdf.packets.size() == 1) {
      // A single stream keeps its text outside the datasets.
      EXPECT_TRUE(joined.starts_with(std::string(kTxPre) + kTxTemplate)) << joined;
      EXPECT_TRUE(joined.ends_with(kTxPost));
    }

    // A second save with nothing new changes nothing.
    ASSERT_TRUE(t.save_checked(std::nullopt, false));
    EXPECT_EQ(qc::fixture::read_file(file.path()), now);
  }
}

TEST(TabXfa, RefusesWhatTheFormCannotKeep) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::function<qc::document::SharedBytes(const qc::document::Document&)> change;  // beside the value
    std::string message;
  };
  // The first page's dictionary with one entry replaced.
  const auto page_entry = [](const char* key, qc::obj::Object value) {
    return [key, value](const qc::document::Document& doc) {
      auto bytes = qc::edit::apply_shared(doc, [&](qc::edit::Edit& e) -> std::expected<void, qc::Error> {
        auto page = e.page_dict(0);
        if (!page) return std::unexpected(page.error());
        page->second.set(key, value);
        e.update().set(page->first, qc::obj::Object(std::move(page->second)));
        return {};
      });
      return bytes ? std::move(*bytes) : nullptr;
    };
  };
  const XfaPdf plain({{"template", kTxTemplate}, {"datasets", kTxDatasets}});
  XfaPdf certified = plain;
  certified.docmdp = 1;
  auto open_plain = qc::document::Document::from_bytes(xfa::test::xfa_pdf_bytes(plain));
  ASSERT_TRUE(open_plain);
  // Every right but filling in forms and commenting.
  const auto no_filling = qc::save::protect(*open_plain, {}, qc::fixture::bytes_of("owner"), -4 & ~0x120);
  ASSERT_TRUE(no_filling);
  const std::string not_allowed = "filling in this XFA form is not allowed by its security settings or certification";
  const std::vector<Case> cases = {
      {"protected against filling", *no_filling, nullptr, not_allowed},
      {"certified at level 1", xfa::test::xfa_pdf_bytes(certified), nullptr, not_allowed},
      {"a comment on the rendering", xfa::test::xfa_pdf_bytes(plain),
       [](const qc::document::Document& doc) { return fakes::shared_square(doc, 40); }, tab::kXfaKeepsOnlyValues},
      {"a page turned", xfa::test::xfa_pdf_bytes(plain), page_entry("Rotate", qc::obj::Object(90)),
       tab::kXfaKeepsOnlyValues},
      {"a page's resources changed", xfa::test::xfa_pdf_bytes(plain),
       page_entry("Resources", qc::obj::Object(qc::obj::Dict())), tab::kXfaKeepsOnlyValues},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const qc::fixture::TempFile file("form.pdf");
    file.write(c.bytes);
    tab::Tab t = tx_open(file);
    ASSERT_TRUE(t.xfa);
    // The rendering itself allows everything; the rights are the form's.
    EXPECT_TRUE(qc::document::permissions(*t.doc).fill_forms);
    tx_fill(t, {{"form1[0].Name[0]", qc::forms::FieldValue::of_text("Ann")}});
    if (c.change) {
      auto changed = c.change(*t.doc);
      ASSERT_TRUE(changed);
      ASSERT_TRUE(t.apply_edit(std::move(changed)));
    }
    const auto saved = t.save_checked(std::nullopt, false);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message(), qc::persist::SaveError::invalid(c.message).message());
    EXPECT_EQ(qc::fixture::read_file(file.path()), c.bytes);
    EXPECT_TRUE(t.modified);
  }
}

TEST(TabXfa, RevertRendersAgainAndPrepareFormRefuses) {
  const qc::fixture::TempFile file("form.pdf");
  file.write(xfa::test::xfa_pdf_bytes(XfaPdf({{"template", kTxTemplate}, {"datasets", kTxDatasets}})));
  fakes::AppHarness h;
  h.app.tabs.push_back(tx_open(file));
  h.app.active = 0;
  tab::Tab& t = h.app.tabs.back();
  ASSERT_TRUE(t.xfa);
  tx_fill(t, {{"form1[0].Name[0]", qc::forms::FieldValue::of_text("Ann")}});
  ASSERT_TRUE(t.revert());
  ASSERT_TRUE(t.xfa);
  EXPECT_FALSE(t.modified);
  EXPECT_EQ(tx_field(qc::forms::fields(*t.doc), "form1[0].Name[0]")->value.as_text(), "Bob");

  h.app.toggle_prepare_form();
  EXPECT_FALSE(h.app.prepare.has_value());
  EXPECT_EQ(h.app.dialogs.error, prepare::kXfaRefused);

  // Prepare Form on a plain tab does not follow the switch to the rendered form.
  h.app.dialogs.error.reset();
  h.app.tabs.emplace_back(fakes::pages(1), h.app.prefs);
  h.app.active = 1;
  h.app.toggle_prepare_form();
  ASSERT_TRUE(h.app.prepare.has_value());
  h.app.active = 0;
  EXPECT_FALSE(prepare::follow_tab(h.app));
  EXPECT_FALSE(h.app.prepare.has_value());
  EXPECT_EQ(h.app.visible_status(), prepare::kXfaRefused);
}

TEST(TabXfa, AFormPastItsBoundsShowsTheFilesPagesAndSaysWhy) {
  std::string many = "<template><subform name=\"f\" layout=\"tb\">";
  for (int i = 0; i < 6000; ++i) many += "<subform><breakBefore targetType=\"pageArea\"/><field name=\"x\"/></subform>";
  many += "</subform></template>";
  std::string deep = "<template>";
  for (int i = 0; i < 300; ++i) deep += "<subform>";
  for (int i = 0; i < 300; ++i) deep += "</subform>";
  deep += "</template>";
  const struct {
    std::string tmpl;
    const char* bound;
  } cases[] = {
      {many, "more than 5000 pages"},
      {"<template><subform name=\"f\"><subform name=\"R\"><occur initial=\"4294967295\" max=\"-1\"/>"
       "<field name=\"x\"/></subform></subform></template>",
       "more than 100000 instances"},
      {deep, "nested deeper than 256 levels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bound);
    const qc::fixture::TempFile file("big.pdf");
    file.write(xfa::test::xfa_pdf_bytes(XfaPdf({{"template", c.tmpl}})));
    fakes::AppHarness h;
    h.app.open_path(file.path());
    ASSERT_EQ(h.app.tabs.size(), 1u);
    const tab::Tab& t = h.app.tabs.front();
    EXPECT_FALSE(t.xfa);
    EXPECT_EQ(t.doc->page_count(), 1u);
    EXPECT_EQ(h.app.visible_status(), "This XFA form could not be drawn (XFA form too large: " + std::string(c.bound) +
                                          "); the file's own pages are shown.");
  }
}

// A static form: the rendering's own fields, with the packets (the datasets deflated) beside them.
std::vector<std::uint8_t> tx_static_form(const std::string& datasets) {
  const auto dynamic = qc::document::Document::from_bytes(
      xfa::test::xfa_pdf_bytes(XfaPdf({{"template", kTxTemplate}, {"datasets", datasets}})));
  EXPECT_TRUE(dynamic);
  const auto rendered = dynamic ? xfa::render(*dynamic) : std::unexpected(qc::Error::invalid());
  EXPECT_TRUE(rendered);
  if (!rendered) return {};
  const auto shown = qc::document::Document::from_bytes(rendered->bytes);
  EXPECT_TRUE(shown);
  auto with_packets = qc::edit::apply(*shown, [&](qc::edit::Edit& e) -> std::expected<void, qc::Error> {
    qc::obj::Array packets;
    for (const auto& [name, text] : {std::pair<std::string, std::string>{"template", kTxTemplate}, {"datasets", datasets}}) {
      const qc::obj::ObjRef ref = e.update().alloc();
      e.update().set(ref, qc::obj::Object(qc::obj::Stream::deflated(qc::obj::Dict(), qc::fixture::bytes_of(text))));
      packets.push_back(qc::obj::Object::string(name));
      packets.push_back(qc::obj::Object(ref));
    }
    const auto catalog = e.dict(e.update().root());
    const qc::obj::ObjRef* form_ref = catalog ? catalog->get("AcroForm")->as_ref() : nullptr;
    if (!form_ref) return std::unexpected(qc::Error::malformed("no form"));
    auto form = e.dict(*form_ref);
    form->set("XFA", qc::obj::Object(std::move(packets)));
    e.update().set(*form_ref, qc::obj::Object(std::move(*form)));
    return {};
  });
  EXPECT_TRUE(with_packets);
  return with_packets ? std::move(*with_packets) : std::vector<std::uint8_t>{};
}

std::string tx_datasets_text(const qc::document::Document& doc) {
  const auto p = xfa::packets(doc);
  if (!p || !*p || !(*p)->datasets) return "no datasets";
  std::string text;
  (*p)->datasets->write_xml(text);
  return text;
}

TEST(TabXfa, StaticFormsUpdateTheirDataOnSave) {
  const qc::fixture::TempFile file("static.pdf");
  file.write(tx_static_form(kTxDatasets));
  tab::Tab t = tx_open(file);
  ASSERT_FALSE(t.xfa);
  ASSERT_TRUE(t.static_xfa_saved);
  EXPECT_EQ(&t.rights(), t.doc.get());
  tx_fill(t, {{"form1[0].Name[0]", qc::forms::FieldValue::of_text("Ann")}});
  const auto saved = t.save_checked(std::nullopt, false);
  ASSERT_TRUE(saved) << saved.error().message();
  const auto reopened = qc::document::Document::open_with_password(file.path());
  ASSERT_TRUE(reopened);
  const std::string text = tx_datasets_text(*reopened);
  // Only existing data is updated: the changed name, nothing created for the others.
  EXPECT_NE(text.find("<Name>Ann</Name>"), std::string::npos) << text;
  EXPECT_EQ(text.find("<Ship"), std::string::npos) << text;
  EXPECT_NE(text.find("<Box>N</Box>"), std::string::npos) << text;
  // The tab's document is what was written: the next change appends to it.
  EXPECT_EQ(*t.doc->data(), qc::fixture::read_file(file.path()));
}

TEST(TabXfa, AStaticFormWhoseDataCannotBeUpdatedIsNotSaved) {
  // Datasets past a stream limit lowered after opening: the write-back fails, and so does the
  // save, which leaves the file as it was and the tab with its values.
  std::string big = kTxDatasets;
  big.insert(big.find("</form1>"), "<Pad>" + std::string(std::size_t{1100} * 1024, 'x') + "</Pad>");
  const qc::fixture::TempFile file("static.pdf");
  const std::vector<std::uint8_t> original = tx_static_form(big);
  file.write(original);
  tab::Tab t = tx_open(file);
  ASSERT_TRUE(t.static_xfa_saved);
  tx_fill(t, {{"form1[0].Name[0]", qc::forms::FieldValue::of_text("Ann")}});
  ::setenv("QUORSEL_MAX_STREAM_MB", "1", 1);
  const auto saved = t.save_checked(std::nullopt, false);
  ::unsetenv("QUORSEL_MAX_STREAM_MB");
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().message().ends_with(
      "The form's XFA data could not be updated (XFA form too large: a packet decodes past the stream limit of "
      "1048576 bytes)."))
      << saved.error().message();
  EXPECT_EQ(qc::fixture::read_file(file.path()), original);
  EXPECT_TRUE(t.modified);
  EXPECT_EQ(tx_field(qc::forms::fields(*t.doc), "form1[0].Name[0]")->value.as_text(), "Ann");
}

TEST(TabXfa, SecurityChangedOnARenderedFormIsWhatIsSaved) {
  // Protecting and unprotecting act on the form as opened: the rendering is never saved.
  const qc::fixture::TempFile file("dynamic.pdf");
  file.write(tx_source_bytes(tx_layouts()[0]));
  fakes::AppHarness h;
  h.app.tabs.push_back(tx_open(file));
  h.app.active = 0;
  tab::Tab& t = h.app.tabs[0];
  ASSERT_TRUE(t.xfa);
  tx_fill(t, {{"form1[0].Name[0]", qc::forms::FieldValue::of_text("Ann")}});

  password::ProtectDialog dialog;
  dialog.open_password.text = dialog.confirm.text = "pw";
  password::apply_protect(h.app, dialog);
  ASSERT_FALSE(h.app.dialogs.error) << *h.app.dialogs.error;
  ASSERT_TRUE(t.xfa) << "the protected form is shown rendered again";
  EXPECT_TRUE(t.modified);
  ASSERT_TRUE(t.save_checked(std::nullopt, false));
  const auto without = qc::document::Document::open_with_password(file.path());
  ASSERT_FALSE(without) << "the saved form is protected";
  EXPECT_EQ(without.error().kind(), qc::Error::Kind::PasswordRequired);
  EXPECT_EQ(qc::fixture::run_program({"qpdf", "--password=pw", "--check", file.path().string()}), 0);
  auto locked = qc::document::Document::open_with_password(file.path(), std::string("pw"));
  ASSERT_TRUE(locked);
  EXPECT_NE(tx_datasets_text(*locked).find("<Name>Ann</Name>"), std::string::npos) << tx_datasets_text(*locked);

  // Values typed after protecting go into the protected form too.
  tx_fill(t, {{"form1[0].Name[0]", qc::forms::FieldValue::of_text("Cy")}});
  password::finish_remove(h.app);
  ASSERT_FALSE(h.app.dialogs.error) << *h.app.dialogs.error;
  ASSERT_TRUE(t.xfa);
  ASSERT_TRUE(t.save_checked(std::nullopt, false));
  auto open = qc::document::Document::open_with_password(file.path());
  ASSERT_TRUE(open) << "security removed";
  EXPECT_FALSE(qc::document::security(*open).encrypted);
  EXPECT_NE(tx_datasets_text(*open).find("<Name>Cy</Name>"), std::string::npos) << tx_datasets_text(*open);
}

TEST(TabXfa, ARecoveredFormComesBackRenderedWithItsValues) {
  const qc::fixture::TempFile file("dynamic.pdf");
  file.write(tx_source_bytes(tx_layouts()[0]));
  const std::filesystem::path folder = file.folder() / "recovery";
  {
    fakes::AppHarness h;
    h.app.tabs.push_back(tx_open(file));
    tx_fill(h.app.tabs[0], {{"form1[0].Name[0]", qc::forms::FieldValue::of_text("Ann")}});
    h.app.safety.start(folder);
    ASSERT_TRUE(h.app.safety.running());
    safety::send_checkpoints(h.app.safety, h.app.tabs, 0);
    ASSERT_TRUE(h.app.safety.stop(std::chrono::seconds(30)));
  }
  fakes::AppHarness h;
  h.app.safety.start(folder);
  ASSERT_EQ(h.app.safety.checkpoints.size(), 1u);
  safety::recover(h.app, 0);
  ASSERT_EQ(h.app.tabs.size(), 1u);
  const tab::Tab& t = h.app.tabs[0];
  ASSERT_TRUE(t.xfa) << "a recovered form is the form again, not its rendering as a plain form";
  const auto* name = tx_field(qc::forms::fields(*t.doc), "form1[0].Name[0]");
  ASSERT_TRUE(name);
  EXPECT_EQ(name->value.text, "Ann");
  EXPECT_TRUE(h.app.safety.stop(std::chrono::seconds(30)));
}

TEST(TabXfa, CertificateSecurityOnARenderedFormIsWhatIsSaved) {
  const qc::fixture::TempFile file("dynamic.pdf");
  file.write(tx_source_bytes(tx_layouts()[0]));
  const std::filesystem::path pem = file.folder() / "me.pem";
  ASSERT_EQ(qc::fixture::run_program({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                                      (file.folder() / "me.key").string(), "-out", pem.string(), "-days", "2",
                                      "-subj", "/CN=me"}),
            0);
  fakes::AppHarness h;
  h.app.tabs.push_back(tx_open(file));
  h.app.active = 0;
  tab::Tab& t = h.app.tabs[0];
  tx_fill(t, {{"form1[0].Name[0]", qc::forms::FieldValue::of_text("Ann")}});
  protect::cert::RecipientsEdit edit;
  ASSERT_TRUE(edit.add_file(pem));
  ASSERT_EQ(protect::cert::protect_with(h.app, edit.recipients, true), std::nullopt);
  ASSERT_TRUE(t.xfa);
  ASSERT_TRUE(t.save_checked(std::nullopt, false));
  const auto saved = qc::fixture::read_file(file.path());
  const auto info = qc::pubsec::info(saved);
  ASSERT_TRUE(info) << "the file written is certificate-protected";
  EXPECT_EQ(info->recipients.size(), 1u);
  const auto plain = qc::document::Document::open_with_password(file.path());
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().kind(), qc::Error::Kind::UnsupportedEncryption);
  // The tab goes on with the form as saved, still rendered.
  ASSERT_TRUE(t.xfa);
  EXPECT_NE(tx_datasets_text(*t.xfa->source).find("<Name>Ann</Name>"), std::string::npos);
}

}  // namespace
}  // namespace tirven
