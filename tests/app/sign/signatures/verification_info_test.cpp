// Add Verification Information on the application: the answer of a live `openssl ocsp`
// responder stored as one undoable edit, and what happens when nothing can be obtained or the
// signature went away while the responders were asked.

#include "app/sign/signatures/verification_info.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/document/tabs/app.h"
#include "app/sign/signatures/sign_flow.h"
#include "app/shell/window/pane_actions.h"
#include "core/write/incremental.h"
#include "core/signatures/dss.h"
#include "core/signatures/signatures.h"
#include "fakes.h"
#include "http_server.h"
#include "pdf_fixture.h"
#include "sigcheck_fixture.h"
#include "sign/certs/certs.h"
#include "sign/verify/revocation.h"
#include "sign_fixture.h"

namespace verification_info_test {

namespace fs = std::filesystem;
namespace du = tirven::signing;
namespace df = tirven::signing_flow;
namespace fx = sigcheck_fixture;
namespace st = quorsel_sign::testing;
namespace qsig = quorsel_core::signatures;
using Bytes = std::vector<std::uint8_t>;

// A CA and a leaf whose certificate names an OCSP responder on a free loopback port; the CA
// answers for itself. Made per process: the port is in the certificate.
const char* kOcspPkiScript = R"(set -e
mkdir -p issued; : > index.txt; echo 1000 > serial
cat > ca.cnf <<CNF
[ ca ]
default_ca = own
[ own ]
dir = .
database = ./index.txt
new_certs_dir = ./issued
certificate = ./ca.pem
private_key = ./ca.key
serial = ./serial
default_md = sha256
policy = any
unique_subject = no
default_days = 30
[ any ]
commonName = supplied
[ leaf ]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature,nonRepudiation
authorityInfoAccess = OCSP;URI:http://127.0.0.1:$OCSP/
CNF
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ca.key -out ca.pem -days 30 \
  -subj '/CN=Verification Test CA' -addext basicConstraints=critical,CA:TRUE \
  -addext keyUsage=critical,keyCertSign,cRLSign,digitalSignature 2>/dev/null
openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout leaf.key -subj '/CN=Verified Signer' \
  -out leaf.csr 2>/dev/null
openssl ca -batch -config ca.cnf -extensions leaf -notext -in leaf.csr -out leaf.pem 2>/dev/null
openssl pkcs12 -export -inkey leaf.key -in leaf.pem -certfile ca.pem -passout pass:avi-secret -out leaf.p12
)";

struct OcspPki {
  fs::path dir;
  int port = 0;
};

const OcspPki& ocsp_pki() {
  static const OcspPki* made = [] {
    auto* p = new OcspPki;
    p->dir = fs::temp_directory_path() / ("tirven-avi-pki-" + std::to_string(::getpid()));
    fs::remove_all(p->dir);
    fs::create_directories(p->dir);
    p->port = st::free_port();
    std::ofstream(p->dir / "make.sh") << kOcspPkiScript;
    const auto r = st::sh("cd " + st::quoted(p->dir) + " && OCSP=" + std::to_string(p->port) + " bash make.sh");
    if (r.status != 0) {
      std::fprintf(stderr, "verification PKI: %s\n", r.output.c_str());
      std::abort();
    }
    static const fs::path keep = p->dir;
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(keep, ec);
    });
    return p;
  }();
  return *made;
}

// The responder of the certificate's port, answering by `openssl ocsp` on loopback only.
struct OcspResponder {
  st::OcspServer server{ocsp_pki().dir, "-index index.txt -rsigner ca.pem -rkey ca.key -CA ca.pem -ndays 1",
                        ocsp_pki().port};
};

// The base document signed invisibly by the leaf that names the responder.
Bytes signed_by_ocsp_leaf() {
  auto id = df::open_id(ocsp_pki().dir / "leaf.p12", "avi-secret");
  EXPECT_TRUE(id) << (id ? "" : id.error());
  if (!id) return {};
  const auto doc = fx::open(fx::base_document());
  auto prepared = df::prepare_signature(doc, df::build_request(*id, {}, {}));
  EXPECT_TRUE(prepared);
  if (!prepared) return {};
  auto done = df::complete_signature(std::move(*prepared), *id, std::nullopt);
  EXPECT_TRUE(done) << (done ? "" : done.error());
  return done ? *done : Bytes{};
}

struct AviRig {
  fs::path dir;
  quorsel_core::testing::ScopedEnv prefs_env;
  tirven::fakes::AppHarness h;
  Bytes original;

