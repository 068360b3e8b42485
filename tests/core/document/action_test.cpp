#include "core/document/action.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/document/document.h"
#include "object_shorthand.h"
#include "pdf_fixture.h"

namespace quorsel_core::action {
[[maybe_unused]] static void PrintTo(const Action& a, std::ostream* os) { *os << debug(a); }
}  // namespace quorsel_core::action

namespace {

namespace action = quorsel_core::action;
namespace dest = quorsel_core::dest;
namespace document = quorsel_core::document;
namespace fixture = quorsel_core::testing;
namespace obj = quorsel_core::obj;
using action::Action;
using action::ActionChain;
using dest::Destination;
using dest::DestKind;
using document::Document;
using fixture::kCatalog;
using fixture::kPage0;
using fixture::kPage1;
using fixture::name;
using fixture::open_document;
using fixture::PdfFixture;
using fixture::str;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

Dict action_dict(std::string_view type) { return Dict().with("S", name(type)); }

// Two pages, a named destination "intro" (page 1), a field "c" whose parent is "p", a
// JavaScript stream, and objects actions point to.
struct Objects {
  PdfFixture f = fixture::page_document(2);
  ObjRef parent, field, script, dest_array, name_obj, sound, file_spec;
  Objects() {
    parent = f.add(Object(Dict().with("T", str("p"))));
    field = f.add(Object(Dict().with("T", str("c")).with("Parent", Object(parent))));
    const std::string js = "app.alert('hi');";
    script = f.add(Object(obj::Stream::deflated(
        Dict(), std::span(reinterpret_cast<const std::uint8_t*>(js.data()), js.size()))));
    dest_array = f.add(Object(Array{Object(kPage1), name("FitH"), Object(300)}));
    name_obj = f.add(name("URI"));
    sound = f.add(Object(obj::Stream{Dict().with("Type", name("Sound")), obj::Bytes{1, 2, 3}}));
    file_spec = f.add(Object(Dict().with("Type", name("Filespec")).with("UF", str("ref.pdf"))));
    f.objects.at(kCatalog).as_dict()->set(
        "Dests", Object(Dict().with("intro", Object(Array{Object(kPage1), name("Fit")}))));
  }
};

// ---- every kind

struct ActionParseCase {
  const char* name;
  Dict dict;
  std::optional<Action> expected;
};

std::vector<ActionParseCase> parse_cases(const Objects& o) {
  const Destination page1_fit{1, {DestKind::Fit{}}};
  const ObjRef dangling{99, 0};
  return {
      // reading the type
      {"no S", Dict().with("D", str("intro")), std::nullopt},
      {"string S", Dict().with("S", str("GoTo")).with("D", str("intro")), std::nullopt},
      {"S through a reference", Dict().with("S", Object(o.name_obj)).with("URI", str("http://a")),
       Action{Action::Uri{"http://a"}}},
      {"unknown S", action_dict("Frobnicate"), Action{Action::Unknown{"Frobnicate"}}},
      {"empty S", action_dict(""), Action{Action::Unknown{""}}},
      {"S compared case-sensitively", action_dict("goto").with("D", str("intro")),
       Action{Action::Unknown{"goto"}}},
      {"S not UTF-8", action_dict("\xFF\xFE"), Action{Action::Unknown{"{non-ascii key}"}}},
      // GoTo
      {"goto explicit", action_dict("GoTo").with("D", Object(Array{Object(kPage0), name("Fit")})),
       Action{Action::GoTo{{0, {DestKind::Fit{}}}}}},
      {"goto named string", action_dict("GoTo").with("D", str("intro")), Action{Action::GoTo{page1_fit}}},
      {"goto named name", action_dict("GoTo").with("D", name("intro")), Action{Action::GoTo{page1_fit}}},
      {"goto dictionary with D", action_dict("GoTo").with("D", Object(Dict().with("D", str("intro")))),
       Action{Action::GoTo{page1_fit}}},
      {"goto referenced array", action_dict("GoTo").with("D", Object(o.dest_array)),
       Action{Action::GoTo{{1, {DestKind::FitH{300.0}}}}}},
      {"goto missing named destination", action_dict("GoTo").with("D", str("nowhere")),
       Action{Action::GoToUnresolved{"String(\"nowhere\")"}}},
      {"goto without D", action_dict("GoTo"), std::nullopt},
      {"goto with dangling D", action_dict("GoTo").with("D", Object(dangling)), std::nullopt},
      // GoToR
      {"gotor array page", action_dict("GoToR").with("F", str("other.pdf")).with("D", Object(Array{Object(3), name("Fit")})),
       Action{Action::GoToRemote{"other.pdf", std::nullopt, 3, std::nullopt}}},
      {"gotor negative page", action_dict("GoToR").with("F", str("o.pdf")).with("D", Object(Array{Object(-2)})),
       Action{Action::GoToRemote{"o.pdf", std::nullopt, 0, std::nullopt}}},
      {"gotor array without integer", action_dict("GoToR").with("D", Object(Array{Object(kPage0)})),
       Action{Action::GoToRemote{}}},
      {"gotor string", action_dict("GoToR").with("F", str("o.pdf")).with("D", str("Chapter 2")).with("NewWindow", Object(true)),
       Action{Action::GoToRemote{"o.pdf", "Chapter 2", std::nullopt, true}}},
      {"gotor name and file spec", action_dict("GoToR").with("F", Object(o.file_spec)).with("D", name("ch")).with("NewWindow", Object(false)),
       Action{Action::GoToRemote{"ref.pdf", "ch", std::nullopt, false}}},
      {"gotor other D", action_dict("GoToR").with("F", str("o.pdf")).with("D", Object(4)),
       Action{Action::GoToRemote{"o.pdf", std::nullopt, std::nullopt, std::nullopt}}},
      // GoToE
      {"gotoe string", action_dict("GoToE").with("D", str("inner")).with("T", Object(Dict())),
       Action{Action::GoToEmbedded{"inner"}}},
      {"gotoe name", action_dict("GoToE").with("D", name("inner")), Action{Action::GoToEmbedded{}}},
      // Launch
      {"launch F", action_dict("Launch").with("F", str("run.sh")), Action{Action::Launch{"run.sh"}}},
      {"launch Win", action_dict("Launch").with("Win", Object(Dict().with("F", str("calc.exe")))),
       Action{Action::Launch{"calc.exe"}}},
      {"launch nothing", action_dict("Launch"), Action{Action::Launch{}}},
      // URI without a base
      {"uri trimmed", action_dict("URI").with("URI", str("  https://example.org/a \n")),
       Action{Action::Uri{"https://example.org/a"}}},
      {"uri invalid UTF-8", action_dict("URI").with("URI", str("http://a/\xFF")),
       Action{Action::Uri{"http://a/\xEF\xBF\xBD"}}},
      {"uri missing", action_dict("URI"), Action{Action::Uri{""}}},
      // Named
      {"named", action_dict("Named").with("N", name("NextPage")), Action{Action::Named{"NextPage"}}},
      {"named missing", action_dict("Named"), Action{Action::Named{""}}},
      {"named not a name", action_dict("Named").with("N", str("NextPage")), Action{Action::Named{""}}},
      // JavaScript
      {"js string", action_dict("JavaScript").with("JS", str("this.print();")),
       Action{Action::JavaScript{"this.print();"}}},
      {"js UTF-16 string", action_dict("JavaScript").with("JS", str(std::string("\xFE\xFF\x00x\x00=\x00\x31", 8))),
       Action{Action::JavaScript{"x=1"}}},
      {"js stream", action_dict("JavaScript").with("JS", Object(o.script)),
       Action{Action::JavaScript{"app.alert('hi');"}}},
      {"js missing", action_dict("JavaScript"), Action{Action::JavaScript{""}}},
      // SubmitForm, ResetForm, ImportData
      {"submit",
       action_dict("SubmitForm")
           .with("F", Object(Dict().with("FS", name("URL")).with("F", str("https://s.example/post"))))
           .with("Fields", Object(Array{str("a"), Object(o.field), Object(3)}))
           .with("Flags", Object(4)),
       Action{Action::SubmitForm{"https://s.example/post", {"a", "p.c"}, 4}}},
      {"submit flags negative", action_dict("SubmitForm").with("Flags", Object(-1)), Action{Action::SubmitForm{}}},
      {"submit flags too large", action_dict("SubmitForm").with("Flags", Object(std::int64_t{1} << 33)),
       Action{Action::SubmitForm{}}},
      {"submit flags largest", action_dict("SubmitForm").with("Flags", Object(std::int64_t{0xFFFFFFFF})),
       Action{Action::SubmitForm{"", {}, 0xFFFFFFFFu}}},
      {"reset", action_dict("ResetForm").with("Fields", Object(Array{Object(o.field), str("b")})).with("Flags", Object(1)),
       Action{Action::ResetForm{{"p.c", "b"}, 1}}},
      {"reset fields stop at a dangling reference",
       action_dict("ResetForm").with("Fields", Object(Array{str("a"), Object(dangling), str("b")})),
       Action{Action::ResetForm{{"a"}, 0}}},
      {"import", action_dict("ImportData").with("F", str("data.fdf")), Action{Action::ImportData{"data.fdf"}}},
      // Hide
      {"hide array", action_dict("Hide").with("T", Object(Array{str("a"), Object(o.field), str("b")})),
       Action{Action::Hide{{"a", "p.c", "b"}, true}}},
      {"hide skips other elements", action_dict("Hide").with("T", Object(Array{str("a"), Object(7), str("b")})).with("H", Object(false)),
       Action{Action::Hide{{"a", "b"}, false}}},
      {"hide stops at a dangling reference", action_dict("Hide").with("T", Object(Array{str("a"), Object(dangling), str("b")})),
       Action{Action::Hide{{"a"}, true}}},
      {"hide string", action_dict("Hide").with("T", str("x")).with("H", Object(false)), Action{Action::Hide{{"x"}, false}}},
      {"hide field reference", action_dict("Hide").with("T", Object(o.field)), Action{Action::Hide{{"p.c"}, true}}},
      {"hide H not a boolean hides", action_dict("Hide").with("T", str("x")).with("H", Object(0)),
       Action{Action::Hide{{"x"}, true}}},
      // SetOCGState
      {"ocg state",
       action_dict("SetOCGState")
           .with("State", Object(Array{Object(ObjRef{4, 0}), name("OFF"), Object(ObjRef{5, 0}),
                                       Object(ObjRef{6, 0}), Object(2), name("ON"),
                                       Object(ObjRef{7, 3})})),
       Action{Action::SetOcgState{{{"OFF", {"5 0", "6 0"}}, {"ON", {"7 3"}}}}}},
      {"ocg state empty group kept", action_dict("SetOCGState").with("State", Object(Array{name("Toggle")})),
       Action{Action::SetOcgState{{{"Toggle", {}}}}}},
      // kinds without values
      {"thread", action_dict("Thread").with("D", Object(1)), Action{Action::Thread{}}},
      {"trans", action_dict("Trans"), Action{Action::Transition{}}},
      {"3d view", action_dict("GoTo3DView"), Action{Action::GoTo3DView{}}},
      {"rich media", action_dict("RichMediaExecute"), Action{Action::RichMediaExecute{}}},
      // media
      {"sound reference", action_dict("Sound").with("Sound", Object(o.sound)), Action{Action::Sound{o.sound}}},
      {"sound direct value", action_dict("Sound").with("Sound", Object(Dict())), Action{Action::Sound{}}},
      {"movie reference", action_dict("Movie").with("Annotation", Object(ObjRef{12, 0})),
       Action{Action::Movie{ObjRef{12, 0}}}},
      {"movie direct value", action_dict("Movie").with("Annotation", Object(Dict())), Action{Action::Movie{}}},
      {"rendition", action_dict("Rendition").with("OP", Object(2)).with("AN", Object(ObjRef{12, 0})),
       Action{Action::Rendition{2, ObjRef{12, 0}}}},
      {"rendition defaults", action_dict("Rendition").with("AN", Object(Dict())), Action{Action::Rendition{}}},
  };
}

TEST(ActionParse, ReadsEveryKindWithItsValues) {
  Objects o;
  auto doc = open_document(o.f);
  ASSERT_TRUE(doc);
  for (const ActionParseCase& c : parse_cases(o)) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(action::parse(*doc, c.dict), c.expected);
  }
}

