// The Signatures page on headless frames: what it shows for signed, unsigned and timestamp
// fields, the actions its buttons push, and "Checking…" while a verdict is worked out.

#include "app/sign/signatures/signatures_pane.h"

#include <gtest/gtest.h>

#include <imgui.h>

#include <chrono>
#include <functional>
#include <thread>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/document/jobs/jobs.h"
#include "app/shell/window/a11y.h"
#include "app/shell/style/style.h"
#include "fakes.h"
#include "headless_gui.h"
#include "pdf_fixture.h"
#include "sigcheck_fixture.h"

namespace signatures_pane_test {

namespace sc = tirven::sigcheck;
namespace fx = sigcheck_fixture;
namespace qt = quorsel_core::testing;
namespace sg = quorsel_core::signatures;
namespace act = tirven::panes::act;
using Bytes = std::vector<std::uint8_t>;
using quorsel_core::obj::Array;
using quorsel_core::obj::Dict;
using quorsel_core::obj::Object;
using quorsel_core::obj::ObjRef;

// Three pages, an empty signature field "approval" on the third.
Bytes with_empty_field() {
  qt::PdfFixture f = qt::page_document(3);
  const ObjRef field = f.add(Object(Dict::typed("Annot")
                                        .with("Subtype", Object::name("Widget"))
                                        .with("FT", Object::name("Sig"))
                                        .with("T", Object::string("approval"))
                                        .with("Rect", Object(Array{72, 72, 272, 122}))
                                        .with("P", Object(qt::page_obj(2)))));
  f.objects.at(qt::page_obj(2)).as_dict()->set("Annots", Object(Array{Object(field)}));
  qt::catalog_of(f).set("AcroForm", Object(Dict().with("Fields", Object(Array{Object(field)}))));
  return f.bytes();
}

struct Rig {
  tirven::testing::HeadlessGui gui;
  tirven::fakes::AppHarness h;
  std::vector<tirven::panes::PaneAction> actions;
  std::function<void()> draw_body;

