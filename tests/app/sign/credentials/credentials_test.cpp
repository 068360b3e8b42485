// The Content Credentials window: what the check finds in a document and in what order, the
// report's texts, the job's life (a stale result dropped, a re-check after an edit), the
// window on headless frames, and the "assert-c2pa" step.

#include "app/sign/credentials/credentials.h"

#include <imgui.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "app/document/jobs/jobs.h"
#include "app/sign/signatures/sign.h"
#include "c2pa/credential_files.h"
#include "fakes.h"
#include "headless_gui.h"
#include "sign/certs/certs.h"
#include "sign_fixture.h"
#include "app/shell/commands/rows.h"

namespace credentials_test {

namespace cr = tirven::sign::credentials;
namespace c2pa = quorsel_sign::c2pa;
namespace st = quorsel_sign::testing;
using tirven::app::QuorselApp;
using Bytes = std::vector<std::uint8_t>;

std::vector<std::move_only_function<void()>> g_cr_jobs;

quorsel_sign::TrustStore test_ca() {
  quorsel_sign::TrustStore t;
  t.add_file(st::read_bytes(st::pki().ca_pem));
  return t;
}

const Bytes& photo_jpeg() {
  static const Bytes jpeg = st::credential_jpeg(st::cjpeg_image(8, 8), st::test_signer());
  return jpeg;
}

// A store in the catalog's AF, one in an attachment annotation and a JPEG with its own.
const Bytes& three_store_pdf() {
  static const Bytes pdf = [] {
    st::CredentialPdf spec;
    spec.attachment = "photo.c2pa";
    spec.jpeg = photo_jpeg();
    return st::credential_pdf(spec, st::test_signer());
  }();
  return pdf;
}

quorsel_core::document::Document open_doc(const Bytes& b) {
  auto doc = quorsel_core::document::Document::from_bytes(b);
  EXPECT_TRUE(doc.has_value());
  return std::move(*doc);
}

// ---- what the check finds

TEST(CredentialsCheck, AttachedStoresFirstThenImagesEachVerifiedAgainstItsOwnBytes) {
  const auto doc = open_doc(three_store_pdf());
  const auto entries = cr::check(doc, test_ca());
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].label, "This document");
  EXPECT_EQ(entries[1].label, "This document (photo.c2pa)");
  EXPECT_EQ(entries[2].label, "Image Im0 on page 1");
  for (const auto& e : entries) {
    EXPECT_EQ(e.report.verdict, c2pa::Verdict{c2pa::Valid{}}) << e.label << ": " << e.report.verdict.summary();
    ASSERT_FALSE(e.report.checks.empty());
    EXPECT_EQ(e.report.checks.back(), (std::pair<bool, std::string>{true, "The content matches the signed hash"}));
  }
  EXPECT_EQ(entries[0].report.label, "urn:uuid:tirven-document");
  EXPECT_EQ(entries[2].report.label, "urn:uuid:tirven-image");

  // Without the test CA every signer is unknown; a document without stores gives nothing.
  const auto untrusted = cr::check(doc, quorsel_sign::TrustStore{});
  ASSERT_EQ(untrusted.size(), 3u);
  EXPECT_EQ(untrusted[0].report.verdict, c2pa::Verdict{c2pa::UnknownSigner{}});
  EXPECT_TRUE(cr::check(open_doc(tirven::fakes::pdf()), test_ca()).empty());
}

TEST(CredentialsCheck, AStoreOnlyInAnAttachmentIsLabelledWithItsFileName) {
  st::CredentialPdf spec;
  spec.associated = false;
  spec.attachment = "scan.c2pa";
  const auto entries = cr::check(open_doc(st::credential_pdf(spec, st::test_signer())), test_ca());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].label, "This document (scan.c2pa)");
  EXPECT_EQ(entries[0].report.verdict, c2pa::Verdict{c2pa::Valid{}}) << entries[0].report.verdict.summary();
}

// ---- the report's texts

