// Mark Pages for Redaction: the summary of the saved look, which pages a subset keeps, and
// marking as one undoable step only where the document allows changes.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/protect/redact/redact.h"
#include "app/protect/redact/redaction_files.h"
#include "app/protect/policies/state.h"
#include "app/protect/policies/store.h"
#include "core/document/document.h"
#include "core/redact/marks.h"
#include "fakes.h"
#include "pdf_fixture.h"

namespace redact_pages_test {

using namespace tirven;
namespace fixture = quorsel_core::testing;
namespace redact = protect::redact;
using quorsel_core::document::Document;
using quorsel_core::redact::Appearance;

std::vector<std::uint8_t> six_pages() {
  return fixture::text_pages({"Page 1", "Page 2", "Page 3", "Page 4", "Page 5", "Page 6"}).bytes();
}

struct PagesRig {
  fixture::TempFile scratch{"x"};
  fixture::ScopedEnv prefs{"QUORSEL_PREFS", scratch.path().string()};
  fakes::AppHarness h;
  void add_tab(const std::vector<std::uint8_t>& bytes) {
    auto doc = Document::from_bytes(bytes);
    ASSERT_TRUE(doc.has_value());
    h.app.tabs.emplace_back(std::move(*doc), h.app.prefs);
    h.app.active = h.app.tabs.size() - 1;
  }
  tab::Tab& tab(std::size_t i) { return h.app.tabs[i]; }
  std::optional<redact::PagesDialog>& dialog() { return protect::state(h.app).pages; }
  std::vector<std::size_t> marked_pages(std::size_t i) {
    std::vector<std::size_t> out;
    const Document& doc = *tab(i).doc;
    for (std::size_t p = 0; p < doc.page_count(); ++p)
      if (!quorsel_core::redact::marks_on_page(doc, p).empty()) out.push_back(p);
    return out;
  }
};

TEST(RedactPages, SummaryFollowsTheLook) {
  Appearance redacted;
  redacted.overlay_text = "REDACTED";
  redacted.repeat = true;
  Appearance once = redacted;
  once.repeat = false;
  Appearance repeat_alone;
  repeat_alone.repeat = true;
  repeat_alone.fill = {1, 0.5f, 2};
  Appearance below;
  below.fill = {-1, 0.2f, 0.999f};
  struct Case {
    Appearance look;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{
           {Appearance{}, "Appearance: fill black, no overlay text"},
           {redacted, "Appearance: fill black, overlay \u201cREDACTED\u201d repeated"},
           {once, "Appearance: fill black, overlay \u201cREDACTED\u201d"},
           {repeat_alone, "Appearance: fill pink (#FF7FFF), no overlay text"},
           {below, "Appearance: fill blue (#0033FE), no overlay text"},
       })
    EXPECT_EQ(redact::appearance_summary(c.look), c.want);
  EXPECT_EQ(redact::colour_words(255, 255, 255), "white");
  EXPECT_EQ(redact::colour_words(255, 0, 0), "red");
  EXPECT_EQ(redact::colour_words(250, 2, 3), "red (#FA0203)");
  EXPECT_EQ(redact::colour_words(20, 20, 120), "dark blue (#141478)");
}

TEST(RedactPages, SubsetKeepsOddOrEvenPageNumbersInTheirOrder) {
  struct Case {
    std::vector<std::size_t> pages;  // from 0
    std::uint8_t subset;
    std::vector<std::size_t> want;
  };
  for (const Case& c : std::vector<Case>{
           {{1, 2}, 1, {2}},
           {{1}, 1, {}},
           {{0, 1, 2, 3, 4, 5}, 2, {1, 3, 5}},
           {{5, 0, 3}, 0, {5, 0, 3}},
           {{5, 0, 3}, 1, {0}},
           {{5, 0, 3}, 2, {5, 3}},
       })
    EXPECT_EQ(redact::pages_in_subset(c.pages, c.subset), c.want);
}

TEST(RedactPages, MarksTheChosenPagesAsOneStepWithTheSavedLook) {
  PagesRig rig;
  rig.add_tab(six_pages());
  rig.tab(0).page = 2;
  Appearance look;
  look.overlay_text = "WITHHELD";
  look.repeat = true;
  ASSERT_TRUE(protect::store::save(protect::store::kAppearanceFile, look).has_value());

  redact::open_pages(rig.h.app);
  ASSERT_TRUE(rig.dialog().has_value());
  EXPECT_EQ(rig.dialog()->range, "3");
  EXPECT_EQ(rig.dialog()->subset, 0);

  const auto before = rig.tab(0).doc->data()->to_vector();
  redact::PagesDialog d{"2", std::nullopt, 1};
  EXPECT_FALSE(redact::mark_chosen_pages(rig.h.app, d));
  EXPECT_EQ(d.error, "No pages match.");
  EXPECT_EQ(rig.tab(0).doc->data()->to_vector(), before);
  EXPECT_TRUE(rig.tab(0).undo_list.empty());

  d = {"2-5", std::nullopt, 1};
  ASSERT_TRUE(redact::mark_chosen_pages(rig.h.app, d)) << d.error.value_or("");
  EXPECT_EQ(rig.h.app.status.text.value_or(""),
            "Marked 2 page(s) for redaction. Use Protect > Apply Redactions to remove their content.");
  EXPECT_EQ(rig.marked_pages(0), (std::vector<std::size_t>{2, 4}));
  EXPECT_EQ(rig.tab(0).undo_list.size(), 1u);
  const auto marks = quorsel_core::redact::marks_on_page(*rig.tab(0).doc, 4);
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].appearance, look);

  // An empty range is every page.
  d = {"", std::nullopt, 2};
  ASSERT_TRUE(redact::mark_chosen_pages(rig.h.app, d));
  EXPECT_EQ(rig.marked_pages(0), (std::vector<std::size_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(rig.tab(0).undo_list.size(), 2u);
}

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// Another reader sees the marks with the saved look and the author.
TEST(RedactPages, PeerReadsTheMarks) {
  if (!fixture::have_program("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  PagesRig rig;
  rig.add_tab(six_pages());
  rig.h.app.prefs.author = "Jane Roe";
  Appearance look;
  look.overlay_text = "WITHHELD";
  look.repeat = true;
  look.fill = {0, 0, 1};
  ASSERT_TRUE(protect::store::save(protect::store::kAppearanceFile, look).has_value());
  redact::PagesDialog d{"3, 5", std::nullopt, 0};
  ASSERT_TRUE(redact::mark_chosen_pages(rig.h.app, d)) << d.error.value_or("");
  fixture::TempFile out("marked.pdf");
  out.write(rig.tab(0).doc->data()->to_vector());
  const std::string json = fixture::program_output({"qpdf", "--json", out.path().string()}).value_or("");
  ASSERT_FALSE(json.empty());
  EXPECT_EQ(occurrences(json, "\"/Subtype\": \"/Redact\""), 2u) << json;
  EXPECT_EQ(occurrences(json, "\"/T\": \"u:Jane Roe\""), 2u);
  EXPECT_EQ(occurrences(json, "\"/OverlayText\": \"u:WITHHELD\""), 2u);
  EXPECT_EQ(occurrences(json, "\"/Repeat\": true"), 2u);
  EXPECT_EQ(fixture::run_program({"qpdf", "--check", out.path().string()}), 0);
}

// The permission asked for is the one of the tab being changed when OK is pressed.
TEST(RedactPages, RefusedWhereChangesAreForbiddenEvenAfterSwitchingTabs) {
  if (!fixture::have_program("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  const auto plain = six_pages();
  const auto forbidding = fixture::qpdf_transform(plain, {"--encrypt", "", "0wner", "256", "--modify=none", "--"});
  ASSERT_FALSE(forbidding.empty());
  PagesRig rig;
  rig.add_tab(plain);
  rig.add_tab(forbidding);

  redact::open_pages(rig.h.app);
  EXPECT_EQ(rig.h.app.dialogs.error.value_or(""), redact::kRefused);
  EXPECT_FALSE(rig.dialog().has_value());
  rig.h.app.dialogs.error.reset();

  rig.h.app.active = 0;
  redact::open_pages(rig.h.app);
  ASSERT_TRUE(rig.dialog().has_value());
  rig.h.app.active = 1;
  redact::PagesDialog d = *rig.dialog();
  EXPECT_FALSE(redact::mark_chosen_pages(rig.h.app, d));
  EXPECT_EQ(d.error, std::string(redact::kRefused));
  EXPECT_EQ(rig.tab(1).doc->data()->to_vector(), forbidding);
  EXPECT_TRUE(rig.tab(0).undo_list.empty());
  EXPECT_TRUE(rig.tab(1).undo_list.empty());
  EXPECT_TRUE(rig.marked_pages(0).empty());
}

}  // namespace redact_pages_test
