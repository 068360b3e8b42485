#include "core/structure/docprops.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/document/document.h"
#include "core/document/properties.h"
#include "core/structure/xmp.h"
#include "core/syntax/textstr.h"
#include "core/write/edit.h"
#include "pdf_fixture.h"

namespace {

namespace document = quorsel_core::document;
namespace edit = quorsel_core::edit;
namespace fixture = quorsel_core::testing;
namespace obj = quorsel_core::obj;
namespace props = quorsel_core::props;
namespace textstr = quorsel_core::textstr;
namespace xmp = quorsel_core::xmp;
using document::Document;
using fixture::apply_checked;
using fixture::catalog_of;
using fixture::kCatalog;
using fixture::PdfFixture;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using props::InitialView;
using props::Magnification;
using quorsel_core::Error;
using M = props::Magnification::Kind;

// Whole reals are written without a fraction and read back as integers: compare numbers as
// reals.
Object numeric(Object o) {
  if (const std::int64_t* i = o.as_int()) return Object(static_cast<double>(*i));
  if (obj::Array* a = o.as_array()) {
    for (Object& e : *a) e = numeric(std::move(e));
  }
  if (Dict* d = o.as_dict()) {
    for (std::size_t i = 0; i < d->size(); ++i) d->value_at(i) = numeric(std::move(d->value_at(i)));
  }
  return o;
}

std::optional<Error> run_error(const PdfFixture& f, const std::function<std::expected<void, Error>(edit::Edit&)>& step) {
  auto doc = fixture::open_document(f);
  if (!doc) return std::nullopt;
  auto out = edit::apply(*doc, step);
  if (out) return std::nullopt;
  return out.error();
}

TEST(DocProps, CustomKeyRule) {
  const std::string chars = "Property names can use letters, digits and punctuation other than ()<>[]{}/%#, without spaces.";
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"", "Enter a property name."},
      {"Title", "\u201cTitle\u201d is a standard property; edit it on the Description tab."},
      {"Trapped", "\u201cTrapped\u201d is a standard property; edit it on the Description tab."},
      {"title", std::nullopt},  // case counts
      {"Two words", chars},
      {"a/b", chars},
      {"Caf\xC3\xA9", chars},
      {"tab\t", chars},
      {"x#y", chars},
      {"Client-Id_2", std::nullopt},
      {"Ref.!~@", std::nullopt},
  };
  for (const auto& [key, message] : cases) {
    SCOPED_TRACE(key);
    const auto r = props::valid_custom_key(key);
    if (message) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), *message);
    } else {
      EXPECT_TRUE(r);
    }
  }
}

TEST(DocProps, WriteInfoKeepsNonTextEntriesAndDropsDeletedText) {
  PdfFixture f = fixture::page_document(1);
  const ObjRef info = f.add(Object(Dict()
                                       .with("Title", Object::string("Old"))
                                       .with("Author", Object::string("Ann"))
                                       .with("First", Object::string("one"))
                                       .with("Second", Object::string("two"))
                                       .with("Pages", Object(12))
                                       .with("Flags", Object(Array{Object::name("A")}))
                                       .with("CreationDate", Object::string("D:20010203040506+00'00'"))
                                       .with("ModDate", Object::string("D:20010203040506+00'00'"))
                                       .with("Trapped", Object::name("True"))));
  f.info = info;
  auto doc0 = fixture::open_document(f);
  ASSERT_TRUE(doc0);
  props::InfoFields fields = props::info_fields(*doc0);
  EXPECT_EQ(fields.title, "Old");
  EXPECT_EQ(fields.custom, (std::vector<std::pair<std::string, std::string>>{{"First", "one"}, {"Second", "two"}}));
  fields.title = " Spaced \xCE\xA9 ";
  fields.author = "   ";
  fields.custom = {{"Second", "2"}, {"Added", ""}};

  auto doc = apply_checked(f, [&](edit::Edit& e) { return props::write_info(e, fields); });
  ASSERT_TRUE(doc);
  const Dict d = *doc->resolve_dict(info);
  EXPECT_EQ(*d.get("Title"), Object::string(textstr::encode(" Spaced \xCE\xA9 ")));
  EXPECT_FALSE(d.contains("Author"));
  EXPECT_FALSE(d.contains("First"));
  EXPECT_EQ(*d.get("Second"), Object::string("2"));
  EXPECT_EQ(*d.get("Added"), Object::string(""));
  EXPECT_EQ(*d.get("Pages"), Object(12));  // non-text entries of other applications stay
  EXPECT_EQ(*d.get("Flags"), Object(Array{Object::name("A")}));
  EXPECT_EQ(*d.get("CreationDate"), Object::string("D:20010203040506+00'00'"));
  EXPECT_EQ(*d.get("Trapped"), Object::name("True"));
  EXPECT_NE(*d.get("ModDate"), Object::string("D:20010203040506+00'00'"));
  // The packet follows.
  const auto text = document::xmp_metadata(*doc);
  ASSERT_TRUE(text);
  const xmp::XmpFields x = xmp::read(*text);
  EXPECT_EQ(x.title, "Spaced \xCE\xA9");  // read back trimmed
  EXPECT_EQ(x.creator, std::nullopt);
  EXPECT_EQ(x.create_date, "2001-02-03T04:05:06+00:00");
  EXPECT_EQ(x.modify_date, xmp::pdf_date_to_iso(textstr::decode(*d.get("ModDate")->as_string())));

  const auto refused = run_error(f, [&](edit::Edit& e) {
    return props::write_info(e, props::InfoFields{.title = "x", .custom = {{"Ok", "1"}, {"Bad key", "2"}}});
  });
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->kind(), Error::Kind::Unsupported);
}