TEST(CredentialsText, VerdictLooks) {
  const struct {
    c2pa::Verdict v;
    const char* symbol;
    cr::Rgb colour;
    const char* script;
  } cases[] = {
      {{c2pa::Valid{}}, "\u2714", {30, 140, 70}, "valid"},
      {{c2pa::UnknownSigner{}}, "?", {190, 140, 0}, "unknown"},
      {{c2pa::ChangedAfterSigning{}}, "!", {200, 110, 20}, "modified"},
      {{c2pa::Invalid{"x"}}, "\u2718", {200, 40, 40}, "invalid"},
      {{c2pa::Incomplete{"x"}}, "?", {120, 120, 120}, "unsupported"},
  };
  for (const auto& c : cases) {
    const auto lk = cr::look(c.v);
    EXPECT_EQ(lk.symbol, c.symbol) << c.script;
    EXPECT_EQ(lk.colour, c.colour) << c.script;
    EXPECT_EQ(lk.script, c.script);
  }
}

TEST(CredentialsText, ActionLines) {
  const std::string iptc = "http://cv.iptc.org/newscodes/digitalsourcetype/";
  const struct {
    c2pa::Action a;
    const char* line;
  } cases[] = {
      {{"c2pa.created", {}, {}, {}, {}}, "Created"},
      {{"c2pa.color_adjustments", {}, {}, {}, {}}, "Adjusted colours"},
      {{"c2pa.edited.metadata", {}, {}, {}, {}}, "Edited metadata"},
      {{"c2pa.removed", {}, {}, {}, {}}, "Removed content"},
      {{"com.example.sharpened", {}, {}, {}, {}}, "com.example.sharpened"},
      {{"c2pa.created", "2024-05-01T10:00:00Z", "Cam 2", "first shot", iptc + "digitalCapture"},
       "Created: first shot (captured by a camera) \u2014 with Cam 2, 2024-05-01T10:00:00Z"},
      {{"c2pa.edited", {}, {}, {}, iptc + "compositeWithTrainedAlgorithmicMedia"},
       "Edited (includes AI-generated content)"},
      {{"c2pa.created", {}, {}, {}, "trainedAlgorithmicMedia"}, "Created (generated by AI)"},
      // A type outside the vocabulary adds nothing.
      {{"c2pa.created", {}, "Tool", {}, iptc + "screenCapture"}, "Created \u2014 with Tool"},
  };
  for (const auto& c : cases) EXPECT_EQ(cr::action_line(c.a), c.line);
  EXPECT_EQ(cr::source_type_name("algorithmicMedia"), "generated by an algorithm");
  EXPECT_EQ(cr::source_type_name(iptc + "compositeCapture"), "composite of captures");
  EXPECT_EQ(cr::source_type_name(iptc + "digitalCreation"), "created digitally");
  EXPECT_FALSE(cr::source_type_name(iptc).has_value());
}

TEST(CredentialsText, IngredientLines) {
  const struct {
    c2pa::Ingredient i;
    const char* line;
  } cases[] = {
      {{"photo.jpg", "parentOf", {}, {}, {}}, "photo.jpg (parentOf)"},
      {{"logo.png", "componentOf", "image/png", "urn:x", "signed by Leaf"},
       "logo.png (componentOf), image/png \u2014 credentials: signed by Leaf"},
      {{"untitled", "inputTo", {}, {}, "its claim signature does not match"},
       "untitled (inputTo) \u2014 credentials: its claim signature does not match"},
  };
  for (const auto& c : cases) EXPECT_EQ(cr::ingredient_line(c.i), c.line);
}

quorsel_sign::CertInfo cert(std::string name, std::optional<std::string> org, bool self_signed) {
  quorsel_sign::CertInfo c;
  c.name = std::move(name);
  c.organization = std::move(org);
  c.issuer = "CN=Issuing CA,O=Example";
  c.self_signed = self_signed;
  return c;
}

