#include "app/organize/pages/organize_extra.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <random>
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
namespace ox = tirven::organize_extra;
using quorsel_core::document::Document;

struct SplitRig : ::testing::Test {
  fakes::AppHarness h;
  tirven::testing::HeadlessGui gui;
  fixture::TempFile dir{"Doc.pdf"};

  SplitRig() {
    // Jobs run to their end inside spawn, so each test reads a finished job.
    h.app.jobs.start_thread = [](const std::string&, std::move_only_function<void()> body)
        -> std::expected<void, std::string> {
      body();
      return {};
    };
  }
  tab::Tab& open(std::vector<std::uint8_t> bytes, bool with_path = true) {
    auto doc = Document::from_bytes(std::move(bytes));
    EXPECT_TRUE(doc.has_value());
    auto& t = h.app.tabs.emplace_back(std::move(*doc), h.app.prefs);
    if (with_path) t.path = dir.path();
    h.app.active = h.app.tabs.size() - 1;
    return t;
  }
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir.folder())) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  const jobs::Job& last_job() { return h.app.jobs.jobs.back(); }
};

TEST(SplitLimit, ClampedAndFiniteOnly) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::pair<double, std::optional<std::uint64_t>>> cases{
      {10, 10'485'760},         {0.1, 104'857},        {-1, 104'857},     {0, 104'857},
      {2.5, 2'621'440},         {5000, 2048ull << 20}, {2048, 2048ull << 20},
      {std::nan(""), std::nullopt}, {inf, std::nullopt}, {-inf, std::nullopt},
  };
  for (const auto& [mb, bytes] : cases) EXPECT_EQ(ox::byte_limit(mb), bytes) << mb;
}

TEST(SplitLimit, ShortestDecimals) {
  for (const auto& [v, text] : std::vector<std::pair<double, std::string>>{{10, "10"}, {2.5, "2.5"}, {0.1, "0.1"}, {2048, "2048"}})
    EXPECT_EQ(ox::shortest(v), text);
}

TEST_F(SplitRig, WholeDocumentAsOnePartNamedAfterTheFile) {
  open(fixture::page_document(6).bytes());
  ASSERT_TRUE(ox::split(h.app, dir.folder(), 10).has_value());
  EXPECT_EQ(last_job().title, "Split \u201cDoc\u201d into parts of 10 MB");
  EXPECT_EQ(last_job().state().kind, jobs::JobState::Kind::Done);
  ASSERT_TRUE(fs::exists(dir.folder() / "Doc_Part1.pdf"));
  auto part = Document::from_bytes(fixture::read_file(dir.folder() / "Doc_Part1.pdf"));
  ASSERT_TRUE(part.has_value());
  EXPECT_EQ(part->page_count(), 6u);
  ASSERT_EQ(last_job().items().size(), 1u);
  EXPECT_EQ(last_job().items()[0].name, "Doc_Part1.pdf");
  EXPECT_TRUE(last_job().items()[0].message.empty());
}

// A dangling link where a part would go is left alone; the part takes the next free name.
TEST_F(SplitRig, DanglingLinkIsSkipped) {
  open(fixture::page_document(3).bytes());
  fs::create_symlink(dir.folder() / "elsewhere.pdf", dir.folder() / "Doc_Part1.pdf");
  ASSERT_TRUE(ox::split(h.app, dir.folder(), 10).has_value());
  EXPECT_TRUE(fs::is_symlink(dir.folder() / "Doc_Part1.pdf"));
  EXPECT_FALSE(fs::exists(dir.folder() / "elsewhere.pdf"));
  EXPECT_TRUE(fs::exists(dir.folder() / "Doc_Part1 (2).pdf"));
  EXPECT_EQ(last_job().items().at(0).name, "Doc_Part1 (2).pdf");
}

TEST_F(SplitRig, RefusesSizesThatAreNoNumberAndClampsTheRest) {
  open(fixture::page_document(2).bytes());
  for (const double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    h.app.dialogs.notice.reset();
    EXPECT_FALSE(ox::split(h.app, dir.folder(), bad).has_value());
    EXPECT_TRUE(h.app.dialogs.notice.has_value());
  }
  EXPECT_TRUE(h.app.jobs.jobs.empty());
  ASSERT_TRUE(ox::split(h.app, dir.folder(), -1).has_value());
  EXPECT_EQ(last_job().title, "Split \u201cDoc\u201d into parts of 0.1 MB");
}

TEST_F(SplitRig, NeedsTheCopyPermission) {
  open(fixture::qpdf_transform(fixture::page_document(2).bytes(), {"--encrypt", "", "owner", "256", "--extract=n", "--"}));
  EXPECT_FALSE(ox::split(h.app, dir.folder(), 10).has_value());
  EXPECT_EQ(h.app.dialogs.error.value_or(""), "This document's security settings do not allow copying its content.");
  EXPECT_TRUE(h.app.jobs.jobs.empty());
  EXPECT_EQ(files(), std::vector<std::string>{});
}

