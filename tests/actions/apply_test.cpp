// Steps carried out on small generated documents, each result checked by qpdf, pdftotext and
// reopening.

#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "actions/apply.h"
#include "actions/catalogue.h"
#include "ocr/ocr.h"
#include "core/content/images.h"
#include "pdf_fixture.h"

namespace {

namespace qa = quorsel_actions;
namespace qt = quorsel_core::testing;
namespace obj = quorsel_core::obj;

obj::Object pdf_text(std::string s) { return obj::Object(obj::String{std::move(s)}); }

// Three pages with an Info dictionary; the catalog opens in full screen.
qt::PdfFixture three_pages() {
  auto f = qt::page_document(3);
  obj::Dict info;
  info.set("Title", pdf_text("Old title"));
  info.set("Author", pdf_text("Old author"));
  info.set("Subject", pdf_text("Old subject"));
  info.set("Keywords", pdf_text("old, words"));
  f.info = f.add(obj::Object(std::move(info)));
  qt::catalog_of(f).set("PageMode", obj::Object::name("FullScreen"));
  return f;
}

struct StepRun {
  std::vector<std::uint8_t> bytes;
  std::vector<std::string> notes;
};

std::expected<StepRun, std::string> run_step(const qa::sequence::Command& c, const std::vector<std::uint8_t>& input,
                                             const qa::RunInputs& inputs, std::optional<std::uint64_t>& bates) {
  auto doc = qt::must_open(input);
  std::vector<qa::ExtraOutput> extra;
  StepRun out;
  auto r = qa::apply(c, doc, inputs, bates, extra, out.notes);
  if (!r) return std::unexpected(r.error());
  out.bytes = std::move(*r);
  return out;
}

std::expected<StepRun, std::string> run_step(const qa::sequence::Command& c, const std::vector<std::uint8_t>& input,
                                             const qa::RunInputs& inputs = {}) {
  std::optional<std::uint64_t> bates;
  return run_step(c, input, inputs, bates);
}

// qpdf's rendering of one object of the file, in PDF syntax.
std::string show(const std::vector<std::uint8_t>& bytes, const std::string& which, const std::string& password = {}) {
  qt::TempFile file;
  file.write(bytes);
  std::vector<std::string> argv = {"qpdf", "--show-object=" + which, "--filtered-stream-data"};
  if (!password.empty()) argv.push_back("--password=" + password);
  argv.push_back(file.path().string());
  return qt::program_output(argv).value_or("(qpdf failed)");
}

std::string text_of_pdf(const std::vector<std::uint8_t>& bytes) {
  qt::TempFile file;
  file.write(bytes);
  return qt::program_output({"pdftotext", "-layout", file.path().string(), "-"}).value_or("(pdftotext failed)");
}

std::string info_of(const std::vector<std::uint8_t>& bytes) {
  const std::string trailer = show(bytes, "trailer");
  const auto at = trailer.find("/Info ");
  if (at == std::string::npos) return "(no Info)";
  const auto num = std::stoi(trailer.substr(at + 6));
  return show(bytes, std::to_string(num));
}

qa::sequence::Item leave_list(std::string field) {
  return qa::sequence::Item{"LeaveAsIs", {}, std::nullopt, {{std::move(field), "boolean", "true", {}, false}}, true};
}

TEST(ActionApply, GeneralInfoSetsRemovesAndLeavesFields) {
  const auto input = three_pages().bytes();
  {
    const auto r = run_step(qa::new_command("GeneralInfo"), input);
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(qt::qpdf_check(r->bytes), 0);
    const auto info = info_of(r->bytes);
    for (const char* gone : {"/Title", "/Author", "/Subject", "/Keywords"}) EXPECT_EQ(info.find(gone), std::string::npos) << info;
    EXPECT_NE(info.find("/ModDate"), std::string::npos) << info;
  }
  auto c = qa::new_command("GeneralInfo");
  c.set("Title", "text", "Kept?");
  c.set("Author", "text", "New author");
  c.set("Subject", "null", "");
  c.items.push_back(leave_list("Title"));
  const auto r = run_step(c, input);
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(qt::qpdf_check(r->bytes), 0);
  const auto info = info_of(r->bytes);
  EXPECT_NE(info.find("(Old title)"), std::string::npos) << info;
  EXPECT_NE(info.find("(New author)"), std::string::npos) << info;
  EXPECT_NE(info.find("(Old subject)"), std::string::npos) << info;
  EXPECT_EQ(info.find("/Keywords"), std::string::npos) << info;
}

TEST(ActionApply, CatalogAndPageSettings) {
  struct Case {
    const char* what;
    qa::sequence::Command command;
    std::string object;  // "1" (catalog) or a page's number
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  auto lang_empty = qa::new_command("SetReadingLanguage");
  lang_empty.set("Language", "text", "");
  auto lang_de = qa::new_command("SetReadingLanguage");
  lang_de.set("Language", "text", "de-CH");
  auto open_leave = qa::new_command("OpenInfo");
  open_leave.set("FullScreen", "boolean", "true");
  open_leave.items.push_back(leave_list("FitWindow"));
  const std::vector<Case> cases = {
      {"open options by default", qa::new_command("OpenInfo"), "1",
       {"/DisplayDocTitle true", "/FitWindow false", "/CenterWindow false", "/HideMenubar false",
        "/HideToolbar false", "/HideWindowUI false"},
       {"/PageMode"}},
      {"full screen on, fit window left as is", open_leave, "1", {"/PageMode /FullScreen"}, {"/FitWindow"}},
      {"empty language", lang_empty, "1", {"/Lang (en-US)"}, {}},
      {"language", lang_de, "1", {"/Lang (de-CH)"}, {}},
      {"tab order, first page", qa::new_command("SetTabOrder"), "3", {"/Tabs /S"}, {}},
      {"tab order, last page", qa::new_command("SetTabOrder"), "7", {"/Tabs /S"}, {}},
      {"rotation", qa::new_command("Tirven:RotatePages"), "5", {"/Rotate 90"}, {}},
  };
  const auto input = three_pages().bytes();
  for (const auto& c : cases) {
    const auto r = run_step(c.command, input);
    ASSERT_TRUE(r) << c.what << ": " << r.error();
    EXPECT_EQ(qt::qpdf_check(r->bytes), 0) << c.what;
    const auto shown = show(r->bytes, c.object);
    for (const auto& p : c.present) EXPECT_NE(shown.find(p), std::string::npos) << c.what << ": " << p << "\n" << shown;
    for (const auto& a : c.absent) EXPECT_EQ(shown.find(a), std::string::npos) << c.what << ": " << a << "\n" << shown;
  }
}

TEST(ActionApply, OpenOptionsKeepAnotherPageModeAndMakeIndirectPreferencesDirect) {
  auto f = three_pages();
  qt::catalog_of(f).set("PageMode", obj::Object::name("UseOutlines"));
  obj::Dict prefs;
  prefs.set("Direction", obj::Object::name("R2L"));
  const auto ref = f.add(obj::Object(std::move(prefs)));
  qt::catalog_of(f).set("ViewerPreferences", obj::Object(ref));
  const auto r = run_step(qa::new_command("OpenInfo"), f.bytes());
  ASSERT_TRUE(r) << r.error();
  const auto shown = show(r->bytes, "1");
  EXPECT_NE(shown.find("/PageMode /UseOutlines"), std::string::npos) << shown;
  EXPECT_NE(shown.find("/Direction /R2L"), std::string::npos) << shown;
  EXPECT_NE(shown.find("/ViewerPreferences <<"), std::string::npos) << shown;
}

TEST(ActionApply, BatesNumbersContinueAcrossTheFilesOfARun) {
  auto c = qa::new_command("Tirven:BatesNumbering");
  c.set("Start", "integer", "5");
  std::optional<std::uint64_t> next;
  const auto first = run_step(c, qt::page_document(3).bytes(), {}, next);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(next, std::optional<std::uint64_t>(8));
  const auto second = run_step(c, qt::page_document(2).bytes(), {}, next);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(next, std::optional<std::uint64_t>(10));
  EXPECT_EQ(qt::qpdf_check(first->bytes), 0);
  EXPECT_EQ(qt::qpdf_check(second->bytes), 0);
  const auto t1 = text_of_pdf(first->bytes);
  const auto t2 = text_of_pdf(second->bytes);
  for (const char* n : {"ABC000005", "ABC000006", "ABC000007"}) EXPECT_NE(t1.find(n), std::string::npos) << t1;
  for (const char* n : {"ABC000008", "ABC000009"}) EXPECT_NE(t2.find(n), std::string::npos) << t2;
  EXPECT_EQ(t2.find("ABC000005"), std::string::npos) << t2;

  // Digits and the position: 0 digits gives one, an unknown position the footer's right box.
  auto odd = qa::new_command("Tirven:BatesNumbering");
  odd.set("Digits", "integer", "0");
  odd.set("Start", "integer", "-3");
  odd.set("Position", "text", "Middle");
  odd.set("Prefix", "text", "N");
  const auto r = run_step(odd, qt::page_document(1).bytes());
  ASSERT_TRUE(r) << r.error();
  const auto t = text_of_pdf(r->bytes);
  EXPECT_NE(t.find("N0"), std::string::npos) << t;
  EXPECT_EQ(t.find("N00"), std::string::npos) << t;
}

TEST(ActionApply, HeaderFooterAndWatermarkTexts) {
  auto hf = qa::new_command("COMP:AddHeadFoot");
  hf.set("HeaderLeft", "text", "Quarterly report");
  auto wm = qa::new_command("COMP:AddWatermark");
  wm.set("Text", "text", "DRAFTCOPY");
  wm.set("Rotation", "integer", "0");  // upright, so that pdftotext keeps the word whole
  const auto input = qt::page_document(3).bytes();
  const auto a = run_step(hf, input);
  ASSERT_TRUE(a) << a.error();
  const auto b = run_step(wm, a->bytes);
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ(qt::qpdf_check(b->bytes), 0);
  const auto text = text_of_pdf(b->bytes);
  for (const char* s : {"Quarterly report", "Page 1 of 3", "Page 3 of 3", "DRAFTCOPY"}) {
    EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
  }
}

// With the run's password as the owner password too, the restrictions would bind nobody.
TEST(ActionApply, RestrictedSecurityKeepsTheOwnerPasswordUnknown) {
  const auto input = qt::page_document(1).bytes();
  qa::RunInputs inputs;
  EXPECT_EQ(run_step(qa::new_command("DocSecurity"), input, inputs).error(), "no password was given");
  inputs.password = "";
  EXPECT_EQ(run_step(qa::new_command("DocSecurity"), input, inputs).error(), "no password was given");
  inputs.password = "PW";
  auto restricted = qa::new_command("DocSecurity");
  restricted.set("Permissions", "integer", "4");  // printing only
  const auto r = run_step(restricted, input, inputs);
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->notes, std::vector<std::string>{"Restrictions apply to everyone; keep the unprotected original to change them"});
  EXPECT_EQ(qt::qpdf_check(r->bytes, "PW"), 0);
  qt::TempFile file;
  file.write(r->bytes);
  const auto enc = qt::program_output({"qpdf", "--show-encryption", "--password=PW", file.path().string()}).value_or("");
  EXPECT_NE(enc.find("AESv3"), std::string::npos) << enc;
  EXPECT_NE(enc.find("Supplied password is user password"), std::string::npos) << enc;
  EXPECT_EQ(enc.find("Supplied password is owner password"), std::string::npos) << enc;
  EXPECT_NE(enc.find("modify anything: not allowed"), std::string::npos) << enc;
  EXPECT_NE(enc.find("print low resolution: allowed"), std::string::npos) << enc;

  const auto open = run_step(qa::new_command("DocSecurity"), input, inputs);
  ASSERT_TRUE(open) << open.error();
  EXPECT_TRUE(open->notes.empty());
  file.write(open->bytes);
  const auto enc2 = qt::program_output({"qpdf", "--show-encryption", "--password=PW", file.path().string()}).value_or("");
  EXPECT_NE(enc2.find("Supplied password is owner password"), std::string::npos) << enc2;
  EXPECT_NE(enc2.find("modify anything: allowed"), std::string::npos) << enc2;
}

TEST(ActionApply, UnavailableCommandsAndTheSaveStep) {
  const auto input = qt::page_document(2).bytes();
  for (const char* name : {"Vendor:Unknown", "CALS:Preflight", "SetAlternateText"}) {
    const auto r = run_step(qa::new_command(name), input);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error(), "not available") << name;
  }
  const auto saved = run_step(qa::new_command("WorkflowPlaybackSaveFiles"), input);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->bytes, input);
}

