// The workflow file: its fixed layout, the reader's tolerance and refusals, round trips and
// the typed parameter accessors.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "actions/catalogue.h"
#include "actions/sequence.h"

namespace {

namespace sq = quorsel_actions::sequence;

sq::Item plain(std::string name, std::string kind, std::optional<std::string> value) {
  return sq::Item{std::move(name), std::move(kind), std::move(value), {}, false};
}

sq::Item list_of(std::string name, std::vector<sq::Item> children) {
  return sq::Item{std::move(name), {}, std::nullopt, std::move(children), true};
}

sq::Command command(std::string name, std::vector<sq::Item> items, bool pause = false,
                    std::optional<bool> prompt = std::nullopt) {
  return sq::Command{std::move(name), std::move(items), pause, prompt};
}

std::string crlf(std::string_view lf_text) {
  std::string out;
  for (const char c : lf_text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

TEST(SequenceWrite, FixedLayoutWithEveryStepKindEscapesAndNestedLists) {
  sq::Sequence s;
  s.title = "R&D <\"x\"> it's";
  s.description = "a\tb\nc\rd";
  s.major_version = 3;
  s.minor_version = 7;
  s.groups.push_back(sq::Group{
      "One",
      {command("Tirven:SearchAndRedact",
               {plain("Terms", "text", "alpha\nbeta"), plain("Empty", "text", ""), plain("Absent", "", std::nullopt),
                list_of("LeaveAsIs", {plain("Title", "boolean", "true"), list_of("Inner", {})})},
               true, false),
       sq::Instruction{"Look & see", true}, sq::Separator{}, command("Bare", {}, false, std::nullopt)}});
  s.groups.push_back(sq::Group{"", {command("X", {}, false, true)}});
  const std::string expected = crlf(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<Workflow xmlns=\"http://ns.adobe.com/acrobat/workflow/2012\" title=\"R&amp;D &lt;&quot;x&quot;&gt; it's\" "
      "description=\"a&#9;b&#10;c&#13;d\" majorVersion=\"3\" minorVersion=\"7\">\n"
      "\t<Group label=\"One\">\n"
      "\t\t<Command name=\"Tirven:SearchAndRedact\" pauseBefore=\"true\" promptUser=\"false\">\n"
      "\t\t\t<Items>\n"
      "\t\t\t\t<Item name=\"Terms\" type=\"text\" value=\"alpha&#10;beta\"/>\n"
      "\t\t\t\t<Item name=\"Empty\" type=\"text\" value=\"\"/>\n"
      "\t\t\t\t<Item name=\"Absent\" type=\"\"/>\n"
      "\t\t\t\t<Items name=\"LeaveAsIs\">\n"
      "\t\t\t\t\t<Item name=\"Title\" type=\"boolean\" value=\"true\"/>\n"
      "\t\t\t\t\t<Items name=\"Inner\">\n"
      "\t\t\t\t\t</Items>\n"
      "\t\t\t\t</Items>\n"
      "\t\t\t</Items>\n"
      "\t\t</Command>\n"
      "\t\t<Instruction label=\"Look &amp; see\" pauseBefore=\"true\"/>\n"
      "\t\t<Separator/>\n"
      "\t\t<Command name=\"Bare\" pauseBefore=\"false\"/>\n"
      "\t</Group>\n"
      "\t<Group label=\"\">\n"
      "\t\t<Command name=\"X\" pauseBefore=\"false\" promptUser=\"true\"/>\n"
      "\t</Group>\n"
      "</Workflow>\n");
  EXPECT_EQ(sq::write(s), expected);
  const auto back = sq::parse(expected);
  ASSERT_TRUE(back) << back.error().display();
  EXPECT_EQ(*back, s);
}

struct ParseCase {
  const char* name;
  std::string input;
  sq::Sequence expected;
};

sq::Sequence seq_of(std::vector<sq::Group> groups, std::string title = "") {
  sq::Sequence s;
  s.title = std::move(title);
  s.groups = std::move(groups);
  return s;
}

sq::Sequence versions(std::uint32_t major, std::uint32_t minor) {
  sq::Sequence s;
  s.major_version = major;
  s.minor_version = minor;
  return s;
}

TEST(SequenceParse, ToleratedInputs) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::vector<ParseCase> cases = {
      {"byte-order marks", bom + bom + "<Workflow title=\"T\"/>", seq_of({}, "T")},
      {"invalid UTF-8 becomes U+FFFD", "<Workflow title=\"a\xFF" "b\"/>", seq_of({}, "a\xEF\xBF\xBD" "b")},
      {"commands outside groups collect in trailing unlabelled groups",
       "<Workflow><Command name=\"A\"/><Group label=\"L\"/><Command name=\"B\"/><Command name=\"C\"/></Workflow>",
       seq_of({sq::Group{"", {command("A", {})}}, sq::Group{"L", {}},
               sq::Group{"", {command("B", {}), command("C", {})}}})},
      {"items without the container",
       "<Workflow><Group label=\"g\"><Command name=\"A\"><Item name=\"x\" type=\"t\" value=\"1\"/></Command>"
       "</Group></Workflow>",
       seq_of({sq::Group{"g", {command("A", {plain("x", "t", "1")})}}})},
      {"nested list items; items inside an Item follow it",
       "<Workflow><Group label=\"g\"><Command name=\"A\"><Items><Items name=\"L\"><Item name=\"a\"/>"
       "<Items name=\"M\"><Item name=\"b\" value=\"\"/></Items><Items name=\"E\"/></Items>"
       "<Item name=\"p\"><Item name=\"q\"/></Item></Items></Command></Group></Workflow>",
       seq_of({sq::Group{"g",
                         {command("A", {list_of("L", {plain("a", "", std::nullopt),
                                                      list_of("M", {plain("b", "", "")}), list_of("E", {})}),
                                        plain("p", "", std::nullopt), plain("q", "", std::nullopt)})}}})},
      {"namespace prefixes on elements and attributes",
       "<w:Workflow xmlns:w=\"urn:x\" w:title=\"T\"><w:Group label=\"g\"><w:Command w:name=\"A\" "
       "w:promptUser=\"yes\"/></w:Group></w:Workflow>",
       seq_of({sq::Group{"g", {command("A", {}, false, false)}}}, "T")},
      {"flags and the old name prefix",
       "<Workflow><Group label=\"g\"><Command name=\"Sarve:Flatten\" pauseBefore=\"1\" promptUser=\"true\"/>"
       "<Command name=\"Sarve\" pauseBefore=\"TRUE\"/><Instruction label=\"i\" pauseBefore=\"true\"/>"
       "<Separator/></Group></Workflow>",
       seq_of({sq::Group{"g",
                         {command("Tirven:Flatten", {}, true, true), command("Sarve", {}),
                          sq::Instruction{"i", true}, sq::Separator{}}}})},
      {"a second Workflow discards the first",
       "<r><Workflow title=\"A\"><Group label=\"g\"/></Workflow><Workflow title=\"B\"/></r>", seq_of({}, "B")},
      {"other elements are read through, a group opened inside another discards it",
       "<Workflow><x><Group label=\"g\"><Separator/></Group></x><Group label=\"a\"><Separator/>"
       "<Group label=\"b\"><Instruction label=\"i\"/></Group></Group></Workflow>",
       seq_of({sq::Group{"g", {sq::Separator{}}}, sq::Group{"b", {sq::Instruction{"i", false}}}})},
      {"character references and predefined entities decode",
       "<Workflow title=\"a&#10;b&amp;&lt;&#x9;\"/>", seq_of({}, "a\nb&<\t")},
      {"raw line breaks in attributes become spaces", "<Workflow title=\"a\nb\tc\"/>", seq_of({}, "a b c")},
      {"a declared entity in a value counts as absent",
       "<!DOCTYPE Workflow [<!ENTITY e \"x\">]><Workflow title=\"&e;\" description=\"d\"/>",
       [] {
         auto s = seq_of({});
         s.description = "d";
         return s;
       }()},
      {"majorVersion x, minorVersion +3", "<Workflow majorVersion=\"x\" minorVersion=\"+3\"/>", versions(1, 3)},
      {"a leading space is not trimmed", "<Workflow majorVersion=\"7\" minorVersion=\" 3\"/>", versions(7, 0)},
      {"overflow and a lone plus", "<Workflow majorVersion=\"4294967296\" minorVersion=\"+\"/>", versions(1, 0)},
      {"largest version", "<Workflow majorVersion=\"4294967295\" minorVersion=\"0\"/>", versions(4294967295u, 0)},
      {"an encoding declaration does not change the reading",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Workflow title=\"\xC3\xA9\"/>", seq_of({}, "\xC3\xA9")},
  };
  for (const auto& c : cases) {
    const auto got = sq::parse(c.input);
    ASSERT_TRUE(got) << c.name << ": " << got.error().display();
    EXPECT_EQ(*got, c.expected) << c.name;
  }
}

TEST(SequenceParse, Refusals) {
  struct Refusal {
    const char* input;
    sq::ParseError::Kind kind;
  };
  const std::vector<Refusal> cases = {
      {"<Other><Thing/></Other>", sq::ParseError::Kind::NoWorkflow},
      {"<Workflow><Group></Workflow>", sq::ParseError::Kind::Xml},
      {"<Workflow/></Group>", sq::ParseError::Kind::Xml},
      {"<Workflow title=\"&undeclared;\"/>", sq::ParseError::Kind::Xml},
      {"", sq::ParseError::Kind::Xml},
      {"<Workflow><a></b></Workflow>", sq::ParseError::Kind::Xml},
  };
  for (const auto& c : cases) {
    const auto got = sq::parse(std::string_view(c.input));
    ASSERT_FALSE(got) << c.input;
    EXPECT_EQ(got.error().kind, c.kind) << c.input;
    const std::string text = got.error().display();
    if (c.kind == sq::ParseError::Kind::NoWorkflow) {
      EXPECT_EQ(text, "the file is not an action sequence (no Workflow element)");
    } else {
      EXPECT_TRUE(text.starts_with("the action file is not valid XML: ")) << text;
      EXPECT_GT(text.size(), std::string_view("the action file is not valid XML: ").size()) << c.input;
    }
  }
}

// Generated sequences use what the file keeps: list items carry only a name and children.
class SequenceGen {
 public:
  explicit SequenceGen(unsigned seed) : rng_(seed) {}

  sq::Sequence make() {
    sq::Sequence s;
    s.title = text();
    s.description = text();
    s.major_version = static_cast<std::uint32_t>(rng_());
    s.minor_version = static_cast<std::uint32_t>(rng_() % 5);
    for (int g = pick(4); g > 0; --g) {
      sq::Group group{pick(2) ? text() : std::string(), {}};
      for (int n = pick(5); n > 0; --n) group.steps.push_back(step());
      s.groups.push_back(std::move(group));
    }
    // A trailing unlabelled group of the reader's making is not made here, so equal groups stay apart.
    return s;
  }

 private:
  int pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }

  std::string text() {
    static const std::vector<std::string> pieces = {"a", "Z", " ", "&", "<", ">", "\"", "'", "\t", "\n", "\r",
                                                    "\xC3\xA9", "\xE2\x80\x9C", "&amp;", "]]>", "<<page>>"};
    std::string out;
    for (int n = pick(6); n > 0; --n) out += pieces[static_cast<std::size_t>(pick(static_cast<int>(pieces.size())))];
    return out;
  }

  sq::Item item(int depth) {
    if (depth < 3 && pick(4) == 0) {
      sq::Item l = list_of(text(), {});
      for (int n = pick(3); n > 0; --n) l.items.push_back(item(depth + 1));
      return l;
    }
    return plain(text(), text(), pick(3) ? std::optional<std::string>(text()) : std::nullopt);
  }

  sq::Step step() {
    switch (pick(3)) {
      case 0: {
        sq::Command c = command(text(), {}, pick(2) == 1,
                                pick(3) == 0 ? std::nullopt : std::optional<bool>(pick(2) == 1));
        for (int n = pick(4); n > 0; --n) c.items.push_back(item(0));
        return c;
      }
      case 1: return sq::Instruction{text(), pick(2) == 1};
      default: return sq::Separator{};
    }
  }

  std::mt19937 rng_;
};

TEST(SequenceRoundTrip, GeneratedAndBuiltinSequencesReadBackEqual) {
  std::vector<sq::Sequence> all = quorsel_actions::builtin();
  for (unsigned seed = 1; seed <= 40; ++seed) {
    auto s = SequenceGen(seed).make();
    // An unlabelled group directly after another would merge only when read from loose steps;
    // inside Group elements they stay apart, which this checks too.
    all.push_back(std::move(s));
  }
  for (std::size_t i = 0; i < all.size(); ++i) {
    const std::string text = sq::write(all[i]);
    const auto back = sq::parse(text);
    ASSERT_TRUE(back) << i << ": " << back.error().display() << "\n" << text;
    EXPECT_EQ(*back, all[i]) << i << "\n" << text;
    EXPECT_EQ(sq::write(*back), text) << i;
  }
}

std::string run_capture(const std::string& cmd, int* status) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) {
    *status = -1;
    return out;
  }
  char buf[4096];
  std::size_t n = 0;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  *status = pclose(p);
  return out;
}

