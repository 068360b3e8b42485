// The accessibility feature on headless frames over the real engine and small tagged
// documents built in code: the defaults it proposes, how check results are taken over and
// marked stale, autotag results refused for a changed tab, the accept request repeating each
// dialog's checks, the report's replace question, fixes and tag changes refused on stale
// object numbers, the windows' labels and texts, and the alternate text saving step.

#include "app/tools/accessibility/a11y_ui.h"

#include <imgui.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "../../../a11y/a11y_fixture.h"
#include "a11y/check/check.h"
#include "a11y/report/report.h"
#include "a11y/tags.h"
#include "a11y/tags_edit.h"
#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "app/document/jobs/jobs.h"
#include "app/document/tabs/tab.h"
#include "core/document/document.h"
#include "core/document/properties.h"
#include "core/document/security.h"
#include "core/structure/structure.h"
#include "fakes.h"
#include "headless_gui.h"
#include "pdf_fixture.h"
#include "app/shell/commands/rows.h"

namespace a11y_ui_tests {
namespace {

namespace au = tirven::a11y_ui;
namespace check = quorsel_a11y::check;
namespace obj = quorsel_core::obj;
namespace fs = std::filesystem;
using quorsel_a11y::testing::Built;
using tirven::app::QuorselApp;

std::deque<std::move_only_function<void()>> g_au_jobs;

// Environment variables set for one test and put back afterwards.
class EnvGuard {
 public:
  explicit EnvGuard(std::vector<const char*> names) : names_(std::move(names)) {
    for (const char* n : names_) {
      const char* v = std::getenv(n);
      saved_.emplace_back(v ? std::optional<std::string>(v) : std::nullopt);
    }
  }
  ~EnvGuard() {
    for (std::size_t i = 0; i < names_.size(); ++i) {
      if (saved_[i])
        setenv(names_[i], saved_[i]->c_str(), 1);
      else
        unsetenv(names_[i]);
    }
  }
  static void put(const char* name, const char* value) {
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }

 private:
  std::vector<const char*> names_;
  std::vector<std::optional<std::string>> saved_;
};

// Two figures (the first with Alt "old"), then a paragraph, on one page, with a ParentTree.
std::vector<std::uint8_t> figures_pdf() {
  Built b(1);
  b.add_image(0);
  b.content(0,
            "/Figure <</MCID 0>> BDC q 20 0 0 20 100 100 cm /Im1 Do Q EMC\n"
            "/Figure <</MCID 1>> BDC q 20 0 0 20 300 300 cm /Im1 Do Q EMC\n" +
                Built::marked_text(2, "A paragraph"));
  const auto f1 = b.elem("Figure", obj::Object(std::int64_t{0}), 0, obj::Dict().with("Alt", obj::Object::string("old")));
  const auto f2 = b.elem("Figure", obj::Object(std::int64_t{1}), 0);
  const auto p = b.elem("P", obj::Object(std::int64_t{2}), 0);
  obj::Array nums{obj::Object(std::int64_t{0}), obj::Object(obj::Array{obj::Object(f1), obj::Object(f2), obj::Object(p)})};
  const auto root = b.root({f1, f2, p}, true,
                           obj::Dict().with("ParentTree", obj::Object(obj::Dict().with("Nums", obj::Object(std::move(nums))))));
  for (auto r : {f1, f2, p}) b.f.objects.at(r).as_dict()->set("P", obj::Object(root));
  b.page_dict(0).set("StructParents", obj::Object(std::int64_t{0}));
  return b.f.bytes();
}

// Two paragraphs under a Sect, tagged.
std::vector<std::uint8_t> paragraphs_pdf() {
  Built b(1);
  b.content(0, Built::marked_text(0, "First paragraph", 720) + Built::marked_text(1, "Second paragraph", 680));
  const auto p1 = b.elem("P", obj::Object(std::int64_t{0}), 0);
  const auto p2 = b.elem("P", obj::Object(std::int64_t{1}), 0);
  const auto sect = b.elem("Sect", Built::refs({p1, p2}));
  obj::Array nums{obj::Object(std::int64_t{0}), obj::Object(obj::Array{obj::Object(p1), obj::Object(p2)})};
  const auto root =
      b.root({sect}, true, obj::Dict().with("ParentTree", obj::Object(obj::Dict().with("Nums", obj::Object(std::move(nums))))));
  b.f.objects.at(sect).as_dict()->set("P", obj::Object(root));
  for (auto r : {p1, p2}) b.f.objects.at(r).as_dict()->set("P", obj::Object(sect));
  b.page_dict(0).set("StructParents", obj::Object(std::int64_t{0}));
  return b.f.bytes();
}

struct Rig {
  tirven::testing::HeadlessGui gui;
  tirven::fakes::AppHarness h;
  explicit Rig(const std::vector<std::uint8_t>& bytes, std::optional<fs::path> path = {}) {
    add_tab(bytes, 11, std::move(path));
    h.app.jobs.start_thread = [](const std::string&, std::move_only_function<void()> body)
        -> std::expected<void, std::string> {
      g_au_jobs.push_back(std::move(body));
      return {};
    };
  }
  ~Rig() { g_au_jobs.clear(); }
  void add_tab(const std::vector<std::uint8_t>& bytes, std::uint64_t id, std::optional<fs::path> path = {}) {
    auto doc = quorsel_core::document::Document::from_bytes(bytes);
    ASSERT_TRUE(doc.has_value());
    h.app.tabs.emplace_back(std::move(*doc), h.app.prefs, std::move(path));
    h.app.tabs.back().id = id;
    h.app.active = h.app.tabs.size() - 1;
  }
  QuorselApp& app() { return h.app; }
  tirven::tab::Tab& tab() { return *h.app.active_tab(); }
  au::A11y& st() { return au::state(h.app); }
  std::string status() { return h.app.status.text.value_or(""); }
  std::string error() { return h.app.dialogs.error.value_or(""); }
  std::string notice() { return h.app.dialogs.notice.value_or(""); }
  void frame() {
    gui.frame([&] { au::frame(h.app); });
  }
  // Two frames first: a window that just appeared has its final layout from the second.
  bool click(std::string_view label) {
    frame();
    frame();
    return gui.click(label, [&] { au::frame(h.app); });
  }
  void ok() {
    h.app.ext_ok = true;
    frame();
    frame();
  }
  void finish_jobs() {
    while (!g_au_jobs.empty()) {
      auto body = std::move(g_au_jobs.front());
      g_au_jobs.pop_front();
      body();
    }
    tirven::jobs::poll(nullptr, h.app, h.app.jobs, tirven::jobs::OutputOpener<QuorselApp>{});
    frame();
  }
  // A check of every category, run to its end.
  void check_now() {
    au::start_check(h.app, check::Options{}, false, false);
    finish_jobs();
  }
  template <class D>
  D* dialog() {
    return st().dialog ? std::get_if<D>(&*st().dialog) : nullptr;
  }
  // Some change to the document other than through the feature.
  void other_edit() {
    auto bytes = tirven::fakes::with_square(*tab().doc);
    ASSERT_TRUE(tab().apply_edit(std::move(bytes)).has_value());
  }
};

// ---- defaults

TEST(A11yDefaultLang, TheFirstUsableLocaleVariable) {
  EnvGuard guard({"LC_ALL", "LC_MESSAGES", "LANG"});
  struct Row {
    const char *all, *messages, *lang, *want;
  };
  const Row rows[] = {
      {nullptr, nullptr, "de_DE.UTF-8", "de-DE"},
      {nullptr, nullptr, "C", "en-US"},
      {nullptr, nullptr, nullptr, "en-US"},
      {"de_DE.UTF-8@euro", nullptr, "fr_FR", "de-DE"},
      {"C", "sv_SE.ISO-8859-1", "de_DE", "sv-SE"},
      {"POSIX", nullptr, "en_GB.UTF-8", "en-GB"},
      {"ca_ES@valencia", nullptr, nullptr, "ca-ES"},
      // Not a language tag, and not UTF-8: both are passed over.
      {"123_45", "\xff\xfe", "pt_BR", "pt-BR"},
      {"", nullptr, "C.UTF-8", "en-US"},
  };
  for (const Row& r : rows) {
    EnvGuard::put("LC_ALL", r.all);
    EnvGuard::put("LC_MESSAGES", r.messages);
    EnvGuard::put("LANG", r.lang);
    EXPECT_EQ(au::default_lang(), r.want) << (r.all ? r.all : "-") << " / " << (r.messages ? r.messages : "-") << " / "
                                          << (r.lang ? r.lang : "-");
  }
}

TEST(A11yDefaultReportPath, BesideTheDocumentAsItsStem) {
  std::error_code ec;
  const std::string cwd = fs::current_path(ec).string();
  struct Row {
    std::optional<std::string> path;
    std::string want;
  };
  const Row rows[] = {
      {"/data/x/report.final.pdf", "/data/x/report.final accessibility report.html"},
      {"/data/x/notes", "/data/x/notes accessibility report.html"},
      {"/data/x/.hidden", "/data/x/.hidden accessibility report.html"},
      {"/data/x/.hidden.pdf", "/data/x/.hidden accessibility report.html"},
      {"scan.pdf", "scan accessibility report.html"},
      {"/data/x/\xff\xfe.pdf", "/data/x/\uFFFD\uFFFD accessibility report.html"},
      // No file name at the end: the title, in the folder the path names.
      {"/data/x/..", "/data/x/TITLE accessibility report.html"},
      // Only a root, and no path at all: the working folder.
      {"/", (fs::path(cwd) / "TITLE accessibility report.html").string()},
      {std::nullopt, (fs::path(cwd) / "TITLE accessibility report.html").string()},
  };
  for (const Row& r : rows) {
    Rig rig(tirven::fakes::pdf(1), r.path ? std::optional<fs::path>(*r.path) : std::nullopt);
    rig.tab().title = "TITLE";
    EXPECT_EQ(au::default_report_path(rig.app()), r.want) << (r.path ? *r.path : "(none)");
  }
  Rig none(tirven::fakes::pdf(1));
  none.app().tabs.clear();
  EXPECT_EQ(au::default_report_path(none.app()), "");
}

TEST(A11yInitialTitle, InfoTitleElseTheFileNameWithoutItsPdfEndings) {
  struct Row {
    std::optional<std::string> info;
    std::string file, want;
  };
  const Row rows[] = {
      {std::nullopt, "scan.pdf.pdf", "scan"},
      {"  Annual report ", "x.pdf", "Annual report"},
      {"   ", "Brochure.PDF", "Brochure.PDF"},
      {std::nullopt, "Untitled.pdf", "Untitled"},
      {std::nullopt, "plain", "plain"},
  };
  for (const Row& r : rows) EXPECT_EQ(au::initial_title(r.info, r.file), r.want) << r.file;
}

// ---- check results

check::RuleResult result(std::string_view id, check::Status s) {
  check::RuleResult r;
  r.rule = check::find_rule(id);
  r.status = s;
  return r;
}

TEST(A11yTakeOver, ManualVerdictsStayWhereTheRuleStillNeedsAPerson) {
  using S = check::Status;
  struct Row {
    S before, now, want;
  };
  const Row rows[] = {
      {S::PassedManually, S::NeedsManual, S::PassedManually},
      {S::FailedManually, S::NeedsManual, S::FailedManually},
      {S::PassedManually, S::Failed, S::Failed},
      {S::PassedManually, S::Passed, S::Passed},
      {S::Skipped, S::NeedsManual, S::NeedsManual},
      {S::Failed, S::NeedsManual, S::NeedsManual},
  };
  for (const Row& r : rows) {
    au::Checker old, fresh;
    old.report.results = {result("doc.contrast", r.before)};
    fresh.report.results = {result("doc.contrast", r.now)};
    au::take_over(&old, fresh);
    EXPECT_EQ(fresh.report.results[0].status, r.want) << static_cast<int>(r.before) << " -> " << static_cast<int>(r.now);
    EXPECT_TRUE(fresh.new_results);
  }
}

TEST(A11yTakeOver, TheSelectionStaysOnAnOpenProblemElseTheFirstFailureElseTheFirstManualCheck) {
  using S = check::Status;
  const auto report = [](S title, S lang, S contrast) {
    check::Report r;
    r.results = {result("doc.title", title), result("doc.language", lang), result("doc.contrast", contrast)};
    return r;
  };
  struct Row {
    std::optional<std::string> selected;
    check::Report now;
    std::optional<std::string> want;
  };
  const Row rows[] = {
      // The selected rule is still a problem.
      {"doc.contrast", report(S::Failed, S::Passed, S::NeedsManual), "doc.contrast"},
      {"doc.language", report(S::Passed, S::Failed, S::NeedsManual), "doc.language"},
      // It passes now: the first failure, else the first manual check, else none.
      {"doc.language", report(S::Passed, S::Passed, S::Failed), "doc.contrast"},
      {"doc.title", report(S::Passed, S::Passed, S::NeedsManual), "doc.contrast"},
      {"doc.title", report(S::Passed, S::Skipped, S::Passed), std::nullopt},
      {std::nullopt, report(S::NeedsManual, S::Failed, S::Failed), "doc.language"},
  };
  for (const Row& r : rows) {
    au::Checker old, fresh;
    old.report = report(S::Failed, S::Failed, S::NeedsManual);
    old.selected = r.selected;
    fresh.report = r.now;
    au::take_over(&old, fresh);
    EXPECT_EQ(fresh.selected, r.want) << r.selected.value_or("-");
  }
  // A rule passed by hand that needs a person again keeps its verdict and is not selected.
  au::Checker old, fresh;
  old.report = report(S::Passed, S::Passed, S::PassedManually);
  old.selected = "doc.contrast";
  fresh.report = report(S::Passed, S::Passed, S::NeedsManual);
  au::take_over(&old, fresh);
  EXPECT_EQ(fresh.report.results[2].status, S::PassedManually);
  EXPECT_EQ(fresh.selected, std::nullopt);
}

TEST(A11yCheck, ResultsArriveWithTheirStatusAndAreMarkedStaleAfterAnotherEdit) {
  Rig r(tirven::fakes::pdf(3));
  ASSERT_TRUE(tirven::ext::run_row(au::module_rows(), r.app(), "a11y.check"));
  auto* d = r.dialog<au::OptionsDialog>();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->categories, (std::array<bool, 7>{true, true, true, true, true, true, true}));
  r.ok();
  ASSERT_FALSE(r.st().dialog.has_value());
  ASSERT_EQ(g_au_jobs.size(), 1u);
  // The document changes while the check runs: the results still come, marked as older.
  r.other_edit();
  r.finish_jobs();
  ASSERT_TRUE(r.st().checker.has_value());
  EXPECT_EQ(r.st().checker->tab, 11u);
  EXPECT_NE(r.st().checker->generation, r.tab().generation);
  EXPECT_EQ(r.status().rfind("Accessibility check finished: ", 0), 0u) << r.status();
  EXPECT_EQ(r.status(), au::finished_status(r.st().checker->report));
  r.frame();
  EXPECT_TRUE(r.gui.shows("The document changed after this check; check again to update the results."));
  EXPECT_TRUE(r.gui.shows("Tagged PDF"));
  // Check Again clears the warning.
  ASSERT_TRUE(r.click("Check Again"));
  r.finish_jobs();
  EXPECT_EQ(r.st().checker->generation, r.tab().generation);
  r.frame();
  EXPECT_FALSE(r.gui.shows("The document changed after this check; check again to update the results."));
  // Closing the tab takes the window with it.
  r.app().tabs.clear();
  r.frame();
  EXPECT_FALSE(r.st().checker.has_value());
}

TEST(A11yCheck, TheReportNeedsResultsOfThisTab) {
  Rig r(tirven::fakes::pdf(1));
  r.add_tab(tirven::fakes::pdf(2), 12);
  r.app().active = 0;
  r.check_now();
  ASSERT_TRUE(r.st().checker.has_value());
  r.app().active = 1;
  ASSERT_TRUE(tirven::ext::run_row(au::module_rows(), r.app(), "a11y.report"));
  EXPECT_EQ(r.notice(), au::kNoResults);
  EXPECT_FALSE(r.st().dialog.has_value());
  // Without any tab nothing is handled.
  r.app().tabs.clear();
  for (const char* id : {"a11y.check", "a11y.checker", "a11y.report", "a11y.autotag", "a11y.alt_text", "a11y.tags",
                         "a11y.title", "a11y.language", "a11y.tab_order"})
    EXPECT_FALSE(tirven::ext::run_row(au::module_rows(), r.app(), id)) << id;
}

// ---- autotagging

TEST(A11yAutotag, InstalledAsOneUndoStepAndRefusedWhenTheTabChanged) {
  const auto bytes = quorsel_core::testing::text_pages({"Hello world", "Second page"}).bytes();
  {
    Rig r(bytes);
    ASSERT_TRUE(tirven::ext::run_row(au::module_rows(), r.app(), "a11y.autotag"));
    ASSERT_EQ(g_au_jobs.size(), 1u);
    r.finish_jobs();
    EXPECT_EQ(r.status().rfind("Tagged: ", 0), 0u) << r.status() << r.error();
    EXPECT_TRUE(quorsel_core::structure::is_tagged(*r.tab().doc));
    ASSERT_TRUE(r.st().autotag_report.has_value());
    EXPECT_EQ(r.st().autotag_report->summary.pages, 2u);
    r.frame();
    EXPECT_TRUE(r.gui.shows("Autotag Report"));
    EXPECT_TRUE(r.gui.shows("Paragraphs"));
    EXPECT_FALSE(r.gui.shows("Set Alternate Text\u2026"));  // no figures
    for (const char* row : {"Pages", "Headings", "Lists", "Tables", "Figures", "Links and comments", "Form fields",
                            "Artifact sequences"})
      EXPECT_TRUE(r.gui.shows(row)) << row;
    // Show Tags opens the tags window in place of the report.
    ASSERT_TRUE(r.click("Show Tags"));
    EXPECT_FALSE(r.st().autotag_report.has_value());
    ASSERT_TRUE(r.st().tags.has_value());
    EXPECT_FALSE(r.st().tags->selected.has_value());
    r.st().tags.reset();
    r.tab().undo();
    EXPECT_EQ(std::vector<std::uint8_t>(r.tab().bytes()->begin(), r.tab().bytes()->end()), bytes);
    // On the tagged document the command asks first.
    r.tab().redo();
    ASSERT_TRUE(tirven::ext::run_row(au::module_rows(), r.app(), "a11y.autotag"));
    EXPECT_NE(r.dialog<au::AutotagDialog>(), nullptr);
    EXPECT_TRUE(g_au_jobs.empty());
  }
  {
    Rig r(bytes);
    ASSERT_TRUE(tirven::ext::run_row(au::module_rows(), r.app(), "a11y.autotag"));
    r.other_edit();
    const auto before = r.tab().generation;
    r.finish_jobs();
    EXPECT_EQ(r.error(), au::kChangedWhileTagging);
    EXPECT_EQ(r.tab().generation, before);
    EXPECT_FALSE(quorsel_core::structure::is_tagged(*r.tab().doc));
    EXPECT_FALSE(r.st().autotag_report.has_value());
  }
}

TEST(A11yAutotag, ADocumentForbiddingChangesStartsNothing) {
  const auto locked = quorsel_core::testing::qpdf_transform(quorsel_core::testing::text_pages({"Hello"}).bytes(),
                                                            {"--encrypt", "", "owner", "256", "--modify=none", "--"});
  if (locked.empty()) GTEST_SKIP() << "qpdf is not installed";
  Rig r(locked);
  ASSERT_FALSE(quorsel_core::document::permissions(r.tab().rights()).modify);
  const auto generation = r.tab().generation;
  for (const char* id : {"a11y.autotag", "a11y.tab_order"}) {
    r.app().dialogs.error.reset();
    ASSERT_TRUE(tirven::ext::run_row(au::module_rows(), r.app(), id)) << id;
    EXPECT_EQ(r.error(), au::kNotModifiable) << id;
  }
  // A dialog accepted on it is refused the same way.
  ASSERT_TRUE(tirven::ext::run_row(au::module_rows(), r.app(), "a11y.title"));
  r.dialog<au::TitleDialog>()->title = "New";
  r.app().dialogs.error.reset();
  r.ok();
  EXPECT_EQ(r.error(), au::kNotModifiable);
  EXPECT_TRUE(g_au_jobs.empty());
  EXPECT_EQ(r.tab().generation, generation);
}

// ---- the accept request repeats each dialog's checks

TEST(A11yDialogs, TheAcceptRequestDoesNotPressADisabledButton) {
  Rig r(tirven::fakes::pdf(2));
  const auto generation = r.tab().generation;
  // A blank title.
  ASSERT_TRUE(tirven::ext::run_row(au::module_rows(), r.app(), "a11y.title"));
  r.dialog<au::TitleDialog>()->title = "   ";
  r.ok();
  EXPECT_NE(r.dialog<au::TitleDialog>(), nullptr);
  EXPECT_EQ(r.tab().generation, generation);
  // A language that is no tag.
  ASSERT_TRUE(tirven::ext::run_row(au::module_rows(), r.app(), "a11y.language"));
  r.dialog<au::LanguageDialog>()->language = "en_US";
  r.ok();
  EXPECT_NE(r.dialog<au::LanguageDialog>(), nullptr);
  EXPECT_TRUE(r.gui.shows(au::kLangHint));
  EXPECT_EQ(r.tab().generation, generation);
  // No category, and pages that do not parse.
  ASSERT_TRUE(tirven::ext::run_row(au::module_rows(), r.app(), "a11y.check"));
  r.dialog<au::OptionsDialog>()->categories = {};
  r.ok();
  EXPECT_NE(r.dialog<au::OptionsDialog>(), nullptr);
  r.dialog<au::OptionsDialog>()->categories[0] = true;
  r.dialog<au::OptionsDialog>()->pages = "7-9";
  r.ok();
  EXPECT_NE(r.dialog<au::OptionsDialog>(), nullptr);
  EXPECT_TRUE(g_au_jobs.empty());
  // A blank report path.
  r.check_now();
  ASSERT_TRUE(tirven::ext::run_row(au::module_rows(), r.app(), "a11y.report"));
  r.dialog<au::ReportDialog>()->path = "  ";
  r.ok();
  EXPECT_NE(r.dialog<au::ReportDialog>(), nullptr);
  // Valid entries are carried out.
  ASSERT_TRUE(tirven::ext::run_row(au::module_rows(), r.app(), "a11y.language"));
  r.dialog<au::LanguageDialog>()->language = " de-DE ";
  r.ok();
  EXPECT_EQ(r.status(), "Document language set to de-DE");
  ASSERT_TRUE(tirven::ext::run_row(au::module_rows(), r.app(), "a11y.language"));
  EXPECT_EQ(r.dialog<au::LanguageDialog>()->language, "de-DE");
  ASSERT_TRUE(tirven::ext::run_row(au::module_rows(), r.app(), "a11y.title"));
  r.dialog<au::TitleDialog>()->title = "Annual report";
  r.ok();
  EXPECT_EQ(r.status(), "Document title set");
  EXPECT_EQ(quorsel_core::document::info(*r.tab().doc).title, "Annual report");
  ASSERT_TRUE(tirven::ext::run_row(au::module_rows(), r.app(), "a11y.tab_order"));
  EXPECT_EQ(r.status(), "Tab order set to the document structure on every page");
}

TEST(A11yDialogs, EachDialogShowsItsTexts) {
  Rig r(tirven::fakes::pdf(3));
  r.check_now();
  struct Row {
    const char* command;
    std::vector<std::string> texts;
  };
  const Row rows[] = {
      {"a11y.check",
       {"Accessibility Checker Options", "Check these kinds of items:", "Document", "Page Content", "Forms",
        "Alternate Text", "Tables", "Lists", "Headings", "Create an accessibility report (HTML) when the check finishes",
        au::kDisclaimer, "Start Checking"}},
      {"a11y.report",
       {"Accessibility Report", "Save the results of the last Full Check as a web page (HTML).", "Browse\u2026",
        "Open the report when it is saved", "Save"}},
      {"a11y.title",
       {"Set Document Title", "Title:", "Show the title, not the file name, in the window title bar", "OK", "Cancel"}},
      {"a11y.language", {"Set Language", "Primary language of the document's text:", "Language tag:", "OK", "Cancel"}},
      {"a11y.alt_text",
       {"Set Alternate Text",
        "This document has no tags, so its images cannot carry alternate text yet. Tag it first; images become figures "
        "you can describe here.",
        "Autotag Document", "Close"}},
  };
  for (const Row& row : rows) {
    ASSERT_TRUE(tirven::ext::run_row(au::module_rows(), r.app(), row.command));
    r.frame();
    r.frame();
    for (const auto& t : row.texts) EXPECT_TRUE(r.gui.shows(t)) << row.command << ": " << t;
    r.st().dialog.reset();
  }
  // The language box shows the name for a code in any case, but marks nothing chosen for it.
  ASSERT_TRUE(tirven::ext::run_row(au::module_rows(), r.app(), "a11y.language"));
  r.dialog<au::LanguageDialog>()->language = "DE-de";
  r.frame();
  const auto* box = r.gui.find("Language");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->value, "German");
  // The hint of the pages field names the page count.
  ASSERT_TRUE(tirven::ext::run_row(au::module_rows(), r.app(), "a11y.check"));
  r.frame();
  r.frame();
  const auto* pages = r.gui.find("Pages");
  ASSERT_NE(pages, nullptr);
  EXPECT_EQ(pages->description, "all (1\u20133)");
}