std::string qdf_text(const std::vector<std::uint8_t>& bytes) {
  return qt::text_of(qt::qpdf_transform(bytes, {"--qdf", "--object-streams=disable"}));
}

qa::sequence::Command redact_terms(std::string terms) {
  auto c = qa::new_command("Tirven:SearchAndRedact");
  c.set("Terms", "text", terms);
  return c;
}

TEST(ActionApply, SearchAndRedactRemovesTheWordsFromEveryRevision) {
  const auto input = qt::text_pages({"Alpha Secret plan", "no match here", "planet plan SECRET"}).bytes();
  const auto r = run_step(redact_terms("  Secret \n\n plan\r\n"), input);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->notes, std::vector<std::string>{"Redacted 4 occurrence(s)"});
  EXPECT_EQ(qt::qpdf_check(r->bytes), 0);
  const auto text = text_of_pdf(r->bytes);
  const auto qdf = qdf_text(r->bytes);
  ASSERT_FALSE(qdf.empty());
  for (const char* gone : {"Secret", "SECRET"}) {
    EXPECT_EQ(text.find(gone), std::string::npos) << text;
    EXPECT_EQ(qdf.find(gone), std::string::npos);
  }
  // Whole words by default: "planet" stays.
  EXPECT_NE(text.find("planet"), std::string::npos) << text;
  EXPECT_NE(text.find("Alpha"), std::string::npos) << text;
  EXPECT_EQ(qt::count(qt::text_of(r->bytes), "startxref"), 1u);
}

