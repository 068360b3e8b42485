#include "core/mediaedit/mediaedit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/media/media.h"
#include "core/syntax/textstr.h"
#include "core/write/edit.h"
#include "object_shorthand.h"
#include "pdf_fixture.h"

namespace {

namespace fixture = quorsel_core::testing;
namespace obj = quorsel_core::obj;
namespace me = quorsel_core::mediaedit;
namespace media = quorsel_core::media;
namespace doc_ns = quorsel_core::document;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

using MediaStep = std::function<std::expected<void, quorsel_core::Error>(quorsel_core::edit::Edit&)>;

// The document after the step, read back; the step's error when it fails.
std::expected<doc_ns::Document, quorsel_core::Error> media_edited(const doc_ns::Document& doc, const MediaStep& step) {
  auto bytes = quorsel_core::edit::apply(doc, step);
  if (!bytes) return std::unexpected(bytes.error());
  auto opened = doc_ns::Document::from_bytes(*bytes);
  if (!opened) return std::unexpected(opened.error());
  return std::move(*opened);
}

doc_ns::Document media_blank() { return *fixture::open_document(fixture::page_document(2)); }

me::Source media_embedded(std::string name, std::vector<std::uint8_t> bytes = {1, 2, 3, 4}) {
  return me::Source{me::Source::Embedded{std::move(name), std::move(bytes)}};
}

// Adds one play area to page 1 and returns the document and the area's reference.
std::pair<doc_ns::Document, ObjRef> media_added(const me::Source& source, const me::MediaProps& props,
                                                obj::Rect rect = {100, 100, 420, 280},
                                                std::optional<me::Poster> poster = std::nullopt) {
  ObjRef ref{};
  auto doc = media_edited(media_blank(), [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
    auto added = me::add_media(e, 0, rect, source, props, poster);
    if (!added) return std::unexpected(added.error());
    ref = *added;
    return {};
  });
  EXPECT_TRUE(doc) << (doc ? "" : doc.error().message());
  return {std::move(*doc), ref};
}

Dict media_resolved(const doc_ns::Document& doc, const Object* o) {
  if (!o) return Dict();
  const Object r = doc.resolve(*o);
  return r.as_dict() ? *r.as_dict() : (r.as_stream() ? r.as_stream()->dict : Dict());
}

std::string media_string(const Dict& d, const char* key) {
  const Object* o = d.get(key);
  return o && o->as_string() ? *o->as_string() : std::string("<none>");
}

// The annotation's rendition and clip as written.
struct Written {
  Dict annot, action, rendition, clip, spec;
};
Written media_written(const doc_ns::Document& doc, ObjRef ref) {
  Written w;
  w.annot = *doc.resolve_dict(ref);
  w.action = media_resolved(doc, w.annot.get("A"));
  w.rendition = media_resolved(doc, w.action.get("R"));
  w.clip = media_resolved(doc, w.rendition.get("C"));
  w.spec = media_resolved(doc, w.clip.get("D"));
  return w;
}

std::string media_appearance(const doc_ns::Document& doc, ObjRef annot) {
  const Dict a = *doc.resolve_dict(annot);
  const Object* n = a.get("AP")->as_dict()->get("N");
  const auto data = doc.stream_data(*n->as_ref());
  return data ? std::string(data->begin(), data->end()) : std::string("<unreadable>");
}

TEST(MediaEditNames, ContentTypesAndMediaNames) {
  const std::vector<std::pair<const char*, const char*>> types{
      {"clip.MOV", "video/quicktime"},       {"mp4", "video/mp4"},
      {"clip.", "application/octet-stream"}, {"song.Mp3", "audio/mpeg"},
      {"/srv/a.b/sound.wav", "audio/wav"},   {"archive.tar.gz", "application/octet-stream"},
      {"", "application/octet-stream"},      {"x.3gp", "video/3gpp"},
      {"movie.swf", "application/x-shockwave-flash"}};
  for (const auto& [name, type] : types) EXPECT_EQ(me::content_type_for(name), type) << name;

  EXPECT_EQ(me::source_name(me::Source{me::Source::Linked{"https://example.org/v/clip.mp4?t=3"}}), "clip.mp4?t=3");
  EXPECT_EQ(me::source_name(me::Source{me::Source::Linked{"C:\\media\\talk.wav"}}), "talk.wav");
  EXPECT_EQ(me::source_name(me::Source{me::Source::Linked{"clip.mp4"}}), "clip.mp4");
  EXPECT_EQ(me::source_name(media_embedded("a/b.mp4")), "a/b.mp4");
}

TEST(MediaEditAdd, EmptyTitleAndTypeComeFromTheFileName) {
  const std::vector<std::uint8_t> bytes{'m', 'o', 'o', 'v', 0, 0, 0, 0};
  auto [doc, ref] = media_added(media_embedded("clip.MOV", bytes), me::MediaProps{});
  const Written w = media_written(doc, ref);
  EXPECT_EQ(w.annot.get_name("Subtype"), "Screen");
  EXPECT_EQ(media_string(w.annot, "T"), "clip.MOV");
  EXPECT_EQ(media_string(w.annot, "Contents"), "clip.MOV");
  EXPECT_EQ(*w.annot.get("F")->as_int(), 4);
  EXPECT_TRUE(w.annot.get("MK")->as_dict()->empty());
  EXPECT_EQ(w.action.get_name("S"), "Rendition");
  EXPECT_EQ(*w.action.get("OP")->as_int(), 0);
  EXPECT_EQ(*w.action.get("AN")->as_ref(), ref);
  EXPECT_EQ(w.rendition.get_name("S"), "MR");
  EXPECT_EQ(media_string(w.rendition, "N"), "clip.MOV");
  EXPECT_EQ(media_string(w.clip, "N"), "clip.MOV");
  EXPECT_EQ(media_string(w.clip, "CT"), "video/quicktime");
  EXPECT_EQ(media_string(media_resolved(doc, w.clip.get("P")), "TF"), "TEMPACCESS");
  EXPECT_EQ(media_string(w.spec, "Desc"), "clip.MOV");
  const Dict sp = media_resolved(doc, w.rendition.get("SP"));
  EXPECT_EQ(*media_resolved(doc, sp.get("BE")).get("W")->as_int(), 3);
  EXPECT_FALSE(w.annot.contains("AA"));

  // The viewer plays the same media: the embedded stream holds the bytes.
  const auto source = media::from_rendition(doc, w.rendition, 0);
  ASSERT_TRUE(source);
  const auto* embedded = std::get_if<media::MediaSource::Embedded>(&source->value);
  ASSERT_TRUE(embedded);
  EXPECT_EQ(embedded->name, "clip.MOV");
  const auto data = doc.stream_data(embedded->stream);
  ASSERT_TRUE(data);
  EXPECT_EQ(std::vector<std::uint8_t>(data->begin(), data->end()), bytes);
  const Dict ef = *doc.resolve_dict(embedded->stream);
  EXPECT_EQ(ef.get_name("Subtype"), "video/quicktime");
  EXPECT_EQ(*media_resolved(doc, ef.get("Params")).get("Size")->as_int(), 8);

  const auto areas = me::play_areas(doc, 0);
  ASSERT_EQ(areas.size(), 1u);
  EXPECT_EQ(areas[0].annot, ref);
  EXPECT_TRUE(me::play_areas(doc, 1).empty());
}

TEST(MediaEditAdd, SettingsRoundTrip) {
  struct Row {
    const char* what;
    me::MediaProps props;
    me::MediaProps expected;  // as read back
  };
  const auto with = [](auto change) {
    me::MediaProps p;
    p.title = "Clip";
    p.content_type = "video/mp4";
    change(p);
    return p;
  };
  const std::vector<Row> rows{
      {"defaults", with([](me::MediaProps&) {}), with([](me::MediaProps&) {})},
      {"repeat for ever", with([](me::MediaProps& p) { p.repeat = 0; }), with([](me::MediaProps& p) { p.repeat = 0; })},
      {"volume 250", with([](me::MediaProps& p) { p.volume = 250; }), with([](me::MediaProps& p) { p.volume = 100; })},
      {"quiet, no controls, three times",
       with([](me::MediaProps& p) {
         p.volume = 30;
         p.controls = false;
         p.repeat = 3;
       }),
       with([](me::MediaProps& p) {
         p.volume = 30;
         p.controls = false;
         p.repeat = 3;
       })},
      {"alternate text", with([](me::MediaProps& p) { p.alt = "A cat, \u00e9t\u00e9"; }),
       with([](me::MediaProps& p) { p.alt = "A cat, \u00e9t\u00e9"; })},
      {"no temporary file", with([](me::MediaProps& p) { p.temp_access = false; }),
       with([](me::MediaProps& p) { p.temp_access = false; })},
      {"on page open", with([](me::MediaProps& p) { p.on_page_open = true; }),
       with([](me::MediaProps& p) { p.on_page_open = true; })},
  };
  for (const Row& r : rows) {
    auto [doc, ref] = media_added(media_embedded("clip.mp4"), r.props);
    const auto back = me::read(doc, ref);
    ASSERT_TRUE(back) << r.what;
    EXPECT_EQ(back->props, r.expected) << r.what;
    EXPECT_EQ(back->media_name, "clip.mp4") << r.what;
    EXPECT_TRUE(back->embedded) << r.what;
    EXPECT_FALSE(back->poster) << r.what;
    const Written w = media_written(doc, ref);
    const Dict be = media_resolved(doc, media_resolved(doc, w.rendition.get("P")).get("BE"));
    EXPECT_EQ(*be.get("V")->as_int(), std::min<std::uint32_t>(r.props.volume, 100)) << r.what;
    EXPECT_EQ(*be.get("RC")->as_int(), r.props.repeat) << r.what;
    const std::string contents = r.props.alt.empty() ? std::string("Clip") : r.props.alt;
    EXPECT_EQ(quorsel_core::textstr::decode(media_string(w.annot, "Contents")), contents) << r.what;
    if (r.props.on_page_open) {
      const Dict po = media_resolved(doc, media_resolved(doc, w.annot.get("AA")).get("PO"));
      EXPECT_EQ(po.get_name("S"), "Rendition") << r.what;
    }
  }
}

TEST(MediaEditAdd, LinkedMediaStaysOutside) {
  me::MediaProps props;
  auto [doc, ref] = media_added(me::Source{me::Source::Linked{"https://example.org/v/talk.mp3?x=1"}}, props);
  Written w = media_written(doc, ref);
  EXPECT_EQ(w.spec.get_name("FS"), "URL");
  EXPECT_EQ(media_string(w.spec, "F"), "https://example.org/v/talk.mp3?x=1");
  EXPECT_FALSE(w.spec.contains("EF"));
  EXPECT_EQ(media_string(w.clip, "N"), "talk.mp3?x=1");
  auto back = me::read(doc, ref);
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->embedded);

