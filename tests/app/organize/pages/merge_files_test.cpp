#include "app/organize/pages/merge_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "app/document/jobs/jobs.h"
#include "app/document/tabs/tab.h"
#include "fakes.h"
#include "headless_gui.h"
#include "pdf_fixture.h"

namespace {

using namespace tirven;
namespace fs = std::filesystem;
namespace fixture = quorsel_core::testing;
namespace mu = tirven::merge_files;
namespace obj = quorsel_core::obj;
using quorsel_core::document::Document;
using quorsel_core::merge::Issue;

// A page_document whose first page holds one text field `name`.
std::vector<std::uint8_t> mu_form(std::size_t pages, const std::string& name) {
  auto f = fixture::page_document(pages);
  const obj::ObjRef page = fixture::page_obj(0);
  const obj::ObjRef field = f.add(obj::Object(obj::Dict::typed("Annot")
                                                  .with("Subtype", obj::Object::name("Widget"))
                                                  .with("FT", obj::Object::name("Tx"))
                                                  .with("T", obj::Object::string(name))
                                                  .with("Rect", obj::Object::rect({10, 10, 100, 30}))
                                                  .with("P", obj::Object(page))));
  obj::Array list;
  list.emplace_back(field);
  obj::Dict p = *f.objects.at(page).as_dict();
  p.set("Annots", obj::Object(list));
  f.set(page, obj::Object(std::move(p)));
  obj::Dict catalog = *f.objects.at(fixture::kCatalog).as_dict();
  catalog.set("AcroForm", obj::Object(obj::Dict().with("Fields", obj::Object(list))));
  f.set(fixture::kCatalog, obj::Object(std::move(catalog)));
  return f.bytes();
}

mu::DocRef mu_doc(std::size_t pages) {
  return std::make_shared<const Document>(*Document::from_bytes(fixture::page_document(pages).bytes()));
}

struct MergeRig : ::testing::Test {
  fakes::AppHarness h;
  tirven::testing::HeadlessGui gui;
  fixture::TempFile dir{"a.pdf"};
  MergeRig() {
    h.app.jobs.start_thread = [](const std::string&, std::move_only_function<void()> body)
        -> std::expected<void, std::string> {
      body();
      return {};
    };
  }
  fs::path file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const fs::path p = dir.folder() / name;
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return p;
  }
  void frame() { gui.frame([&] { mu::frame(h.app); }); }
};

TEST(MergeSummary, PartsInOrderAndTheRestCounted) {
  quorsel_core::merge::Report none;
  EXPECT_EQ(mu::summary(none), "no conflicts");
  quorsel_core::merge::Report six;
  for (int i = 1; i <= 6; ++i) six.renamed.push_back({1, "F" + std::to_string(i), "F" + std::to_string(i) + "_2"});
  six.linked = {"A", "B"};
  six.signatures_cleared = 1;
  six.destinations_renamed = 2;
  six.scripts_renamed = 3;
  EXPECT_EQ(mu::summary(six),
            "renamed 6 field(s): F1 \u2192 F1_2, F2 \u2192 F2_2, F3 \u2192 F3_2, F4 \u2192 F4_2 and 2 more; "
            "linked 2 field(s); cleared 1 signature(s); renamed 2 named destination(s); renamed 3 document script(s)");
  quorsel_core::merge::Report one;
  one.renamed.push_back({1, "Name", "Name_2"});
  EXPECT_EQ(mu::summary(one), "renamed 1 field(s): Name \u2192 Name_2");
}

TEST(MergeNames, StemsAndRows) {
  const std::vector<std::pair<fs::path, std::string>> names{
      {"/x/report.final.pdf", "report.final"}, {"/x/notes.txt", "notes"}, {"/x/.hidden", ".hidden"}, {"/x/", ""}};
  for (const auto& [path, name] : names) EXPECT_EQ(mu::display_name(path), name) << path;
  EXPECT_EQ(mu::row_label({"One", mu_doc(1)}), "One  (1 page)");
  EXPECT_EQ(mu::row_label({"Two", mu_doc(2)}), "Two  (2 pages)");
  EXPECT_EQ(mu::row_label({"Bad", std::string("broken")}), "Bad: broken");
}