TEST(ActionApply, RedactionStepsWithNothingToDo) {
  const auto input = qt::text_pages({"Alpha Beta"}).bytes();
  struct Case {
    qa::sequence::Command command;
    std::optional<std::string> error;
    std::optional<std::string> note;
  };
  const std::vector<Case> cases = {
      {redact_terms(" \n\t\n"), "no search terms", std::nullopt},
      {qa::new_command("Tirven:SearchAndRedact"), "no search terms", std::nullopt},
      {redact_terms("Gamma"), std::nullopt, "No occurrences of the search terms"},
      {qa::new_command("Annots:Tool:ApplyRedactionsMenuItem"), std::nullopt, "No redaction marks to apply"},
  };
  for (const auto& c : cases) {
    const auto r = run_step(c.command, input);
    if (c.error) {
      ASSERT_FALSE(r) << c.command.name;
      EXPECT_EQ(r.error(), *c.error);
      continue;
    }
    ASSERT_TRUE(r) << c.command.name << ": " << r.error();
    EXPECT_EQ(r->bytes, input) << c.command.name;
    EXPECT_EQ(r->notes, std::vector<std::string>{*c.note});
  }
}

// A page of text with one annotation of the given subtype over its words.
qt::PdfFixture annotated(const char* subtype) {
  auto f = qt::text_pages({"Hidden words live here"});
  obj::Dict annot;
  annot.set("Type", obj::Object::name("Annot"));
  annot.set("Subtype", obj::Object::name(subtype));
  annot.set("Rect", obj::Object(obj::Array{obj::Object(0.0), obj::Object(0.0), obj::Object(612.0), obj::Object(792.0)}));
  if (std::string_view(subtype) == "Redact") {
    annot.set("IC", obj::Object(obj::Array{obj::Object(0.0), obj::Object(0.0), obj::Object(0.0)}));
  } else {
    annot.set("Contents", pdf_text("A note"));
  }
  const auto ref = f.add(obj::Object(std::move(annot)));
  f.objects.at(qt::page_obj(0)).as_dict()->set("Annots", obj::Object(obj::Array{obj::Object(ref)}));
  return f;
}