  auto [doc2, ref2] = media_added(me::Source{me::Source::Linked{"movies/clip.mp4"}}, props);
  w = media_written(doc2, ref2);
  EXPECT_FALSE(w.spec.contains("FS"));
  EXPECT_EQ(media_string(w.spec, "F"), "movies/clip.mp4");
  EXPECT_EQ(media_string(w.spec, "UF"), "movies/clip.mp4");
  EXPECT_EQ(media_string(w.clip, "CT"), "video/mp4");
  back = me::read(doc2, ref2);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->media_name, "clip.mp4");
}

TEST(MediaEditAdd, SmallAreasAreRefusedAndReversedOnesNormalised) {
  const doc_ns::Document doc = media_blank();
  for (const obj::Rect r : {obj::Rect{100, 100, 103, 200}, obj::Rect{100, 100, 200, 103.9}, obj::Rect{103, 200, 100, 100}}) {
    const auto out = media_edited(doc, [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
      auto added = me::add_media(e, 0, r, media_embedded("a.mp4"), {});
      if (!added) return std::unexpected(added.error());
      return {};
    });
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message(), "malformed PDF structure: the play area is too small");
  }
  auto [added, ref] = media_added(media_embedded("a.mp4"), {}, obj::Rect{300, 400, 100, 200});
  const auto back = me::read(added, ref);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->rect.x0, 100);
  EXPECT_EQ(back->rect.y0, 200);
  EXPECT_EQ(back->rect.x1, 300);
  EXPECT_EQ(back->rect.y1, 400);
}