TEST(SequenceWrite, WrittenFilesPassXmllintAndTermsKeepTheirLines) {
  const auto dir = std::filesystem::temp_directory_path() / ("tirven-sequ-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::vector<sq::Sequence> all = quorsel_actions::builtin();
  all.push_back(SequenceGen(7).make());
  auto redact = quorsel_actions::new_command("Tirven:SearchAndRedact");
  redact.set("Terms", "text", "first term\nsecond\r\nthird\tpart");
  all.push_back(seq_of({sq::Group{"g", {redact}}}));
  for (std::size_t i = 0; i < all.size(); ++i) {
    const auto path = dir / ("s" + std::to_string(i) + ".sequ");
    std::ofstream(path, std::ios::binary) << sq::write(all[i]);
    int status = 0;
    const auto out = run_capture("xmllint --noout '" + path.string() + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << i << ": " << out;
  }
  int status = 0;
  const auto terms = run_capture("xmllint --xpath \"string(//*[local-name()='Item'][@name='Terms']/@value)\" '" +
                                     (dir / ("s" + std::to_string(all.size() - 1) + ".sequ")).string() + "'",
                                 &status);
  EXPECT_EQ(status, 0);
  // xmllint ends what it prints with a line feed of its own.
  EXPECT_EQ(terms, "first term\nsecond\r\nthird\tpart\n");
  std::filesystem::remove_all(dir);
}

TEST(SequenceCommand, TypedAccessors) {
  sq::Command c = command("C", {plain("n", "integer", " 42 "), plain("neg", "", "-7"), plain("plus", "", "+"),
                                plain("bad", "", "4x"), plain("empty", "", ""), plain("none", "", std::nullopt),
                                plain("big", "", "9223372036854775808"), plain("min", "", "-9223372036854775808"),
                                plain("t", "", "true"), plain("one", "", "1"), plain("T", "", "TRUE"),
                                plain("yes", "", "yes"), plain("pad", "", " true"), list_of("n", {}),
                                plain("n", "", "99")});
  struct IntCase {
    const char* name;
    std::int64_t expected;
  };
  for (const IntCase& ic : std::vector<IntCase>{{"n", 42}, {"neg", -7}, {"plus", 5}, {"bad", 5}, {"empty", 5},
                                                {"none", 5}, {"missing", 5}, {"big", 5},
                                                {"min", std::numeric_limits<std::int64_t>::min()}}) {
    EXPECT_EQ(c.integer(ic.name, 5), ic.expected) << ic.name;
  }
  struct BoolCase {
    const char* name;
    bool fallback;
    bool expected;
  };
  for (const BoolCase& bc : std::vector<BoolCase>{{"t", false, true}, {"one", false, true}, {"T", true, false},
                                                  {"yes", true, false}, {"pad", true, false}, {"empty", true, false},
                                                  {"none", true, true}, {"missing", false, false}}) {
    EXPECT_EQ(c.boolean(bc.name, bc.fallback), bc.expected) << bc.name;
  }
  EXPECT_EQ(c.text("n"), " 42 ");
  EXPECT_EQ(c.text("none"), "");
  EXPECT_EQ(c.text("missing"), "");

  // set: the first plain item changes, a list item of the name and later duplicates stay.
  c.set("n", "text", "1");
  EXPECT_EQ(c.items[0], plain("n", "text", "1"));
  EXPECT_EQ(c.items.back(), plain("n", "", "99"));
  EXPECT_TRUE(c.items[13].list);
  const auto count = c.items.size();
  c.set("fresh", "boolean", "false");
  ASSERT_EQ(c.items.size(), count + 1);
  EXPECT_EQ(c.items.back(), plain("fresh", "boolean", "false"));
}

TEST(SequenceCommand, LeaveAsIsNeedsExactlyTrueInATopLevelList) {
  const sq::Command c = command(
      "GeneralInfo", {plain("Title", "text", "x"),
                      list_of("LeaveAsIs", {plain("Title", "boolean", "true"), plain("Author", "boolean", "1"),
                                            list_of("Deep", {plain("Subject", "", "true")})}),
                      plain("Keywords", "", "true")});
  EXPECT_TRUE(sq::leave_as_is(c, "Title"));
  EXPECT_FALSE(sq::leave_as_is(c, "Author"));
  EXPECT_FALSE(sq::leave_as_is(c, "Subject"));
  EXPECT_FALSE(sq::leave_as_is(c, "Keywords"));
  EXPECT_FALSE(sq::leave_as_is(command("X", {plain("LeaveAsIs", "", "true")}), "LeaveAsIs"));
}

}  // namespace
