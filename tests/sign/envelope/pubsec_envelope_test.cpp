// Certificate security the way the application drives it: envelopes sealed per permission
// group, the file protected, then every recipient's ID finds its envelope, derives the key and
// opens a readable copy with its group's permissions; the same after protecting again.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/document/crypt.h"
#include "core/document/document.h"
#include "core/document/pubsec.h"
#include "core/document/security.h"
#include "core/write/edit.h"
#include "pdf_fixture.h"
#include "recipients_fixture.h"
#include "sign/envelope/envelope.h"
#include "sign_fixture.h"

namespace pubsec_envelope_test {

namespace ps = quorsel_core::pubsec;
namespace ev = quorsel_sign::envelope;
namespace qt = quorsel_core::testing;
namespace st = quorsel_sign::testing;
using envelope_fixture::id_of;
using envelope_fixture::Recipient;
using envelope_fixture::recipients;
using quorsel_core::document::Document;
using Bytes = std::vector<std::uint8_t>;

Bytes content_for(const Bytes& seed, std::uint32_t p) {
  Bytes c = seed;
  for (int shift : {24, 16, 8, 0}) c.push_back(static_cast<std::uint8_t>(p >> shift));
  return c;
}

struct Opened {
  ps::SecretBytes key;
  std::uint32_t permissions = 0;
};

// What opening a protected file does: the first envelope addressed to the ID.
std::optional<Opened> open_as(const ps::PubSecInfo& info, const Recipient& who) {
  const auto id = id_of(who);
  for (const Bytes& envelope : info.recipients) {
    auto content = ev::open(envelope, id);
    EXPECT_TRUE(content) << who.name << ": " << content.error().message();
    if (!content || !content->has_value()) continue;
    auto parsed = ps::parse_envelope_content((*content)->view());
    EXPECT_TRUE(parsed);
    if (!parsed) return std::nullopt;
    return Opened{ps::file_key(parsed->seed.view(), info.recipients, info.encrypt_metadata), parsed->permissions};
  }
  return std::nullopt;
}

TEST(PubSecEnvelopes, EveryRecipientOpensWithItsGroupsPermissions) {
  const auto& r = recipients();
  for (bool object_streams : {false, true}) {
    SCOPED_TRACE(object_streams ? "object streams" : "classic");
    Bytes src = qt::text_pages({"One page", "Two page", "Three page"}).bytes();
    if (object_streams) src = qt::qpdf_transform(src, {"--object-streams=generate"});
    ASSERT_FALSE(src.empty());
    const Document doc = qt::must_open(src);
    const Bytes seed = *quorsel_core::crypt::random(20);
    const std::uint32_t print_only = 0xFFFFF0C4, everything = 0xFFFFFFFC;
    const auto a = ev::seal_der(content_for(seed, print_only), std::vector<Bytes>{r.rsa2048.der});
    const auto b = ev::seal_der(content_for(seed, everything), std::vector<Bytes>{r.rsa3072.der, r.ski.der});
    ASSERT_TRUE(a && b);
    const std::vector<Bytes> envelopes = {*a, *b};
    const auto prot = ps::protect(doc, seed, envelopes, true);
    ASSERT_TRUE(prot) << prot.error().message();
    const auto info = ps::info(*prot);
    ASSERT_TRUE(info);
    ASSERT_EQ(info->recipients, envelopes);
    const ps::SecretBytes written_key = ps::file_key(seed, envelopes, true);

    // The seed as openssl reads it from the first envelope.
    const auto env_file = r.dir / "first-envelope.der", out = r.dir / "first-content.bin";
    envelope_fixture::put_file(env_file, info->recipients[0]);
    ASSERT_EQ(st::sh("openssl cms -decrypt -binary -inform DER -in " + st::quoted(env_file) + " -recip " +
                     st::quoted(r.rsa2048.pem) + " -inkey " + st::quoted(r.rsa2048.key) + " -out " + st::quoted(out))
                  .status,
              0);
    EXPECT_EQ(envelope_fixture::file_bytes(out), content_for(seed, print_only));

    struct Who {
      const Recipient* id;
      std::uint32_t p;
    };
    for (const Who& w : {Who{&r.rsa2048, print_only}, Who{&r.rsa3072, everything}, Who{&r.ski, everything}}) {
      const auto opened = open_as(*info, *w.id);
      ASSERT_TRUE(opened) << w.id->name;
      EXPECT_EQ(opened->permissions, w.p) << w.id->name;
      EXPECT_EQ(opened->key, written_key) << w.id->name;
      const auto copy = ps::unlock(*prot, *info, opened->key.view(), static_cast<std::int32_t>(opened->permissions),
                                   quorsel_core::crypt::bytes_view("readable"));
      ASSERT_TRUE(copy) << copy.error().message();
      const auto readable = Document::from_bytes(*copy, std::string("readable"));
      ASSERT_TRUE(readable) << readable.error().message();
      EXPECT_EQ(readable->page_count(), 3u);
      EXPECT_EQ(quorsel_core::document::permissions(*readable),
                quorsel_core::document::permissions_from_p(static_cast<std::int64_t>(static_cast<std::int32_t>(w.p))));

      // Protected again from the copy: the same envelopes, and the ID still opens it.
      const auto again = ps::reprotect(*readable, *info, opened->key.view());
      ASSERT_TRUE(again) << again.error().message();
      const auto info2 = ps::info(*again);
      ASSERT_TRUE(info2);
      EXPECT_EQ(info2->recipients, envelopes);
      const auto reopened = open_as(*info2, *w.id);
      ASSERT_TRUE(reopened);
      EXPECT_EQ(reopened->key, written_key);
      const auto copy2 = ps::unlock(*again, *info2, reopened->key.view(), -4, quorsel_core::crypt::bytes_view("r2"));
      ASSERT_TRUE(copy2);
      EXPECT_TRUE(Document::from_bytes(*copy2, std::string("r2")));
    }
    // IDs that are no recipient find nothing.
    for (const Recipient* none : {&r.p256, &r.other, &r.twin}) EXPECT_FALSE(open_as(*info, *none)) << none->name;
  }
}

}  // namespace pubsec_envelope_test