TEST(CredentialsText, ReportRows) {
  using Rows = std::vector<std::pair<std::string, std::string>>;
  c2pa::Report bare;
  bare.generator = "Tool 1.0";
  bare.manifest_count = 1;
  bare.claim_version = 1;
  // No signer: the signer rows are left out, as are title, format and an empty algorithm.
  EXPECT_EQ(cr::report_rows(bare), (Rows{{"Signed", "Time not stated (no timestamp)"},
                                         {"Made with", "Tool 1.0"},
                                         {"Manifests", "1 (claim version 1)"}}));

  c2pa::Report full = bare;
  full.signer = cert("Leaf", "Tirven Tests", false);
  full.chain = {*full.signer, cert("Test CA", {}, true)};
  full.trusted = true;
  full.signed_at = "2025-01-02T03:04:05Z";
  full.title = "photo.jpg";
  full.format = "image/jpeg";
  full.signature_alg = "ES256";
  full.manifest_count = 3;
  full.claim_version = 2;
  EXPECT_EQ(cr::report_rows(full), (Rows{{"Signed by", "Leaf (Tirven Tests)"},
                                         {"Issued by", "Test CA"},
                                         {"Signer trusted", "Yes"},
                                         {"Signed", "2025-01-02T03:04:05Z"},
                                         {"Made with", "Tool 1.0"},
                                         {"Title", "photo.jpg"},
                                         {"Format", "image/jpeg"},
                                         {"Signature", "ES256"},
                                         {"Manifests", "3 (claim version 2)"}}));

  // One certificate: self-signed, else the signer's issuer; no organisation, the name alone.
  c2pa::Report one = bare;
  one.signer = cert("Alone", {}, true);
  one.chain = {*one.signer};
  auto rows = cr::report_rows(one);
  EXPECT_EQ(rows[0], (std::pair<std::string, std::string>{"Signed by", "Alone"}));
  EXPECT_EQ(rows[1], (std::pair<std::string, std::string>{"Issued by", "self-signed"}));
  EXPECT_EQ(rows[2], (std::pair<std::string, std::string>{"Signer trusted", "No \u2014 not in your trusted certificates"}));
  one.signer->self_signed = false;
  one.chain = {*one.signer};
  EXPECT_EQ(cr::report_rows(one)[1], (std::pair<std::string, std::string>{"Issued by", "CN=Issuing CA,O=Example"}));
}

// ---- the job and the window

struct CrRig {
  tirven::testing::HeadlessGui gui;
  tirven::fakes::AppHarness h;

  CrRig() {
    h.app.prefs.trust_system_roots = false;
    h.app.jobs.start_thread = [](const std::string&, std::move_only_function<void()> body)
        -> std::expected<void, std::string> {
      g_cr_jobs.push_back(std::move(body));
      return {};
    };
  }
  ~CrRig() { g_cr_jobs.clear(); }
  void add_tab(const Bytes& bytes) {
    h.app.tabs.emplace_back(open_doc(bytes), h.app.prefs);
    h.app.active = h.app.tabs.size() - 1;
  }
  void trust_ca() { h.app.prefs.trusted_certs = {st::pki().ca_pem}; }
  std::optional<cr::State>& window() { return tirven::ext::state<cr::Slot>(h.app).window; }
  std::function<void()> draw() {
    return [this] { cr::frame(h.app); };
  }
  void frames(int n = 3) {
    for (int i = 0; i < n; ++i) gui.frame(draw());
  }
  // Runs the held job bodies in the order given (indices into the held list), then the polling.
  void finish(std::initializer_list<std::size_t> order) {
    for (auto i : order) {
      ASSERT_LT(i, g_cr_jobs.size());
      ASSERT_TRUE(g_cr_jobs[i]);
      std::exchange(g_cr_jobs[i], nullptr)();
    }
    tirven::jobs::poll(nullptr, h.app, h.app.jobs, tirven::jobs::OutputOpener<QuorselApp>{});
  }
  std::string step(std::string_view s) {
    const auto r = tirven::sign::automation(h.app, s);
    return (r.failed ? "FAIL " : "ok ") + r.text;
  }
};

