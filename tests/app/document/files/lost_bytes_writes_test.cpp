#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "actions/catalogue.h"
#include "app/comment/tools/comments_io.h"
#include "app/convert/export/area_export.h"
#include "app/convert/export/export_cmd.h"
#include "app/convert/ocr/ocr.h"
#include "app/convert/optimize/optimizer.h"
#include "app/document/tabs/app.h"
#include "app/edit/structure/bookmarks_pane.h"
#include "app/forms/fill/form_fill.h"
#include "app/organize/pages/organize_extra.h"
#include "app/organize/pages/organize_pages.h"
#include "app/organize/portfolio/portfolio_edit.h"
#include "app/print/printing/print_extra.h"
#include "app/protect/password/password.h"
#include "app/share/review/review_start.h"
#include "app/sign/seals/seal.h"
#include "app/sign/signatures/sign_run.h"
#include "app/tools/action_wizard/action_wizard.h"
#include "app/tools/compare/compare_files.h"
#include "app/tools/plugins/commands.h"
#include "app/tools/plugins/registry.h"
#include "app/view/media/threed_view.h"
#include "core/attachments/portfolio.h"
#include "app/shell/commands/ext.h"
#include "fakes.h"
#include "headless_gui.h"
#include "pdf_fixture.h"
#include "tools/plugins/plugin_fixture.h"
#include "app/shell/commands/rows.h"