TEST(A11yDialogs, ClosingOrCancellingDiscardsTheDialog) {
  Rig r(tirven::fakes::pdf(1));
  const auto generation = r.tab().generation;
  ASSERT_TRUE(tirven::ext::run_row(au::module_rows(), r.app(), "a11y.title"));
  r.dialog<au::TitleDialog>()->title = "Changed";
  ASSERT_TRUE(r.click("Cancel"));
  EXPECT_FALSE(r.st().dialog.has_value());
  EXPECT_EQ(r.tab().generation, generation);
}

// ---- the report

TEST(A11yReport, ATypedPathNamingAFileAsksBeforeReplacingIt) {
  const fs::path dir = fs::path(::testing::TempDir()) / "a11y-report-replace";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path target = dir / "r.html";
  quorsel_core::testing::write_text(target, "keep me");
  Rig r(tirven::fakes::pdf(2));
  r.check_now();
  ASSERT_TRUE(tirven::ext::run_row(au::module_rows(), r.app(), "a11y.report"));
  r.dialog<au::ReportDialog>()->path = target.string();
  r.dialog<au::ReportDialog>()->open_after = true;
  r.ok();
  ASSERT_NE(r.dialog<au::ReportDialog>(), nullptr);
  EXPECT_TRUE(r.dialog<au::ReportDialog>()->asking_replace);
  EXPECT_TRUE(r.gui.shows("\u201cr.html\u201d already exists. Replace it?"));
  ASSERT_TRUE(r.click("Cancel"));
  EXPECT_FALSE(r.dialog<au::ReportDialog>()->asking_replace);
  EXPECT_EQ(quorsel_core::testing::read_text(target), "keep me");
  // Asked again, and replaced.
  r.ok();
  ASSERT_TRUE(r.click("Replace"));
  EXPECT_FALSE(r.st().dialog.has_value());
  EXPECT_EQ(quorsel_core::testing::read_text(target), quorsel_a11y::report::html(r.st().checker->report, "Tirven"));
  EXPECT_EQ(r.status(), "Accessibility report saved to " + target.string());
  ASSERT_EQ(r.h.system_opened.size(), 1u);
  EXPECT_EQ(r.h.system_opened[0], target);
  // A path chosen with Browse… was confirmed by the save dialog.
  quorsel_core::testing::write_text(target, "again");
  r.h.dialogs.save_answers.push_back(target);
  ASSERT_TRUE(tirven::ext::run_row(au::module_rows(), r.app(), "a11y.report"));
  ASSERT_TRUE(r.click("Browse\u2026"));
  EXPECT_EQ(r.dialog<au::ReportDialog>()->path, target.string());
  r.ok();
  EXPECT_FALSE(r.st().dialog.has_value());
  EXPECT_NE(quorsel_core::testing::read_text(target), "again");
  // A new file is written without a question.
  ASSERT_TRUE(tirven::ext::run_row(au::module_rows(), r.app(), "a11y.report"));
  r.dialog<au::ReportDialog>()->path = (dir / "new.html").string();
  r.ok();
  EXPECT_FALSE(r.st().dialog.has_value());
  EXPECT_TRUE(fs::exists(dir / "new.html"));
  fs::remove_all(dir);
}