TEST(CredentialsWindow, CommandStartsAQuietCheckThatFillsTheWindowAndTheStatusLine) {
  CrRig r;
  EXPECT_TRUE(tirven::ext::run_row(tirven::sign::module_rows(), r.h.app, "protect.c2pa"));  // no tab: taken, nothing opens
  EXPECT_FALSE(r.window());
  EXPECT_TRUE(g_cr_jobs.empty());

  r.trust_ca();
  r.add_tab(three_store_pdf());
  EXPECT_TRUE(tirven::ext::run_row(tirven::sign::module_rows(), r.h.app, "protect.c2pa"));
  ASSERT_TRUE(r.window());
  EXPECT_TRUE(r.window()->running);
  EXPECT_EQ(r.window()->tab_id, r.h.app.tabs[0].id);
  EXPECT_EQ(r.window()->generation, r.h.app.tabs[0].generation);
  EXPECT_FALSE(r.h.app.jobs.window_open);
  ASSERT_EQ(r.h.app.jobs.jobs.size(), 1u);
  EXPECT_EQ(r.h.app.jobs.jobs[0].title, "Check Content Credentials");
  EXPECT_EQ(r.step("assert-c2pa:valid"), "FAIL Content Credentials are still being checked");
  r.frames();
  EXPECT_TRUE(r.gui.shows("Checking Content Credentials\u2026"));

  r.finish({0});
  ASSERT_TRUE(r.window());
  EXPECT_FALSE(r.window()->running);
  EXPECT_EQ(r.window()->entries.size(), 3u);
  EXPECT_EQ(r.h.app.status.text, "Content Credentials are valid");
  const auto progress = r.h.app.jobs.jobs[0].snapshot();
  EXPECT_EQ(progress.text, "Verifying Content Credentials");
  EXPECT_EQ(progress.total, 1u);

  const struct {
    const char* step;
    const char* answer;
  } steps[] = {
      {"assert-c2pa:valid", "ok content credentials ok: valid"},
      {"assert-c2pa:  valid \t", "ok content credentials ok: valid"},
      {"assert-c2pa:unknown", "FAIL content credentials are valid, expected unknown"},
      {"assert-c2pa: none", "FAIL content credentials are valid, expected  none"},
      {"assert-c2pa", "FAIL content credentials are valid, expected "},
  };
  for (const auto& s : steps) EXPECT_EQ(r.step(s.step), s.answer) << s.step;

  EXPECT_EQ(r.step("close"), "ok closed the signing windows");
  EXPECT_FALSE(r.window());
  EXPECT_EQ(r.step("assert-c2pa:valid"), "FAIL the Content Credentials window is not open");
}

TEST(CredentialsWindow, NoStoresShowsTheExplanationAndOnlyNoneMatches) {
  CrRig r;
  r.add_tab(tirven::fakes::pdf());
  tirven::ext::run_row(tirven::sign::module_rows(), r.h.app, "protect.c2pa");
  r.finish({0});
  EXPECT_EQ(r.h.app.status.text, "This document has no Content Credentials");
  EXPECT_EQ(r.step("assert-c2pa:valid"), "FAIL content credentials are none, expected valid");
  EXPECT_EQ(r.step("assert-c2pa: none "), "ok content credentials ok: none");
  r.frames();
  EXPECT_TRUE(r.gui.shows("This document has no Content Credentials."));
  EXPECT_TRUE(r.gui.find_prefix("Content Credentials (C2PA) record who made a file"));
  EXPECT_FALSE(r.gui.find_prefix("Checks ("));
}

TEST(CredentialsWindow, AResultForAnotherTabOrGenerationIsDropped) {
  CrRig r;
  r.trust_ca();
  r.add_tab(three_store_pdf());
  r.add_tab(tirven::fakes::pdf());
  r.h.app.active = 0;
  tirven::ext::run_row(tirven::sign::module_rows(), r.h.app, "protect.c2pa");  // job 0, for the first tab
  r.h.app.active = 1;
  r.frames(1);  // another tab: the window closes
  EXPECT_FALSE(r.window());
  tirven::ext::run_row(tirven::sign::module_rows(), r.h.app, "protect.c2pa");  // job 1, for the second tab
  r.h.app.set_status("before");
  r.finish({0});
  ASSERT_TRUE(r.window());
  EXPECT_TRUE(r.window()->running);
  EXPECT_TRUE(r.window()->entries.empty());
  EXPECT_EQ(r.h.app.status.text, "before");
  r.finish({1});
  EXPECT_FALSE(r.window()->running);
  EXPECT_EQ(r.h.app.status.text, "This document has no Content Credentials");

  // The same tab at another generation.
  r.h.app.set_status("before");
  cr::finish(r.h.app, r.h.app.tabs[1].id, r.h.app.tabs[1].generation + 1,
             cr::check(open_doc(three_store_pdf()), test_ca()));
  EXPECT_TRUE(r.window()->entries.empty());
  EXPECT_EQ(r.h.app.status.text, "before");
}