TEST_F(SplitRig, UntitledTabSplitsUnderItsTitle) {
  auto& t = open(fixture::page_document(2).bytes(), false);
  t.title = "Scan";
  ASSERT_TRUE(ox::split(h.app, dir.folder(), 10).has_value());
  EXPECT_TRUE(fs::exists(dir.folder() / "Scan_Part1.pdf"));
}

TEST_F(SplitRig, UnwritablePartsAreFailedItems) {
  open(fixture::page_document(3).bytes());
  const fs::path missing = dir.folder() / "no" / "such";
  const auto doc = h.app.active_tab()->doc;
  h.app.jobs.spawn(nullptr, "split", [&](jobs::JobCtx& ctx) { return ox::split_body(*doc, "Doc", missing, 1, ctx); });
  const auto items = last_job().items();
  ASSERT_EQ(items.size(), 3u);
  for (const auto& item : items) {
    EXPECT_FALSE(item.ok);
    EXPECT_FALSE(item.message.empty());
  }
  EXPECT_EQ(last_job().state().kind, jobs::JobState::Kind::Failed);
}

// Pages over the limit each make a part of their own, marked as such.
TEST_F(SplitRig, OversizePagesAreMarked) {
  open(fixture::page_document(3).bytes());
  const auto doc = h.app.active_tab()->doc;
  h.app.jobs.spawn(nullptr, "split", [&](jobs::JobCtx& ctx) { return ox::split_body(*doc, "Doc", dir.folder(), 1, ctx); });
  const auto items = last_job().items();
  ASSERT_EQ(items.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_TRUE(items[k].ok);
    EXPECT_EQ(items[k].name, "Doc_Part" + std::to_string(k + 1) + ".pdf");
    EXPECT_EQ(items[k].message, "a single page larger than the limit");
  }
}

TEST_F(SplitRig, CancelWritesNothing) {
  open(fixture::page_document(4).bytes());
  const auto doc = h.app.active_tab()->doc;
  h.app.jobs.spawn(nullptr, "split", [&](jobs::JobCtx& ctx) {
    ctx.cancel_flag->store(true);
    return ox::split_body(*doc, "Doc", dir.folder(), 1, ctx);
  });
  EXPECT_EQ(last_job().state().kind, jobs::JobState::Kind::Cancelled);
  EXPECT_TRUE(last_job().items().empty());
  EXPECT_EQ(files(), std::vector<std::string>{});
}

TEST_F(SplitRig, WindowSplitsBesideTheFileOnOk) {
  open(fixture::page_document(2).bytes());
  ext::run(h.app, "organize.split_size");
  EXPECT_TRUE(ext::state<ox::State>(h.app).open);
  EXPECT_EQ(ext::state<ox::State>(h.app).max_mb, 10);
  h.app.ext_ok = true;
  gui.frame([&] { ox::frame(h.app); });
  EXPECT_FALSE(ext::state<ox::State>(h.app).open);
  EXPECT_TRUE(fs::exists(dir.folder() / "Doc_Part1.pdf"));
}

TEST_F(SplitRig, FormFromFileOpensANewTabInPrepareForm) {
  open(fixture::page_document(1).bytes());
  fixture::TempFile source("Letter.pdf");
  source.write(fixture::page_document(2).bytes());
  ox::form_from_file(h.app, source.path());
  jobs::poll(nullptr, h.app, h.app.jobs, jobs::OutputOpener<app::QuorselApp>{});
  ASSERT_EQ(h.app.tabs.size(), 2u);
  EXPECT_EQ(h.app.active, 1u);
  EXPECT_EQ(h.app.tabs[1].title, "Letter");
  EXPECT_EQ(h.app.tabs[1].doc->page_count(), 2u);
  EXPECT_TRUE(h.app.prepare_form_on());
}

TEST_F(SplitRig, FormFromFileFailures) {
  auto& first = open(fixture::page_document(1).bytes());
  const auto before = first.generation;
  fixture::TempFile docx("Letter.docx");
  docx.write(fixture::bytes_of("PK not really"));
  ox::form_from_file(h.app, docx.path());
  EXPECT_EQ(last_job().state().kind, jobs::JobState::Kind::Failed);
  EXPECT_NE(last_job().state().error.find("cannot be converted yet"), std::string::npos);
  // Bytes that do not open leave the current tab alone and Prepare Form off.
  ox::open_form(h.app, "Broken", docx.path(), fixture::bytes_of("not a pdf"));
  EXPECT_TRUE(h.app.dialogs.error.has_value());
  // A file the gate refuses is not opened either.
  h.app.pre_check = [](const fs::path&, const quorsel_core::document::SharedBytes&) { return false; };
  ox::open_form(h.app, "Refused", docx.path(), fixture::page_document(1).bytes());
  jobs::poll(nullptr, h.app, h.app.jobs, jobs::OutputOpener<app::QuorselApp>{});
  EXPECT_EQ(h.app.tabs.size(), 1u);
  EXPECT_EQ(h.app.active, 0u);
  EXPECT_EQ(h.app.tabs[0].generation, before);
  EXPECT_FALSE(h.app.prepare_form_on());
}

}  // namespace