// ---- fixes

TEST(A11yFix, CommandFixesRunTheirCommands) {
  using F = check::Fix;
  struct Row {
    F fix;
    std::optional<std::string_view> command;
  };
  const Row rows[] = {
      {F::Autotag, "a11y.autotag"},     {F::SetTitle, "a11y.title"},   {F::SetLanguage, "a11y.language"},
      {F::TabOrder, "a11y.tab_order"},  {F::AltText, "a11y.alt_text"}, {F::Ocr, "ocr.recognize"},
      {F::None, std::nullopt},          {F::RemoveAlt, std::nullopt},  {F::OpenTags, std::nullopt},
      {F::Bookmarks, std::nullopt},     {F::TagAnnotations, std::nullopt},
  };
  for (const Row& r : rows) EXPECT_EQ(au::fix_command(r.fix), r.command) << static_cast<int>(r.fix);
  // Through the command dispatch: the title fix opens the title dialog.
  Rig r(tirven::fakes::pdf(1));
  r.check_now();
  for (const auto& res : r.st().checker->report.results)
    if (res.rule->id == "doc.title") au::apply_fix(r.app(), res, r.st().checker->generation);
  EXPECT_NE(r.dialog<au::TitleDialog>(), nullptr);
  // No fix: the explanation shows.
  for (const auto& res : r.st().checker->report.results)
    if (res.rule->fix == check::Fix::None) {
      au::apply_fix(r.app(), res, r.st().checker->generation);
      break;
    }
  EXPECT_TRUE(r.st().checker->explain);
}