namespace {

namespace lbw_fs = std::filesystem;
namespace lbw_fixture = quorsel_core::testing;

// Everything a write of the tab's document would have left: the chosen output file, or what
// was made in the folder it was given.
bool lbw_nothing_at(const lbw_fs::path& out) {
  std::error_code ec;
  if (!lbw_fs::is_directory(out, ec)) return !lbw_fs::exists(out, ec);
  return lbw_fs::directory_iterator(out, ec) == lbw_fs::directory_iterator();
}

// A tab whose file lost bytes under it: every write of its document, or of anything made from
// it, shows the reason where that feature shows its errors, writes nothing and opens no new tab
// (a copy would carry the zeros).
TEST(LostBytesWrites, EveryWriteOfTheTabRefusesWithTheReason) {
  struct Row {
    const char* what;
    bool folder;  // `out` is a folder the write would make its file in
    // Starts the write towards `out`; gives the text the feature showed.
    std::function<std::optional<std::string>(tirven::fakes::AppHarness&, tirven::tab::Tab&, const lbw_fs::path&)> run;
  };
  const std::vector<Row> rows{
      {"Compress", false,
       [](auto& h, auto&, const lbw_fs::path& out) {
         h.dialogs.save_answers.push_back(out);
         tirven::password::compress(h.app);
         return h.app.dialogs.error;
       }},
      {"Export bookmarks", false,
       [](auto& h, auto&, const lbw_fs::path& out) {
         h.dialogs.save_answers.push_back(out);
         EXPECT_TRUE(tirven::ext::run_row(tirven::bookmarks_pane::module_rows(), h.app, "bookmarks.export"));
         return h.app.dialogs.error;
       }},
      {"Export comments", false,
       [](auto& h, auto&, const lbw_fs::path& out) {
         h.dialogs.save_answers.push_back(out);
         tirven::comments_io::export_comments(h.app);
         return h.app.dialogs.error;
       }},
      {"Export form data", false,
       [](auto& h, auto&, const lbw_fs::path& out) {
         h.dialogs.save_answers.push_back(out);
         tirven::form_fill::export_data(h.app);
         return h.app.status.text;
       }},
      {"Send by e-mail", true,
       [](auto&, auto& t, const lbw_fs::path& out) -> std::optional<std::string> {
         auto copy = tirven::print_extra::write_mail_copy(t, out);
         if (copy) return std::nullopt;
         return copy.error();
       }},
      {"Sign", false,
       [](auto& h, auto& t, const lbw_fs::path& out) {
         h.dialogs.save_answers.push_back(out);
         tirven::dialogs::SignDialogDigital st;
         st.id_path = out.parent_path() / "id.p12";
         st.tab_id = t.id;
         h.app.dialogs.sign_digital = std::move(st);
         tirven::signing::sign(h.app);
         return h.app.dialogs.sign_digital->error;
       }},
      {"Timestamp", false,
       [](auto& h, auto&, const lbw_fs::path& out) {
         h.dialogs.save_answers.push_back(out);
         h.app.prefs.tsa_url = "http://127.0.0.1:9/";
         tirven::signing::timestamp_document(h.app);
         return h.app.dialogs.error;
       }},
      {"Seal and sign", false,
       [](auto& h, auto& t, const lbw_fs::path& out) -> std::optional<std::string> {
         tirven::sign::seal::Dialog d;
         d.tab = t.id;
         d.id_path = out.parent_path() / "id.p12";
         d.save_as = out.string();
         const std::vector<std::uint8_t> rgba(4, 0xff);
         auto sealed = tirven::sign::seal::seal_and_sign(h.app, d, rgba, 1, 1, {});
         if (sealed) return std::nullopt;
         return sealed.error();
       }},
      {"Start a shared review", true,
       [](auto& h, auto& t, const lbw_fs::path& out) {
         namespace rv = tirven::share::review;
         rv::StartDialog d;
         d.tab = t.id;
         d.kind = quorsel_share::review::Kind::Shared;
         d.name = "Ann";
         d.folder = out.string();
         d.no_deadline = true;
         d.distribution = rv::Distribution::SaveOnly;
         rv::StartJobs jobs;
         bool started = false;
         jobs.shared = [&](rv::SharedPlan) { started = true; };
         const auto left = rv::start_confirmed(h.app, d, jobs);
         EXPECT_FALSE(started);
         return left ? left->error : std::nullopt;
       }},
      {"Export to HTML", false,
       [](auto& h, auto&, const lbw_fs::path& out) {
         tirven::export_cmd::export_to(h.app, tirven::commands::ExportFormat::Html, out);
         return h.app.dialogs.error;
       }},
      {"Save as page images", true,
       [](auto& h, auto&, const lbw_fs::path& out) {
         h.dialogs.folder_answers.push_back(out);
         tirven::export_cmd::save_as_images(h.app);
         return h.app.dialogs.error;
       }},
      {"Split every page", true,
       [](auto& h, auto&, const lbw_fs::path& out) {
         EXPECT_FALSE(tirven::organize_pages::split_parts(h.app, out, 1));
         return h.app.dialogs.error;
       }},
      {"Split by size", true,
       [](auto& h, auto&, const lbw_fs::path& out) {
         EXPECT_FALSE(tirven::organize_extra::split(h.app, out, 1.0));
         return h.app.dialogs.error;
       }},
      {"Run an action on the document", true,
       [](auto& h, auto&, const lbw_fs::path& out) {
         namespace aw = tirven::action_wizard;
         aw::State st;
         aw::add_entry(st, quorsel_actions::builtin().front());
         aw::open_runner(st, 0, true);
         st.runner->output_dir = out;
         EXPECT_FALSE(aw::start_run(h.app, st, false));
         return h.app.dialogs.error;
       }},
      {"Extract pages into a new tab", false,
       [](auto& h, auto&, const lbw_fs::path&) {
         const std::size_t pages[] = {0};
         EXPECT_FALSE(tirven::organize_pages::extract_pages(h.app, pages));
         return h.app.dialogs.error;
       }},
      {"Interleave with another document", false,
       [](auto& h, auto& t, const lbw_fs::path&) {
         tirven::testing::HeadlessGui gui;
         h.app.ext.dialog = tirven::ext::InterleaveDialog{.other = t.path};
         h.app.ext_ok = true;
         gui.frame([&] { tirven::ext::frame(h.app); });
         return h.app.dialogs.error;
       }},
      {"Extract the pages of a bookmark", false,
       [](auto& h, auto&, const lbw_fs::path&) {
         tirven::testing::HeadlessGui gui;
         h.app.ext.dialog = tirven::ext::BookmarkPagesDialog{.selected = {{0}}};
         const auto draw = [&] { tirven::ext::frame(h.app); };
         for (int i = 0; i < 3; ++i) gui.frame(draw);
         EXPECT_TRUE(gui.click("Extract Pages", draw));
         return h.app.dialogs.error;
       }},
      {"Print a portion of the page", false,
       [](auto& h, auto&, const lbw_fs::path&) {
         EXPECT_TRUE(tirven::ext::run_row(tirven::print_extra::module_rows(), h.app, "print.portion"));
         return h.app.status.text;
       }},
      {"Summarize comments", false,
       [](auto& h, auto&, const lbw_fs::path&) {
         tirven::comments_io::summarize(h.app);
         return h.app.dialogs.error;
       }},
      {"Compare with the open document", false,
       [](auto& h, auto&, const lbw_fs::path& out) {
         auto& st = tirven::ext::state<tirven::compare_files::State>(h.app);
         st.dialog = tirven::compare_files::Dialog{std::nullopt, out};
         st.use_open_document = true;
         tirven::compare_files::start(h.app);
         return h.app.dialogs.error;
       }},
      {"Recognize text", false,
       [](auto& h, auto&, const lbw_fs::path&) {
         tirven::ocr::start(h.app, tirven::ocr::OcrDialog{});
         return h.app.dialogs.error;
       }},
      {"Optimize", false,
       [](auto& h, auto&, const lbw_fs::path&) {
         tirven::optimizer::start(h.app, quorsel_core::optimize::Settings{});
         return h.app.dialogs.error;
       }},
      {"Export an area", false,
       [](auto& h, auto&, const lbw_fs::path& out) {
         tirven::area_export::start(h.app, 0, {0, 0, 100, 100}, tirven::commands::ExportFormat::Png, out);
         return h.app.dialogs.error;
       }},
      {"Export a 3D model", false,
       [](auto& h, auto& t, const lbw_fs::path& out) {
         h.dialogs.save_answers.push_back(out);
         tirven::threed_view::export_model(h.app, t, quorsel_core::threed::Model{});
         return h.app.status.text;
       }},
      {"Run a plug-in that reads the document", false,
       [](auto& h, auto&, const lbw_fs::path& out) {
         const lbw_fs::path root = out.parent_path() / "plug-ins";
         lbw_fixture::ScopedEnv plugins_env("QUORSEL_PLUGINS_DIR", root.c_str());
         lbw_fixture::ScopedEnv config_env("XDG_CONFIG_HOME", (out.parent_path() / "cfg").c_str());
         h.app.store_prefs = [](const tirven::prefs::Prefs&) -> std::expected<void, std::string> { return {}; };
         tirven::plugin_testing::make_plugin(root / "probe", "probe", "exit 0\n", "\"read-document\"");
         tirven::plugins::registry(h.app).scan();
         EXPECT_TRUE(tirven::plugins::set_enabled(h.app, "probe", true));
         tirven::plugins::run_command(h.app, "probe", "run");
         return h.app.dialogs.error;
       }},
  };
  const std::string why(tirven::tab::kBytesLostText);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    lbw_fixture::PdfFixture f = lbw_fixture::page_document(2);
    lbw_fixture::add_outline(f, {{"Chapter", 0}});
    lbw_fixture::TempFile file("lost.pdf");
    file.write(f.bytes());
    tirven::fakes::AppHarness h;
    h.app.open_path(file.path());
    ASSERT_EQ(h.app.tabs.size(), 1u);
    tirven::tab::Tab& t = h.app.tabs[0];
    ASSERT_FALSE(t.bytes_lost());
    // What the mapped bytes say once another program took pages of the file from under them.
    t.lost_mark = std::make_shared<std::atomic<bool>>(true);
    ASSERT_TRUE(t.bytes_lost());
    const lbw_fs::path out = file.folder() / "out";
    if (row.folder) lbw_fs::create_directories(out);
    const auto before_jobs = h.app.jobs.jobs.size();

    const std::optional<std::string> shown = row.run(h, t, out);
    // Every row reports: a write that went ahead fails its own row only.
    EXPECT_TRUE(shown.has_value());
    if (shown) {
      EXPECT_NE(shown->find(why), std::string::npos) << *shown;
    }
    EXPECT_TRUE(lbw_nothing_at(out));
    EXPECT_EQ(h.app.jobs.jobs.size(), before_jobs) << "no job went on to write it";
    EXPECT_EQ(h.app.tabs.size(), 1u) << "no copy opened as a new tab";
    EXPECT_EQ(file.read(), f.bytes());
  }
}