TEST(MediaEditAdd, IncompressibleMediaIsStoredWithoutFilter) {
  std::vector<std::uint8_t> noise(1 << 20);
  std::mt19937 gen(7);
  for (auto& b : noise) b = static_cast<std::uint8_t>(gen());
  auto [doc, ref] = media_added(media_embedded("noise.mp4", noise), {});
  const Written w = media_written(doc, ref);
  const Dict ef_dict = media_resolved(doc, w.spec.get("EF"));
  const Object* ef = ef_dict.get("F");
  ASSERT_TRUE(ef && ef->as_ref());
  EXPECT_FALSE(doc.resolve_dict(*ef->as_ref())->contains("Filter"));
  const auto raw = doc.raw_stream_data(*ef->as_ref());
  ASSERT_TRUE(raw);
  EXPECT_EQ(std::vector<std::uint8_t>(raw->begin(), raw->end()), noise);

  // Text shrinks: it is stored deflated.
  auto [doc2, ref2] = media_added(media_embedded("text.wav", std::vector<std::uint8_t>(4096, 'a')), {});
  const Written w2 = media_written(doc2, ref2);
  const Dict ef2_dict = media_resolved(doc2, w2.spec.get("EF"));
  const Object* ef2 = ef2_dict.get("F");
  ASSERT_TRUE(ef2 && ef2->as_ref());
  EXPECT_EQ(doc2.resolve_dict(*ef2->as_ref())->get_name("Filter"), "FlateDecode");

  // Past 4 MiB the first MiB decides: noise first is stored as it is, even with text after it;
  // text first is deflated.
  struct Row {
    bool noise_first;
    bool deflated;
  };
  for (const Row row : {Row{true, false}, Row{false, true}}) {
    std::vector<std::uint8_t> big(5u << 20, 'a');
    if (row.noise_first)
      for (std::size_t i = 0; i < (1u << 20); ++i) big[i] = static_cast<std::uint8_t>(gen());
    auto [doc3, ref3] = media_added(media_embedded("big.mp4", big), {});
    const Dict ef3_dict = media_resolved(doc3, media_written(doc3, ref3).spec.get("EF"));
    const Object* ef3 = ef3_dict.get("F");
    ASSERT_TRUE(ef3 && ef3->as_ref());
    EXPECT_EQ(doc3.resolve_dict(*ef3->as_ref())->contains("Filter"), row.deflated);
    const auto data = doc3.stream_data(*ef3->as_ref());
    ASSERT_TRUE(data);
    EXPECT_TRUE(std::equal(data->begin(), data->end(), big.begin(), big.end()));
  }
}