TEST(A11yFix, RemovingAltUsesTheFindingsOnlyWhileTheReportIsCurrent) {
  Rig r(figures_pdf());
  const auto tree = quorsel_a11y::tags::read(*r.tab().doc);
  ASSERT_TRUE(tree.has_value());
  const obj::ObjRef f1 = *tree->nodes[tree->figures().at(0)].obj;
  check::RuleResult res = result("alt.nested", check::Status::Failed);
  res.rule = check::find_rule("alt.hides_annot");
  ASSERT_EQ(res.rule->fix, check::Fix::RemoveAlt);
  res.findings.push_back({0, "hides", f1});
  const auto generation = r.tab().generation;
  // After another edit the numbers may name other elements.
  r.other_edit();
  au::apply_fix(r.app(), res, generation);
  EXPECT_EQ(r.notice(), au::kStaleFinding);
  EXPECT_EQ(quorsel_a11y::tags::read(*r.tab().doc)->nodes[tree->figures().at(0)].alt, "old");
  r.app().dialogs.error.reset();
  au::apply_fix(r.app(), res, r.tab().generation);
  EXPECT_EQ(r.error(), "");
  EXPECT_EQ(r.status(), "Alternate text removed");
  EXPECT_EQ(quorsel_a11y::tags::read(*r.tab().doc)->nodes[tree->figures().at(0)].alt, std::nullopt);
  // Opening the tags at a finding's element: refused while stale, else that element selected.
  check::RuleResult order = result("doc.reading_order", check::Status::NeedsManual);
  ASSERT_EQ(order.rule->fix, check::Fix::OpenTags);
  order.findings.push_back({0, "check", f1});
  const auto older = r.tab().generation;
  r.other_edit();
  r.app().dialogs.error.reset();
  au::apply_fix(r.app(), order, older);
  EXPECT_EQ(r.notice(), au::kStaleFinding);
  EXPECT_FALSE(r.st().tags.has_value());
  au::apply_fix(r.app(), order, r.tab().generation);
  ASSERT_TRUE(r.st().tags.has_value());
  ASSERT_TRUE(r.st().tags->selected.has_value());
  EXPECT_EQ(r.st().tags->tree->nodes[*r.st().tags->selected].obj, f1);
  r.st().tags.reset();
  // No targets: nothing changes and no status is set.
  r.app().status.text.reset();
  const auto before = r.tab().generation;
  au::apply_fix(r.app(), result("alt.hides_annot", check::Status::Failed), before);
  EXPECT_EQ(r.tab().generation, before);
  EXPECT_EQ(r.status(), "");
}