TEST(ActionApply, AppliedMarksFlattenedCommentsAndRemovedHiddenData) {
  {
    const auto r = run_step(qa::new_command("Annots:Tool:ApplyRedactionsMenuItem"), annotated("Redact").bytes());
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->notes.empty());
    EXPECT_EQ(qt::qpdf_check(r->bytes), 0);
    EXPECT_EQ(text_of_pdf(r->bytes).find("Hidden"), std::string::npos);
    EXPECT_EQ(qdf_text(r->bytes).find("Hidden"), std::string::npos);
    EXPECT_EQ(qt::count(qt::text_of(r->bytes), "startxref"), 1u);
  }
  {
    const auto r = run_step(qa::new_command("Tirven:Flatten"), annotated("Square").bytes());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(qt::qpdf_check(r->bytes), 0);
    EXPECT_EQ(show(r->bytes, std::to_string(qt::page_obj(0).num)).find("/Annots"), std::string::npos);
  }
  struct HiddenCase {
    const char* value;
    bool comment_kept;
  };
  for (const HiddenCase& hc : std::vector<HiddenCase>{{"1", true}, {"true", false}, {"yes", true}}) {
    auto c = qa::new_command("RemoveHiddenInfo");
    c.set("RmAnnots", "boolean", hc.value);
    const auto r = run_step(c, annotated("Text").bytes());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(qt::qpdf_check(r->bytes), 0) << hc.value;
    EXPECT_EQ(qdf_text(r->bytes).find("(A note)") != std::string::npos, hc.comment_kept) << hc.value;
    const bool noted = !r->notes.empty() && r->notes[0].starts_with("Removed ") &&
                       r->notes[0].find("comment") != std::string::npos;
    EXPECT_EQ(noted, !hc.comment_kept) << hc.value << ": " << (r->notes.empty() ? "" : r->notes[0]);
  }
}