TEST(MergeChecks, ClashesGroupedFromFourAndFilesNamedAmongTheOpenedOnes) {
  mu::Dialog d;
  d.inputs = {{"First", mu_doc(1)}, {"Broken", std::string("no")}, {"Second", mu_doc(1)}};
  const auto clash = [](std::string name) {
    Issue i;
    i.kind = Issue::Kind::FieldClash;
    i.name = std::move(name);
    i.inputs = {0, 1};
    return i;
  };
  Issue sig;
  sig.kind = Issue::Kind::Signatures;
  sig.input = 1;
  sig.count = 2;
  d.issues = {sig, clash("A"), clash("B"), clash("C")};
  auto lines = mu::check_lines(d);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "\u2022 Second: 2 digital signature(s) cannot stay valid in a combined file and will be cleared");
  EXPECT_EQ(lines[1], "\u2022 The form field \u201cA\u201d is in 2 files");
  d.issues.push_back(clash("D"));
  lines = mu::check_lines(d);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "\u2022 4 form fields are in more than one file (A, B, C, D); they will be renamed in later files");
  d.policy = quorsel_core::merge::FieldPolicy::Link;
  EXPECT_TRUE(mu::check_lines(d)[0].ends_with("they will be linked where their types match"));
  EXPECT_FALSE(mu::can_combine(d));
  d.inputs.erase(d.inputs.begin() + 1);
  EXPECT_TRUE(mu::can_combine(d));
  d.inputs.pop_back();
  EXPECT_FALSE(mu::can_combine(d));
}

TEST_F(MergeRig, InputsThatCannotTakePart) {
  mu::Dialog d;
  mu::add(h.app, d, file("locked.pdf", fixture::qpdf_transform(fixture::page_document(1).bytes(),
                                                                 {"--encrypt", "", "owner", "256", "--extract=n", "--"})));
  mu::add(h.app, d, file("secret.pdf", fixture::qpdf_transform(fixture::page_document(1).bytes(),
                                                                 {"--encrypt", "pw", "owner", "256", "--"})));
  mu::add(h.app, d, dir.folder() / "missing.pdf");
  h.app.pre_check = [](const fs::path&, const quorsel_core::document::SharedBytes&) { return false; };
  mu::add(h.app, d, file("refused.pdf", fixture::page_document(1).bytes()));
  ASSERT_EQ(d.inputs.size(), 4u);
  EXPECT_EQ(*d.inputs[0].error(), "This document's security settings do not allow copying its content.");
  EXPECT_EQ(*d.inputs[1].error(), "password protected; open it with its password and combine from there");
  EXPECT_NE(d.inputs[2].error()->find("could not be read"), std::string::npos);
  EXPECT_NE(d.inputs[3].error(), nullptr);
  EXPECT_FALSE(mu::can_combine(d));
}

// Two forms with a field "Name": the preflight names the clash and the combine renames it.
TEST_F(MergeRig, CombineWithRenamesTheClashingFieldAndWritesTheOutput) {
  const fs::path a = file("a2.pdf", mu_form(3, "Name")), b = file("b.pdf", mu_form(5, "Name"));
  const fs::path out = dir.folder() / "c.pdf";
  const std::vector<fs::path> files{a, b};
  mu::combine_with(h.app, files, false, out);
  frame();
  auto& s = ext::state<mu::State>(h.app);
  ASSERT_TRUE(s.dialog.has_value());
  EXPECT_EQ(mu::check_lines(*s.dialog), std::vector<std::string>{"\u2022 The form field \u201cName\u201d is in 2 files"});
  h.app.ext_ok = true;
  frame();
  EXPECT_FALSE(s.dialog.has_value());
  ASSERT_EQ(h.app.jobs.jobs.size(), 1u);
  EXPECT_EQ(h.app.jobs.jobs[0].title, "Combine 2 files");
  EXPECT_EQ(h.app.jobs.jobs[0].state().kind, jobs::JobState::Kind::Done);
  jobs::poll(nullptr, h.app, h.app.jobs, jobs::OutputOpener<app::QuorselApp>{});
  ASSERT_EQ(h.app.tabs.size(), 1u);
  EXPECT_EQ(h.app.tabs[0].title, "Combined");
  EXPECT_EQ(h.app.tabs[0].doc->page_count(), 8u);
  EXPECT_EQ(h.app.status.text.value_or(""), "Combined: renamed 1 field(s): Name \u2192 Name_2");
  auto written = Document::from_bytes(fixture::read_file(out));
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(written->page_count(), 8u);
}

TEST_F(MergeRig, OkIsIgnoredWhileCombineIsDisabled) {
  ext::run(h.app, "organize.combine_checked");
  auto& s = ext::state<mu::State>(h.app);
  ASSERT_TRUE(s.dialog.has_value());
  EXPECT_TRUE(s.dialog->inputs.empty());
  h.app.ext_ok = true;
  frame();
  EXPECT_TRUE(s.dialog.has_value());
  EXPECT_TRUE(h.app.jobs.jobs.empty());
}

}  // namespace