TEST(A11yCheckerWindow, FixIsEnabledOnlyForAProblemItCanFix) {
  using S = check::Status;
  struct Row {
    const char* rule;
    S status;
    bool enabled;
  };
  const Row rows[] = {
      {"doc.title", S::Failed, true},          {"doc.title", S::FailedManually, true},
      {"doc.title", S::Passed, false},         {"doc.title", S::Skipped, false},
      {"doc.title", S::NeedsManual, false},    {"doc.contrast", S::Failed, false},  // no fix
      {"doc.reading_order", S::NeedsManual, true},                                  // opens the tags
  };
  for (const Row& r : rows) EXPECT_EQ(au::fix_enabled(result(r.rule, r.status)), r.enabled) << r.rule;
  ASSERT_EQ(check::find_rule("doc.reading_order")->fix, check::Fix::OpenTags);
  // The summary lists only statuses some result has, problems first.
  check::Report report;
  report.results = {result("doc.title", S::Passed), result("doc.language", S::Failed), result("doc.contrast", S::Passed),
                    result("doc.tagged", S::Failed), result("doc.bookmarks", S::Skipped)};
  EXPECT_EQ(au::summary_counts(report),
            (std::vector<std::pair<S, std::size_t>>{{S::Failed, 2}, {S::Passed, 2}, {S::Skipped, 1}}));
}

TEST(A11yCheckerWindow, RowsHeadersAndDetails) {
  Rig r(tirven::fakes::pdf(1));
  r.check_now();
  auto& c = *r.st().checker;
  // Every category header with its problem counts; a selected rule's details.
  for (auto& res : c.report.results) res.status = check::Status::Passed;
  for (auto& res : c.report.results)
    if (res.rule->id == "doc.title") {
      res.status = check::Status::Failed;
      res.message = "The document has no title.";
      for (std::size_t i = 0; i < 250; ++i) res.findings.push_back({0, "finding " + std::to_string(i), std::nullopt});
    }
  c.selected = "doc.title";
  r.frame();
  r.frame();
  EXPECT_TRUE(r.gui.shows("Document  (1 failed, 0 manual)"));
  EXPECT_TRUE(r.gui.shows("Page Content"));
  EXPECT_TRUE(r.gui.shows("The document has no title."));
  const auto* first = r.gui.find("finding 0");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->description, "Go to page 1");
  // Wheeled to the end, the list stops at the 200th finding.
  {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = tirven::testing::HeadlessGui::centre(*first);
    for (int i = 0; i < 4; ++i) {
      io.MouseWheel = -100;
      r.frame();
    }
    io.MouseWheel = 0;
    r.frame();
    io.MousePos = {-FLT_MAX, -FLT_MAX};
  }
  EXPECT_TRUE(r.gui.shows("finding 199"));
  EXPECT_FALSE(r.gui.shows("finding 200"));
  // Pass by hand: the status changes in the record only.
  ASSERT_TRUE(r.click("Pass"));
  for (const auto& res : r.st().checker->report.results)
    if (res.rule->id == "doc.title") {
      EXPECT_EQ(res.status, check::Status::PassedManually);
    }
  // A selection that is no rule any more.
  r.st().checker->selected = "no.such";
  r.frame();
  EXPECT_TRUE(r.gui.shows("Select a rule to see its details and fix it."));
  // Closing the window drops the results; the report then has nothing to describe.
  r.frame();
  r.st().checker.reset();
  ASSERT_TRUE(tirven::ext::run_row(au::module_rows(), r.app(), "a11y.report"));
  EXPECT_EQ(r.notice(), au::kNoResults);
}

// ---- the tags window

TEST(A11yTags, LabelsAndPreviews) {
  namespace tags = quorsel_a11y::tags;
  tags::Tree tree;
  const auto node = [&](std::string kind, std::string role, std::optional<std::string> alt = {},
                        std::optional<std::string> actual = {}) {
    tags::Node n;
    n.kind = std::move(kind);
    n.role = std::move(role);
    n.alt = std::move(alt);
    n.actual_text = std::move(actual);
    tree.nodes.push_back(std::move(n));
    return tree.nodes.size() - 1;
  };
  const auto fig = node("Figure", "Figure");
  const auto fig_spaces = node("Figure", "Figure", "   ");
  const auto fig_empty_alt = node("Figure", "Figure", "", "said");
  const auto fig_alt = node("Image", "Figure", "A chart");
  const auto link = node("Link", "Link");
  tree.nodes[link].kids.push_back({tags::Kid::Object{0, obj::ObjRef{40, 0}}});
  const auto both = node("Link", "Link");
  tree.nodes[both].kids.push_back({tags::Kid::Object{0, obj::ObjRef{41, 0}}});
  const auto inner = node("Span", "Span", std::nullopt, "spoken");
  tree.nodes[both].kids.push_back({tags::Kid::Elem{inner}});
  std::map<std::size_t, std::string> previews{{fig_alt, "Sales by year"}};
  struct Row {
    std::size_t node;
    std::string want;
  };
  const Row rows[] = {
      {fig, "<Figure>  (no alternate text)"},
      {fig_spaces, "<Figure>  (no alternate text)"},
      {fig_empty_alt, "<Figure>  (no alternate text)"},
      {fig_alt, "<Figure> (Image)  alt: \u201cA chart\u201d  Sales by year"},
      {link, "<Link>  [annotation]"},
      {both, "<Link>"},
      {inner, "<Span>  alt: \u201cspoken\u201d"},
  };
  for (const Row& r : rows) EXPECT_EQ(au::tag_label(tree, r.node, previews), r.want) << r.node;

  const std::string s48(48, 'x');
  struct P {
    std::string in, want;
  };
  const P previews_rows[] = {
      {s48, s48},
      {s48 + "y", s48 + "\u2026"},
      {"  two\n lines   and\truns ", "two lines and runs"},
      {std::string(47, 'a') + "\u00e9\u00e9", std::string(47, 'a') + "\u00e9\u2026"},
      {"", ""},
  };
  for (const P& p : previews_rows) EXPECT_EQ(au::preview_text(p.in), p.want) << p.in;
}