TEST(ActionParse, UriIsJoinedWithTheDocumentBase) {
  PdfFixture f = fixture::page_document(1);
  f.objects.at(kCatalog).as_dict()->set("URI", Object(Dict().with("Base", str("http://b.org//"))));
  auto doc = open_document(f);
  ASSERT_TRUE(doc);
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {"doc.html", "http://b.org/doc.html"},
      {"///doc.html", "http://b.org/doc.html"},
      {"  /a b  ", "http://b.org/a b"},
      {"https://other.org/x", "https://other.org/x"},
      {"see ftp://x", "see ftp://x"},
      {"mailto:a@b.org", "mailto:a@b.org"},
      {"MAILTO:a@b.org", "http://b.org/MAILTO:a@b.org"},
      {"mailto:", "mailto:"},
      {"mailto", "http://b.org/mailto"},
      {std::nullopt, "http://b.org/"},
  };
  for (const auto& [uri, expected] : cases) {
    SCOPED_TRACE(uri.value_or("(none)"));
    Dict d = action_dict("URI");
    if (uri) d.set("URI", str(*uri));
    EXPECT_EQ(action::parse(*doc, d), (Action{Action::Uri{expected}}));
  }
}

TEST(ActionParse, BaseWithoutTrailingSlashAndBaseNotStripped) {
  PdfFixture f = fixture::page_document(1);
  f.objects.at(kCatalog).as_dict()->set("URI", Object(Dict().with("Base", str(" http://b.org"))));
  auto doc = open_document(f);
  ASSERT_TRUE(doc);
  EXPECT_EQ(action::parse(*doc, action_dict("URI").with("URI", str("x"))),
            (Action{Action::Uri{" http://b.org/x"}}));
}