TEST(DocProps, WriteInfoCreatesInfoWhenMissing) {
  const PdfFixture f = fixture::page_document(1);
  auto doc = apply_checked(f, [](edit::Edit& e) { return props::write_info(e, props::InfoFields{.title = "Made"}); });
  ASSERT_TRUE(doc);
  ASSERT_TRUE(doc->trailer().info);
  EXPECT_EQ(document::info(*doc).title, "Made");
  EXPECT_TRUE(document::info(*doc).mod_date);
}

TEST(DocProps, ReadsInitialView) {
  struct Case {
    const char* what;
    std::function<void(PdfFixture&)> setup;
    std::size_t page;
    Magnification magnification;
  };
  auto open_action = [](Object o) { return [o](PdfFixture& f) { catalog_of(f).set("OpenAction", o); }; };
  const ObjRef p2{5, 0};
  const Case cases[] = {
      {"none", [](PdfFixture&) {}, 0, {}},
      {"array FitH", open_action(Object(Array{Object(p2), Object::name("FitH"), Object(700)})), 1, {M::FitWidth}},
      {"GoTo XYZ zoom",
       open_action(Object(Dict().with("S", Object::name("GoTo")).with(
           "D", Object(Array{Object(p2), Object::name("XYZ"), Object(), Object(), Object(1.5)})))),
       1,
       {M::Percent, 150}},
      {"XYZ zoom 0", open_action(Object(Array{Object(p2), Object::name("XYZ"), Object(), Object(), Object(0)})), 1, {}},
      {"FitBV", open_action(Object(Array{Object(p2), Object::name("FitBV")})), 1, {M::FitVisible}},
      {"FitV", open_action(Object(Array{Object(p2), Object::name("FitV")})), 1, {M::FitHeight}},
      {"Fit", open_action(Object(Array{Object(p2), Object::name("Fit")})), 1, {M::FitPage}},
      {"FitR", open_action(Object(Array{Object(p2), Object::name("FitR"), Object(0), Object(0), Object(9), Object(9)})),
       1,
       {}},
      {"JavaScript", open_action(Object(Dict().with("S", Object::name("JavaScript")))), 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PdfFixture f = fixture::page_document(2);
    c.setup(f);
    auto doc = fixture::open_document(f);
    ASSERT_TRUE(doc);
    const InitialView v = props::initial_view(*doc);
    EXPECT_EQ(v.page, c.page);
    EXPECT_EQ(v.magnification, c.magnification);
  }
}

TEST(DocProps, FullScreenRoundTrips) {
  PdfFixture f = fixture::page_document(1);
  catalog_of(f).set("PageMode", Object::name("FullScreen"));
  catalog_of(f).set("PageLayout", Object::name("TwoColumnLeft"));
  catalog_of(f).set("ViewerPreferences", Object(f.add(Object(Dict()
                                                                 .with("NonFullScreenPageMode", Object::name("UseOutlines"))
                                                                 .with("HideToolbar", Object(true))
                                                                 .with("CenterWindow", Object(false))))));
  auto doc0 = fixture::open_document(f);
  ASSERT_TRUE(doc0);
  InitialView v = props::initial_view(*doc0);
  EXPECT_TRUE(v.full_screen);
  EXPECT_EQ(v.page_mode, "UseOutlines");
  EXPECT_EQ(v.page_layout, "TwoColumnLeft");
  EXPECT_TRUE(v.hide_toolbar);
  v.fit_window = true;
  auto doc = apply_checked(f, [&](edit::Edit& e) { return props::set_initial_view(e, v); });
  ASSERT_TRUE(doc);
  EXPECT_EQ(props::initial_view(*doc), v);
  const Dict cat = catalog_of(*doc);
  EXPECT_EQ(cat.get_name("PageMode"), "FullScreen");
  EXPECT_FALSE(cat.contains("OpenAction"));
  const Object prefs = doc->resolve(*cat.get("ViewerPreferences"));
  EXPECT_TRUE(cat.get("ViewerPreferences")->as_ref());  // written back into the referenced object
  EXPECT_EQ(prefs.as_dict()->get_name("NonFullScreenPageMode"), "UseOutlines");
  EXPECT_FALSE(prefs.as_dict()->contains("CenterWindow"));  // false is never written

  // Leaving full screen moves the mode back to the catalog.
  v.full_screen = false;
  v.page_mode = "UseThumbs";
  auto doc2 = apply_checked(f, [&](edit::Edit& e) { return props::set_initial_view(e, v); });
  ASSERT_TRUE(doc2);
  EXPECT_EQ(catalog_of(*doc2).get_name("PageMode"), "UseThumbs");
  EXPECT_FALSE(doc2->resolve(*catalog_of(*doc2).get("ViewerPreferences")).as_dict()->contains("NonFullScreenPageMode"));
}

TEST(DocProps, WritesTheOpenAction) {
  const ObjRef js{90, 0};
  const Dict js_action = Dict::typed("Action").with("S", Object::name("JavaScript")).with("JS", Object::string("1;"));
  const Object next = Object(Dict().with("S", Object::name("Named")).with("N", Object::name("NextPage")));
  struct Case {
    const char* what;
    std::optional<Object> open;
    std::size_t page;
    Magnification magnification;
    std::optional<Object> expected;  // nothing: removed
  };
  auto page = [](std::size_t i) { return Object(ObjRef{static_cast<std::uint32_t>(3 + 2 * i), 0}); };
  auto xyz = [&](std::size_t i, Object zoom) { return Object(Array{page(i), Object::name("XYZ"), Object(), Object(), zoom}); };
  const Case cases[] = {
      {"default over JavaScript keeps it", Object(js), 0, {}, Object(js)},
      {"default over GoTo takes its Next",
       Object(Dict().with("S", Object::name("GoTo")).with("D", Object(Array{page(1), Object::name("Fit")})).with("Next", next)),
       0,
       {},
       next},
      {"default over an array removes it", Object(Array{page(1), Object::name("Fit")}), 0, {}, std::nullopt},
      {"percent chains JavaScript", Object(js), 3, {M::Percent, 150},
       Object(Dict::typed("Action").with("S", Object::name("GoTo")).with("D", xyz(3, Object(1.5))).with("Next", Object(js)))},
      {"percent 10000 clamps", std::nullopt, 3, {M::Percent, 10000}, xyz(3, Object(64.0))},
      {"page past the end", std::nullopt, 40, {M::FitPage}, Object(Array{page(9), Object::name("Fit")})},
      {"default on a later page", std::nullopt, 2, {}, xyz(2, Object())},
      {"fit width", std::nullopt, 1, {M::FitWidth}, Object(Array{page(1), Object::name("FitH"), Object()})},
      {"fit height", std::nullopt, 1, {M::FitHeight}, Object(Array{page(1), Object::name("FitV"), Object()})},
      {"fit visible", std::nullopt, 1, {M::FitVisible}, Object(Array{page(1), Object::name("FitB")})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PdfFixture f = fixture::page_document(10);
    f.set(js, Object(js_action));
    if (c.open) catalog_of(f).set("OpenAction", *c.open);
    InitialView v;
    v.page = c.page;
    v.magnification = c.magnification;
    auto doc = apply_checked(f, [&](edit::Edit& e) { return props::set_initial_view(e, v); });
    ASSERT_TRUE(doc);
    const Dict cat = catalog_of(*doc);
    if (!c.expected) {
      EXPECT_FALSE(cat.contains("OpenAction"));
      continue;
    }
    ASSERT_TRUE(cat.get("OpenAction"));
    EXPECT_EQ(numeric(*cat.get("OpenAction")), numeric(*c.expected)) << obj::debug(*cat.get("OpenAction"));
  }
}

TEST(DocProps, AdvancedSettings) {
  struct Case {
    std::optional<std::uint64_t> copies;
    std::optional<Object> written;
  };
  const Case cases[] = {{1, std::nullopt}, {7, std::nullopt}, {3, Object(3)}, {5, Object(5)}, {std::nullopt, std::nullopt}};
  for (const Case& c : cases) {
    PdfFixture f = fixture::page_document(4);
    catalog_of(f).set("ViewerPreferences", Object(Dict().with("NumCopies", Object(2)).with("HideToolbar", Object(true))));
    props::Advanced a;
    a.copies = c.copies;
    a.duplex = "DuplexFlipLongEdge";
    a.print_ranges = {{3, 4}, {1, 1}};
    a.language = "  de-CH ";
    a.print_scaling_none = true;
    a.pick_tray_by_pdf_size = true;
    a.right_to_left = true;
    auto doc = apply_checked(f, [&](edit::Edit& e) { return props::set_advanced(e, a); });
    ASSERT_TRUE(doc);
    const Dict prefs = *catalog_of(*doc).get("ViewerPreferences")->as_dict();
    if (c.written) {
      EXPECT_EQ(*prefs.get("NumCopies"), *c.written);
    } else {
      EXPECT_FALSE(prefs.contains("NumCopies"));
    }
    EXPECT_EQ(*prefs.get("PrintPageRange"), Object(Array{Object(3), Object(4), Object(1), Object(1)}));
    EXPECT_EQ(*prefs.get("HideToolbar"), Object(true));  // other settings stay
    props::Advanced expected = a;
    expected.language = "de-CH";
    expected.copies = c.written ? c.copies : std::nullopt;
    EXPECT_EQ(props::advanced(*doc), expected);
  }
  // Everything off removes every key and the emptied direct dictionary.
  PdfFixture f = fixture::page_document(1);
  catalog_of(f).set("ViewerPreferences", Object(Dict().with("Direction", Object::name("R2L"))));
  catalog_of(f).set("Lang", Object::string("fr"));
  auto doc = apply_checked(f, [](edit::Edit& e) { return props::set_advanced(e, props::Advanced{}); });
  ASSERT_TRUE(doc);
  EXPECT_FALSE(catalog_of(*doc).contains("ViewerPreferences"));
  EXPECT_FALSE(catalog_of(*doc).contains("Lang"));
}

TEST(DocProps, ParsePrintRanges) {
  using Ranges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
  const std::pair<std::string, std::variant<Ranges, std::string>> cases[] = {
      {"1-3, 5", Ranges{{1, 3}, {5, 5}}},
      {"8-", Ranges{{8, 10}}},
      {"5-3;3 - 5,,+2", Ranges{{3, 5}, {3, 5}, {2, 2}}},
      {"", Ranges{}},
      {" ; ", Ranges{}},
      {"-4", std::string("\u201c-4\u201d is not a page range")},
      {"1-x", std::string("\u201c1-x\u201d is not a page range")},
      {"+", std::string("\u201c+\u201d is not a page range")},
      {"2-3-4", std::string("\u201c2-3-4\u201d is not a page range")},
      {"0", std::string("\u201c0\u201d is outside pages 1\u201310")},
      {"3, 12 ", std::string("\u201c12\u201d is outside pages 1\u201310")},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    const auto r = props::parse_print_ranges(text, 10);
    if (const auto* ranges = std::get_if<Ranges>(&expected)) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(*r, *ranges);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), std::get<std::string>(expected));
    }
  }
}