  explicit Rig(const Bytes& file) {
    h.app.tabs.emplace_back(fx::open(file), h.app.prefs);
    h.app.active = 0;
  }
  tirven::tab::Tab& tab() { return h.app.tabs[0]; }
  void draw() {
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({500, 900});
    tirven::app_a11y::begin_window("pane", nullptr, ImGuiWindowFlags_NoDecoration);
    draw_body();
    tirven::app_a11y::end_window();
  }
  void frame() {
    gui.frame([this] { draw(); });
  }
  bool click(std::string_view label) { return gui.click(label, [this] { draw(); }); }
};

// Verdicts worked out on the spot, trusting the test CA.
sc::Validation blocking(const tirven::tab::Tab& tab, const sg::SignatureField& f) {
  return sc::validate(*tab.doc, f, {{fx::pki().ca()}, false, false});
}

TEST(SignaturesPane, ADocumentWithoutFieldsSaysSo) {
  Rig r(fx::base_document());
  r.draw_body = [&] { tirven::signatures::pane(r.tab(), [](const auto&) { return std::nullopt; }, r.actions); };
  r.frame();
  EXPECT_TRUE(r.gui.shows("This document has no signature fields."));
  EXPECT_FALSE(r.gui.find_prefix("Go to page"));
}

TEST(SignaturesPane, ShowsEachFieldAndPushesItsActions) {
  Rig r(fx::sign(with_empty_field(), fx::named("Somebody Else")));
  r.tab().page_labels = {"i", "ii", "iii"};
  r.draw_body = [&] {
    tirven::signatures::pane(
        r.tab(), [&](const sg::SignatureField& f) { return std::optional(blocking(r.tab(), f)); }, r.actions);
  };
  r.frame();
  r.frame();
  // Accessible names leave the icon glyphs out.
  EXPECT_TRUE(r.gui.shows("approval \u2014 unsigned"));
  EXPECT_TRUE(r.gui.shows("Signature is VALID"));
  // The certificate's name, then the dictionary's different one.
  EXPECT_TRUE(r.gui.shows("Signed by: trusted signer"));
  EXPECT_FALSE(r.gui.shows("Signed by: Somebody Else"));
  EXPECT_TRUE(r.gui.shows("Name in the signature: Somebody Else"));
  EXPECT_TRUE(r.gui.shows("Digest algorithm: SHA-256"));
  EXPECT_TRUE(r.gui.find_prefix("Signing time: 20"));
  EXPECT_FALSE(r.gui.shows("Certification signature"));

  ASSERT_TRUE(r.click("Go to page iii"));
  ASSERT_TRUE(r.click("Add Verification Information"));
  ASSERT_TRUE(r.click("Go to page i"));
  ASSERT_EQ(r.actions.size(), 3u);
  ASSERT_TRUE(std::holds_alternative<act::GoTo>(r.actions[0]));
  EXPECT_EQ(std::get<act::GoTo>(r.actions[0]).page, 2u);
  ASSERT_TRUE(std::holds_alternative<act::AddVerification>(r.actions[1]));
  EXPECT_EQ(std::get<act::AddVerification>(r.actions[1]).field, fx::first_signed(*r.tab().doc).name);
  ASSERT_TRUE(std::holds_alternative<act::GoTo>(r.actions[2]));
  EXPECT_EQ(std::get<act::GoTo>(r.actions[2]).page, 0u);
}

TEST(SignaturesPane, ATimestampHasNoVerificationButton) {
  Rig r(fx::sign(fx::base_document(), fx::doc_timestamp()));
  r.draw_body = [&] {
    tirven::signatures::pane(
        r.tab(), [&](const sg::SignatureField& f) { return std::optional(blocking(r.tab(), f)); }, r.actions);
  };
  r.frame();
  EXPECT_TRUE(r.gui.shows("Document timestamp is VALID"));
  EXPECT_FALSE(r.gui.shows("Add Verification Information"));
}

TEST(SignaturesPane, SigningTimeKeepsTheDatesOwnOffset) {
  EXPECT_EQ(tirven::signatures::signing_time("D:20240501143000+02'00'"), "2024-05-01 14:30:00 +02:00");
  EXPECT_EQ(tirven::signatures::signing_time("D:20240501143000-05'30'"), "2024-05-01 14:30:00 -05:30");
  EXPECT_EQ(tirven::signatures::signing_time("D:20241231233000Z"), "2024-12-31 23:30:00 +00:00");
  EXPECT_EQ(tirven::signatures::signing_time("yesterday"), std::nullopt);
}

std::move_only_function<void()> g_sig_job;

// The frame returns while the check has not run; its continuation files the verdict.
TEST(SignaturesPane, ShowsCheckingUntilTheJobFilesTheVerdict) {
  sc::clear_cache();
  Rig r(fx::sign(fx::base_document(), fx::by_leaf("untrusted")));
  int runs = 0;
  sc::set_engine_hook([&] { ++runs; });
  r.h.app.jobs.start_thread = [](const std::string&, std::move_only_function<void()> body)
      -> std::expected<void, std::string> {
    g_sig_job = std::move(body);
    return {};
  };
  r.h.app.prefs.trust_system_roots = false;
  r.draw_body = [&] { tirven::signatures::pane(r.h.app, r.tab(), r.actions); };
  r.frame();
  r.frame();
  EXPECT_TRUE(r.gui.shows("? Checking\u2026"));
  EXPECT_EQ(runs, 0);
  ASSERT_EQ(r.h.app.jobs.jobs.size(), 1u) << "one job for the key, whatever the frames";
  EXPECT_FALSE(r.h.app.jobs.window_open);

  ASSERT_TRUE(g_sig_job);
  std::exchange(g_sig_job, nullptr)();
  tirven::jobs::poll(nullptr, r.h.app, r.h.app.jobs, tirven::jobs::OutputOpener<tirven::app::QuorselApp>{});
  r.frame();
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(r.gui.shows("? Checking\u2026"));
  EXPECT_TRUE(r.gui.shows("Signature validity is UNKNOWN (document unchanged, signer not trusted)"));
  r.frame();
  EXPECT_EQ(runs, 1) << "later frames take the cached verdict";
  sc::set_engine_hook(nullptr);
}

}  // namespace signatures_pane_test

namespace signatures_pane_test {

// The same on a real thread: the verdict arrives within a generous bound.
TEST(SignaturesPane, AVerdictArrivesFromARealJob) {
  sc::clear_cache();
  Rig r(fx::sign(fx::base_document(), fx::by_leaf("untrusted")));
  r.h.app.prefs.trust_system_roots = true;  // the distribution bundle too, read on the job's thread
  r.draw_body = [&] { tirven::signatures::pane(r.h.app, r.tab(), r.actions); };
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!r.gui.shows("Signature validity is UNKNOWN (document unchanged, signer not trusted)") &&
         std::chrono::steady_clock::now() < until) {
    r.frame();
    tirven::jobs::poll(nullptr, r.h.app, r.h.app.jobs, tirven::jobs::OutputOpener<tirven::app::QuorselApp>{});
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(r.gui.shows("Signature validity is UNKNOWN (document unchanged, signer not trusted)"));
  EXPECT_EQ(r.h.app.jobs.jobs.size(), 1u) << "one job, not one per frame";
  while (r.h.app.jobs.any_unfinished() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace signatures_pane_test