TEST(CredentialsWindow, AnEditChecksAgainOnceTheRunningCheckHasEnded) {
  CrRig r;
  r.trust_ca();
  r.add_tab(three_store_pdf());
  tirven::ext::run_row(tirven::sign::module_rows(), r.h.app, "protect.c2pa");
  auto& tab = r.h.app.tabs[0];
  const auto first = tab.generation;
  ASSERT_TRUE(tab.apply_edit(tirven::fakes::shared_square(*tab.doc)).has_value());
  ASSERT_NE(tab.generation, first);
  r.frames();
  EXPECT_EQ(g_cr_jobs.size(), 1u);  // no second job while the first runs
  EXPECT_TRUE(r.gui.shows("Checking Content Credentials\u2026"));
  r.finish({0});
  EXPECT_EQ(r.window()->generation, first);
  EXPECT_EQ(r.window()->entries.size(), 3u);
  r.frames(1);  // sees the new generation: starts again, results dropped at once
  ASSERT_EQ(g_cr_jobs.size(), 2u);
  EXPECT_TRUE(r.window()->running);
  EXPECT_TRUE(r.window()->entries.empty());
  EXPECT_EQ(r.window()->generation, tab.generation);
  r.frames();
  EXPECT_TRUE(r.gui.shows("Checking Content Credentials\u2026"));
  r.finish({1});
  // The note was added after signing: the first revision still matches.
  EXPECT_EQ(r.step("assert-c2pa:modified"), "ok content credentials ok: modified");
  EXPECT_EQ(r.h.app.status.text, "Content Credentials are intact, but the document was changed after they were signed");
}

TEST(CredentialsWindow, SelectorChecksAndReportLayout) {
  CrRig r;
  r.add_tab(three_store_pdf());  // the CA not trusted: every entry has an unknown signer
  tirven::ext::run_row(tirven::sign::module_rows(), r.h.app, "protect.c2pa");
  r.finish({0});
  r.frames();
  EXPECT_TRUE(r.gui.shows("Content Credentials"));
  EXPECT_TRUE(r.gui.shows("? This document"));
  EXPECT_TRUE(r.gui.shows("? This document (photo.c2pa)"));
  EXPECT_TRUE(r.gui.shows("? Image Im0 on page 1"));
  EXPECT_TRUE(r.gui.shows("Content Credentials are intact, but the signer is unknown"));
  for (const char* row : {"Signed by", "Issued by", "Signer trusted", "Signed", "Made with", "Signature", "Manifests"})
    EXPECT_TRUE(r.gui.shows(row)) << row;
  EXPECT_TRUE(r.gui.shows("Leaf p256 (Tirven Tests)"));
  EXPECT_TRUE(r.gui.shows("Tirven Test CA"));
  EXPECT_TRUE(r.gui.shows("No \u2014 not in your trusted certificates"));
  EXPECT_TRUE(r.gui.shows("Time not stated (no timestamp)"));
  EXPECT_TRUE(r.gui.shows("tirven-test/2.0"));
  EXPECT_TRUE(r.gui.shows("1 (claim version 1)"));
  EXPECT_TRUE(r.gui.shows("Actions"));
  EXPECT_TRUE(r.gui.shows("\u2022 Created (created digitally) \u2014 with tirven-test"));
  EXPECT_FALSE(r.gui.shows("Ingredients"));
  // Not valid: the checks are open, each with its mark, then the manifest and assertions.
  const auto* checks = r.gui.find_prefix("Checks (");
  ASSERT_TRUE(checks);
  const std::size_t count = r.window()->entries[0].report.checks.size();
  EXPECT_EQ(checks->label, "Checks (" + std::to_string(count) + ")");
  EXPECT_TRUE(r.gui.shows("The content matches the signed hash"));
  EXPECT_TRUE(r.gui.shows("Active manifest: urn:uuid:tirven-document"));
  EXPECT_TRUE(r.gui.shows("Assertions: c2pa.actions, c2pa.hash.data"));
  EXPECT_TRUE(r.gui.shows("This document"));  // the shown entry's label

  // Choosing the image shows its report.
  ASSERT_TRUE(r.gui.click("? Image Im0 on page 1", r.draw()));
  EXPECT_EQ(r.window()->selected, 2u);
  r.frames(1);
  EXPECT_TRUE(r.gui.shows("Active manifest: urn:uuid:tirven-image"));
  EXPECT_FALSE(r.gui.shows("Active manifest: urn:uuid:tirven-document"));

  // "Close" ends the window and its results.
  ASSERT_TRUE(r.gui.click("Close", r.draw()));
  EXPECT_FALSE(r.window());
}