// ---- chains

Dict named_action(std::string_view n) { return action_dict("Named").with("N", name(n)); }

const std::string& named_of(const Action& a) {
  static const std::string none = "(not Named)";
  const auto* n = std::get_if<Action::Named>(&a.value);
  return n ? n->name : none;
}

std::vector<std::string> flat_names(const ActionChain& c) {
  std::vector<std::string> out;
  for (const Action* a : c.flatten()) out.push_back(named_of(*a));
  return out;
}

TEST(ActionChain, NextSingleDictionaryAndReference) {
  Objects o;
  const ObjRef b = o.f.add(Object(named_action("B")));
  auto doc = open_document(o.f);
  ASSERT_TRUE(doc);

  auto direct = action::parse_chain_depth(*doc, named_action("A").with("Next", Object(named_action("B"))), 0);
  ASSERT_TRUE(direct);
  EXPECT_EQ(flat_names(*direct), (std::vector<std::string>{"A", "B"}));
  ASSERT_EQ(direct->next.size(), 1u);

  auto through_ref = action::parse_chain_depth(*doc, named_action("A").with("Next", Object(b)), 0);
  EXPECT_EQ(through_ref, direct);
}

TEST(ActionChain, NextArrayStopsAtFirstNonDictionaryAndDropsNonActions) {
  Objects o;
  const ObjRef c = o.f.add(Object(named_action("C")));
  auto doc = open_document(o.f);
  ASSERT_TRUE(doc);
  auto stops = action::parse_chain_depth(
      *doc, named_action("A").with("Next", Object(Array{Object(named_action("B")), Object(42),
                                                        Object(named_action("D"))})),
      0);
  ASSERT_TRUE(stops);
  EXPECT_EQ(flat_names(*stops), (std::vector<std::string>{"A", "B"}));

  auto skips = action::parse_chain_depth(
      *doc, named_action("A").with("Next", Object(Array{Object(named_action("B")), Object(Dict()),
                                                        Object(c)})),
      0);
  ASSERT_TRUE(skips);
  EXPECT_EQ(flat_names(*skips), (std::vector<std::string>{"A", "B", "C"}));
}

