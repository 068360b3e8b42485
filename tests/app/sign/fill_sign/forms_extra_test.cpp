#include "app/sign/fill_sign/forms_extra.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "app/document/tabs/app.h"
#include "app/document/jobs/jobs.h"
#include "app/shell/commands/rows.h"
#include "core/document/crypt.h"
#include "core/templates/templates.h"
#include "core/write/save.h"
#include "certified.h"
#include "fakes.h"
#include "pdf_fixture.h"

namespace {

using namespace tirven;
namespace obj = quorsel_core::obj;
namespace fixture = quorsel_core::testing;
using FsRecord = forms_extra::Record;
using FsSheet = forms_extra::Sheet;
using obj::Dict;
using obj::Object;

// A one-page form with the given text fields (name, value), a push button and a list box
// holding `list` as its selected values when not empty.
fixture::PdfFixture fs_form_with(const std::vector<std::pair<std::string, std::string>>& texts,
                              const std::vector<std::string>& list = {}, bool buttons_only = false) {
  auto f = fixture::page_document(1);
  const obj::ObjRef page = fixture::page_obj(0);
  obj::Array fields;
  const auto widget = [&](std::string_view name, std::string_view ft) {
    return Dict::typed("Annot")
        .with("Subtype", Object::name("Widget"))
        .with("FT", Object::name(ft))
        .with("T", Object::string(name))
        .with("Rect", Object::rect({10, 10, 100, 30}))
        .with("P", Object(page));
  };
  if (!buttons_only) {
    for (const auto& [name, value] : texts) {
      auto d = widget(name, "Tx");
      if (!value.empty()) d.set("V", Object::string(value));
      fields.emplace_back(f.add(Object(std::move(d))));
    }
    if (!list.empty()) {
      obj::Array opt, v;
      for (const auto& s : list) {
        opt.push_back(Object::string(s));
        v.push_back(Object::string(s));
      }
      fields.emplace_back(f.add(Object(widget("Pick", "Ch").with("Ff", Object(0x200000)).with("Opt", Object(opt)).with("V", Object(v)))));
    }
  }
  fields.emplace_back(f.add(Object(widget("Go", "Btn").with("Ff", Object(0x10000)))));
  fields.emplace_back(f.add(Object(widget("Sig", "Sig"))));
  Dict p = *f.objects.at(page).as_dict();
  p.set("Annots", Object(fields));
  f.set(page, Object(std::move(p)));
  Dict catalog = *f.objects.at(fixture::kCatalog).as_dict();
  catalog.set("AcroForm", Object(Dict().with("Fields", Object(fields))));
  f.set(fixture::kCatalog, Object(std::move(catalog)));
  return f;
}

TEST(SheetFields, QuotedOnlyWhenNeeded) {
  const std::vector<std::pair<std::string, std::string>> rows{
      {"a, b", "\"a, b\""},   {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {" lead", "\" lead\""}, {"trail ", "\"trail \""},
      {"tab\there", "tab\there"}, {"", ""},
      {"two\nlines", "\"two\nlines\""}, {"cr\r", "\"cr\r\""},
      {"plain", "plain"},
  };
  for (const auto& [cell, written] : rows) EXPECT_EQ(forms_extra::csv_field(cell), written) << cell;
}

TEST(SheetFields, FormulasAreGuardedAndReadBack) {
  struct Row {
    std::string cell;
    bool guarded;
    std::string written;
  };
  const std::vector<Row> rows{
      {"=1+2", true, "'=1+2"},   {"'=1+2", true, "''=1+2"}, {"-5", false, "-5"},
      {"+3.25", false, "+3.25"}, {"-x", true, "'-x"},       {"@SUM(A1)", true, "'@SUM(A1)"},
      {"\tx", true, "'\tx"},     {"'plain", false, "'plain"}, {"-", true, "'-"},
      {"5-3", false, "5-3"},     {"-1.", true, "'-1."},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(forms_extra::formula_like(r.cell), r.guarded) << r.cell;
    const std::string text = forms_extra::write_csv({{r.cell}});
    EXPECT_EQ(text, forms_extra::csv_field(r.written) + "\r\n") << r.cell;
    auto back = forms_extra::read_csv(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, (FsSheet{{r.cell}})) << r.cell;
  }
}

TEST(SheetFiles, WrittenSheetReadsBackExactly) {
  const FsSheet sheet{{"File", "-x", "Age"}, {"f.pdf", "", "3"}, {"g.pdf", "a, b", "=1+2"}, {"h \"q\".pdf", " x", ""}};
  const std::string bytes = forms_extra::sheet_bytes(sheet);
  EXPECT_TRUE(bytes.starts_with("\xEF\xBB\xBF"));
  EXPECT_TRUE(bytes.ends_with("\r\n"));
  EXPECT_NE(bytes.find("\r\nf.pdf,,3\r\n"), std::string::npos);
  auto back = forms_extra::read_csv(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, sheet);
}

TEST(SheetFiles, ReadingTable) {
  struct Row {
    std::string text;
    FsSheet rows;
  };
  const std::vector<Row> rows{
      {"\xEF\xBB\xBF\xEF\xBB\xBF" "a,b\r\n", {{"a", "b"}}},
      {"\"ab\"cd,e\n", {{"abcd", "e"}}},
      {"x\"y,z", {{"x\"y", "z"}}},
      {"a\n\nb\n", {{"a"}, {""}, {"b"}}},
      {"\"multi\nline\",\"q\"\"q\"\n", {{"multi\nline", "q\"q"}}},
      {"a,\"b\"", {{"a", "b"}}},
      {"", {}},
      {"a,", {{"a", ""}}},
  };
  for (const auto& r : rows) {
    auto got = forms_extra::read_csv(r.text);
    ASSERT_TRUE(got) << r.text;
    EXPECT_EQ(*got, r.rows) << r.text;
  }
  EXPECT_FALSE(forms_extra::read_csv("caf\xE9,1\r\n"));
}

TEST(SheetMerge, AppendTable) {
  struct Row {
    FsSheet sheet;
    std::vector<FsRecord> records;
    FsSheet merged;
  };
  const std::vector<Row> rows{
      {{}, {{{"File", "f.pdf"}, {"Name", ""}, {"Age", "3"}}}, {{"File", "Name", "Age"}, {"f.pdf", "", "3"}}},
      {{{"File", "Name"}, {"a.pdf", "Ann"}},
       {{{"File", "b.pdf"}, {"Age", "4"}, {"Name", "Bo"}}},
       {{"File", "Name", "Age"}, {"a.pdf", "Ann", ""}, {"b.pdf", "Bo", "4"}}},
      {{{"File", "Name"}, {"a.pdf", "Ann", "extra"}, {""}},
       {},
       {{"File", "Name"}, {"a.pdf", "Ann"}, {"", ""}}},
      {{}, {{{"File", "f"}, {"X", "1"}, {"X", "2"}}}, {{"File", "X"}, {"f", "2"}}},
      // A header read back from a sheet keeps matching the names it was written from.
      {*forms_extra::read_csv(forms_extra::write_csv({{"File", "-x"}, {"a", "1"}})),
       {{{"File", "b"}, {"-x", "2"}}},
       {{"File", "-x"}, {"a", "1"}, {"b", "2"}}},
  };
  for (const auto& r : rows) EXPECT_EQ(forms_extra::append_rows(r.sheet, r.records), r.merged);
}

TEST(SheetValues, CellsOfTheFormValues) {
  const auto doc = fixture::must_open(fs_form_with({{"Name", "Ann"}, {"Empty", ""}}, {"A", "B"}).bytes());
  EXPECT_EQ(forms_extra::form_values(doc), (FsRecord{{"Name", "Ann"}, {"Empty", ""}, {"Pick", "A, B"}}));
  const auto buttons = fixture::must_open(fs_form_with({}, {}, true).bytes());
  EXPECT_TRUE(forms_extra::form_values(buttons).empty());
}

struct SheetJob : ::testing::Test {
  fixture::TempFile out{"sheet.csv"};
  std::unique_ptr<fakes::AppHarness> h = std::make_unique<fakes::AppHarness>();

  // Runs the body on this thread and returns its items.
  std::pair<std::expected<void, std::string>, std::vector<jobs::ItemResult>> run(
      std::vector<forms_extra::CombineInput> inputs, bool cancel = false) {
    h->app.jobs.start_thread = [](const std::string&, std::move_only_function<void()> body)
        -> std::expected<void, std::string> {
      body();
      return {};
    };
    std::expected<void, std::string> result;
    const auto id = h->app.jobs.spawn(nullptr, "combine", [&](jobs::JobCtx& ctx) {
      if (cancel) ctx.cancel_flag->store(true);
      result = forms_extra::combine_body(std::move(inputs), out.path(), ctx);
      return result;
    });
    return {result, h->app.jobs.find(id)->items()};
  }
};

TEST_F(SheetJob, RowsForFormsAndFailedItemsForTheRest) {
  auto bytes = [](const fixture::PdfFixture& f) { return quorsel_core::document::share_bytes(f.bytes()); };
  const auto plain = fs_form_with({{"Name", "Ann"}, {"City", "=HYPERLINK(1)"}});
  const auto other = fs_form_with({{"Name", "Bo"}, {"Age", "7"}});
  const auto doc = fixture::must_open(plain.bytes());
  auto locked = quorsel_core::save::protect(doc, quorsel_core::crypt::bytes_view("pw"),
                                            quorsel_core::crypt::bytes_view("owner"), -4);
  ASSERT_TRUE(locked) << locked.error().message();
  std::vector<forms_extra::CombineInput> inputs;
  inputs.push_back({"/f/a.pdf", bytes(plain)});
  inputs.push_back({"/f/locked.pdf", quorsel_core::document::share_bytes(std::move(*locked))});
  inputs.push_back({"/f/buttons.pdf", bytes(fs_form_with({}, {}, true))});
  inputs.push_back({"/f/refused.pdf", std::unexpected(std::string("refused by the check"))});
  inputs.push_back({"/f/b.pdf", bytes(other)});
  auto [result, items] = run(std::move(inputs));
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(items.size(), 6u);
  EXPECT_TRUE(items[0].ok);
  EXPECT_FALSE(items[1].ok);
  EXPECT_FALSE(items[1].message.empty());
  EXPECT_EQ(items[2].message, "no form fields");
  EXPECT_EQ(items[3].message, "refused by the check");
  EXPECT_TRUE(items[4].ok);
  EXPECT_EQ(items[5].message, "2 row(s)");
  EXPECT_EQ(items[5].outputs, std::vector<std::filesystem::path>{out.path()});
  auto sheet = forms_extra::read_csv(fixture::read_text(out.path()));
  ASSERT_TRUE(sheet);
  EXPECT_EQ(*sheet, (FsSheet{{"File", "Name", "City", "Age"}, {"a.pdf", "Ann", "=HYPERLINK(1)", ""}, {"b.pdf", "Bo", "", "7"}}));
  EXPECT_NE(fixture::read_text(out.path()).find("'=HYPERLINK(1)"), std::string::npos);
}

TEST_F(SheetJob, CancelledWritesNothing) {
  fixture::write_text(out.path(), "kept");
  std::vector<forms_extra::CombineInput> inputs;
  inputs.push_back({"/f/a.pdf", quorsel_core::document::share_bytes(fs_form_with({{"Name", "Ann"}}).bytes())});
  auto [result, items] = run(std::move(inputs), true);
  EXPECT_TRUE(result);
  EXPECT_TRUE(items.empty());
  EXPECT_EQ(fixture::read_text(out.path()), "kept");
}

TEST_F(SheetJob, FailedSaveFailsTheJob) {
  // A file where the folder should be: the sheet cannot be written.
  fixture::write_text(out.path(), "not a folder");
  h->app.jobs.start_thread = [](const std::string&, std::move_only_function<void()> body)
      -> std::expected<void, std::string> {
    body();
    return {};
  };
  std::expected<void, std::string> result;
  const auto id = h->app.jobs.spawn(nullptr, "combine", [&](jobs::JobCtx& ctx) {
    result = forms_extra::combine_body({}, out.path() / "s.csv", ctx);
    return result;
  });
  EXPECT_FALSE(result);
  EXPECT_TRUE(h->app.jobs.find(id)->items().empty());
}


struct TemplatesWindow : ::testing::Test {
  fixture::TempFile source{"pages.pdf"};
  std::unique_ptr<fakes::AppHarness> h = std::make_unique<fakes::AppHarness>();
  app::QuorselApp& app = h->app;
  forms_extra::TemplatesState state;

  tab::Tab& open(const fixture::PdfFixture& f) {
    source.write(f.bytes());
    app.open_path(source.path());
    EXPECT_EQ(app.tabs.size(), 1u);
    return app.tabs.front();
  }
  // Carries out the action; the error dialog's text, or the status.
  std::string act(std::string text, std::string word, bool flag) {
    app.dialogs.error.reset();
    app.status.text.reset();
    forms_extra::carry_out(app, state, {std::move(text), std::move(word), flag});
    if (app.dialogs.error) return "error: " + *app.dialogs.error;
    return app.status.text.value_or("");
  }
  std::string listed() {
    std::string out;
    for (const auto& t : quorsel_core::templates::list(*app.active_tab()->doc))
      out += t.name + (t.page_index ? "@" + std::to_string(*t.page_index + 1) : std::string("(hidden)")) + " ";
    return out;
  }
};

TEST_F(TemplatesWindow, EachActionIsOneUndoableEditOrAnErrorThatChangesNothing) {
  tab::Tab& t = open(fixture::page_document(2));
  struct Row {
    std::string text, word;
    bool flag;
    std::string outcome;
    std::string templates;
    std::size_t pages;
  };
  const std::string two_names = std::string("T1") + '\0' + "  T2 ";
  const std::vector<Row> rows{
      {"T1", "add", true, "Template \u201cT1\u201d added", "T1@1 ", 2},
      {"T1", "add", false, "error: a template named \u201cT1\u201d already exists", "T1@1 ", 2},
      {"T1", "spawn", false, "Page spawned from \u201cT1\u201d", "T1@1 ", 3},
      {"T1", "visible", false, "Template \u201cT1\u201d hidden", "T1(hidden) ", 2},
      {"T1", "visible", true, "Template \u201cT1\u201d shown", "T1@3 ", 3},
      {std::string("T1") + '\0' + "   ", "rename", false, "error: a template needs a name", "T1@3 ", 3},
      {std::string("T1") + '\0' + "T1", "rename", false, "error: a template named \u201cT1\u201d already exists", "T1@3 ", 3},
      {two_names, "rename", false, "Template renamed", "T2@3 ", 3},
      {std::string("T1") + '\0' + "T3", "rename", false, "error: no template named \u201cT1\u201d", "T2@3 ", 3},
      {"T2", "delete", false, "Template \u201cT2\u201d deleted", "", 3},
  };
  std::size_t undo = t.undo_list.size();
  for (const auto& r : rows) {
    state.name = "typed";
    state.rename = std::pair<std::string, std::string>{"x", "y"};
    EXPECT_EQ(act(r.text, r.word, r.flag), r.outcome) << r.word;
    EXPECT_EQ(listed(), r.templates) << r.word;
    EXPECT_EQ(app.active_tab()->doc->page_count(), r.pages) << r.word;
    const bool ok = !r.outcome.starts_with("error");
    EXPECT_EQ(app.active_tab()->undo_list.size(), undo + (ok ? 1 : 0)) << r.word;
    undo = app.active_tab()->undo_list.size();
    EXPECT_EQ(state.name.empty(), r.word == "add") << "adding empties the Name field, whatever its outcome";
    EXPECT_EQ(state.rename.has_value(), r.word != "rename") << "the rename closes, whatever its outcome";
  }
}

TEST_F(TemplatesWindow, OnlyPageCannotBeHidden) {
  tab::Tab& t = open(fixture::page_document(1));
  EXPECT_EQ(act("H", "add", false), "error: the only page of a document cannot be hidden");
  EXPECT_TRUE(t.undo_list.empty());
  EXPECT_EQ(listed(), "");
}

TEST_F(TemplatesWindow, EveryActionAsksTheActiveDocumentsPermission) {
  open(fakes::certified(2, 3));
  EXPECT_EQ(act("T", "add", true), "error: This document's security settings do not allow changing its pages.");
  EXPECT_EQ(listed(), "");
  EXPECT_TRUE(app.active_tab()->undo_list.empty());
}

struct SheetCommands : ::testing::Test {
  fixture::TempFile source{"filled.pdf"};
  fixture::TempFile sheet{"data.csv"};
  std::unique_ptr<fakes::AppHarness> h = std::make_unique<fakes::AppHarness>();
  app::QuorselApp& app = h->app;

  void open(const fixture::PdfFixture& f) {
    source.write(f.bytes());
    app.open_path(source.path());
    ASSERT_EQ(app.tabs.size(), 1u);
  }
  void run(std::string_view id) {
    app.dialogs.error.reset();
    app.status.text.reset();
    EXPECT_TRUE(ext::run_row(forms_extra::module_rows(), app, id));
  }
};

TEST_F(SheetCommands, ExportThenAppendAddsARow) {
  open(fs_form_with({{"Name", "=1+2"}, {"Age", "3"}}));
  h->dialogs.save_answers.push_back(sheet.path());
  run("forms.export_sheet");
  EXPECT_EQ(h->dialogs.proposed, std::vector<std::string>{"Form data.csv"});
  EXPECT_EQ(app.status.text, "Form data written to " + sheet.path().string());
  EXPECT_EQ(fixture::read_text(sheet.path()), "\xEF\xBB\xBF" "File,Name,Age\r\nfilled.pdf,'=1+2,3\r\n");
  h->dialogs.open_answers.push_back({sheet.path()});
  run("forms.append_sheet");
  EXPECT_EQ(fixture::read_text(sheet.path()),
            "\xEF\xBB\xBF" "File,Name,Age\r\nfilled.pdf,'=1+2,3\r\nfilled.pdf,'=1+2,3\r\n");
}

TEST_F(SheetCommands, AppendLeavesASheetItCannotReadAlone) {
  open(fs_form_with({{"Name", "Ann"}}));
  fixture::write_text(sheet.path(), "Name\r\nJos\xE9\r\n");  // Latin-1, not UTF-8
  h->dialogs.open_answers.push_back({sheet.path()});
  run("forms.append_sheet");
  ASSERT_TRUE(app.dialogs.error);
  EXPECT_TRUE(app.dialogs.error->starts_with("The sheet could not be read: ")) << *app.dialogs.error;
  EXPECT_EQ(fixture::read_text(sheet.path()), "Name\r\nJos\xE9\r\n");
  EXPECT_FALSE(app.status.text);
}

TEST_F(SheetCommands, FormWithoutValuesAsksForNoFile) {
  open(fs_form_with({}, {}, true));
  run("forms.export_sheet");
  EXPECT_EQ(app.dialogs.notice, "This document has no form fields.");
  EXPECT_TRUE(h->dialogs.proposed.empty());
}

// Job bodies not run yet (thread starters are plain functions).
std::vector<std::move_only_function<void()>> combine_test_held;

// The files are read and checked on the job, not in the command: the command only starts it.
TEST_F(SheetCommands, CombineChecksEveryFileOnTheJobBeforeItIsParsed) {
  fixture::TempFile a("a.pdf"), b("b.pdf");
  a.write(fs_form_with({{"Name", "Ann"}}).bytes());
  b.write(fs_form_with({{"Name", "Bo"}}).bytes());
  std::vector<std::filesystem::path> checked;
  const forms_extra::CombineGate gate = [&](const std::filesystem::path& path,
                                            const quorsel_core::document::SharedBytes& bytes)
      -> std::optional<std::string> {
    EXPECT_TRUE(bytes && !bytes->span().empty());
    checked.push_back(path);
    if (path == b.path()) return "b.pdf was refused";
    return std::nullopt;
  };
  auto& held = combine_test_held;
  held.clear();
  app.jobs.start_thread = [](const std::string&, std::move_only_function<void()> body)
      -> std::expected<void, std::string> {
    combine_test_held.push_back(std::move(body));
    return {};
  };
  forms_extra::combine(app, {a.path(), b.path(), "/nonexistent/c.pdf"}, sheet.path(), gate);
  EXPECT_TRUE(checked.empty()) << "nothing is read or checked before the job runs";
  ASSERT_EQ(held.size(), 1u);
  held.front()();
  held.clear();
  EXPECT_EQ(checked, (std::vector<std::filesystem::path>{a.path(), b.path()}));
  EXPECT_FALSE(app.dialogs.error) << "a refusal is the file's failed item, not a dialog";
  ASSERT_EQ(app.jobs.jobs.size(), 1u);
  EXPECT_EQ(app.jobs.jobs[0].title, "Combine 3 form(s) to a sheet");
  const auto items = app.jobs.jobs[0].items();
  ASSERT_EQ(items.size(), 4u);
  EXPECT_TRUE(items[0].ok);
  EXPECT_EQ(items[1].message, "b.pdf was refused");
  EXPECT_FALSE(items[2].ok);
  EXPECT_EQ(items[2].message, "the file cannot be opened");
  EXPECT_EQ(items[3].message, "1 row(s)");
  EXPECT_EQ(fixture::read_text(sheet.path()), "\xEF\xBB\xBF" "File,Name\r\na.pdf,Ann\r\n");
}

}  // namespace