  AviRig(const std::string& tag, Bytes file, const fs::path& trusted)
      : dir(make_dir(tag)), prefs_env("QUORSEL_PREFS", (dir / "preferences.json").string().c_str()),
        original(std::move(file)) {
    st::write_bytes(dir / "Signed.pdf", original);
    h.app.prefs.trusted_certs = {trusted};
    h.app.prefs.trust_system_roots = false;
    h.app.open_path(dir / "Signed.pdf");
  }
  ~AviRig() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  AviRig(const AviRig&) = delete;
  AviRig& operator=(const AviRig&) = delete;
  static fs::path make_dir(const std::string& tag) {
    const fs::path d = fs::temp_directory_path() / ("tirven-avi-" + tag + "-" + std::to_string(::getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
  }
  tirven::tab::Tab& tab() { return *h.app.active_tab(); }
  std::string field() { return fx::first_signed(*tab().doc).name; }
  Bytes current() {
    const auto& b = tab().bytes();
    return Bytes(b->begin(), b->end());
  }
  // Waits for every job to end (a generous hang bound), then runs the continuations as a frame.
  void finish_jobs() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    for (const auto& job : h.app.jobs.jobs)
      while (!job.state().finished() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    tirven::jobs::poll(nullptr, h.app, h.app.jobs, tirven::jobs::OutputOpener<tirven::app::QuorselApp>{});
  }
};

TEST(VerificationInfo, TheResponderAnswerIsStoredAsOneUndoableEdit) {
  OcspResponder responder;
  AviRig rig("live", signed_by_ocsp_leaf(), ocsp_pki().dir / "ca.pem");
  ASSERT_FALSE(rig.original.empty());
  std::vector<tirven::panes::PaneAction> actions{tirven::panes::act::AddVerification{rig.field()}};
  tirven::panes::handle_pane_actions(rig.h.app, actions);
  ASSERT_EQ(rig.h.app.jobs.jobs.size(), 1u);
  EXPECT_EQ(rig.h.app.jobs.jobs[0].title, du::kVerificationJob);
  EXPECT_TRUE(du::verification_job(rig.h.app, rig.tab().id));
  du::add_verification_info(rig.h.app, rig.field());  // pressed again while it runs
  EXPECT_EQ(rig.h.app.jobs.jobs.size(), 1u);
  EXPECT_FALSE(rig.tab().modified);  // nothing lands before the answer
  rig.finish_jobs();

  ASSERT_FALSE(rig.h.app.dialogs.error.has_value()) << *rig.h.app.dialogs.error;
  EXPECT_EQ(rig.h.app.status.text, std::string(du::kVerificationAdded));
  EXPECT_FALSE(du::verification_job(rig.h.app, rig.tab().id));
  EXPECT_TRUE(rig.tab().modified);
  const Bytes updated = rig.current();
  ASSERT_GT(updated.size(), rig.original.size());
  EXPECT_TRUE(std::equal(rig.original.begin(), rig.original.end(), updated.begin()));  // an incremental update
  EXPECT_EQ(st::read_bytes(rig.dir / "Signed.pdf"), rig.original);                  // in memory only

  // The store holds the responder's answer, and it is a good one for the signer.
  const auto store = qsig::dss(*rig.tab().doc);
  ASSERT_EQ(store.ocsps.size(), 1u);
  const auto leaf = quorsel_sign::certificates_in(st::read_bytes(ocsp_pki().dir / "leaf.pem"));
  const auto ca = quorsel_sign::certificates_in(st::read_bytes(ocsp_pki().dir / "ca.pem"));
  ASSERT_EQ(leaf.size(), 1u);
  ASSERT_EQ(ca.size(), 1u);
  const auto status = quorsel_sign::revocation::check_ocsp(store.ocsps[0], leaf[0], ca[0], std::time(nullptr));
  ASSERT_TRUE(status);
  EXPECT_EQ(status->kind, quorsel_sign::revocation::Status::Kind::Good);
  EXPECT_NE(std::find(store.certs.begin(), store.certs.end(), leaf[0].der), store.certs.end());
  EXPECT_EQ(responder.server.answered(), 1u);

  // Peers read it too.
  const fs::path written = rig.dir / "with-dss.pdf";
  st::write_bytes(written, updated);
  const auto shown = st::sh("mutool show " + st::quoted(written) + " trailer/Root/DSS");
  EXPECT_EQ(shown.status, 0) << shown.output;
  EXPECT_NE(shown.output.find("/OCSPs"), std::string::npos) << shown.output;
  EXPECT_NE(shown.output.find("/VRI"), std::string::npos) << shown.output;
  EXPECT_EQ(quorsel_core::testing::qpdf_check(updated), 0);

  rig.tab().undo();
  EXPECT_EQ(rig.current(), rig.original);
  EXPECT_TRUE(qsig::dss(*rig.tab().doc).ocsps.empty());
}

TEST(VerificationInfo, ASignatureGoneMeanwhileIsNotWrittenTo) {
  OcspResponder responder;
  {
    AviRig rig("closed", signed_by_ocsp_leaf(), ocsp_pki().dir / "ca.pem");
    du::add_verification_info(rig.h.app, rig.field());
    ASSERT_EQ(rig.h.app.jobs.jobs.size(), 1u);
    rig.h.app.close_tab(0, true);
    rig.finish_jobs();
    EXPECT_EQ(rig.h.app.dialogs.error, std::string(du::kVerificationGone));
    EXPECT_TRUE(rig.h.app.tabs.empty());
  }
  {
    // The tab stays but its document was replaced by one signed anew under the same name.
    AviRig rig("resigned", signed_by_ocsp_leaf(), ocsp_pki().dir / "ca.pem");
    du::add_verification_info(rig.h.app, rig.field());
    ASSERT_TRUE(rig.tab().apply_edit(signed_by_ocsp_leaf()));
    rig.finish_jobs();
    EXPECT_EQ(rig.h.app.dialogs.error, std::string(du::kVerificationGone));
    EXPECT_TRUE(qsig::dss(*rig.tab().doc).ocsps.empty());
  }
}

// The signature's Contents replaced, in a later revision, by DER that is no SignedData.
Bytes with_foreign_contents(const Bytes& file) {
  return fx::update(file, [](const quorsel_core::document::Document& doc, quorsel_core::incremental::Update& u) {
    for (std::uint32_t n = 1; n < doc.object_count(); ++n) {
      auto d = doc.resolve_dict(quorsel_core::obj::ObjRef{n, 0});
      if (!d || !d->get("ByteRange") || !d->get("Contents")) continue;
      quorsel_core::obj::Dict sig = *d;
      sig.set("Contents", quorsel_core::obj::Object::string(std::string_view("\x30\x03\x02\x01\x01", 5)));
      u.set(quorsel_core::obj::ObjRef{n, 0}, quorsel_core::obj::Object(std::move(sig)));
    }
  });
}

TEST(VerificationInfo, NothingChangesWhenNothingCanBeObtained) {
  // The verdict fixture's leaf names neither an OCSP responder nor a CRL distribution point.
  const Bytes plain = fx::sign(fx::base_document(), fx::Signing{});
  const struct {
    const char* label;
    Bytes file;
    std::string error;  // the whole text, or its start when `prefix`
    bool prefix;
  } rows[] = {
      {"no responders listed", plain, std::string(du::kNoRevocationInfo), false},
      {"no SignedData", with_foreign_contents(plain), std::string(du::kVerificationNotCollected), true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    AviRig rig("none", row.file, fx::pki().ca());
    du::add_verification_info(rig.h.app, rig.field());
    ASSERT_EQ(rig.h.app.jobs.jobs.size(), 1u);
    rig.finish_jobs();
    ASSERT_TRUE(rig.h.app.dialogs.error);
    if (row.prefix) {
      EXPECT_TRUE(rig.h.app.dialogs.error->starts_with(row.error)) << *rig.h.app.dialogs.error;
      EXPECT_GT(rig.h.app.dialogs.error->size(), row.error.size());  // the engine's text follows
    } else {
      EXPECT_EQ(*rig.h.app.dialogs.error, row.error);
    }
    EXPECT_FALSE(rig.tab().modified);
    EXPECT_TRUE(rig.tab().undo_list.empty());
    EXPECT_EQ(rig.current(), rig.original);
    EXPECT_NE(rig.h.app.status.text, std::string(du::kVerificationAdded));
  }

  // A name no field has, and the name of the text field, start nothing.
  AviRig rig("unknown", plain, fx::pki().ca());
  du::add_verification_info(rig.h.app, "no such field");
  du::add_verification_info(rig.h.app, "name");
  EXPECT_TRUE(rig.h.app.jobs.jobs.empty());
  EXPECT_FALSE(rig.h.app.dialogs.error);
}

}  // namespace verification_info_test