TEST(ActionApply, RemoveHiddenInfoWithoutItemsRemovesEverythingWithThumbnails) {
  auto f = annotated("Text");
  obj::Stream thumb;
  thumb.dict.set("Width", obj::Object(std::int64_t{1}));
  thumb.dict.set("Height", obj::Object(std::int64_t{1}));
  thumb.dict.set("ColorSpace", obj::Object::name("DeviceGray"));
  thumb.dict.set("BitsPerComponent", obj::Object(std::int64_t{8}));
  thumb.data = {0x80};
  const auto ref = f.add(obj::Object(std::move(thumb)));
  f.objects.at(qt::page_obj(0)).as_dict()->set("Thumb", obj::Object(ref));
  const auto input = f.bytes();
  ASSERT_NE(qdf_text(input).find("/Thumb"), std::string::npos);
  qa::sequence::Command bare{"RemoveHiddenInfo", {}, false, std::nullopt};
  const auto r = run_step(bare, input);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(qt::qpdf_check(r->bytes), 0);
  const auto qdf = qdf_text(r->bytes);
  EXPECT_EQ(qdf.find("/Thumb"), std::string::npos);
  EXPECT_EQ(qdf.find("(A note)"), std::string::npos);
  ASSERT_EQ(r->notes.size(), 1u);
  EXPECT_NE(r->notes[0].find("thumbnail"), std::string::npos) << r->notes[0];
}

TEST(ActionApply, RecognitionNeedsAnEngineUnlessTheScanStepSkipsIt) {
  const auto input = qt::page_document(1).bytes();
  for (const char* name : {"Tirven:OCR", "Cpt:CapturePages", "Scan:OPT"}) {
    const auto r = run_step(qa::new_command(name), input);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error(), "no OCR engine is installed") << name;
  }
  auto scan = qa::new_command("Scan:OPT");
  scan.set("doOCR", "boolean", "false");
  const auto r = run_step(scan, input);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(qt::qpdf_check(r->bytes), 0);
  EXPECT_NE(r->bytes, input);
}

// Answers every page with the same two words; lists only English.
class FixedWords final : public quorsel_ocr::Engine {
 public:
  std::string name() const override { return "fixed"; }
  std::vector<std::string> languages() const override { return {"eng"}; }
  std::expected<std::vector<quorsel_ocr::Word>, quorsel_ocr::OcrError> recognize(
      const quorsel_ocr::Image&, std::span<const std::string> languages) const override {
    seen_languages = std::vector<std::string>(languages.begin(), languages.end());
    return std::vector<quorsel_ocr::Word>{{"Lighthouse", 91.0f, {100, 100, 400, 160}, 0},
                                          {"keepers", 88.0f, {420, 100, 700, 160}, 0}};
  }
  mutable std::vector<std::string> seen_languages;
};

