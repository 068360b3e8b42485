// The scan job, the pages collected across passes, the scan-more prompt and the document the
// pages become, over stand-in scanners delivering generated JPEGs.
#include <gtest/gtest.h>

#include "app/convert/ocr/ocr.h"
#include "core/optimize/settings.h"
#include "core/organize/page_ops.h"
#include "core/write/edit.h"
#include "scan_rig.h"

namespace {

namespace su = tirven::scan;
namespace qs = quorsel_scan;
using scan_rig::jpeg;
using scan_rig::Rig;

qs::Preset job_preset(std::uint32_t dpi, bool prompt_more, bool optimize = false) {
  qs::Preset p;
  p.name = "Test preset";
  p.settings.dpi = dpi;
  p.prompt_more = prompt_more;
  p.optimize = optimize;
  return p;
}

qs::Device job_device() { return qs::Device::escl("Desk", "http://127.0.0.1:9/eSCL"); }

std::pair<float, float> job_page_size(const tirven::tab::Tab& t, std::size_t i) {
  auto size = t.doc->page_size(i);
  return size ? *size : std::pair<float, float>{0, 0};
}

TEST(ScanJob, FeederPassReportsEachPageAndOpensANewDocument) {
  Rig r;
  r.scans.push_back(qs::Pages{jpeg(300, 600), jpeg(300, 600), jpeg(300, 600)});
  std::vector<std::string> seen;
  r.during_scan = [&](const qs::Progress& progress) {
    auto snap = [&] {
      auto s = r.h.app.jobs.jobs.back().snapshot();
      seen.push_back(std::to_string(s.done) + "/" + std::to_string(s.total) + " " + s.text);
    };
    snap();
    for (std::size_t n = 1; n <= 3; ++n) {
      progress(n);
      snap();
    }
  };
  su::start(r.h.app, job_device(), job_preset(300, false), false);
  ASSERT_EQ(r.h.app.jobs.jobs.size(), 1u);
  EXPECT_EQ(r.h.app.jobs.jobs[0].title, "Scan from Desk");
  r.run_jobs();
  EXPECT_EQ(seen, (std::vector<std::string>{"0/1 Scanning", "1/2 Page 1 scanned", "2/3 Page 2 scanned",
                                            "3/4 Page 3 scanned"}));
  const auto items = r.h.app.jobs.jobs[0].items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0], (tirven::jobs::ItemResult{"3 page(s)", {}, {}, true}));
  ASSERT_EQ(r.h.app.tabs.size(), 1u);
  EXPECT_EQ(r.h.app.tabs[0].title, "Scanned Document");
  EXPECT_EQ(r.h.app.tabs[0].doc->page_count(), 3u);
  const auto [w, h] = job_page_size(r.h.app.tabs[0], 2);
  EXPECT_NEAR(w, 72, 0.01);
  EXPECT_NEAR(h, 144, 0.01);
  EXPECT_EQ(r.h.app.visible_status().value_or(""), "3 scanned page(s) added");
  EXPECT_TRUE(r.state().pages.empty());
}

TEST(ScanJob, FailedOrCancelledPassLeavesTheCollectionAndShowsNoPrompt) {
  Rig r;
  r.scans.push_back(qs::Pages{jpeg(100, 100)});
  su::start(r.h.app, job_device(), job_preset(100, true), false);
  r.run_jobs();
  ASSERT_TRUE(r.state().more.has_value());
  ASSERT_EQ(r.state().pages.size(), 1u);
  r.state().more.reset();  // as if the prompt were answered elsewhere; the page waits

  const qs::Error failures[] = {qs::Error::cancelled(), qs::Error::unreachable("the scanner did not answer")};
  for (const qs::Error& e : failures) {
    r.scans.push_back(std::unexpected(e));
    su::start(r.h.app, job_device(), job_preset(100, true), false);
    r.run_jobs();
    const auto state = r.h.app.jobs.jobs.back().state();
    EXPECT_EQ(state, tirven::jobs::JobState::failed(e.display()));
    EXPECT_FALSE(r.state().more.has_value());
    EXPECT_EQ(r.state().pages.size(), 1u);
  }
  // The next pass that finishes delivers the earlier page with its own.
  r.scans.push_back(qs::Pages{jpeg(100, 100), jpeg(100, 100)});
  su::start(r.h.app, job_device(), job_preset(100, false), false);
  r.run_jobs();
  ASSERT_EQ(r.h.app.tabs.size(), 1u);
  EXPECT_EQ(r.h.app.tabs[0].doc->page_count(), 3u);
}