TEST(CredentialsWindow, OneValidEntryHasNoSelectorAndItsChecksClosed) {
  CrRig r;
  r.add_tab(st::credential_pdf({}, st::test_signer()));
  tirven::ext::run_row(tirven::sign::module_rows(), r.h.app, "protect.c2pa");
  r.finish({0});
  r.frames();
  EXPECT_TRUE(r.gui.shows("Content Credentials are intact, but the signer is unknown"));
  EXPECT_TRUE(r.gui.shows("The content matches the signed hash"));  // open: not valid
  // Trusted and checked again in the same window: valid, so the checks start closed.
  r.trust_ca();
  tirven::ext::run_row(tirven::sign::module_rows(), r.h.app, "protect.c2pa");
  r.finish({1});
  ASSERT_EQ(r.window()->entries.size(), 1u);
  r.frames();
  EXPECT_TRUE(r.gui.shows("Content Credentials are valid"));
  EXPECT_TRUE(r.gui.shows("Yes"));
  EXPECT_FALSE(r.gui.shows("\u2714 This document"));  // no selector with one entry
  EXPECT_TRUE(r.gui.shows("This document"));
  EXPECT_TRUE(r.gui.find_prefix("Checks ("));
  EXPECT_FALSE(r.gui.shows("The content matches the signed hash"));
  EXPECT_FALSE(r.gui.find_prefix("Active manifest: "));
  // Opened by a click, the checks show.
  ASSERT_TRUE(r.gui.click(r.gui.find_prefix("Checks (")->label, r.draw()));
  r.frames(1);
  EXPECT_TRUE(r.gui.shows("The content matches the signed hash"));

  // The script's confirmation counts as "Close".
  r.h.app.ext_ok = true;
  r.frames(1);
  EXPECT_FALSE(r.window());
  EXPECT_FALSE(r.h.app.ext_ok);
}

TEST(CredentialsReport, OptionalPartsShowOnlyWhenTheReportHasThem) {
  tirven::testing::HeadlessGui gui;
  c2pa::Report r;
  r.verdict = {c2pa::Incomplete{"the content binding c2pa.hash.boxes is not supported"}};
  r.generator = "Maker 3";
  r.title = "poster.png";
  r.format = "image/png";
  r.timestamp_note = "The timestamp could not be read: the signing time is unknown";
  r.ingredients = {{"base.png", "parentOf", "image/png", "urn:uuid:base", "signed by Leaf"}};
  r.checks = {{true, "Assertion c2pa.hash.boxes matches its hash"}, {false, "The binding is not checked"}};
  r.manifest_count = 2;
  r.claim_version = 2;
  const auto draw = [&] {
    ImGui::Begin("report host");
    cr::report_ui(r, true);
    ImGui::End();
  };
  for (int i = 0; i < 2; ++i) gui.frame(draw);
  for (const char* shown :
       {"Content Credentials could not be fully checked: the content binding c2pa.hash.boxes is not supported", "Title",
        "poster.png", "Format", "image/png", "The timestamp could not be read: the signing time is unknown",
        "Ingredients", "\u2022 base.png (parentOf), image/png \u2014 credentials: signed by Leaf", "Checks (2)",
        "\u2718", "The binding is not checked", "2 (claim version 2)"})
    EXPECT_TRUE(gui.shows(shown)) << shown;
  // No signer, actions, algorithm, manifest label or verified assertions: none of their parts.
  for (const char* absent : {"Signed by", "Issued by", "Signer trusted", "Signature", "Actions"})
    EXPECT_FALSE(gui.shows(absent)) << absent;
  EXPECT_FALSE(gui.find_prefix("Active manifest: "));
  EXPECT_FALSE(gui.find_prefix("Assertions: "));
}

}  // namespace credentials_test