TEST(ActionApply, RecognitionStepsUseTheRunsEngine) {
  // Blank pages: nothing there is text yet, so every page is recognised.
  const auto input = qt::text_pages({"", ""}).bytes();
  auto engine = std::make_shared<FixedWords>();
  qa::RunInputs inputs;
  inputs.ocr = engine;
  struct Case {
    const char* name;
    const char* languages;  // none: the step's default
    std::vector<std::string> handed;
  };
  for (const Case& c : std::vector<Case>{{"Tirven:OCR", nullptr, {"eng"}},
                                         {"Tirven:OCR", "eng", {"eng"}},
                                         {"Cpt:CapturePages", nullptr, {"eng"}},
                                         {"Scan:OPT", nullptr, {"eng"}}}) {
    auto command = qa::new_command(c.name);
    if (c.languages) command.set("Languages", "text", c.languages);
    const auto r = run_step(command, input, inputs);
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    EXPECT_EQ(qt::qpdf_check(r->bytes), 0) << c.name;
    EXPECT_EQ(engine->seen_languages, c.handed) << c.name;
    qt::TempFile file;
    file.write(r->bytes);
    const auto page2 = qt::program_output({"pdftotext", "-f", "2", "-l", "2", file.path().string(), "-"});
    ASSERT_TRUE(page2.has_value());
    EXPECT_NE(page2->find("Lighthouse keepers"), std::string::npos) << c.name << ": " << *page2;
  }
  auto wrong = qa::new_command("Tirven:OCR");
  wrong.set("Languages", "text", "eng+deu");
  const auto r = run_step(wrong, input, inputs);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "the language resources for deu are not installed");
}

// The word's height in pdftotext's bounding boxes; 0 when it is not found.
double word_height(const std::vector<std::uint8_t>& bytes, const std::string& word, std::string& html) {
  qt::TempFile file;
  file.write(bytes);
  html = qt::program_output({"pdftotext", "-bbox", file.path().string(), "-"}).value_or("");
  const auto at = html.find(">" + word + "</word>");
  if (at == std::string::npos) return 0;
  const auto tag = html.substr(html.rfind("<word", at), at);
  const auto attr = [&](const std::string& name) {
    const auto p = tag.find(name + "=\"");
    return p == std::string::npos ? 0.0 : std::stod(tag.substr(p + name.size() + 2));
  };
  return attr("yMax") - attr("yMin");
}

// The step's font size sets the watermark's size.
TEST(ActionApply, WatermarkFontSizeSetsTheSize) {
  const auto input = qt::page_document(1).bytes();
  std::vector<double> heights;
  std::string html;
  for (const char* size : {"80", "20"}) {
    auto c = qa::new_command("COMP:AddWatermark");
    c.set("Text", "text", "STAMPED");
    c.set("Rotation", "integer", "0");
    c.set("FontSize", "integer", size);
    const auto r = run_step(c, input);
    ASSERT_TRUE(r) << r.error();
    heights.push_back(word_height(r->bytes, "STAMPED", html));
  }
  ASSERT_GT(heights[1], 0) << html;
  EXPECT_NEAR(heights[0] / heights[1], 4.0, 0.2);
}

// Pretends to export: one file per page named after the page, holding the request's extension.
class PageFilesExporter : public qa::ExportEngine {
 public:
  std::expected<std::vector<qa::ExportFile>, std::string> export_document(const quorsel_core::document::Document& doc,
                                                                          const qa::ExportRequest& request) override {
    last = request;
    std::vector<qa::ExportFile> out;
    for (std::size_t i = 0; i < doc.page_count(); ++i) {
      out.push_back(qa::ExportFile{"page-" + std::to_string(i + 1), qt::bytes_of(request.extension)});
    }
    return out;
  }
  qa::ExportRequest last;
};