// A page with a Screen annotation written by hand (object 20) whose rendition is object 21.
fixture::PdfFixture media_hand_made(Dict rendition, std::optional<Dict> aa = std::nullopt) {
  fixture::PdfFixture f = fixture::page_document(1);
  f.objects.at(fixture::kPage0).as_dict()->set("Annots", Object(Array{Object(ObjRef{20, 0}), Object(ObjRef{22, 0})}));
  Dict a = Dict::typed("Annot")
               .with("Subtype", Object::name("Screen"))
               .with("Rect", Object::rect({10, 10, 110, 60}))
               .with("A", Object(Dict::typed("Action")
                                     .with("S", Object::name("Rendition"))
                                     .with("R", Object(ObjRef{21, 0}))));
  if (aa) a.set("AA", Object(std::move(*aa)));
  f.set(20, Object(std::move(a)));
  f.set(21, Object(std::move(rendition)));
  // A Screen annotation with a script instead of a rendition is no play area.
  f.set(22, Object(Dict::typed("Annot")
                       .with("Subtype", Object::name("Screen"))
                       .with("Rect", Object::rect({10, 100, 110, 160}))
                       .with("A", Object(Dict::typed("Action")
                                             .with("S", Object::name("JavaScript"))
                                             .with("JS", Object::string("app.alert(1)"))))));
  return f;
}

