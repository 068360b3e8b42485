#include "core/contentcred/contentcred.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include <zlib.h>

#include "pdf_fixture.h"

namespace {

namespace cc = quorsel_core::contentcred;
namespace fixture = quorsel_core::testing;
namespace obj = quorsel_core::obj;
using LimitBytes = std::vector<std::uint8_t>;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

// A store stream that inflates past the data limit is passed over like one that does not
// decode, without the decoded bytes ever being held.
TEST(ContentCredLocator, StoresPastTheDataLimitArePassedOver) {
  // Zeros past the limit, deflated twice: about a kilobyte in the file.
  LimitBytes once;
  {
    z_stream z{};
    ASSERT_EQ(deflateInit(&z, 1), Z_OK);
    const LimitBytes zeros(1 << 20, 0);
    LimitBytes buf(1 << 16);
    const std::size_t rounds = (cc::kDataLimit >> 20) + 8;
    for (std::size_t i = 0; i <= rounds; ++i) {
      z.next_in = const_cast<Bytef*>(zeros.data());
      z.avail_in = i < rounds ? static_cast<uInt>(zeros.size()) : 0;
      const int flush = i < rounds ? Z_NO_FLUSH : Z_FINISH;
      do {
        z.next_out = buf.data();
        z.avail_out = static_cast<uInt>(buf.size());
        deflate(&z, flush);
        once.insert(once.end(), buf.data(), buf.data() + (buf.size() - z.avail_out));
      } while (z.avail_out == 0);
    }
    deflateEnd(&z);
  }
  LimitBytes twice(compressBound(static_cast<uLong>(once.size())));
  uLongf tn = twice.size();
  ASSERT_EQ(compress2(twice.data(), &tn, once.data(), static_cast<uLong>(once.size()), 9), Z_OK);
  twice.resize(tn);
  EXPECT_LT(twice.size(), 4096u);

  auto f = fixture::page_document(1);
  const auto bomb = f.add(Object(obj::Stream{
      Dict().with("Filter", Array{Object::name("FlateDecode"), Object::name("FlateDecode")}), twice}));
  const auto small = f.add(Object(obj::Stream{Dict(), LimitBytes(40, 0x5A)}));
  auto spec = [](ObjRef s, const char* name) {
    return Object(Dict::typed("Filespec")
                      .with("F", Object::string(name))
                      .with("AFRelationship", Object::name("C2PA_Manifest"))
                      .with("EF", Dict().with("F", Object(s))));
  };
  const auto s1 = f.add(spec(bomb, "big.c2pa"));
  const auto s2 = f.add(spec(small, "small.c2pa"));
  fixture::catalog_of(f).set("AF", Array{Object(s1), Object(s2)});
  const auto doc = fixture::must_open(f.bytes());
  const auto rss_before = fixture::peak_rss();
  const auto start = std::chrono::steady_clock::now();
  const auto stores = cc::document_stores(doc);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(stores.size(), 1u);
  EXPECT_EQ(stores[0].name, "small.c2pa");
  // A hang bound, not a speed check; and the peak stays far below what the data would take.
  EXPECT_LT(took, std::chrono::seconds(60));
  EXPECT_LT(fixture::peak_rss(), rss_before + cc::kDataLimit / 2);
}

}  // namespace