TEST(ActionChain, NotAnActionGivesNothingAndNextIsNotRead) {
  auto doc = open_document(fixture::page_document(1));
  ASSERT_TRUE(doc);
  EXPECT_FALSE(action::parse_chain_depth(*doc, Dict().with("Next", Object(named_action("B"))), 0));
  EXPECT_FALSE(action::parse_chain_depth(*doc, action_dict("GoTo"), 0));
}

TEST(ActionChain, DepthIsBoundedAt16LevelsOfNext) {
  auto doc = open_document(fixture::page_document(1));
  ASSERT_TRUE(doc);
  EXPECT_FALSE(action::parse_chain_depth(*doc, named_action("A"), 17));
  auto last = action::parse_chain_depth(*doc, named_action("A").with("Next", Object(named_action("B"))), 16);
  ASSERT_TRUE(last);
  EXPECT_TRUE(last->next.empty());
}

std::size_t levels(const ActionChain& c) {
  std::size_t deepest = 0;
  for (const ActionChain& n : c.next) deepest = std::max(deepest, levels(n));
  return deepest + 1;
}

TEST(ActionChain, NextReferringToItselfGives17NestedActions) {
  PdfFixture f = fixture::page_document(1);
  const ObjRef self = f.add(Object());
  f.set(self, Object(named_action("L").with("Next", Object(self))));
  auto doc = open_document(f);
  ASSERT_TRUE(doc);
  auto chain = action::parse_chain_depth(*doc, *doc->owned(self)->as_dict(), 0);
  ASSERT_TRUE(chain);
  EXPECT_EQ(levels(*chain), 17u);
  EXPECT_EQ(chain->flatten().size(), 17u);
}