Dict media_clip() {
  return Dict::typed("MediaClip")
      .with("S", Object::name("MCD"))
      .with("N", Object::string("old.wav"))
      .with("CT", Object::string("audio/wav"))
      .with("D", Object(Dict::typed("Filespec").with("F", Object::string("old.wav"))));
}

TEST(MediaEditRead, MissingPlayParametersAndControls) {
  const Dict bare = Dict::typed("Rendition").with("S", Object::name("MR")).with("C", Object(media_clip()));
  auto doc = fixture::open_document(media_hand_made(bare));
  ASSERT_TRUE(doc);
  auto back = me::read(*doc, ObjRef{20, 0});
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->props.controls);
  EXPECT_EQ(back->props.repeat, 1u);
  EXPECT_EQ(back->props.volume, 100u);
  EXPECT_EQ(back->props.content_type, "audio/wav");
  EXPECT_EQ(back->media_name, "old.wav");
  EXPECT_FALSE(back->embedded);
  EXPECT_EQ(me::play_areas(*doc, 0).size(), 1u);
  EXPECT_FALSE(me::read(*doc, ObjRef{22, 0}));

  Dict with_be = bare;
  with_be.set("P", Object(Dict().with("BE", Object(Dict().with("RC", Object(-2.5)).with("V", Object(std::int64_t{400}))))));
  doc = fixture::open_document(media_hand_made(with_be));
  back = me::read(*doc, ObjRef{20, 0});
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->props.controls);
  EXPECT_EQ(back->props.repeat, 0u);
  EXPECT_EQ(back->props.volume, 100u);
}

// Play areas 20 and 22, each with its action by reference (23, 24). The table sends 24 to 20's
// offset, so the parser repairs the file when it first reads 24; the repair's scan then finds
// 20 defined again further on, with a script for its action.
std::vector<std::uint8_t> media_repaired_while_read() {
  fixture::PdfFixture f = fixture::page_document(1);
  f.objects.at(fixture::kPage0).as_dict()->set("Annots", Object(Array{Object(ObjRef{20, 0}), Object(ObjRef{22, 0})}));
  const auto screen = [](std::uint32_t action, double y) {
    return Dict::typed("Annot")
        .with("Subtype", Object::name("Screen"))
        .with("Rect", Object::rect({10, y, 110, y + 50}))
        .with("A", Object(ObjRef{action, 0}));
  };
  const auto rendition = [] {
    return Dict::typed("Action").with("S", Object::name("Rendition")).with("R", Object(ObjRef{21, 0}));
  };
  f.set(20, Object(screen(23, 10)));
  f.set(21, Object(Dict::typed("Rendition").with("S", Object::name("MR")).with("C", Object(media_clip()))));
  f.set(22, Object(screen(24, 100)));
  f.set(23, Object(rendition()));
  f.set(24, Object(rendition()));
  return fixture::repaired_on_reading(
      f, ObjRef{24, 0}, ObjRef{20, 0},
      "20 0 obj\n<< /Type /Annot /Subtype /Screen /Rect [10 10 110 60] /A << /S /JavaScript /JS (1) >> >>\nendobj\n");
}

TEST(MediaEditPlayAreas, ListedAlikeWhenTheFileIsRepairedWhileListed) {
  const auto bytes = media_repaired_while_read();
  ASSERT_FALSE(bytes.empty());
  const auto doc = fixture::must_open(bytes);
  ASSERT_FALSE(doc.was_repaired());
  const auto first = me::play_areas(doc, 0);
  EXPECT_TRUE(doc.was_repaired());
  // What the rebuilt table holds: 20 plays no media there.
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].annot, (ObjRef{22, 0}));
  const auto second = me::play_areas(doc, 0);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].annot, (ObjRef{22, 0}));
}