TEST(ScanJob, PromptAnswers) {
  for (const bool more : {true, false}) {
    SCOPED_TRACE(more ? "Scan More" : "Done");
    Rig r;
    r.open_pages(1);
    r.scans.push_back(qs::Pages{jpeg(100, 100), jpeg(100, 100)});
    qs::Preset preset = job_preset(100, true);
    preset.settings.color = qs::ColorMode::Gray;
    su::start(r.h.app, job_device(), preset, true);
    r.run_jobs();
    ASSERT_TRUE(r.state().more.has_value());
    r.draw();
    ASSERT_NE(r.gui.find("2 page(s) scanned. Put the next page on the scanner to continue."), nullptr);
    ASSERT_TRUE(r.click(more ? "Scan More" : "Done"));
    r.run_jobs();  // the PDF is made on a job
    EXPECT_FALSE(r.state().more.has_value());
    EXPECT_FALSE(r.state().append.has_value());
    if (more) {
      ASSERT_TRUE(r.state().dialog.has_value());
      EXPECT_EQ(r.dialog().current, preset);
      EXPECT_TRUE(r.dialog().append);
      EXPECT_EQ(r.dialog().selected, 0u);
      EXPECT_EQ(r.workers.size(), 1u);  // a new search
      EXPECT_EQ(r.state().pages.size(), 2u);
      EXPECT_EQ(r.h.app.tabs[0].doc->page_count(), 1u);
    } else {
      EXPECT_FALSE(r.state().dialog.has_value());
      EXPECT_TRUE(r.state().pages.empty());
      ASSERT_EQ(r.h.app.tabs.size(), 1u);
      EXPECT_EQ(r.h.app.tabs[0].doc->page_count(), 3u);
    }
  }
}