// The rows are kept between frames: a header opened or closed, or another tree, shows at once.
TEST(A11yTags, RowsFollowOpenStatesAndTheTree) {
  namespace tags = quorsel_a11y::tags;
  const auto make = [](std::vector<std::string> roots_kids) {
    tags::Tree tree;
    tree.nodes.push_back({});
    tree.nodes[0].kind = tree.nodes[0].role = "Document";
    tree.roots.push_back({tags::Kid::Elem{0}});
    for (const std::string& kind : roots_kids) {
      tags::Node n;
      n.parent = 0;
      n.kind = n.role = kind;
      tree.nodes[0].kids.push_back({tags::Kid::Elem{tree.nodes.size()}});
      tree.nodes.push_back(std::move(n));
    }
    // The first kid holds a Span.
    tags::Node span;
    span.parent = 1;
    span.kind = span.role = "Span";
    tree.nodes[1].kids.push_back({tags::Kid::Elem{tree.nodes.size()}});
    tree.nodes.push_back(std::move(span));
    return tree;
  };
  au::TagsView view;
  view.tree = make({"Sect", "P"});
  tirven::testing::HeadlessGui gui;
  std::optional<std::size_t> clicked;
  const auto frame = [&] {
    gui.frame([&] {
      ImGui::SetNextWindowSize({400, 400});
      ImGui::Begin("tags");
      au::tag_tree(view, view.tree->roots, 0, clicked);
      ImGui::End();
    });
  };
  const auto shown = [&](const char* label) { return gui.find(label) != nullptr; };
  struct Step {
    const char* what;
    std::function<void()> change;
    bool span, table;
  };
  const Step steps[] = {
      {"as opened", [] {}, false, false},
      {"the Sect opened", [&] { view.open[1] = true; }, true, false},
      {"the Sect closed", [&] { view.open[1] = false; }, false, false},
      {"the Document closed", [&] { view.open[0] = false; }, false, false},
      {"the Document opened", [&] { view.open[0] = true; }, false, false},
      {"another tree", [&] { view.tree = make({"Sect", "P", "Table"}); }, false, true},
  };
  for (const Step& s : steps) {
    s.change();
    frame();
    frame();
    const bool document_open = view.open.contains(0) ? view.open.at(0) : true;
    EXPECT_TRUE(shown("<Document>")) << s.what;
    EXPECT_EQ(shown("<Sect>"), document_open) << s.what;
    EXPECT_EQ(shown("<P>"), document_open) << s.what;
    EXPECT_EQ(shown("<Span>"), s.span) << s.what;
    EXPECT_EQ(shown("<Table>"), s.table) << s.what;
  }
}

TEST(A11yTags, ChangesAreOneUndoStepEachAndRefusedFromAStaleView) {
  Rig r(paragraphs_pdf());
  ASSERT_TRUE(tirven::ext::run_row(au::module_rows(), r.app(), "a11y.tags"));
  r.frame();
  r.frame();
  EXPECT_TRUE(r.gui.shows("<P>  First paragraph"));
  EXPECT_TRUE(r.gui.shows("No tag selected."));
  EXPECT_FALSE(r.gui.shows("Move Out"));
  ASSERT_TRUE(r.click("<P>  First paragraph"));
  ASSERT_TRUE(r.st().tags->selected.has_value());
  EXPECT_EQ(r.st().tags->kind_edit, "P");
  // Change Type stays disabled until another type is chosen.
  const auto generation = r.tab().generation;
  ASSERT_TRUE(r.click("Change Type"));
  EXPECT_EQ(r.tab().generation, generation);
  r.st().tags->kind_edit = "H1";
  ASSERT_TRUE(r.click("Change Type"));
  EXPECT_EQ(r.status(), "Tag type changed to H1");
  EXPECT_EQ(r.tab().generation, generation + 1);
  r.frame();
  EXPECT_TRUE(r.gui.shows("<H1>  First paragraph"));
  EXPECT_EQ(r.st().tags->kind_edit, "H1");  // still selected after the rebuild
  // Delete the second paragraph: its content stays under the Sect.
  ASSERT_TRUE(r.click("<P>  Second paragraph"));
  ASSERT_TRUE(r.click("Delete Tag"));
  EXPECT_EQ(r.status(), "Tag deleted; its content stays tagged");
  auto tree = quorsel_a11y::tags::read(*r.tab().doc);
  ASSERT_TRUE(tree.has_value());
  std::size_t paragraphs = 0, headings = 0;
  for (const auto& n : tree->nodes) {
    paragraphs += n.kind == "P";
    headings += n.kind == "H1";
  }
  EXPECT_EQ(paragraphs, 0u);
  EXPECT_EQ(headings, 1u);
  EXPECT_EQ(tree->all_content().size(), 2u);
  EXPECT_FALSE(r.st().tags->selected.has_value());
  // An undo makes the view stale: a change is refused until Refresh.
  r.tab().undo();
  r.frame();
  EXPECT_TRUE(r.gui.shows("The document changed."));
  ASSERT_TRUE(r.click("<H1>  First paragraph"));
  r.st().tags->kind_edit = "H2";
  const auto stale = r.tab().generation;
  ASSERT_TRUE(r.click("Change Type"));
  EXPECT_EQ(r.notice(), au::kStaleTags);
  EXPECT_EQ(r.tab().generation, stale);
  ASSERT_TRUE(r.click("Refresh"));
  r.frame();
  EXPECT_FALSE(r.gui.shows("The document changed."));
  EXPECT_TRUE(r.gui.shows("<P>  Second paragraph"));
  // Closing the tab closes the window silently.
  r.app().dialogs.error.reset();
  r.app().tabs.clear();
  r.frame();
  EXPECT_FALSE(r.st().tags.has_value());
  EXPECT_EQ(r.error(), "");
}