TEST(ActionChain, LoopingNextArrayIsBoundedInTotal) {
  PdfFixture f = fixture::page_document(1);
  const ObjRef self = f.add(Object());
  // Two entries per level would give 2^17 - 1 actions without a bound on the total.
  f.set(self, Object(named_action("L").with("Next", Object(Array{Object(self), Object(self)}))));
  auto doc = open_document(f);
  ASSERT_TRUE(doc);
  const auto start = std::chrono::steady_clock::now();
  auto chain = action::parse_chain_depth(*doc, *doc->owned(self)->as_dict(), 0);
  ASSERT_TRUE(chain);
  EXPECT_EQ(chain->flatten().size(), action::kMaxChainActions);
  EXPECT_EQ(levels(*chain), 17u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(ActionChain, FlattenIsDepthFirstPreOrder) {
  // A -> [B -> [C], D]
  const auto named = [](std::string n) { return Action{Action::Named{std::move(n)}}; };
  const ActionChain chain{named("A"),
                          {ActionChain{named("B"), {ActionChain{named("C"), {}}}},
                           ActionChain{named("D"), {}}}};
  EXPECT_EQ(flat_names(chain), (std::vector<std::string>{"A", "B", "C", "D"}));
  const auto flat = chain.flatten();
  ASSERT_EQ(flat.size(), 4u);
  EXPECT_EQ(flat[0], &chain.action);  // borrowed, not copied
}

// ---- shared readers

TEST(ActionUriIsSafe, OnlyWebMailAndFtpSchemes) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"http://example.org", true},     {"https://example.org/x?y#z", true},
      {"HTTPS://EXAMPLE.ORG", true},    {"HtTp://a", true},
      {"mailto:a@b.org", true},         {"MAILTO:a@b.org", true},
      {"ftp://files.example.org", true}, {" https://example.org", false},
      {" ftp://x", false},              {"", false},
      {"javascript:alert(1)", false},   {"file:///etc/passwd", false},
      {"data:text/html,x", false},      {"https:/example.org", false},
      {"http:", false},                 {"ftps://x", false},
      {"mailto", false},                {"smb://host/share", false},
  };
  for (const auto& [address, safe] : cases) {
    EXPECT_EQ(action::uri_is_safe(address), safe) << address;
  }
}