TEST(MediaEditUpdate, PageOpenTriggerGoesAndOtherTriggersStay) {
  const Dict r = Dict::typed("Rendition").with("S", Object::name("MR")).with("C", Object(media_clip()));
  const Dict po = Dict::typed("Action").with("S", Object::name("Rendition"));
  const Dict pc = Dict::typed("Action").with("S", Object::name("JavaScript")).with("JS", Object::string("1"));
  for (const bool other : {true, false}) {
    Dict aa = Dict().with("PO", Object(po));
    if (other) aa.set("PC", Object(pc));
    auto doc = fixture::open_document(media_hand_made(r, aa));
    ASSERT_TRUE(doc);
    me::MediaProps props;
    props.title = "Renamed";
    props.content_type = "audio/mpeg";
    auto out = media_edited(*doc, [&](quorsel_core::edit::Edit& e) {
      return me::update(e, ObjRef{20, 0}, props, std::nullopt, me::KeepPoster{});
    });
    ASSERT_TRUE(out) << out.error().message();
    const Written w = media_written(*out, ObjRef{20, 0});
    if (other) {
      const Dict kept = media_resolved(*out, w.annot.get("AA"));
      EXPECT_FALSE(kept.contains("PO"));
      EXPECT_TRUE(kept.contains("PC"));
    } else {
      EXPECT_FALSE(w.annot.contains("AA"));
    }
    // The media stays (the old D), its type comes from the settings.
    EXPECT_EQ(media_string(w.spec, "F"), "old.wav");
    EXPECT_EQ(media_string(w.clip, "N"), "old.wav");
    EXPECT_EQ(media_string(w.clip, "CT"), "audio/mpeg");
    EXPECT_EQ(media_string(w.annot, "T"), "Renamed");
    EXPECT_TRUE(w.annot.contains("M"));
    // The appearance is drawn anew: audio now, a loudspeaker of six points.
    EXPECT_NE(media_appearance(*out, ObjRef{20, 0}).find(" l h f\n"), std::string::npos);
    EXPECT_EQ(me::read(*out, ObjRef{20, 0})->props.on_page_open, false);
  }
}

TEST(MediaEditUpdate, KeepsTheEmbeddedStreamWithoutCopyingIt) {
  auto [doc, ref] = media_added(media_embedded("clip.mp4", std::vector<std::uint8_t>(5000, 'x')), {});
  const Object old_ef = *media_resolved(doc, media_written(doc, ref).spec.get("EF")).get("F");
  me::MediaProps props = me::read(doc, ref)->props;
  props.repeat = 0;
  props.on_page_open = true;
  std::size_t pending = 0;
  auto out = media_edited(doc, [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
    auto r = me::update(e, ref, props, std::nullopt, me::KeepPoster{});
    pending = e.update().pending_count();
    return r;
  });
  ASSERT_TRUE(out);
  const Written w = media_written(*out, ref);
  EXPECT_EQ(*media_resolved(*out, w.spec.get("EF")).get("F"), old_ef);
  EXPECT_EQ(pending, 2u);  // the annotation and its new appearance
  const auto back = me::read(*out, ref);
  EXPECT_EQ(back->props.repeat, 0u);
  EXPECT_TRUE(back->props.on_page_open);
  EXPECT_TRUE(back->embedded);

  // A new source replaces the media and its type.
  props.content_type.clear();
  out = media_edited(doc, [&](quorsel_core::edit::Edit& e) {
    return me::update(e, ref, props, me::Source{me::Source::Linked{"talk.MP3"}}, me::KeepPoster{});
  });
  ASSERT_TRUE(out);
  EXPECT_EQ(me::read(*out, ref)->props.content_type, "audio/mpeg");
  EXPECT_EQ(me::read(*out, ref)->media_name, "talk.MP3");
}

