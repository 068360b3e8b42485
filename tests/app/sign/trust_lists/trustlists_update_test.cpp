// An EU import and a chosen certificate file stored as sources, and the signers an update may
// accept for the List of Trusted Lists.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/sign/trust_lists/trustlists_update.h"
#include "cert_fixture.h"
#include "pdf_fixture.h"

namespace trustlists_update_test {

namespace tl = tirven::sign::trustlists;
namespace qtl = quorsel_sign::trustlist;
namespace qt = quorsel_core::testing;
namespace st = quorsel_sign::testing;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

struct UpdateScratch {
  qt::TempFile folder{"x"};
  fs::path prefs = folder.folder() / "cfg" / "prefs.json";
  qt::ScopedEnv env{"QUORSEL_PREFS", prefs.c_str()};
  UpdateScratch() { EXPECT_TRUE(tl::save(tl::Stored{}).has_value()); }
  // An update's store is written by the writer thread: done before the folder goes.
  ~UpdateScratch() { EXPECT_TRUE(tl::wait_written(std::chrono::seconds(120))) << "a bound on a hang"; }
  fs::path put(const std::string& name, const std::string& text) const {
    const fs::path p = folder.folder() / name;
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
    return p;
  }
};

tl::Source source(const std::string& id, const std::string& location = "", std::optional<std::uint64_t> seq = {}) {
  tl::Source s;
  s.id = id;
  s.location = location;
  s.sequence = seq;
  return s;
}

const Bytes& ca_a() {
  static const Bytes b = st::make_cert("CA A");
  return b;
}
const Bytes& ca_b() {
  static const Bytes b = st::make_cert("CA B");
  return b;
}

qtl::Import three_lists(bool first_use, std::vector<Bytes> signers) {
  qtl::Import im;
  im.location = "https://lists.test/lotl.xml";
  im.sequence = 300;
  im.signer.name = "EU Signer";
  im.first_use = first_use;
  im.signers = std::move(signers);
  qtl::ListResult de;
  de.territory = "DE";
  de.sequence = 11;
  de.anchors = 1;
  de.problems = {"the list should have been replaced by 2020-01-01T00:00:00Z", "second"};
  qtl::ListResult fr;
  fr.territory = "FR";
  fr.sequence = 5;
  fr.anchors = 1;
  qtl::ListResult at;
  at.territory = "AT";
  at.error = "the list is for territory IT, not AT";
  im.lists = {de, fr, at};
  im.anchors = {{ca_a(), "CA A", "DE", "Prov DE", "Svc DE", "", ""}, {ca_b(), "CA B", "FR", "Prov FR", "Svc FR", "", ""}};
  return im;
}

TEST(TrustListsUpdate, StoresTheImportFirstWithItsSentenceAndSummary) {
  UpdateScratch s;
  tl::Stored before;
  before.sources.push_back(source("file:/x.pem"));
  before.sources.push_back(source("eu"));
  before.settings.learnt_signers = {"old"};
  ASSERT_TRUE(tl::save(before).has_value());

  const auto r = tl::store_eu(three_lists(true, {ca_b()}));
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(*r, "Trust lists updated: 2 trusted certificate(s) from 2 list(s), 1 list(s) skipped");
  const tl::Stored after = tl::load();
  ASSERT_EQ(after.sources.size(), 2u);
  const tl::Source& eu = after.sources[0];
  EXPECT_EQ(eu.id, "eu");
  EXPECT_EQ(after.sources[1].id, "file:/x.pem");
  EXPECT_EQ(eu.verification,
            "List of Trusted Lists (sequence 300) signature intact, signed by \u201cEU Signer\u201d, accepted on first "
            "use (not checked against the Official Journal); 2 of 3 national list signature(s) verified against the "
            "signers it names.");
  EXPECT_FALSE(eu.pinned);
  EXPECT_TRUE(eu.enabled);
  EXPECT_EQ(eu.sequence, 300u);
  EXPECT_EQ(eu.location, "https://lists.test/lotl.xml");
  ASSERT_EQ(eu.lists.size(), 3u);
  EXPECT_EQ(eu.lists[0].problem, "the list should have been replaced by 2020-01-01T00:00:00Z");
  EXPECT_EQ(eu.lists[1].problem, std::nullopt);
  EXPECT_EQ(eu.lists[2].problem, "the list is for territory IT, not AT");
  ASSERT_EQ(eu.anchors.size(), 2u);
  EXPECT_EQ(eu.anchors[1].der, tl::b64(ca_b()));
  EXPECT_EQ(eu.anchors[1].provider, "Prov FR");
  EXPECT_EQ(after.settings.learnt_signers, (std::vector<std::string>{tl::b64(ca_b())}));
  EXPECT_TRUE(after.settings.last_check.has_value());
  // The stored anchors are what the trust store is built from.
  const auto anchors = tl::anchors();
  ASSERT_EQ(anchors.size(), 2u);
  EXPECT_EQ(anchors[0].der, ca_a());
}

TEST(TrustListsUpdate, LearntSignersKeptWithoutNewOnesOrWithAPinnedFile) {
  UpdateScratch s;
  tl::Stored before;
  before.settings.learnt_signers = {"old"};
  ASSERT_TRUE(tl::save(before).has_value());
  const auto pinned = tl::store_eu(three_lists(false, {}));
  ASSERT_TRUE(pinned.has_value()) << pinned.error();
  EXPECT_EQ(tl::load().settings.learnt_signers, (std::vector<std::string>{"old"}));
  EXPECT_EQ(tl::load().sources[0].verification,
            "List of Trusted Lists (sequence 300) signed by \u201cEU Signer\u201d, a pinned signer; 2 of 3 national "
            "list signature(s) verified against the signers it names.");
  EXPECT_TRUE(tl::load().sources[0].pinned);

  before.settings.pinned_file = "/nowhere.pem";
  ASSERT_TRUE(tl::save(before).has_value());
  ASSERT_TRUE(tl::store_eu(three_lists(false, {ca_a()})).has_value());
  EXPECT_EQ(tl::load().settings.learnt_signers, (std::vector<std::string>{"old"}));
}

TEST(TrustListsUpdate, SignersComeFromThePinnedFileOrTheLearntOnes) {
  UpdateScratch s;
  tl::Settings settings;
  settings.learnt_signers = {tl::b64(ca_a()), "not base64!", tl::b64(ca_b())};
  auto learnt = tl::pinned_signers(settings);
  ASSERT_TRUE(learnt.has_value()) << learnt.error();
  EXPECT_EQ(*learnt, (std::vector<Bytes>{ca_a(), ca_b()}));

  // The pinned file wins over the learnt signers.
  settings.pinned_file = s.put("pins.pem", st::pem("CERTIFICATE", ca_b())).string();
  auto pinned = tl::pinned_signers(settings);
  ASSERT_TRUE(pinned.has_value()) << pinned.error();
  EXPECT_EQ(*pinned, (std::vector<Bytes>{ca_b()}));

  settings.pinned_file = s.put("empty.pem", "nothing here").string();
  EXPECT_EQ(tl::pinned_signers(settings).error(), "\u201c" + *settings.pinned_file + "\u201d contains no certificates.");
  settings.pinned_file = (s.folder.folder() / "none.pem").string();
  EXPECT_EQ(tl::pinned_signers(settings).error(), "The pinned certificates file \u201c" + *settings.pinned_file +
                                                      "\u201d could not be read: No such file or directory");
}

TEST(TrustListsUpdate, PreviousSequenceOnlyForTheSameAddress) {
  UpdateScratch s;
  tl::Stored stored;
  stored.settings.lotl_url = "https://lists.test/lotl.xml";
  stored.settings.include_timestamping = true;
  EXPECT_EQ(tl::import_options(stored)->previous_sequence, std::nullopt);
  stored.sources.push_back(source("eu", "https://other.test/lotl.xml", 9));
  EXPECT_EQ(tl::import_options(stored)->previous_sequence, std::nullopt);
  stored.sources.push_back(source("eu", "https://lists.test/lotl.xml", 12));
  const auto o = tl::import_options(stored);
  ASSERT_TRUE(o.has_value()) << o.error();
  EXPECT_EQ(o->previous_sequence, 12u);
  EXPECT_EQ(o->lotl_url, "https://lists.test/lotl.xml");
  EXPECT_TRUE(o->include_timestamping);
  EXPECT_TRUE(o->signers.empty());
}

TEST(TrustListsUpdate, AFileImportedTwiceLeavesOneSourceLast) {
  UpdateScratch s;
  const std::string path = s.put("cas.pem", st::pem("CERTIFICATE", ca_a()) + st::pem("CERTIFICATE", ca_b())).string();
  ASSERT_EQ(tl::import_file(path), 2u);
  tl::Stored stored = tl::load();
  stored.sources.push_back(source("eu"));
  ASSERT_TRUE(tl::save(stored).has_value());
  ASSERT_EQ(tl::import_file(path), 2u);
  const tl::Stored after = tl::load();
  ASSERT_EQ(after.sources.size(), 2u);
  EXPECT_EQ(after.sources[0].id, "eu");
  const tl::Source& f = after.sources[1];
  EXPECT_EQ(f.id, "file:" + path);
  EXPECT_EQ(f.name, "cas.pem");
  EXPECT_EQ(f.location, path);
  EXPECT_FALSE(f.pinned);
  EXPECT_TRUE(f.enabled);
  ASSERT_EQ(f.anchors.size(), 2u);
  EXPECT_EQ(f.anchors[0].subject, "CA A");
  EXPECT_EQ(f.anchors[1].der, tl::b64(ca_b()));

  const std::string junk = s.put("junk.txt", "no certificates").string();
  EXPECT_EQ(tl::import_file(junk).error(),
            "\u201c" + junk + "\u201d contains no certificates (PEM, DER or PKCS #7 .p7c/.p7b).");
  const std::string none = (s.folder.folder() / "none.pem").string();
  EXPECT_EQ(tl::import_file(none).error(), "\u201c" + none + "\u201d could not be read: No such file or directory");
}

}  // namespace trustlists_update_test