TEST(ActionApply, ExportThroughTheEngine) {
  const auto input = qt::page_document(3).bytes();
  auto c = qa::new_command("Tirven:Export");
  c.set("Format", "text", "JPEG");
  qa::RunInputs inputs;
  {
    std::optional<std::uint64_t> bates;
    std::vector<qa::ExtraOutput> extra;
    std::vector<std::string> notes;
    const auto r = qa::apply(c, qt::must_open(input), inputs, bates, extra, notes);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Export is not available yet.");
  }
  auto engine = std::make_shared<PageFilesExporter>();
  inputs.exporter = engine;
  std::optional<std::uint64_t> bates;
  std::vector<qa::ExtraOutput> extra;
  std::vector<std::string> notes;
  const auto r = qa::apply(c, qt::must_open(input), inputs, bates, extra, notes);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, input);
  ASSERT_EQ(extra.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(extra[i].name, "page-" + std::to_string(i + 1) + ".jpg");
    EXPECT_EQ(extra[i].bytes, qt::bytes_of("jpg"));
  }
  EXPECT_TRUE(engine->last.pages.empty());
  EXPECT_TRUE(engine->last.title.empty());
  EXPECT_EQ(engine->last.image_dpi, 150);
  EXPECT_EQ(engine->last.jpeg_quality, 85);
  EXPECT_FALSE(engine->last.one_sheet);
  EXPECT_TRUE(engine->last.analyze_images && engine->last.analyze_tables);

  c.set("Format", "text", ".PDF");
  extra.clear();
  const auto bad = qa::apply(c, qt::must_open(input), inputs, bates, extra, notes);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "unknown export format .PDF");
  EXPECT_TRUE(extra.empty());
  for (const char* f : {"docx", ".DOCX", "Html", "tiff", "xml", "bmp"}) EXPECT_TRUE(qa::export_extension(f)) << f;
  for (const char* f : {"", "pdf", "doc", "..docx"}) EXPECT_FALSE(qa::export_extension(f)) << f;
}

// One page drawing a 200 x 150 JPEG.
qt::PdfFixture jpeg_page() {
  auto f = qt::page_document(1);
  std::vector<std::uint8_t> pixels(200 * 150 * 3);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>((i * 7) % 251);
  const auto jpeg = quorsel_core::images::encode_jpeg(pixels, 200, 150, 3, 90);
  if (!jpeg) return f;
  obj::Stream image;
  image.dict.set("Type", obj::Object::name("XObject"));
  image.dict.set("Subtype", obj::Object::name("Image"));
  image.dict.set("Width", obj::Object(std::int64_t{200}));
  image.dict.set("Height", obj::Object(std::int64_t{150}));
  image.dict.set("ColorSpace", obj::Object::name("DeviceRGB"));
  image.dict.set("BitsPerComponent", obj::Object(std::int64_t{8}));
  image.dict.set("Filter", obj::Object::name("DCTDecode"));
  image.data.assign(jpeg->begin(), jpeg->end());
  const auto image_ref = f.add(obj::Object(std::move(image)));
  obj::Stream content;
  const std::string ops = "q 200 0 0 150 100 100 cm /Im0 Do Q";
  content.data.assign(ops.begin(), ops.end());
  const auto content_ref = f.add(obj::Object(std::move(content)));
  auto& page = *f.objects.at(qt::page_obj(0)).as_dict();
  obj::Dict xobjects;
  xobjects.set("Im0", obj::Object(image_ref));
  obj::Dict resources;
  resources.set("XObject", obj::Object(std::move(xobjects)));
  page.set("Resources", obj::Object(std::move(resources)));
  page.set("Contents", obj::Object(content_ref));
  return f;
}

// pdfimages' width and height of the file's first image; zeros when it lists none.
std::pair<int, int> first_image_size(const std::vector<std::uint8_t>& bytes) {
  qt::TempFile file;
  file.write(bytes);
  const auto list = qt::program_output({"pdfimages", "-list", file.path().string()}).value_or("");
  const auto lines = qt::lines_of(list);
  if (lines.size() < 3) return {0, 0};
  std::istringstream row(lines[2]);
  std::string page, num, type;
  int w = 0, h = 0;
  row >> page >> num >> type >> w >> h;
  return {w, h};
}

TEST(ActionApply, ReduceFileSizeKeepsImagesAtLeastSixtyFourPixels) {
  const auto input = jpeg_page().bytes();
  ASSERT_EQ(first_image_size(input), (std::pair<int, int>{200, 150}));
  struct Case {
    const char* side;
    const char* quality;
    std::pair<int, int> size;
  };
  for (const Case& c : std::vector<Case>{{"10", "0", {64, 48}}, {"100", "500", {100, 75}}, {"5000", "70", {200, 150}}}) {
    auto step = qa::new_command("ReduceFileSize");
    step.set("MaxImageSide", "integer", c.side);
    step.set("JpegQuality", "integer", c.quality);
    const auto r = run_step(step, input);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(qt::qpdf_check(r->bytes), 0) << c.side;
    EXPECT_EQ(first_image_size(r->bytes), c.size) << c.side;
  }
}

}  // namespace
