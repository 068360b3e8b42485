// Whiteout, Flatten and Compress: one command each that changes the document (or writes a
// copy) in one step, refusing where the document's security or signatures stand in the way.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/commands/rows.h"
#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/protect/password/password.h"
#include "app/protect/redact/redact.h"
#include "app/protect/policies/state.h"
#include "core/document/document.h"
#include "core/signatures/signatures.h"
#include "fakes.h"
#include "pdf_fixture.h"

namespace document_commands_test {

using namespace tirven;
using namespace std::string_literals;
namespace fs = std::filesystem;
namespace fixture = quorsel_core::testing;
namespace redact = protect::redact;
namespace obj = quorsel_core::obj;
using obj::Array;
using obj::Dict;
using obj::Object;

Object content_stream(const std::string& text) { return Object(obj::Stream{Dict(), obj::Bytes(text.begin(), text.end())}); }

// One page: "Erase" above "Stay"; optionally a signed signature field and a Square comment.
std::vector<std::uint8_t> page_with(bool sign, bool note) {
  fixture::PdfFixture f = fixture::page_document(1);
  f.set(4, content_stream("BT /F1 12 Tf 72 700 Td (Erase) Tj 0 -100 Td (Stay) Tj ET"));
  Array annots;
  Array fields;
  if (sign) {
    const obj::ObjRef ap = f.add(Object(obj::Stream{Dict::typed("XObject").with("Subtype", Object::name("Form"))
                                                        .with("BBox", Object(Array{0, 0, 100, 30})),
                                                    obj::Bytes{'0', ' ', 'g'}}));
    const obj::ObjRef value = f.add(Object(Dict::typed("Sig").with("Filter", Object::name("Adobe.PPKLite"))
                                               .with("Contents", Object::string(std::string(8, '\0')))));
    const obj::ObjRef widget = f.add(Object(Dict::typed("Annot")
                                                .with("Subtype", Object::name("Widget"))
                                                .with("FT", Object::name("Sig"))
                                                .with("T", Object::string("Signature1"))
                                                .with("Rect", Object(Array{300, 100, 400, 130}))
                                                .with("V", Object(value))
                                                .with("AP", Object(Dict().with("N", Object(ap))))));
    annots.push_back(Object(widget));
    fields.push_back(Object(widget));
  }
  if (note)
    annots.push_back(Object(f.add(Object(Dict::typed("Annot").with("Subtype", Object::name("Square"))
                                             .with("Rect", Object(Array{50, 50, 90, 90}))))));
  obj::Dict page = *f.objects.at(fixture::kPage0).as_dict();
  if (!annots.empty()) page.set("Annots", Object(std::move(annots)));
  f.set(fixture::kPage0, Object(std::move(page)));
  if (!fields.empty()) {
    obj::Dict cat = fixture::catalog_of(f);
    cat.set("AcroForm", Object(Dict().with("Fields", Object(std::move(fields))).with("SigFlags", Object(3))));
    f.set(fixture::kCatalog, Object(std::move(cat)));
  }
  return f.bytes();
}

struct CommandsRig {
  fixture::TempFile file{"Report.final.pdf"};
  fixture::ScopedEnv prefs{"QUORSEL_PREFS", (file.folder() / "prefs.json").string()};
  fakes::AppHarness h;
  void open(const std::vector<std::uint8_t>& bytes) {
    file.write(bytes);
    h.app.open_path(file.path());
    ASSERT_EQ(h.app.tabs.size(), 1u);
  }
  tab::Tab& tab() { return h.app.tabs.front(); }
  std::string status() const { return h.app.status.text.value_or(""); }
  std::optional<std::string> page_text() {
    fixture::TempFile out{"page.pdf"};
    out.write(tab().doc->data()->span());
    return fixture::program_output({"pdftotext", out.path().string(), "-"});
  }
};

TEST(WhiteoutTool, BandsOfAtMostOneUnitLeaveNothingPending) {
  struct Case {
    obj::Rect rect;
    bool pending;
  };
  for (const Case& c : std::vector<Case>{{{10, 10, 10, 10}, false},
                                         {{10, 10, 11, 40}, false},
                                         {{10, 10, 40, 11}, false},
                                         {{10, 10, 11.5, 11.5}, true},
                                         {{0, 0, 200, 100}, true}}) {
    const auto area = redact::area_of_band(3, c.rect);
    EXPECT_EQ(area.has_value(), c.pending) << c.rect.x1 << "," << c.rect.y1;
    if (area) {
      EXPECT_EQ(area->page, 3u);
    }
  }
}

TEST(WhiteoutTool, ErasesTheAreaAsOneUndoableStepAndKeepsItsNeighbour) {
  if (!fixture::have_program("pdftotext")) GTEST_SKIP() << "pdftotext is needed";
  CommandsRig rig;
  rig.open(page_with(false, false));
  const auto before = rig.tab().doc->data()->to_vector();
  ASSERT_TRUE(ext::run_row(protect::module_rows(), rig.h.app, "protect.whiteout"));
  ASSERT_TRUE(protect::state(rig.h.app).whiteout);
  EXPECT_EQ(rig.status(), "Whiteout: drag a rectangle over the content to erase. Press Esc to stop.");
  ASSERT_TRUE(redact::erase_area(rig.h.app, {0, obj::Rect{60, 690, 300, 720}}));
  EXPECT_EQ(rig.status(), "Erased the area (5 characters removed). Save the document to make it permanent.");
  const auto text = rig.page_text();
  ASSERT_TRUE(text);
  EXPECT_EQ(text->find("Erase"), std::string::npos) << *text;
  EXPECT_NE(text->find("Stay"), std::string::npos) << *text;
  EXPECT_EQ(fixture::qpdf_check(rig.tab().doc->data()->span()), 0);
  ASSERT_EQ(rig.tab().undo_list.size(), 1u);
  rig.tab().undo();
  EXPECT_EQ(rig.tab().doc->data()->to_vector(), before);
  // The command again switches the tool off.
  ASSERT_TRUE(ext::run_row(protect::module_rows(), rig.h.app, "protect.whiteout"));
  EXPECT_FALSE(protect::state(rig.h.app).whiteout);
  EXPECT_EQ(rig.status(), "Whiteout off");
}

// Whiteout over the left half of a red image: the image itself, as pdfimages extracts it, is
// white there and red on the right.
TEST(WhiteoutTool, ErasedPartOfAnImageTakesTheWhiteFill) {
  if (!fixture::have_program("pdfimages")) GTEST_SKIP() << "pdfimages is needed";
  CommandsRig rig;
  fixture::PdfFixture f = fixture::page_document(1);
  std::string red;
  for (int i = 0; i < 20 * 20; ++i) red += "\xff\x00\x00"s;
  const obj::ObjRef image = f.add(Object(obj::Stream{Dict::typed("XObject").with("Subtype", Object::name("Image"))
                                                         .with("Width", Object(20)).with("Height", Object(20))
                                                         .with("ColorSpace", Object::name("DeviceRGB"))
                                                         .with("BitsPerComponent", Object(8)),
                                                     obj::Bytes(red.begin(), red.end())}));
  f.set(4, content_stream("q 200 0 0 200 100 300 cm /Im0 Do Q"));
  obj::Dict page = *f.objects.at(fixture::kPage0).as_dict();
  obj::Dict res = *page.get("Resources")->as_dict();
  res.set("XObject", Object(Dict().with("Im0", Object(image))));
  page.set("Resources", Object(std::move(res)));
  f.set(fixture::kPage0, Object(std::move(page)));
  rig.open(f.bytes());
  ASSERT_TRUE(ext::run_row(protect::module_rows(), rig.h.app, "protect.whiteout"));
  ASSERT_TRUE(redact::erase_area(rig.h.app, {0, obj::Rect{90, 290, 200, 510}}));
  fixture::TempFile out("erased.pdf");
  out.write(rig.tab().doc->data()->to_vector());
  const fs::path prefix = out.folder() / "img";
  ASSERT_EQ(fixture::run_program({"pdfimages", "-q", out.path().string(), prefix.string()}), 0);
  const auto ppm = fixture::read_pnm(fixture::read_file(out.folder() / "img-000.ppm"));
  ASSERT_TRUE(ppm);
  ASSERT_EQ(ppm->channels, 3);
  ASSERT_GT(ppm->width, 3);
  ASSERT_GT(ppm->height, 3);
  const int mid_y = ppm->height / 2;
  const std::uint8_t* left = ppm->at(ppm->width / 4, mid_y);
  const std::uint8_t* right = ppm->at(ppm->width * 3 / 4, mid_y);
  EXPECT_EQ((std::vector<int>{left[0], left[1], left[2]}), (std::vector<int>{255, 255, 255}));
  EXPECT_EQ((std::vector<int>{right[0], right[1], right[2]}), (std::vector<int>{255, 0, 0}));
}

TEST(WhiteoutTool, OlderEncryptionIsRefusedWhenSwitchingOn) {
  if (!fixture::have_program("qpdf")) GTEST_SKIP() << "qpdf is needed";
  CommandsRig rig;
  rig.open(fixture::qpdf_transform(page_with(false, false), {"--encrypt", "", "owner", "128", "--use-aes=n", "--"}));
  redact::toggle_whiteout(rig.h.app);
  EXPECT_FALSE(protect::state(rig.h.app).whiteout);
  const std::string error = rig.h.app.dialogs.error.value_or("");
  EXPECT_NE(error.find("older encryption method"), std::string::npos) << error;
}

TEST(WhiteoutTool, SignedDocumentsAreAlwaysAskedFirst) {
  CommandsRig plain;
  plain.open(page_with(false, false));
  CommandsRig signed_doc;
  signed_doc.open(page_with(true, false));
  ASSERT_EQ(quorsel_core::signatures::signature_fields(*signed_doc.tab().doc).size(), 1u);
  ASSERT_TRUE(quorsel_core::signatures::signature_fields(*signed_doc.tab().doc).front().is_signed);
  struct Case {
    const quorsel_core::document::Document* doc;
    bool dont_ask;
    bool asked;
  };
  for (const Case& c : std::vector<Case>{{plain.tab().doc.get(), false, true},
                                         {plain.tab().doc.get(), true, false},
                                         {signed_doc.tab().doc.get(), false, true},
                                         {signed_doc.tab().doc.get(), true, true}})
    EXPECT_EQ(redact::needs_confirmation(c.dont_ask, *c.doc), c.asked) << c.dont_ask;
}

TEST(FlattenCommand, KeepsSignedSignatureWidgetsAndFlattensTheRest) {
  CommandsRig rig;
  rig.open(page_with(true, true));
  password::flatten(rig.h.app);
  EXPECT_EQ(rig.status(), "Flattened 1 comment(s) and field(s) into the page content");
  ASSERT_EQ(rig.tab().undo_list.size(), 1u);
  const auto fields = quorsel_core::signatures::signature_fields(*rig.tab().doc);
  ASSERT_EQ(fields.size(), 1u);
  EXPECT_TRUE(fields.front().is_signed);
  const auto page = rig.tab().doc->page_dict(0);
  ASSERT_TRUE(page);
  const Object* annots = page->get("Annots");
  ASSERT_TRUE(annots && annots->as_array());
  EXPECT_EQ(annots->as_array()->size(), 1u);
}

TEST(FlattenCommand, NeedsTheModifyPermission) {
  if (!fixture::have_program("qpdf")) GTEST_SKIP() << "qpdf is needed";
  CommandsRig rig;
  rig.open(fixture::qpdf_transform(page_with(false, true), {"--encrypt", "", "owner", "256", "--modify=none", "--"}));
  const auto before = rig.tab().doc->data()->to_vector();
  password::flatten(rig.h.app);
  EXPECT_EQ(rig.h.app.dialogs.error, std::string(password::kNoChanges));
  EXPECT_TRUE(rig.tab().undo_list.empty());
  EXPECT_EQ(rig.tab().doc->data()->to_vector(), before);
}

TEST(ApplyRedactionsCommand, WithoutMarksSaysWhereToMarkThem) {
  CommandsRig rig;
  rig.open(page_with(false, false));
  password::apply_redactions(rig.h.app);
  EXPECT_EQ(rig.h.app.dialogs.notice, std::string(password::kNoMarks));
  EXPECT_FALSE(protect::state(rig.h.app).apply);
}

TEST(CompressCommand, WritesTheCopyWhereChosenAndOpensIt) {
  CommandsRig rig;
  rig.open(page_with(false, true));
  const fs::path out = rig.file.folder() / "small.pdf";
  rig.h.dialogs.save_answers.push_back(out);
  password::compress(rig.h.app);
  ASSERT_TRUE(fakes::finish_jobs(rig.h));
  ASSERT_EQ(rig.h.dialogs.proposed.size(), 1u);
  EXPECT_EQ(rig.h.dialogs.proposed.front(), "Report.final_compressed.pdf");
  EXPECT_FALSE(rig.h.app.dialogs.error) << *rig.h.app.dialogs.error;
  ASSERT_TRUE(fs::exists(out));
  EXPECT_EQ(rig.status(), password::compressed_status(rig.file.read().size(), fs::file_size(out)));
  EXPECT_EQ(rig.h.app.tabs.size(), 2u);
  EXPECT_EQ(fixture::qpdf_check(fixture::read_file(out)), 0);
}

TEST(CompressCommand, StatusShowsKilobytesWithOneDecimal) {
  EXPECT_EQ(password::compressed_status(2048, 1536), "Compressed from 2.0 KB to 1.5 KB");
  EXPECT_EQ(password::compressed_status(1000, 52), "Compressed from 1.0 KB to 0.1 KB");
}

TEST(CompressCommand, UnwritableTargetGivesTheErrorAndNoFile) {
  CommandsRig rig;
  rig.open(page_with(false, false));
  const fs::path locked = rig.file.folder() / "locked";
  fs::create_directory(locked);
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  const fs::path not_a_folder = rig.file.folder() / "plain";
  fixture::write_text(not_a_folder, "x");
  // Root writes into read-only folders; a file standing where the folder should be stops anyone.
  std::vector<fs::path> targets{not_a_folder / "c.pdf"};
  if (::geteuid() != 0) targets.push_back(locked / "c.pdf");
  for (const fs::path& target : targets) {
    rig.h.app.dialogs.error.reset();
    rig.h.dialogs.save_answers.push_back(target);
    password::compress(rig.h.app);
    ASSERT_TRUE(fakes::finish_jobs(rig.h));
    EXPECT_TRUE(rig.h.app.dialogs.error) << target;
    EXPECT_FALSE(fs::exists(target)) << target;
    EXPECT_EQ(rig.h.app.tabs.size(), 1u);
  }
  EXPECT_TRUE(fs::is_empty(locked));
  fs::permissions(locked, fs::perms::owner_all);
}

}  // namespace document_commands_test