TEST(ScanJob, EachPassKeepsItsOwnResolution) {
  // One inch of paper at 300 dpi and at 600 dpi: the same page size both times.
  Rig r;
  r.scans.push_back(qs::Pages{jpeg(300, 300)});
  su::start(r.h.app, job_device(), job_preset(300, true), false);
  r.run_jobs();
  r.scans.push_back(qs::Pages{jpeg(600, 600)});
  su::start(r.h.app, job_device(), job_preset(600, true), false);
  r.run_jobs();
  ASSERT_EQ(r.state().pages.size(), 2u);
  r.draw();
  ASSERT_TRUE(r.click("Done"));
  r.run_jobs();
  ASSERT_EQ(r.h.app.tabs.size(), 1u);
  ASSERT_EQ(r.h.app.tabs[0].doc->page_count(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const auto [w, h] = job_page_size(r.h.app.tabs[0], i);
    EXPECT_NEAR(w, 72, 0.01) << i;
    EXPECT_NEAR(h, 72, 0.01) << i;
  }
}

TEST(ScanJob, ZeroDpiCountsAsOne) {
  Rig r;
  r.scans.push_back(qs::Pages{jpeg(20, 10)});
  su::start(r.h.app, job_device(), job_preset(0, false), false);
  r.run_jobs();
  ASSERT_EQ(r.h.app.tabs.size(), 1u);
  const auto [w, h] = job_page_size(r.h.app.tabs[0], 0);
  EXPECT_NEAR(w, 1440, 0.01);
  EXPECT_NEAR(h, 720, 0.01);
}

TEST(ScanJob, AppendGoesToTheTabActiveWhenScanWasPressed) {
  Rig r;
  auto& first = r.open_pages(5);
  const std::uint64_t first_id = first.id;
  r.open_pages(2);
  r.h.app.active = 0;
  r.scans.push_back(qs::Pages{jpeg(100, 100)});
  su::start(r.h.app, job_device(), job_preset(100, false), true);
  r.h.app.active = 1;  // the user switches tabs while the scan runs
  r.run_jobs();
  ASSERT_EQ(r.h.app.tabs.size(), 2u);
  EXPECT_EQ(r.h.app.tabs[0].id, first_id);
  EXPECT_EQ(r.h.app.tabs[0].doc->page_count(), 6u);
  EXPECT_EQ(r.h.app.tabs[1].doc->page_count(), 2u);
  EXPECT_EQ(r.h.app.active, 0u);
  EXPECT_EQ(r.h.app.visible_status().value_or(""), "1 scanned page(s) added");
  // The new page is the sixth, and one undo takes it away.
  const auto [w, h] = job_page_size(r.h.app.tabs[0], 5);
  EXPECT_NEAR(w, 72, 0.01);
  EXPECT_NEAR(h, 72, 0.01);
  r.h.app.tabs[0].undo();
  EXPECT_EQ(r.h.app.tabs[0].doc->page_count(), 5u);

  // The tab closed before the pass ends: the pages open as a new document.
  r.h.app.active = 0;
  r.scans.push_back(qs::Pages{jpeg(100, 100)});
  su::start(r.h.app, job_device(), job_preset(100, false), true);
  r.h.app.tabs.erase(r.h.app.tabs.begin());
  r.h.app.active = 0;
  r.run_jobs();
  ASSERT_EQ(r.h.app.tabs.size(), 2u);
  EXPECT_EQ(r.h.app.tabs[0].doc->page_count(), 2u);
  EXPECT_EQ(r.h.app.tabs[1].title, "Scanned Document");
  EXPECT_EQ(r.h.app.tabs[1].doc->page_count(), 1u);
}

TEST(ScanJob, FinishFailuresDropThePagesAndChangeNothing) {
  struct Case {
    const char* what;
    bool append;
    bool optimize;
  };
  const Case cases[] = {{"new document", false, false}, {"appended", true, false}, {"reduced", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig r;
    auto& t = r.open_pages(2);
    const auto before = t.bytes();
    r.h.app.dialogs.error = "an earlier message";
    r.scans.push_back(qs::Pages{jpeg(100, 100), std::vector<std::uint8_t>{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i'}});
    qs::Preset preset = job_preset(100, false, c.optimize);
    su::start(r.h.app, job_device(), preset, c.append);
    r.run_jobs();
    EXPECT_EQ(r.h.app.dialogs.error.value_or(""), "The scanned pages could not be made into a PDF: unsupported image format");
    ASSERT_EQ(r.h.app.tabs.size(), 1u);
    EXPECT_EQ(r.h.app.tabs[0].bytes(), before);
    EXPECT_TRUE(r.state().pages.empty());
    EXPECT_NE(r.h.app.visible_status().value_or(""), "2 scanned page(s) added");
  }
}

TEST(ScanJob, ReductionBringsAFineScanDownAndKeepsItsSize) {
  // A 1200 dpi inch of busy pixels: downsampled to 150 ppi, the page still one inch square.
  Rig r;
  constexpr std::uint32_t kSide = 1200;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kSide) * kSide * 3);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>((i * 7919) >> 5);
  const auto image = *quorsel_core::images::encode_jpeg(pixels, kSide, kSide, 3, 90);
  for (const bool reduce : {false, true}) {
    r.scans.push_back(qs::Pages{image});
    su::start(r.h.app, job_device(), job_preset(kSide, false, reduce), false);
    r.run_jobs();
  }
  ASSERT_EQ(r.h.app.tabs.size(), 2u);
  for (const auto& t : r.h.app.tabs) {
    const auto [w, h] = job_page_size(t, 0);
    EXPECT_NEAR(w, 72, 0.01);
    EXPECT_NEAR(h, 72, 0.01);
  }
  EXPECT_GT(r.h.app.tabs[0].bytes()->size(), image.size());
  EXPECT_LT(r.h.app.tabs[1].bytes()->size(), image.size() / 4);
}

TEST(ScanJob, RecognitionOpensOnlyAfterADeliveredDocument) {
  struct Case {
    const char* what;
    bool ocr;
    bool good_image;
    bool opens;
  };
  const Case cases[] = {{"asked", true, true, true}, {"not asked", false, true, false}, {"failed", true, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig r;
    auto& before = r.open_pages(1);
    const std::uint64_t first = before.id;
    qs::Preset preset = job_preset(100, false);
    preset.ocr = c.ocr;
    r.scans.push_back(qs::Pages{c.good_image ? jpeg(100, 100) : std::vector<std::uint8_t>{1, 2, 3}});
    su::start(r.h.app, job_device(), preset, true);
    r.h.app.active = r.h.app.tabs.size();  // no tab in front when the pass ends
    r.run_jobs();
    EXPECT_EQ(tirven::ocr::ocr_state(r.h.app).dialog.has_value(), c.opens);
    if (c.opens) {
      // Recognition works on the active document: the one that received the page.
      ASSERT_NE(r.h.app.active_tab(), nullptr);
      EXPECT_EQ(r.h.app.active_tab()->id, first);
      EXPECT_EQ(r.h.app.active_tab()->doc->page_count(), 2u);
    }
  }
}

TEST(ScanJob, ScanForTestUsesTheFixedPreset) {
  Rig r;
  r.scans.push_back(qs::Pages{jpeg(100, 100)});
  su::scan_for_test(r.h.app, "http://127.0.0.1:9/eSCL", true, qs::Paper::A4);
  ASSERT_EQ(r.h.app.jobs.jobs.size(), 1u);
  EXPECT_EQ(r.h.app.jobs.jobs[0].title, "Scan from Test scanner");
  r.run_jobs();
  ASSERT_EQ(r.scanned_with.size(), 1u);
  EXPECT_EQ(r.scanned_with[0], (qs::Settings{qs::Source::Feeder, false, qs::ColorMode::Color, 300, qs::Paper::A4}));
  EXPECT_FALSE(r.state().more.has_value());
  ASSERT_EQ(r.h.app.tabs.size(), 1u);
  EXPECT_EQ(r.h.app.tabs[0].title, "Scanned Document");
}

TEST(ScanJob, ReductionSettings) {
  namespace opt = quorsel_core::optimize;
  const opt::Settings s = su::reduce_settings();
  EXPECT_EQ(s.colour, (opt::ClassSettings{true, 225, 150, opt::Compression::Jpeg, 75}));
  EXPECT_EQ(s.grey, s.colour);
  EXPECT_EQ(s.mono, (opt::ClassSettings{true, 450, 300, opt::Compression::Flate, 100}));
  EXPECT_FALSE(s.unembed_standard_fonts);
  EXPECT_TRUE(s.remove_alternate_images && s.remove_thumbnails && s.remove_private_data);
  EXPECT_TRUE(s.remove_invalid_links && s.optimize_content && s.object_streams);
  EXPECT_FALSE(s.remove_javascript || s.remove_form_actions || s.flatten_form_fields || s.remove_structure ||
               s.remove_bookmarks || s.remove_external_links || s.remove_search_index || s.remove_comments ||
               s.remove_attachments || s.remove_metadata || s.lzw_to_flate);
}

}  // namespace
