#include "core/media/media.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/document/action.h"
#include "core/document/document.h"
#include "pdf_fixture.h"

namespace quorsel_core::media {
[[maybe_unused]] static void PrintTo(const MediaSource& m, std::ostream* os) { *os << debug(m); }
}  // namespace quorsel_core::media

namespace {

namespace action = quorsel_core::action;
namespace document = quorsel_core::document;
namespace fixture = quorsel_core::testing;
namespace media = quorsel_core::media;
namespace obj = quorsel_core::obj;
using document::Document;
using fixture::kPage0;
using fixture::open_document;
using fixture::PdfFixture;
using media::MediaSource;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using quorsel_core::Error;

obj::Bytes byte_list(std::initializer_list<int> v) {
  obj::Bytes out;
  for (int b : v) out.push_back(static_cast<std::uint8_t>(b));
  return out;
}

// ---- WAV files

TEST(MediaWav, HeaderGolden) {
  const std::vector<std::int16_t> samples{1, -2, 0x1234};
  auto w = media::wav(samples, 22050, 2);
  ASSERT_TRUE(w);
  const obj::Bytes expected = byte_list({'R', 'I', 'F', 'F', 42, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                         16, 0, 0, 0, 1, 0, 2, 0, 0x22, 0x56, 0, 0, 0x88, 0x58, 1, 0,
                                         4, 0, 16, 0, 'd', 'a', 't', 'a', 6, 0, 0, 0,
                                         1, 0, 0xFE, 0xFF, 0x34, 0x12});
  EXPECT_EQ(*w, expected);
  auto back = media::parse_wav(*w);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, (media::Wav{samples, 22050, 2}));
}

TEST(MediaWav, RefusesSamplesBeyondTheRiffSize) {
  // 2^31 samples need 4 GiB of data, past the 32-bit RIFF size. The samples are reserved,
  // never touched: the length alone is refused before anything is read.
  constexpr std::size_t kSamples = std::size_t{1} << 31;
  void* p = ::mmap(nullptr, kSamples * 2, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) GTEST_SKIP() << "cannot reserve the address space";
  auto w = media::wav(std::span(static_cast<const std::int16_t*>(p), kSamples), 8000, 1);
  ::munmap(p, kSamples * 2);
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().kind(), Error::Kind::Unsupported);
  EXPECT_EQ(w.error().message(), "The sound is too long for a WAV file.");
}