TEST(ActionFileSpec, PrefersUfThenFThenPlatformNames) {
  auto doc = open_document(fixture::page_document(1));
  ASSERT_TRUE(doc);
  const auto spec = [](Dict d) { return Dict().with("F", Object(std::move(d))); };
  const std::vector<std::pair<Dict, std::string>> cases = {
      {Dict().with("F", str("plain.pdf")), "plain.pdf"},
      {spec(Dict().with("DOS", str("d")).with("Mac", str("m")).with("Unix", str("u")).with("F", str("f")).with("UF", str("uf"))), "uf"},
      {spec(Dict().with("DOS", str("d")).with("Mac", str("m")).with("Unix", str("u")).with("F", str("f"))), "f"},
      {spec(Dict().with("DOS", str("d")).with("Mac", str("m")).with("Unix", str("u"))), "u"},
      {spec(Dict().with("DOS", str("d")).with("Mac", str("m"))), "m"},
      {spec(Dict().with("DOS", str("d"))), "d"},
      {spec(Dict().with("UF", name("n")).with("F", str("f"))), "f"},
      {spec(Dict().with("UF", str(std::string("\xFE\xFF\x00\xE9", 4)))), "\xC3\xA9"},
      {spec(Dict()), ""},
      {Dict().with("F", Object(3)), ""},
      {Dict(), ""},
  };
  for (const auto& [dict, expected] : cases) EXPECT_EQ(action::file_spec(*doc, dict), expected);
}

TEST(ActionJsText, StringStreamOrNothing) {
  Objects o;
  auto doc = open_document(o.f);
  ASSERT_TRUE(doc);
  EXPECT_EQ(action::js_text(*doc, Dict().with("JS", str("a()")), "JS"), "a()");
  EXPECT_EQ(action::js_text(*doc, Dict().with("JS", Object(o.script)), "JS"), "app.alert('hi');");
  EXPECT_EQ(action::js_text(*doc, Dict().with("JS", Object(o.dest_array)), "JS"), std::nullopt);
  EXPECT_EQ(action::js_text(*doc, Dict().with("JS", name("a")), "JS"), std::nullopt);
  EXPECT_EQ(action::js_text(*doc, Dict(), "JS"), std::nullopt);
  EXPECT_EQ(action::js_text(*doc, Dict().with("Other", str("b()")), "Other"), "b()");
}

TEST(ActionDebug, KindNameAndValues) {
  EXPECT_EQ(action::debug(Action{Action::Thread{}}), "Thread");
  EXPECT_EQ(action::debug(Action{Action::Unknown{"Foo"}}), "Unknown(\"Foo\")");
  EXPECT_EQ(action::debug(Action{Action::Uri{"https://a"}}), "Uri(\"https://a\")");
  EXPECT_EQ(action::debug(Action{Action::GoTo{{2, {DestKind::Fit{}}}}}),
            "GoTo(Destination { page: 2, kind: Fit })");
  EXPECT_EQ(action::debug(Action{Action::Hide{{"a"}, false}}),
            "Hide { targets: [\"a\"], hide: false }");
  EXPECT_EQ(action::kind_name(Action{Action::RichMediaExecute{}}), "RichMediaExecute");
}

}  // namespace
