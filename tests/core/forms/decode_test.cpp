// The form module's stream decoder: plain and singly Flate-compressed data only, and nothing
// for damaged data or data that inflates past the application's stream limit.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/forms/decode.h"
#include "pdf_fixture.h"

namespace {

namespace fixture = quorsel_core::testing;
namespace forms = quorsel_core::forms;
namespace obj = quorsel_core::obj;
using obj::Dict;
using obj::Object;

obj::Stream flate(const obj::Bytes& data) { return obj::Stream::deflated(Dict(), data); }

TEST(DecodeStream, PlainAndFlateOnly) {
  const obj::Bytes text{'B', 'T', ' ', 'E', 'T'};
  obj::Stream damaged = flate(obj::Bytes(4000, 'x'));
  damaged.data.resize(damaged.data.size() / 2);
  obj::Stream corrupt = flate(text);
  corrupt.data[2] ^= 0xFF;
  obj::Stream in_array = flate(text);
  in_array.dict.set("Filter", Object(obj::Array{Object::name("FlateDecode")}));
  struct Case {
    const char* name;
    obj::Stream stream;
    std::optional<obj::Bytes> expected;
  };
  const std::vector<Case> cases = {
      {"no filter", obj::Stream{Dict(), text}, text},
      {"flate", flate(text), text},
      {"filter array", in_array, std::nullopt},
      {"other filter", obj::Stream{Dict().with("Filter", Object::name("ASCIIHexDecode")), {'4', '1', '>'}}, std::nullopt},
      {"cut short", damaged, std::nullopt},
      {"corrupt", corrupt, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(forms::decode_stream(c.stream), c.expected) << c.name;
}

TEST(DecodeStream, InflatingPastTheStreamLimitCountsAsDamaged) {
  const obj::Stream bomb = flate(obj::Bytes(64 * 1024 * 1024, 0));
  ASSERT_LT(bomb.data.size(), 100'000u);
  {
    fixture::ScopedEnv limit("QUORSEL_MAX_STREAM_MB", "1");
    EXPECT_FALSE(forms::decode_stream(bomb));
    // Exactly at the limit is still whole.
    const auto at_limit = forms::decode_stream(flate(obj::Bytes(1024 * 1024, 'a')));
    ASSERT_TRUE(at_limit);
    EXPECT_EQ(at_limit->size(), 1024u * 1024u);
  }
  fixture::ScopedEnv limit("QUORSEL_MAX_STREAM_MB", "100");
  const auto whole = forms::decode_stream(bomb);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->size(), 64u * 1024 * 1024);
}

}  // namespace