TEST(MediaEditUpdate, Errors) {
  const Dict r = Dict::typed("Rendition").with("S", Object::name("MR")).with("C", Object(Dict::typed("MediaClip")));
  fixture::PdfFixture f = media_hand_made(r);
  f.set(23, Object(Dict::typed("Annot").with("Subtype", Object::name("Square")).with("Rect", Object::rect({0, 0, 9, 9}))));
  f.set(24, Object(Dict::typed("Annot").with("Subtype", Object::name("Screen")).with("Rect", Object::rect({0, 0, 9, 9}))));
  auto doc = fixture::open_document(f);
  ASSERT_TRUE(doc);
  struct Row {
    ObjRef ref;
    const char* error;
  };
  const Row rows[] = {{{40, 0}, "the play area was not found"},
                      {{23, 0}, "not a play area"},
                      {{24, 0}, "the play area has no media"},
                      {{20, 0}, "the play area has no media"}};  // a clip without D
  for (const Row& row : rows) {
    auto out = media_edited(*doc, [&](quorsel_core::edit::Edit& e) {
      return me::update(e, row.ref, {}, std::nullopt, me::KeepPoster{});
    });
    ASSERT_FALSE(out) << row.error;
    EXPECT_EQ(out.error().message(), std::string("malformed PDF structure: ") + row.error);
  }
  auto moved = media_edited(*doc, [&](quorsel_core::edit::Edit& e) { return me::set_play_area(e, {40, 0}, {0, 0, 50, 50}); });
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().message(), "malformed PDF structure: the play area was not found");
  moved = media_edited(*doc, [&](quorsel_core::edit::Edit& e) { return me::set_play_area(e, {20, 0}, {0, 0, 3, 50}); });
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().message(), "malformed PDF structure: the play area is too small");
}

TEST(MediaEditMove, NewRectangleAndAppearance) {
  me::MediaProps props;
  props.content_type = "audio/wav";
  auto [doc, ref] = media_added(media_embedded("a.wav"), props);
  auto out = media_edited(doc, [&](quorsel_core::edit::Edit& e) { return me::set_play_area(e, ref, {300, 300, 200, 260}); });
  ASSERT_TRUE(out);
  const auto back = me::read(*out, ref);
  EXPECT_EQ(back->rect.x0, 200);
  EXPECT_EQ(back->rect.y1, 300);
  // 100 x 40: the loudspeaker drawn for the new size.
  EXPECT_EQ(media_appearance(*out, ref),
            "0.18 0.2 0.24 rg 0 0 100 40 re f\n0.55 0.58 0.62 RG 1 w 0.5 0.5 99 39 re S\n"
            "0.93 g 42.8 17 m 47.6 17 l 54.2 11.600000000000001 l 54.2 28.4 l 47.6 23 l 42.8 23 l h f\n");
}

// ---- appearance and poster ----------------------------------------------------------------

std::string media_form_content(const quorsel_core::incremental::Update& u, ObjRef ref, Dict* dict = nullptr) {
  const Object* o = u.get(ref);
  if (!o || !o->as_stream()) return "<none>";
  if (dict) *dict = o->as_stream()->dict;
  // Stored deflated: decoded by a document that holds it.
  fixture::PdfFixture f = fixture::page_document(1);
  f.set(30, *o);
  auto withit = fixture::open_document(f);
  const auto data = withit->stream_data(ObjRef{30, 0});
  return data ? std::string(data->begin(), data->end()) : "<unreadable>";
}

