// Spell checking under the installed en_US hunspell dictionary: the word filters, what a
// check of comments and form fields finds, and the Check Spelling window.

#include "app/comment/spelling/spell.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "fakes.h"
#include "headless_gui.h"
#include "pdf_fixture.h"

namespace spell_tests {

namespace sp = tirven::spell;
namespace tobj = quorsel_core::obj;
namespace fixture = quorsel_core::testing;
namespace tfakes = tirven::fakes;

std::unique_ptr<sp::Dictionary> en_us() { return sp::find_dictionary(sp::default_folders(), "en_US"); }

TEST(SpellWords, FiltersThenTheDictionaryDecide) {
  const auto dict = en_us();
  ASSERT_TRUE(dict) << "hunspell-en-us is installed by scripts/setup";
  struct Case {
    const char* word;
    bool reported;
  };
  const Case cases[] = {
      {"teh", true},         {"teh,", true},        {"(teh)", true},      {"Hello", false},
      {"hello", false},      {"(Hello)", false},    {"ab", false},        {"\u00e9", false},
      {"abc123", false},     {"x\u00b2", false},    {"3rd", false},       {"e-mail", false},
      {"rock\u2019n\u2019roll", false},             {"...", false},       {"", false},
      // Misspellings built on a stem are reported; right inflections are not.
      {"childs", true},      {"goed", true},        {"writed", true},     {"stopped", false},
      {"studies", false},    {"John's", false},     {"biggest", false},   {"Recieve", true},
  };
  for (const Case& c : cases) EXPECT_EQ(sp::misspelled(*dict, c.word), c.reported) << c.word;
}

TEST(SpellWords, TheUsersLanguageFallsBackToEnglish) {
  const std::pair<const char*, const char*> locales[] = {
      {"de_DE.UTF-8", "de_DE"}, {"fr_CA@euro", "fr_CA"}, {"en_US", "en_US"}, {"C", ""}, {"POSIX", ""}, {"", ""}};
  for (const auto& [locale, lang] : locales) EXPECT_EQ(sp::language_of(locale), lang) << locale;
  const auto fallback = sp::find_dictionary(sp::default_folders(), "xx_YY");
  ASSERT_TRUE(fallback);
  EXPECT_TRUE(sp::misspelled(*fallback, "teh"));
  EXPECT_FALSE(sp::find_dictionary({}, "en_US"));
  EXPECT_FALSE(sp::find_dictionary({"/nonexistent"}, "en_US"));
}

// Page 1: a note "teh cat teh, Hello"; page 2: a FreeText with only right or skipped words and
// the text field Name; a text field without a widget, a check box and an empty text field.
fixture::PdfFixture spelling_form() {
  auto f = fixture::page_document(2);
  const tobj::ObjRef page1{3, 0}, page2{5, 0};
  const auto note = f.add(tobj::Object(tobj::Dict::typed("Annot")
                                           .with("Subtype", tobj::Object::name("Text"))
                                           .with("Rect", tobj::Object::rect({10, 10, 30, 30}))
                                           .with("Contents", tobj::Object::string("teh cat teh, Hello"))));
  const auto box = f.add(tobj::Object(tobj::Dict::typed("Annot")
                                          .with("Subtype", tobj::Object::name("FreeText"))
                                          .with("Rect", tobj::Object::rect({10, 10, 90, 30}))
                                          .with("Contents", tobj::Object::string("e-mail 3rd (Hello) ab"))));
  const auto name = f.add(tobj::Object(tobj::Dict::typed("Annot")
                                           .with("Subtype", tobj::Object::name("Widget"))
                                           .with("FT", tobj::Object::name("Tx"))
                                           .with("T", tobj::Object::string("Name"))
                                           .with("V", tobj::Object::string("Recieve"))
                                           .with("P", tobj::Object(page2))
                                           .with("Rect", tobj::Object::rect({100, 100, 200, 120}))));
  const auto bare = f.add(tobj::Object(tobj::Dict()
                                           .with("FT", tobj::Object::name("Tx"))
                                           .with("T", tobj::Object::string("Bare"))
                                           .with("V", tobj::Object::string("Wrold"))));
  const auto tick = f.add(tobj::Object(tobj::Dict()
                                           .with("FT", tobj::Object::name("Btn"))
                                           .with("T", tobj::Object::string("Tick"))
                                           .with("V", tobj::Object::name("Recieve"))));
  const auto empty = f.add(tobj::Object(tobj::Dict().with("FT", tobj::Object::name("Tx")).with("T", tobj::Object::string("Empty"))));
  f.objects.at(page1).as_dict()->set("Annots", tobj::Object(tobj::Array{tobj::Object(note)}));
  f.objects.at(page2).as_dict()->set("Annots", tobj::Object(tobj::Array{tobj::Object(box), tobj::Object(name)}));
  fixture::catalog_of(f).set(
      "AcroForm", tobj::Object(tobj::Dict().with(
                      "Fields", tobj::Object(tobj::Array{tobj::Object(name), tobj::Object(bare), tobj::Object(tick),
                                                         tobj::Object(empty)}))));
  return f;
}

struct SpellRig {
  tirven::testing::HeadlessGui gui;
  tfakes::AppHarness h;
  SpellRig() {
    h.app.tabs.emplace_back(*fixture::open_document(spelling_form()), h.app.prefs);
    h.app.active = 0;
  }
  sp::State& st() { return tirven::ext::state<sp::State>(h.app); }
  auto draw() {
    return [this] { sp::dialog(h.app); };
  }
  void frame() { gui.frame(draw()); }
};

TEST(SpellCheck, CommentsAndTextFieldsAreCheckedInOrder) {
  SpellRig r;
  const auto dict = en_us();
  ASSERT_TRUE(dict);
  const std::vector<sp::Finding> want = {
      {"teh", "Sticky Note comment", 0},
      {"teh,", "Sticky Note comment", 0},
      {"Recieve", "field \u201cName\u201d", 1},
      {"Wrold", "field \u201cBare\u201d", 0},
  };
  EXPECT_EQ(sp::check(*dict, *r.h.app.active_tab()), want);
}

TEST(SpellCheck, TheWindowListsIgnoresAndChecksAgain) {
  SpellRig r;
  r.frame();
  EXPECT_FALSE(r.gui.shows("Check Spelling"));
  sp::open(r.h.app);
  r.frame();
  r.frame();
  EXPECT_EQ(r.gui.find_all("teh").size(), 1u);
  EXPECT_TRUE(r.gui.shows("teh,"));
  EXPECT_EQ(r.gui.find_all("in Sticky Note comment, page 1").size(), 2u);
  EXPECT_TRUE(r.gui.shows("Recieve"));
  EXPECT_TRUE(r.gui.shows("in field \u201cName\u201d, page 2"));
  EXPECT_TRUE(r.gui.shows("in field \u201cBare\u201d, page 1"));
  EXPECT_FALSE(r.gui.shows(sp::kNothingFound));

  // Ignore on "teh," keeps the bare "teh".
  ASSERT_TRUE(r.gui.click("Ignore", r.draw(), 1));
  EXPECT_TRUE(r.st().ignored.contains("teh,"));
  EXPECT_FALSE(r.gui.shows("teh,"));
  EXPECT_TRUE(r.gui.shows("teh"));
  // The ignore set survives Check again.
  ASSERT_TRUE(r.gui.click("Check again", r.draw()));
  r.frame();
  EXPECT_TRUE(r.st().results.has_value());
  EXPECT_FALSE(r.gui.shows("teh,"));
  EXPECT_TRUE(r.gui.shows("teh"));
  // Go on the field shown on page 2 moves there.
  ASSERT_TRUE(r.gui.click("Go", r.draw(), 1));
  ASSERT_TRUE(r.h.app.active_tab()->nav_target.has_value());
  EXPECT_EQ(r.h.app.active_tab()->nav_target->page, 1u);
  // Ignoring the rest leaves the empty message.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(r.gui.click("Ignore", r.draw()));
  EXPECT_TRUE(r.gui.shows(sp::kNothingFound));
}

TEST(SpellCheck, WithoutADictionaryTheErrorShowsAndNoWindow) {
  SpellRig r;
  r.st().folders.clear();
  sp::open(r.h.app);
  r.frame();
  EXPECT_FALSE(r.st().open);
  EXPECT_EQ(r.h.app.dialogs.error, std::string(sp::kNoDictionary));
  EXPECT_FALSE(r.gui.shows("Check Spelling"));
}

TEST(SpellCheck, NoTabNoFindings) {
  tirven::testing::HeadlessGui gui;
  tfakes::AppHarness h;
  sp::open(h.app);
  gui.frame([&] { sp::dialog(h.app); });
  EXPECT_FALSE(tirven::ext::state<sp::State>(h.app).results.has_value());
  EXPECT_TRUE(gui.shows(sp::kNothingFound));
}

// The trimmed word when the filters let it reach the dictionary; empty otherwise. Plain ASCII
// is enough for the licence text.
std::string eligible(const std::string& w) {
  const auto alnum = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
  std::size_t a = 0, b = w.size();
  while (a < b && !alnum(w[a])) ++a;
  while (b > a && !alnum(w[b - 1])) --b;
  const std::string t = w.substr(a, b - a);
  if (t.size() < 3) return {};
  for (const char c : t)
    if (!std::isalpha(static_cast<unsigned char>(c)) && c != '\'') return {};
  return t;
}

TEST(SpellCheck, AgreesWithTheHunspellProgramOnTheGplWithTwentyTypos) {
  std::ifstream in("/usr/share/common-licenses/GPL-3");
  ASSERT_TRUE(in) << "base-files provides the licence text";
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  ASSERT_GT(words.size(), 5000u);
  const char* typos[] = {"recieve", "teh", "seperate", "occured", "definately", "untill", "wich", "thier",
                         "beleive", "goverment", "arguement", "enviroment", "neccessary", "publically",
                         "acheive", "begining", "comming", "existance", "independant", "libary"};
  for (std::size_t i = 0; i < 20; ++i) words.insert(words.begin() + static_cast<std::ptrdiff_t>(i * 250 + 7), typos[i]);

  // One FreeText comment per 400 words on a single page.
  auto f = fixture::page_document(1);
  tobj::Array annots;
  for (std::size_t at = 0; at < words.size(); at += 400) {
    std::string text;
    for (std::size_t i = at; i < std::min(words.size(), at + 400); ++i) text += (i > at ? " " : "") + words[i];
    annots.emplace_back(f.add(tobj::Object(tobj::Dict::typed("Annot")
                                               .with("Subtype", tobj::Object::name("FreeText"))
                                               .with("Rect", tobj::Object::rect({10, 10, 90, 30}))
                                               .with("Contents", tobj::Object::string(text)))));
  }
  f.objects.at(tobj::ObjRef{3, 0}).as_dict()->set("Annots", tobj::Object(std::move(annots)));
  tfakes::AppHarness h;
  h.app.tabs.emplace_back(*fixture::open_document(f), h.app.prefs);
  const auto dict = en_us();
  ASSERT_TRUE(dict);
  std::vector<std::string> found;
  for (const auto& finding : sp::check(*dict, h.app.tabs.back())) found.push_back(finding.word);

  // The hunspell program over the same words after the filters, one a line.
  const auto list = std::filesystem::temp_directory_path() / ("tirven-spell-" + std::to_string(::getpid()) + ".txt");
  {
    std::ofstream out(list);
    for (const auto& w : words)
      if (const auto t = eligible(w); !t.empty()) out << t << "\n";
  }
  const std::string cmd = "LC_ALL=C.UTF-8 hunspell -d en_US -i utf-8 -l < '" + list.string() + "'";
  FILE* pipe = ::popen(cmd.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> unknown;
  char buf[256];
  while (std::fgets(buf, sizeof buf, pipe) != nullptr) {
    std::string line(buf);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    unknown.insert(line);
  }
  EXPECT_EQ(::pclose(pipe), 0);
  std::filesystem::remove(list);
  std::vector<std::string> want;
  for (const auto& w : words)
    if (const auto t = eligible(w); !t.empty() && unknown.contains(t)) want.push_back(w);
  for (const char* typo : typos) EXPECT_TRUE(std::find(want.begin(), want.end(), typo) != want.end()) << typo;
  EXPECT_EQ(found, want);
}

}  // namespace spell_tests