// A RIFF file from chunks given as (id, body) pairs.
obj::Bytes riff(const std::vector<std::pair<std::string, obj::Bytes>>& chunks) {
  obj::Bytes out{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  for (const auto& [id, body] : chunks) {
    out.insert(out.end(), id.begin(), id.end());
    const auto n = static_cast<std::uint32_t>(body.size());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    out.insert(out.end(), body.begin(), body.end());
    if (n & 1) out.push_back(0);
  }
  return out;
}

obj::Bytes fmt(int tag, int channels, int rate, int bits) {
  return byte_list({tag & 255, tag >> 8, channels, 0, rate & 255, (rate >> 8) & 255, 0, 0, 0, 0, 0, 0, 0, 0, bits, 0});
}

TEST(MediaWav, ReadsChunksInAnyOrderAndEachSampleFormat) {
  struct Case {
    const char* name;
    obj::Bytes file;
    std::optional<media::Wav> expected;
    std::string error;
  };
  float half = 0.5f, big = 3.0f;
  obj::Bytes floats(8);
  std::memcpy(floats.data(), &half, 4);
  std::memcpy(floats.data() + 4, &big, 4);
  const std::vector<Case> cases{
      {"data before fmt, odd chunk first",
       riff({{"LIST", byte_list({1, 2, 3})}, {"data", byte_list({0x00, 0x80, 0xFF, 0x7F})}, {"fmt ", fmt(1, 1, 8000, 16)}}),
       media::Wav{{-32768, 32767}, 8000, 1}, ""},
      {"8-bit", riff({{"fmt ", fmt(1, 0, 100, 8)}, {"data", byte_list({0, 128, 255})}}),
       media::Wav{{-32768, 0, 32512}, 100, 1}, ""},
      {"24-bit extensible drops the low byte",
       riff({{"fmt ", fmt(0xFFFE, 1, 100, 24)}, {"data", byte_list({0x11, 0x34, 0x12, 0xAA})}}),
       media::Wav{{0x1234}, 100, 1}, ""},
      {"32-bit float clamped", riff({{"fmt ", fmt(3, 1, 100, 32)}, {"data", floats}}),
       media::Wav{{16383, 32767}, 100, 1}, ""},
      {"float 16 bits", riff({{"fmt ", fmt(3, 1, 100, 16)}, {"data", byte_list({0, 0})}}), std::nullopt,
       "WAV format 3, 16 bits"},
      {"no data", riff({{"fmt ", fmt(1, 1, 100, 16)}}), std::nullopt,
       "malformed PDF structure: not a PCM WAV file"},
      {"short fmt", riff({{"fmt ", byte_list({1, 0})}, {"data", byte_list({})}}), std::nullopt,
       "malformed PDF structure: not a PCM WAV file"},
      {"magic only, 16 bytes", byte_list({'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'd', 'a', 't', 'a'}),
       std::nullopt, "malformed PDF structure: not a PCM WAV file"},
      {"not RIFF", byte_list({'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}), std::nullopt,
       "malformed PDF structure: not a PCM WAV file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = media::parse_wav(c.file);
    if (c.expected) {
      ASSERT_TRUE(w) << w.error().message();
      EXPECT_EQ(*w, *c.expected);
    } else {
      ASSERT_FALSE(w);
      EXPECT_EQ(w.error().message(), c.error);
    }
  }
}

TEST(MediaWav, G711Values) {
  EXPECT_EQ(media::alaw_sample(0xD5), 8);
  EXPECT_EQ(media::alaw_sample(0x55), -8);
  EXPECT_EQ(media::alaw_sample(0xAA), 32256);
  EXPECT_EQ(media::mulaw_sample(0xFF), 0);
  EXPECT_EQ(media::mulaw_sample(0x00), -32124);
  EXPECT_EQ(media::mulaw_sample(0x80), 32124);
}

// ---- Sound streams

TEST(MediaSound, StreamsBecomeWavFiles) {
  struct Case {
    const char* name;
    Dict dict;
    obj::Bytes data;
    std::optional<media::Wav> expected;
    std::string error;
  };
  const std::vector<Case> cases{
      {"defaults: 8000 Hz mono unsigned 8-bit", Dict(), byte_list({0, 128, 255}),
       media::Wav{{-32768, 0, 32512}, 8000, 1}, ""},
      {"rate below one and many channels", Dict().with("R", Object(0.5)).with("C", Object(12)), byte_list({128}),
       media::Wav{{0}, 1, 8}, ""},
      {"no channels", Dict().with("C", Object(0)).with("R", Object(44100)), byte_list({128}), media::Wav{{0}, 44100, 1}, ""},
      {"16-bit signed", Dict().with("B", Object(16)).with("E", Object::name("Signed")), byte_list({0x80, 0x00, 0x12, 0x34, 0x99}),
       media::Wav{{-32768, 0x1234}, 8000, 1}, ""},
      {"16-bit raw", Dict().with("B", Object(16)).with("E", Object::name("Raw")), byte_list({0x80, 0x00}),
       media::Wav{{0}, 8000, 1}, ""},
      {"8-bit signed", Dict().with("E", Object::name("Signed")), byte_list({0xFF}), media::Wav{{-256}, 8000, 1}, ""},
      {"A-law", Dict().with("E", Object::name("ALaw")).with("B", Object(16)), byte_list({0xD5, 0x55}),
       media::Wav{{8, -8}, 8000, 1}, ""},
      {"mu-law with 24 bits", Dict().with("E", Object::name("muLaw")).with("B", Object(24)), byte_list({0xFF, 0x00}),
       media::Wav{{0, -32124}, 8000, 1}, ""},
      {"24-bit raw", Dict().with("B", Object(24)), byte_list({1, 2, 3}), std::nullopt, "24-bit Raw sound"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PdfFixture f = fixture::page_document(1);
    const ObjRef s = f.add(Object(obj::Stream{Dict(c.dict).with("Type", Object::name("Sound")), c.data}));
    auto doc = open_document(f);
    ASSERT_TRUE(doc);
    auto w = media::sound_to_wav(*doc, s.num, s.generation);
    if (c.expected) {
      ASSERT_TRUE(w) << w.error().message();
      auto back = media::parse_wav(*w);
      ASSERT_TRUE(back);
      EXPECT_EQ(*back, *c.expected);
    } else {
      ASSERT_FALSE(w);
      EXPECT_EQ(w.error().message(), c.error);
    }
  }
  // Beyond the stream limit (here 1 MiB) the data is not decoded: 2 MiB of silence.
  PdfFixture f = fixture::page_document(1);
  const obj::Bytes silence(2 * 1024 * 1024, 128);
  const ObjRef big = f.add(Object(obj::Stream::deflated(Dict::typed("Sound"), silence)));
  auto doc = open_document(f);
  ASSERT_TRUE(doc);
  auto not_stream = media::sound_to_wav(*doc, 2, 0);
  ASSERT_FALSE(not_stream);
  EXPECT_EQ(not_stream.error().message(), "malformed PDF structure: missing sound stream");
  EXPECT_TRUE(media::sound_to_wav(*doc, big.num, 0));
  fixture::ScopedEnv limit("QUORSEL_MAX_STREAM_MB", "1");
  auto too_big = media::sound_to_wav(*doc, big.num, 0);
  ASSERT_FALSE(too_big);
  EXPECT_EQ(too_big.error().message(), "malformed PDF structure: sound data could not be decoded");
}

TEST(MediaSound, RecordedSamplesMakeASoundAnnotation) {
  const std::vector<std::int16_t> samples{0, 1000, -1000, 32767};
  const Dict a = media::sound_annotation(samples, 11025, 1, {10, 20, 30, 40}, "Ann", "note");
  std::vector<std::string> keys;
  for (const auto& e : a) keys.push_back(e.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"Type", "Subtype", "Rect", "Name", "T", "Contents", "C", "M", "NM", "Sound"}));
  EXPECT_TRUE(a.get("NM")->as_string()->starts_with("quorsel-"));
  // Written into a file, the stream reads back as the same sound.
  PdfFixture f = fixture::page_document(1);
  const ObjRef s = f.add(Object(*a.get("Sound")->as_stream()));
  auto doc = open_document(f);
  ASSERT_TRUE(doc);
  auto w = media::sound_to_wav(*doc, s.num, 0);
  ASSERT_TRUE(w);
  EXPECT_EQ(*media::parse_wav(*w), (media::Wav{samples, 11025, 1}));
}

// ---- media sources

TEST(MediaSource, NamesOfSources) {
  EXPECT_EQ((MediaSource{MediaSource::External{"C:\\clips\\a.wav", {}}}.name()), "a.wav");
  EXPECT_EQ((MediaSource{MediaSource::External{"clips/y.mp4", {}}}.name()), "y.mp4");
  EXPECT_EQ((MediaSource{MediaSource::External{"clips/", {}}}.name()), "");
  EXPECT_EQ((MediaSource{MediaSource::Embedded{"e.mov", {}, {}}}.name()), "e.mov");
  EXPECT_EQ((MediaSource{MediaSource::Sound{}}.name()), "sound.wav");
}

// A media rendition of an embedded stream whose Subtype names its type.
struct Clips {
  PdfFixture f = fixture::page_document(1);
  ObjRef clip_stream;
  Dict media_rendition(std::optional<std::string> ct = {}) {
    Dict clip = Dict().with("S", Object::name("MCD"))
                    .with("D", Object(Dict::typed("Filespec")
                                          .with("UF", Object::string("clip.mp3"))
                                          .with("EF", Object(Dict().with("F", Object(clip_stream))))));
    if (ct) clip.set("CT", Object::string(*ct));
    return Dict().with("S", Object::name("MR")).with("C", Object(std::move(clip)));
  }
  Clips() {
    clip_stream = f.add(Object(obj::Stream{Dict::typed("EmbeddedFile").with("Subtype", Object::name("audio/mpeg")),
                                           byte_list({1, 2})}));
  }
};

TEST(MediaSource, SelectorsNestEightDeepAndNeverLoop) {
  for (int levels : {8, 9}) {
    SCOPED_TRACE(levels);
    Clips c;
    Dict r = c.media_rendition();
    // The first choice of each selector has no clip; the second leads on.
    for (int i = 0; i < levels; ++i)
      r = Dict().with("S", Object::name("SR"))
              .with("R", Object(Array{Object(Dict().with("S", Object::name("MR"))), Object(std::move(r))}));
    auto doc = open_document(c.f);
    ASSERT_TRUE(doc);
    auto m = media::from_rendition(*doc, r, 0);
    if (levels == 8) {
      ASSERT_TRUE(m);
      EXPECT_EQ(*m, (MediaSource{MediaSource::Embedded{"clip.mp3", c.clip_stream, "audio/mpeg"}}));
    } else {
      EXPECT_FALSE(m);
    }
  }
  // A selector that lists itself many times, and another that lists both: ends quickly
  // with nothing, within the rendition budget.
  Clips c;
  const ObjRef self{50, 0}, other{51, 0};
  c.f.set(self, Object(Dict().with("S", Object::name("SR")).with("R", Object(Array(20, Object(self))))));
  Array both;
  for (int i = 0; i < 10; ++i) both.push_back(Object(i % 2 ? self : other));
  c.f.set(other, Object(Dict().with("S", Object::name("SR")).with("R", Object(both))));
  auto doc = open_document(c.f);
  ASSERT_TRUE(doc);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(media::from_rendition(*doc, *doc->resolve_dict(self), 0));
  EXPECT_FALSE(media::from_rendition(*doc, *doc->resolve_dict(other), 0));
  // A bound on a hang, not a speed check: ten choices over nine levels would be 10^9 calls.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

TEST(MediaSource, FileSpecifications) {
  PdfFixture f = fixture::page_document(1);
  auto doc = open_document(f);
  ASSERT_TRUE(doc);
  EXPECT_EQ(media::from_file_spec(*doc, Object::string("movie.mp4"), "video/mp4"),
            (MediaSource{MediaSource::External{"movie.mp4", "video/mp4"}}));
  EXPECT_EQ(media::from_file_spec(*doc, Object(Dict().with("DOS", Object::string("A.WAV"))), std::nullopt),
            (MediaSource{MediaSource::External{"A.WAV", std::nullopt}}));
  EXPECT_EQ(media::from_file_spec(*doc, Object(Dict()), std::nullopt),
            (MediaSource{MediaSource::External{"media", std::nullopt}}));
  EXPECT_EQ(media::from_file_spec(*doc, Object(5), std::nullopt), std::nullopt);
}

TEST(MediaSource, ScreenRenditionCarriesEmbeddedMedia) {
  Clips c;
  const ObjRef screen = c.f.add(Object(Dict::typed("Annot")
                                           .with("Subtype", Object::name("Screen"))
                                           .with("Rect", Object(Array{Object(0), Object(0), Object(10), Object(10)}))
                                           .with("A", Object(Dict()
                                                                 .with("S", Object::name("Rendition"))
                                                                 .with("OP", Object(0))
                                                                 .with("R", Object(c.media_rendition()))))));
  const ObjRef sound_stream = c.f.add(Object(obj::Stream{Dict::typed("Sound"), byte_list({128})}));
  const ObjRef sound = c.f.add(Object(Dict::typed("Annot").with("Subtype", Object::name("Sound")).with("Sound", Object(sound_stream))));
  const ObjRef link = c.f.add(Object(Dict::typed("Annot").with("Subtype", Object::name("Link"))));
  c.f.objects.at(kPage0).as_dict()->set("Annots", Object(Array{Object(screen), Object(sound), Object(link)}));
  auto doc = open_document(c.f);
  ASSERT_TRUE(doc);
  const MediaSource expected{MediaSource::Embedded{"clip.mp3", c.clip_stream, "audio/mpeg"}};
  EXPECT_EQ(media::for_annotation(*doc, screen.num, 0), expected);
  EXPECT_EQ(media::for_annotation(*doc, sound.num, 0), (MediaSource{MediaSource::Sound{sound_stream}}));
  EXPECT_EQ(media::for_annotation(*doc, link.num, 0), std::nullopt);

  // The action reader gives the same media with the Rendition action.
  auto annot = doc->resolve_dict(screen);
  ASSERT_TRUE(annot);
  auto action = action::parse(*doc, *annot->get("A")->as_dict());
  ASSERT_TRUE(action);
  const auto* r = std::get_if<action::Action::Rendition>(&action->value);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->media, expected);
}

}  // namespace