TEST(MediaEditAppearance, PanelSymbolsAndPoster) {
  auto doc = media_blank();
  auto e = quorsel_core::edit::Edit::create(doc);
  ASSERT_TRUE(e);
  auto& u = e->update();
  Dict form;
  EXPECT_EQ(media_form_content(u, me::appearance(u, {0, 0, 640, 360}, std::nullopt, false), &form),
            "0.18 0.2 0.24 rg 0 0 640 360 re f\n0.55 0.58 0.62 RG 1 w 0.5 0.5 639 359 re S\n"
            "0.93 g 271.4 115.2 m 384.8 180 l 271.4 244.8 l h f\n");
  EXPECT_EQ(*form.get("BBox"), Object::rect({0, 0, 640, 360}));
  EXPECT_TRUE(form.get("Resources")->as_dict()->empty());
  EXPECT_EQ(media_form_content(u, me::appearance(u, {10, 20, 110, 60}, std::nullopt, true)),
            "0.18 0.2 0.24 rg 0 0 100 40 re f\n0.55 0.58 0.62 RG 1 w 0.5 0.5 99 39 re S\n"
            "0.93 g 42.8 17 m 47.6 17 l 54.2 11.600000000000001 l 54.2 28.4 l 47.6 23 l 42.8 23 l h f\n");
  // Narrower than a point: drawn one point wide.
  EXPECT_TRUE(media_form_content(u, me::appearance(u, {5, 0, 5.2, 50}, std::nullopt, false), &form)
                  .starts_with("0.18 0.2 0.24 rg 0 0 1 50 re f\n0.55 0.58 0.62 RG 1 w 0.5 0.5 0 49 re S\n"));
  EXPECT_EQ(*form.get("BBox"), Object::rect({0, 0, 1, 50}));

  // Posters: two objects for an opaque picture, three with a transparent pixel.
  const std::vector<std::uint8_t> opaque{255, 0, 0, 255, 0, 0, 255, 255};
  std::vector<std::uint8_t> clear = opaque;
  clear[7] = 0;
  const std::uint32_t before = u.next_free();
  const ObjRef p1 = me::poster_object(u, opaque, 2, 1);
  EXPECT_EQ(u.next_free() - before, 2u);
  EXPECT_EQ(media_form_content(u, p1, &form), "q 1 0 0 1 0 0 cm /Im Do Q\n");
  EXPECT_EQ(*form.get("BBox"), Object::rect({0, 0, 1, 1}));
  const Object* im = form.get("Resources")->as_dict()->get("XObject")->as_dict()->get("Im");
  ASSERT_TRUE(im && im->as_ref());
  EXPECT_FALSE(u.get(*im->as_ref())->as_stream()->dict.contains("SMask"));
  const std::uint32_t mid = u.next_free();
  const ObjRef p2 = me::poster_object(u, clear, 2, 1);
  EXPECT_EQ(u.next_free() - mid, 3u);
  (void)media_form_content(u, p2, &form);
  im = form.get("Resources")->as_dict()->get("XObject")->as_dict()->get("Im");
  EXPECT_TRUE(u.get(*im->as_ref())->as_stream()->dict.contains("SMask"));

  // With a poster: only the picture, stretched, whatever the kind of media.
  for (const bool audio : {false, true}) {
    EXPECT_EQ(media_form_content(u, me::appearance(u, {0, 0, 640, 360}, p1, audio), &form),
              "q 640 0 0 360 0 0 cm /Poster Do Q\n");
    EXPECT_EQ(*form.get("Resources")->as_dict()->get("XObject")->as_dict()->get("Poster"), Object(p1));
  }
}

TEST(MediaEditPoster, AddedWithTheAreaAndRemovedByUpdate) {
  const std::vector<std::uint8_t> pixels(4 * 4 * 3, 200);
  auto [doc, ref] = media_added(media_embedded("clip.mp4"), {}, {100, 100, 260, 190}, me::Poster{pixels, 4, 3});
  auto back = me::read(doc, ref);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->poster);
  EXPECT_EQ(media_appearance(doc, ref), "q 160 0 0 90 0 0 cm /Poster Do Q\n");
  auto out = media_edited(doc, [&](quorsel_core::edit::Edit& e) {
    return me::update(e, ref, back->props, std::nullopt, me::RemovePoster{});
  });
  ASSERT_TRUE(out);
  EXPECT_FALSE(me::read(*out, ref)->poster);
  EXPECT_TRUE(media_appearance(*out, ref).starts_with("0.18 0.2 0.24 rg 0 0 160 90 re f\n"));
}

}  // namespace