TEST(A11yTags, MovesNewChildrenAndTheRoleMap) {
  namespace tags = quorsel_a11y::tags;
  Rig r(paragraphs_pdf());
  ASSERT_TRUE(tirven::ext::run_row(au::module_rows(), r.app(), "a11y.tags"));
  // Move Out is off at the top level.
  ASSERT_TRUE(r.click("<Sect>"));
  r.frame();
  EXPECT_TRUE(r.gui.find("Move Out")->disabled);
  struct Row {
    const char* row;
    const char* button;
    const char* status;
  };
  const Row rows[] = {
      {"<P>  Second paragraph", "Move Up", "Tag moved up"},
      {"<P>  Second paragraph", "Move Down", "Tag moved down"},
      {"<P>  First paragraph", "Move Out", "Tag moved out of its parent"},
      {"<Sect>", "New Child", "New Sect tag added"},
  };
  for (const Row& row : rows) {
    ASSERT_TRUE(r.click(row.row)) << row.row;
    const auto generation = r.tab().generation;
    ASSERT_TRUE(r.click(row.button)) << row.button;
    EXPECT_EQ(r.status(), row.status);
    EXPECT_EQ(r.tab().generation, generation + 1) << row.button;
  }
  // First paragraph now at the top level after the Sect; the Sect's kids: Second, the new Sect.
  const auto tree = tags::read(*r.tab().doc);
  ASSERT_TRUE(tree.has_value());
  std::vector<std::string> top;
  for (const auto& k : tree->roots)
    if (const auto* e = std::get_if<tags::Kid::Elem>(&k.value)) top.push_back(tree->nodes[e->node].kind);
  EXPECT_EQ(top, (std::vector<std::string>{"Sect", "P"}));
  // The role map: added, shown, removed.
  r.st().tags->role_from = " Heading ";
  r.st().tags->role_to = "H1";
  r.frame();
  ASSERT_TRUE(r.click("Role Map"));
  ASSERT_TRUE(r.click("Add"));
  EXPECT_EQ(r.status(), "Role map changed");
  EXPECT_EQ(tags::role_map(*r.tab().doc), (std::vector<std::pair<std::string, std::string>>{{"Heading", "H1"}}));
  r.frame();
  EXPECT_TRUE(r.gui.shows("Heading \u2192 H1"));
  ASSERT_TRUE(r.click("Remove"));
  EXPECT_TRUE(tags::role_map(*r.tab().doc).empty());
}

TEST(A11yTags, AnUntaggedDocumentOffersAutotagging) {
  Rig r(tirven::fakes::pdf(1));
  ASSERT_TRUE(tirven::ext::run_row(au::module_rows(), r.app(), "a11y.tags"));
  r.frame();
  EXPECT_TRUE(r.gui.shows("This document has no tags."));
  ASSERT_TRUE(r.click("Autotag Document"));
  EXPECT_FALSE(r.st().tags.has_value());
  EXPECT_EQ(g_au_jobs.size(), 1u);
}

// ---- alternate text

TEST(A11yAltText, StatusChangedFiguresAndPreviewTiles) {
  EXPECT_EQ(au::alt_status(3, 1), "Alternate text set for 3 figure(s), 1 marked decorative");
  EXPECT_EQ(au::alt_status(2, 0), "Alternate text set for 2 figure(s)");
  au::AltText rec;
  const auto fig = [](std::string text, std::string initial, bool decorative) {
    au::Figure f;
    f.text = std::move(text);
    f.initial_text = std::move(initial);
    f.decorative = decorative;
    return f;
  };
  rec.figures = {fig(" old ", "old", false), fig("", "old", false), fig("new", "old", true), fig("typed", "", false)};
  EXPECT_EQ(au::changed_figures(rec), (std::vector<std::size_t>{1, 3}));

  struct Row {
    std::array<double, 4> area;
    std::optional<au::PreviewTile> want;
  };
  const Row rows[] = {
      // 2 points wide at the left edge: 6 wide once clipped; small areas at the largest scale.
      {{0, 100, 2, 140}, au::PreviewTile{4, 0, 384, 24, 192}},
      {{100, 100, 182, 142}, au::PreviewTile{4, 384, 384, 360, 200}},
      // A wide area fits 360 pixels.
      {{10, 10, 362, 30}, au::PreviewTile{1, 6, 6, 360, 28}},
      // Outside the page: nothing left to show.
      {{700, 100, 800, 200}, std::nullopt},
  };
  for (const Row& r : rows) {
    const auto got = au::preview_tile(r.area, 612, 792);
    ASSERT_EQ(got.has_value(), r.want.has_value()) << r.area[0];
    if (!got) continue;
    EXPECT_FLOAT_EQ(got->scale, r.want->scale);
    EXPECT_EQ(got->x, r.want->x);
    EXPECT_EQ(got->y, r.want->y);
    EXPECT_EQ(got->width, r.want->width);
    EXPECT_EQ(got->height, r.want->height);
  }
}

TEST(A11yAltText, SavesTextsAndDecorativeFiguresAsOneStep) {
  Rig r(figures_pdf());
  ASSERT_TRUE(tirven::ext::run_row(au::module_rows(), r.app(), "a11y.alt_text"));
  auto* rec = r.dialog<au::AltText>();
  ASSERT_NE(rec, nullptr);
  ASSERT_EQ(rec->figures.size(), 2u);
  EXPECT_EQ(rec->selected, 1u);  // the first without text
  EXPECT_TRUE(rec->tagged);
  r.frame();
  r.frame();
  EXPECT_TRUE(r.gui.shows("Figure 2 of 2"));
  EXPECT_TRUE(r.gui.shows("1 figure(s) still have no alternate text."));
  EXPECT_TRUE(r.gui.find("Next figure")->disabled);
  EXPECT_FALSE(r.gui.find("Previous figure")->disabled);
  // What the user entered, before the field holds its own copy: the old field goes first.
  r.st().dialog.reset();
  r.frame();
  r.frame();
  ASSERT_TRUE(tirven::ext::run_row(au::module_rows(), r.app(), "a11y.alt_text"));
  rec = r.dialog<au::AltText>();
  rec->figures[1].text = "A red bar chart";
  rec->figures[0].decorative = true;
  const auto generation = r.tab().generation;
  r.ok();
  EXPECT_FALSE(r.st().dialog.has_value());
  EXPECT_EQ(r.status(), "Alternate text set for 1 figure(s), 1 marked decorative");
  EXPECT_EQ(r.tab().generation, generation + 1);
  const auto tree = quorsel_a11y::tags::read(*r.tab().doc);
  ASSERT_TRUE(tree.has_value());
  const auto figures = tree->figures();
  ASSERT_EQ(figures.size(), 1u);
  EXPECT_EQ(tree->nodes[figures[0]].alt, "A red bar chart");
  // The dialog refuses a document that changed while it was open.
  ASSERT_TRUE(tirven::ext::run_row(au::module_rows(), r.app(), "a11y.alt_text"));
  r.dialog<au::AltText>()->figures[0].text = "Other";
  r.other_edit();
  const auto now = r.tab().generation;
  r.ok();
  EXPECT_EQ(r.notice(), au::kStaleAlt);
  EXPECT_EQ(r.tab().generation, now);
  EXPECT_FALSE(r.st().dialog.has_value());
}

}  // namespace
}  // namespace a11y_ui_tests