TEST(DocProps, Transitions) {
  auto t = [](std::string style, std::optional<double> direction = std::nullopt, double duration = 1.0) {
    document::Transition tr;
    tr.style = std::move(style);
    tr.direction = direction;
    tr.duration = duration;
    return tr;
  };
  struct Case {
    const char* what;
    std::optional<document::Transition> transition;
    std::optional<Dict> expected;
  };
  auto trans = [](const char* s) { return Dict::typed("Trans").with("S", Object::name(s)); };
  document::Transition fly_scaled = t("Fly", 270.0);
  fly_scaled.scale = 0.5;
  fly_scaled.dimension = "V";
  fly_scaled.motion = "O";
  const Case cases[] = {
      {"none", std::nullopt, std::nullopt},
      {"R at default speed", t("R"), std::nullopt},
      {"R slower", t("R", std::nullopt, 2.0), trans("R").with("D", Object(2.0))},
      {"duration clamps", t("Dissolve", std::nullopt, 45.0), trans("Dissolve").with("D", Object(30.0))},
      {"Fly without direction", t("Fly"),
       trans("Fly").with("Dm", Object::name("H")).with("M", Object::name("I")).with("Di", Object::name("None"))},
      {"Fly scaled", fly_scaled,
       trans("Fly").with("Dm", Object::name("V")).with("M", Object::name("O")).with("Di", Object(270)).with("SS", Object(0.5))},
      {"Wipe 45 is not allowed", t("Wipe", 45.0), trans("Wipe").with("Di", Object(0))},
      {"Wipe 89.6 rounds", t("Wipe", 89.6), trans("Wipe").with("Di", Object(90))},
      {"Glitter 315", t("Glitter", 315.0), trans("Glitter").with("Di", Object(315))},
      {"Blinds", t("Blinds"), trans("Blinds").with("Dm", Object::name("H"))},
      {"Box", t("Box"), trans("Box").with("M", Object::name("I"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PdfFixture f = fixture::page_document(3);
    f.objects.at(ObjRef{3, 0}).as_dict()->set("Trans", Object(trans("Split")));
    f.objects.at(ObjRef{3, 0}).as_dict()->set("Dur", Object(4));
    const std::vector<std::size_t> pages{0, 2};
    auto doc = apply_checked(f, [&](edit::Edit& e) { return props::set_transitions(e, pages, c.transition, true, 2.5); });
    ASSERT_TRUE(doc);
    for (const std::size_t i : pages) {
      const Dict page = *doc->resolve_dict(*doc->page_ref(i));
      if (c.expected) {
        ASSERT_TRUE(page.get("Trans"));
        const Dict got = *doc->resolve(*page.get("Trans")).as_dict();
        EXPECT_EQ(numeric(Object(got)), numeric(Object(*c.expected))) << obj::debug(got);
        // Same key order as written.
        std::vector<std::string> keys, want;
        for (const auto& e : got) keys.push_back(e.key);
        for (const auto& e : *c.expected) want.push_back(e.key);
        EXPECT_EQ(keys, want);
      } else {
        EXPECT_FALSE(page.contains("Trans"));
      }
      EXPECT_EQ(numeric(*page.get("Dur")), Object(2.5));
    }
    EXPECT_FALSE(doc->resolve_dict(*doc->page_ref(1))->contains("Trans"));
  }
  // Without auto-advance Dur goes; a page past the end fails the whole edit.
  PdfFixture f = fixture::page_document(2);
  f.objects.at(ObjRef{3, 0}).as_dict()->set("Dur", Object(4));
  const std::vector<std::size_t> first{0};
  auto doc = apply_checked(f, [&](edit::Edit& e) { return props::set_transitions(e, first, std::nullopt, false, 3); });
  ASSERT_TRUE(doc);
  EXPECT_FALSE(doc->resolve_dict(*doc->page_ref(0))->contains("Dur"));
  const std::vector<std::size_t> bad{0, 5};
  EXPECT_EQ(run_error(f, [&](edit::Edit& e) { return props::set_transitions(e, bad, t("Box"), true, 1); }),
            Error::no_such_page(5));
  EXPECT_EQ(props::transition_options("Uncover"), (props::TransitionOptions{false, false, {0, 90, 180, 270}}));
  EXPECT_EQ(props::transition_options("R"), props::TransitionOptions{});
}

}  // namespace