// The portfolio's Edit window extracts a member file from the tab's bytes: refused the same way.
TEST(LostBytesWrites, PortfolioExtractRefusesWithTheReason) {
  const std::vector<std::uint8_t> member{'m', 'e', 'm', 'b', 'e', 'r'};
  const std::vector<std::uint8_t> bytes = quorsel_core::portfolio::create({{"member.txt", member, std::nullopt}});
  lbw_fixture::TempFile file("lost.pdf");
  file.write(bytes);
  tirven::fakes::AppHarness h;
  h.app.open_path(file.path());
  ASSERT_EQ(h.app.tabs.size(), 1u);
  ASSERT_TRUE(h.app.tabs[0].portfolio);
  h.app.tabs[0].lost_mark = std::make_shared<std::atomic<bool>>(true);
  const lbw_fs::path out = file.folder() / "member.txt";
  h.dialogs.save_answers.push_back(out);

  ASSERT_TRUE(tirven::ext::run_row(tirven::portfolio_edit::module_rows(), h.app, "organize.portfolio_edit"));
  tirven::testing::HeadlessGui gui;
  const auto draw = [&] { tirven::portfolio_edit::frame(h.app); };
  for (int i = 0; i < 3; ++i) gui.frame(draw);
  ASSERT_TRUE(gui.click("member.txt", draw));
  for (int i = 0; i < 2; ++i) gui.frame(draw);
  ASSERT_TRUE(gui.click("Extract\u2026", draw));

  ASSERT_TRUE(h.app.dialogs.error.has_value());
  EXPECT_NE(h.app.dialogs.error->find(tirven::tab::kBytesLostText), std::string::npos) << *h.app.dialogs.error;
  EXPECT_FALSE(lbw_fs::exists(out));
  EXPECT_EQ(file.read(), bytes);
}

}  // namespace
