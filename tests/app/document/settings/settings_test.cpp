// The preferences record: its exact file form, the strict reader, and the upkeep of the
// recent files, saved signatures and remembered views.

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "app/document/settings/settings.h"
#include "pdf_fixture.h"

namespace {

namespace fs = std::filesystem;
using quorsel_core::testing::ScopedEnv;
using tirven::prefs::Prefs;
using tirven::prefs::RememberedViews;
using tirven::prefs::SavedSignature;

// The default record as the file holds it, byte for byte.
constexpr std::string_view kGoldenDefaults = R"({
  "author": "tester",
  "email": "",
  "organization": "",
  "theme": "System",
  "shell": {
    "open_in_new_window": false,
    "quick_access": [
      "file.open",
      "file.save",
      "file.print",
      "edit.undo",
      "edit.redo"
    ],
    "quick_access_below": false,
    "hidden_toolbar_groups": [],
    "shortcuts": {},
    "single_key_accelerators": true,
    "smooth_text_and_line_art": true,
    "smooth_images": true,
    "high_contrast": false,
    "focus_indicators": true,
    "plugins": [],
    "classic_layout": false
  },
  "restore_last_session": false,
  "remember_view": true,
  "recent_files": [],
  "max_recent": 20,
  "last_session": [],
  "default_layout": "SingleContinuous",
  "default_zoom": "FitWidth",
  "default_zoom_value": 1.0,
  "show_gaps": true,
  "cover_page": false,
  "smooth_text": true,
  "show_page_labels": true,
  "resolution_scale": 1.0,
  "units": "Inches",
  "show_rulers": false,
  "show_grid": false,
  "snap_to_grid": false,
  "grid_spacing": 36.0,
  "show_coordinates": false,
  "line_weights": true,
  "doc_colors": "Document",
  "custom_page_bg": [
    255,
    255,
    255
  ],
  "custom_text": [
    0,
    0,
    0
  ],
  "only_change_black_text": false,
  "comment_font_size": 12.0,
  "popup_opacity": 0.95,
  "print_notes_and_popups": false,
  "show_comment_connector": true,
  "default_highlight": [
    255,
    230,
    0
  ],
  "default_note": [
    255,
    209,
    0
  ],
  "default_shape": [
    228,
    30,
    40
  ],
  "default_line_width": 1.0,
  "default_opacity": 1.0,
  "keep_tool_selected": false,
  "highlight_fields": true,
  "field_highlight_color": [
    204,
    215,
    255
  ],
  "required_field_color": [
    255,
    0,
    0
  ],
  "auto_calculate": true,
  "auto_complete": true,
  "form_history": [],
  "enable_javascript": true,
  "uri_policy": "Ask",
  "allowed_hosts": [],
  "blocked_hosts": [],
  "allow_launch_actions": false,
  "voice": "",
  "speech_rate": 180,
  "read_mode_tts": "Infer",
  "fs_transition": "None",
  "fs_ignore_transitions": false,
  "show_guides": true,
  "enable_multimedia": true,
  "fs_advance_seconds": null,
  "fs_loop": false,
  "fs_escape_exits": true,
  "fs_background": [
    0,
    0,
    0
  ],
  "fs_navigation_bar": true,
  "search_whole_words": false,
  "search_case_sensitive": false,
  "search_diacritics": false,
  "search_bookmarks": false,
  "search_comments": false,
  "signatures": [],
  "initials": [],
  "sig_appearance": {
    "graphic": "name",
    "image": null,
    "show_name": true,
    "show_date": true,
    "show_reason": true,
    "show_location": true,
    "show_dn": false,
    "show_labels": true
  },
  "tsa_url": "",
  "embed_timestamp": true,
  "check_revocation_online": false,
  "override_tag_order": false,
  "fill_sign_color": [
    0,
    0,
    0
  ],
  "measure_scale_page": 1.0,
  "measure_scale_real": 1.0,
  "measure_units": "in",
  "measure_snap": true,
  "measure_precision": 2,
  "measure_use_document_scale": true,
  "nav_pane_width": 220.0,
  "show_nav_pane": true,
  "show_tools_pane": false,
  "custom_stamps": [],
  "trusted_certs": [],
  "trust_system_roots": true,
  "digital_ids": []
})";

TEST(PrefsRecord, DefaultRecordIsWrittenExactly) {
  ScopedEnv user("USER", "tester");
  EXPECT_EQ(Prefs{}.serialize(), kGoldenDefaults);
}

TEST(PrefsRecord, AuthorComesFromUserThenUsername) {
  {
    ScopedEnv user("USER", nullptr);
    ScopedEnv name("USERNAME", "win");
    EXPECT_EQ(Prefs{}.author, "win");
  }
  {
    ScopedEnv user("USER", nullptr);
    ScopedEnv name("USERNAME", nullptr);
    EXPECT_EQ(Prefs{}.author, "");
  }
}

// A cleared author leaves no gap where a name shows: the account's name stands in.
TEST(PrefsRecord, AuthorOrAccountFallsBackToTheLoginName) {
  Prefs p;
  p.author = "Ann Example";
  EXPECT_EQ(p.author_or_account(), "Ann Example");
  p.author = "  ";
  {
    ScopedEnv user("USER", "tester");
    EXPECT_EQ(p.author_or_account(), "tester");
  }
  {
    ScopedEnv user("USER", nullptr);
    ScopedEnv name("USERNAME", nullptr);
    passwd* entry = getpwuid(getuid());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(p.author_or_account(), entry->pw_name);
    EXPECT_FALSE(p.author_or_account().empty());
  }
}

// A record with every kind of value away from its default survives writing and reading.
TEST(PrefsRecord, ChangedRecordReadsBackEqual) {
  Prefs p;
  p.author = "A \"quoted\" \\ name\n\x01 é/";
  p.theme = tirven::prefs::Theme::Dark;
  p.shell.shortcuts = {{"view.zoom_in", "ctrl+I"}, {"file.open", ""}};
  p.shell.plugins = {{"one", "abc"}};
  p.shell.quick_access = {};
  p.recent_files = {"/a/b.pdf", "rel/c.pdf"};
  p.max_recent = 5;
  p.default_zoom_value = 1.1f;
  p.custom_text = {1, 2, 3};
  p.form_history = {{"name", "value"}};
  p.speech_rate = 4294967295u;
  p.fs_advance_seconds = 2.5f;
  p.signatures = {SavedSignature{SavedSignature::Typed{"Me", "Times-BoldItalic"}},
                  SavedSignature{SavedSignature::Drawn{{{{0, 0}, {1.5f, 2}}, {}}, 300, 100}},
                  SavedSignature{SavedSignature::Image{"/s/signature-1.png", 640, 200}}};
  p.sig_appearance.graphic = "drawn";
  p.sig_appearance.image = "/pic.png";
  p.sig_appearance.show_dn = true;
  p.measure_precision = 4;

  const std::string text = p.serialize();
  auto back = Prefs::deserialize(text);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(back->serialize(), text);
  EXPECT_EQ(back->author, p.author);
  EXPECT_EQ(back->shell, p.shell);
  EXPECT_EQ(back->signatures, p.signatures);
  EXPECT_EQ(back->sig_appearance, p.sig_appearance);
  EXPECT_EQ(back->default_zoom_value, 1.1f);
  EXPECT_EQ(back->fs_advance_seconds, 2.5f);
  // Shortcuts are written sorted by command id.
  EXPECT_LT(text.find("\"file.open\": \"\""), text.find("\"view.zoom_in\""));
  EXPECT_NE(text.find("\"author\": \"A \\\"quoted\\\" \\\\ name\\n\\u0001 é/\""), std::string::npos);
}

TEST(PrefsRecord, PathsThatAreNotUtf8AreLeftOut) {
  Prefs p;
  p.recent_files = {"/ok.pdf", fs::path("/bad\xff.pdf"), "/also.pdf"};
  p.signatures = {SavedSignature{SavedSignature::Image{fs::path("/s/\xfe.png"), 1, 1}}};
  p.sig_appearance.image = fs::path("/\xff.png");
  auto back = Prefs::deserialize(p.serialize());
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(back->recent_files, (std::vector<fs::path>{"/ok.pdf", "/also.pdf"}));
  EXPECT_TRUE(back->signatures.empty());
  EXPECT_FALSE(back->sig_appearance.image);
}

TEST(PrefsRecord, OlderSignatureKeysMoveIntoTheListsAndAreNotWritten) {
  auto p = Prefs::deserialize(R"({"saved_signature": {"Typed": {"text": "Old", "font": "F"}},
      "signatures": [], "saved_initials": {"Typed": ["I", "F"]},
      "initials": [{"Typed": {"text": "I", "font": "F"}}]})");
  ASSERT_TRUE(p) << p.error().text();
  p->merge_older_signatures();
  EXPECT_EQ(p->signatures, (std::vector{SavedSignature{SavedSignature::Typed{"Old", "F"}}}));
  EXPECT_EQ(p->initials.size(), 1u);  // an equal entry was there already
  const std::string text = p->serialize();
  EXPECT_EQ(text.find("saved_signature"), std::string::npos);
  EXPECT_EQ(text.find("saved_initials"), std::string::npos);
}

std::string nested(std::size_t arrays) {
  return "{\"unknown\": " + std::string(arrays, '[') + std::string(arrays, ']') + "}";
}

struct ReadCase {
  const char* name;
  std::string text;
  // Empty: the read succeeds and `check` holds; else the error text contains it.
  std::string error;
  std::function<bool(const Prefs&)> check = [](const Prefs&) { return true; };
};

std::vector<ReadCase> read_cases() {
  using tirven::prefs::Theme;
  using SS = SavedSignature;
  // The defaults are taken when the case runs, under its USER.
  const auto is_default = [](const Prefs& p) { return p.serialize() == Prefs{}.serialize(); };
  return {
      {"EmptyObject", "{}", "", is_default},
      {"EmptyArray", " [ ] ", "", is_default},
      {"OnlyMaxRecent", R"({"max_recent": 5})", "",
       [](const Prefs& p) {
         Prefs want;
         want.max_recent = 5;
         return p.serialize() == want.serialize();
       }},
      {"UnknownKeySkipped", R"({"theme": "Dark", "later": {"a": [1, {"b": null}], "a": 2}})", "",
       [](const Prefs& p) { return p.theme == Theme::Dark; }},
      {"EnumAsObject", R"({"theme": {"Light": null}})", "", [](const Prefs& p) { return p.theme == Theme::Light; }},
      {"DuplicateKey", R"({"theme": "Dark", "theme": "Dark"})", "duplicate field `theme` at line 1 column 28"},
      {"DuplicateKeyInShell", "{\"shell\": {\"high_contrast\": true,\n \"high_contrast\": true}}",
       "duplicate field `high_contrast` at line 2 column 19"},
      {"ByteOrderMark", "\xEF\xBB\xBF{}", "byte order mark"},
      {"TrailingText", "{} x", "trailing characters at line 1 column 4"},
      {"TrailingWhiteSpaceOnly", "{}\n \t\r\n", "", is_default},
      {"TwoDocuments", "{}{}", "trailing characters"},
      {"EnumCase", "{\n  \"theme\": \"dark\"\n}", "unknown variant `dark` at line 2 column 12"},
      {"EnumEmpty", R"({"theme": ""})", "unknown variant"},
      {"EnumPayload", R"({"theme": {"Dark": 1}})", "expected unit variant"},
      {"EnumTwoMembers", R"({"theme": {"Dark": null, "Light": null}})", "expected one member"},
      {"EnumNumber", R"({"theme": 2})", "invalid type: a number"},
      {"SizeFraction", R"({"max_recent": 20.0})", "floating point"},
      {"SizeExponent", R"({"max_recent": 1e1})", "floating point"},
      {"SizeNegative", R"({"max_recent": -1})", "invalid value"},
      {"SizeLargest", R"({"max_recent": 18446744073709551615})", "",
       [](const Prefs& p) { return p.max_recent == std::numeric_limits<std::uint64_t>::max(); }},
      {"SizeTooLarge", R"({"max_recent": 18446744073709551616})", "expected at most"},
      {"U32TooLarge", R"({"speech_rate": 4294967296})", "expected at most 4294967295"},
      {"FloatFromInteger", R"({"default_zoom_value": 2})", "", [](const Prefs& p) { return p.default_zoom_value == 2.0f; }},
      {"FloatNegativeExponent", R"({"grid_spacing": -1.5E-1})", "", [](const Prefs& p) { return p.grid_spacing == -0.15f; }},
      {"ColourTwo", R"({"custom_text": [1, 2]})", "invalid length 2"},
      {"ColourFour", R"({"custom_text": [1, 2, 3, 4]})", "invalid length 4"},
      {"Colour256", R"({"custom_text": [0, 0, 256]})", "expected at most 255"},
      {"ColourFraction", R"({"custom_text": [0, 0, 1.0]})", "floating point"},
      {"OptionalNull", R"({"fs_advance_seconds": null})", "", [](const Prefs& p) { return !p.fs_advance_seconds; }},
      {"OptionalNumber", R"({"fs_advance_seconds": 5})", "", [](const Prefs& p) { return p.fs_advance_seconds == 5.0f; }},
      {"NullNotOptional", R"({"show_gaps": null})", "invalid type: null, expected a boolean"},
      {"SequenceForm", R"(["me", "me@example.org"])", "",
       [](const Prefs& p) { return p.author == "me" && p.email == "me@example.org" && p.max_recent == 20; }},
      {"SequenceTooLong", "[" + [] {
         std::string items = "\"a\"";
         for (int i = 1; i < 91; ++i) items += ", null";
         return items;
       }() + "]",
       "invalid length 91"},
      {"Depth127", nested(126), "", is_default},
      {"Depth128", nested(127), "recursion limit exceeded"},
      {"ShellEmpty", R"({"shell": {}})", "",
       [](const Prefs& p) { return p.shell == tirven::shell::ShellPrefs{} && p.shell.quick_access.size() == 5; }},
      {"ShellOneKey", R"({"shell": {"high_contrast": true, "future": [1]}})", "",
       [](const Prefs& p) { return p.shell.high_contrast && p.shell.focus_indicators; }},
      {"ShellEmptyList", R"({"shell": {"quick_access": []}})", "", [](const Prefs& p) { return p.shell.quick_access.empty(); }},
      {"ShellWrongType", R"({"shell": {"smooth_images": "yes"}})", "expected a boolean"},
      {"ShellGrantMissingDigest", R"({"shell": {"plugins": [{"id": "x"}]}})", "missing field `digest`"},
      {"SignatureAsString", R"({"signatures": ["Typed"]})", "invalid type: a string"},
      {"SignatureTypedArray", R"({"signatures": [{"Typed": ["a", "F"]}, {"Typed": {"font": "F", "x": 1, "text": "a"}}]})", "",
       [](const Prefs& p) { return p.signatures.size() == 2 && p.signatures[0] == p.signatures[1]; }},
      {"SignatureMissingFont", R"({"signatures": [{"Typed": {"text": "a"}}]})", "missing field `font`"},
      {"SignatureTwoMembers", R"({"signatures": [{"Typed": ["a", "F"], "Drawn": 1}]})", "expected one member"},
      {"SignatureUnknownVariant", R"({"signatures": [{"Stamp": ["a", "F"]}]})", "unknown variant `Stamp`"},
      {"SignatureDrawnEmpty", R"({"initials": [{"Drawn": {"strokes": [], "width": 300, "height": 100}}]})", "",
       [](const Prefs& p) { return p.initials == std::vector{SS{SS::Drawn{{}, 300, 100}}}; }},
      {"SignaturePointOfThree", R"({"initials": [{"Drawn": {"strokes": [[[1, 2, 3]]], "width": 1, "height": 1}}]})",
       "invalid length 3"},
      {"SignatureImageFraction", R"({"signatures": [{"Image": {"file": "/a.png", "width": 1, "height": 2.5}}]})",
       "floating point"},
      {"SignatureNullList", R"({"signatures": [], "saved_signature": null})", "",
       [](const Prefs& p) { return p.signatures.empty() && !p.saved_signature; }},
      {"AppearanceDefaults", R"({"sig_appearance": {"show_dn": true}})", "",
       [](const Prefs& p) {
         tirven::prefs::SigAppearancePref want;
         want.show_dn = true;
         return p.sig_appearance == want;
       }},
      {"AppearanceDrawReadsAsDrawn", R"({"sig_appearance": {"graphic": "draw"}})", "",
       [](const Prefs& p) { return p.sig_appearance.graphic == "drawn"; }},
      {"InvalidUtf8", "{\"author\": \"\xC3\x28\"}", "invalid unicode"},
      {"EscapedSurrogatePair", R"({"author": "\ud83d\ude00 \u00e9"})", "",
       [](const Prefs& p) { return p.author == "\xF0\x9F\x98\x80 \xC3\xA9"; }},
      {"LoneSurrogate", R"({"author": "\ud83d"})", "lone leading surrogate"},
      {"Comment", "{} // note", "trailing characters"},
      {"TrailingComma", R"({"show_gaps": true,})", "trailing comma"},
      {"ControlCharacterInString", "{\"author\": \"a\tb\"}", "control character"},
      {"LeadingZero", R"({"max_recent": 020})", "invalid number"},
      {"TopLevelString", R"("x")", "expected struct Prefs"},
  };
}

class PrefsReader : public ::testing::TestWithParam<ReadCase> {};

TEST_P(PrefsReader, ReadsStrictly) {
  ScopedEnv user("USER", "tester");
  const ReadCase& c = GetParam();
  auto p = Prefs::deserialize(c.text);
  if (c.error.empty()) {
    ASSERT_TRUE(p) << p.error().text();
    EXPECT_TRUE(c.check(*p));
  } else {
    ASSERT_FALSE(p);
    EXPECT_NE(p.error().text().find(c.error), std::string::npos) << p.error().text();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PrefsReader, ::testing::ValuesIn(read_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- path equality and the lists

TEST(PathEquality, ComparesComponents) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {"/a/b.pdf", "/a/b.pdf", true},     {"/a//b.pdf", "/a/b.pdf", true},
      {"/a/b/", "/a/b", true},            {"/a/./b", "/a/b", true},
      {"/a/b/.", "/a/b", true},           {"./a", "a", false},
      {"/a", "a", false},                 {"/a/../b", "/b", false},
      {"/A/b", "/a/b", false},            {"a//b//", "a/b", true},
      {"//a", "/a", true},                {".", "./", true},
  };
  for (const auto& c : cases) EXPECT_EQ(tirven::prefs::same_path(c.a, c.b), c.equal) << c.a << " vs " << c.b;
}

TEST(RecentFiles, AddMovesDropsAndCuts) {
  struct Case {
    const char* name;
    std::vector<fs::path> before;
    std::uint64_t max;
    fs::path added;
    std::vector<fs::path> after;
  };
  const Case cases[] = {
      {"EqualByDoubledSeparator", {"/x.pdf", "/d/y.pdf"}, 20, "/d//y.pdf", {"/d//y.pdf", "/x.pdf"}},
      {"ThirdMovesToFront", {"/a", "/b", "/c"}, 20, "/c", {"/c", "/a", "/b"}},
      {"OldestDropped", {"/a", "/b", "/c"}, 3, "/d", {"/d", "/a", "/b"}},
      {"ZeroKeepsNothing", {}, 0, "/a", {}},
      {"CaseDiffers", {"/a.pdf"}, 20, "/A.pdf", {"/A.pdf", "/a.pdf"}},
      {"TrailingSeparator", {"/a/"}, 20, "/a", {"/a"}},
  };
  for (const auto& c : cases) {
    Prefs p;
    p.recent_files = c.before;
    p.max_recent = c.max;
    p.add_recent(c.added);
    EXPECT_EQ(p.recent_files, c.after) << c.name;
  }
}

TEST(SavedSignatures, EqualityFollowsTheFields) {
  using SS = SavedSignature;
  const float nan = std::nanf("");
  struct Case {
    SS a;
    SS b;
    bool equal;
  };
  const Case cases[] = {
      {SS{SS::Typed{"a", "F"}}, SS{SS::Typed{"a", "F"}}, true},
      {SS{SS::Typed{"a", "F"}}, SS{SS::Typed{"a", "G"}}, false},
      {SS{SS::Drawn{{{{1, 2}}}, 10, 10}}, SS{SS::Drawn{{{{1, 2}}}, 11, 10}}, false},
      {SS{SS::Drawn{{{{0, 2}}}, 10, 10}}, SS{SS::Drawn{{{{-0.0f, 2}}}, 10, 10}}, true},
      {SS{SS::Drawn{{{{nan, 2}}}, 10, 10}}, SS{SS::Drawn{{{{nan, 2}}}, 10, 10}}, false},
      {SS{SS::Drawn{{{{1, 2}}, {}}, 10, 10}}, SS{SS::Drawn{{{{1, 2}}}, 10, 10}}, false},
      {SS{SS::Image{"/s//a.png", 5, 5}}, SS{SS::Image{"/s/a.png", 5, 5}}, true},
      {SS{SS::Image{"/s/a.png", 6, 5}}, SS{SS::Image{"/s/a.png", 5, 5}}, false},
      {SS{SS::Typed{"a", "F"}}, SS{SS::Image{"a", 0, 0}}, false},
  };
  for (std::size_t k = 0; k < std::size(cases); ++k) EXPECT_EQ(cases[k].a == cases[k].b, cases[k].equal) << "case " << k;
}

struct SignatureFolder : ::testing::Test {
  quorsel_core::testing::TempFile scratch{"prefs.json"};
  ScopedEnv env{"QUORSEL_PREFS", scratch.path().c_str()};
  fs::path folder = scratch.folder() / "signatures";
  SignatureFolder() { fs::create_directories(folder); }
  fs::path touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "png";
    return path;
  }
  static SavedSignature image(const fs::path& file) { return SavedSignature{SavedSignature::Image{file, 10, 10}}; }
};

TEST_F(SignatureFolder, FolderFollowsThePreferencesFile) {
  EXPECT_EQ(Prefs::signatures_dir(), folder);
}

TEST_F(SignatureFolder, DeletesOnlyPlainChildren) {
  const fs::path inside = touch(folder / "signature-1.png");
  const fs::path outside = touch(scratch.folder() / "outside.png");
  const fs::path nested = touch(folder / "sub" / "deep.png");
  fs::create_symlink(outside, folder / "link.png");

  Prefs::forget_signature_file(image(folder / ".." / "outside.png"));
  Prefs::forget_signature_file(image(folder / "link.png"));
  Prefs::forget_signature_file(image(folder / "sub" / "deep.png"));
  Prefs::forget_signature_file(image(folder / "sub"));
  Prefs::forget_signature_file(image(folder / ".."));
  Prefs::forget_signature_file(image(outside));
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_TRUE(fs::is_symlink(folder / "link.png"));
  EXPECT_TRUE(fs::exists(nested));

  Prefs::forget_signature_file(image(folder / "." / "signature-1.png"));
  EXPECT_FALSE(fs::exists(inside));
}

TEST_F(SignatureFolder, EleventhSignatureDropsTheOldestAndItsPicture) {
  Prefs p;
  const fs::path oldest = touch(folder / "oldest.png");
  p.add_signature(false, image(oldest));
  for (int i = 0; i < 9; ++i) p.add_signature(false, SavedSignature{SavedSignature::Typed{std::to_string(i), "F"}});
  EXPECT_EQ(p.signatures.size(), 10u);
  // An equal entry moves to the front instead of doubling.
  p.add_signature(false, SavedSignature{SavedSignature::Typed{"4", "F"}});
  EXPECT_EQ(p.signatures.size(), 10u);
  EXPECT_EQ(p.signatures.front(), (SavedSignature{SavedSignature::Typed{"4", "F"}}));
  EXPECT_TRUE(fs::exists(oldest));

  p.add_signature(false, SavedSignature{SavedSignature::Typed{"new", "F"}});
  EXPECT_EQ(p.signatures.size(), 10u);
  EXPECT_FALSE(fs::exists(oldest));
  EXPECT_TRUE(p.initials.empty());
}

TEST_F(SignatureFolder, PictureOutsideTheFolderIsKeptWhenDropped) {
  Prefs p;
  const fs::path elsewhere = touch(scratch.folder() / "mine.png");
  p.add_signature(true, image(elsewhere));
  for (int i = 0; i < 10; ++i) p.add_signature(true, SavedSignature{SavedSignature::Typed{std::to_string(i), "F"}});
  EXPECT_EQ(p.initials.size(), 10u);
  EXPECT_TRUE(fs::exists(elsewhere));
}

TEST_F(SignatureFolder, RemovingAllInitialsDeletesTheirPictures) {
  Prefs p;
  const fs::path a = touch(folder / "a.png");
  const fs::path b = touch(folder / "b.png");
  const fs::path kept = touch(folder / "kept.png");
  p.add_signature(true, image(a));
  p.add_signature(true, image(b));
  p.add_signature(false, image(kept));
  p.clear_signatures(true);
  EXPECT_TRUE(p.initials.empty());
  EXPECT_FALSE(fs::exists(a));
  EXPECT_FALSE(fs::exists(b));
  EXPECT_TRUE(fs::exists(kept));
  p.remove_signature(false, 0);
  EXPECT_TRUE(p.signatures.empty());
  EXPECT_FALSE(fs::exists(kept));
}

// ---- remembered views

TEST(RememberedViewsList, SetMovesToFrontAndKeepsTwoHundred) {
  RememberedViews v;
  for (int i = 0; i < 201; ++i) v.set("/doc" + std::to_string(i) + ".pdf", static_cast<std::uint64_t>(i), 0);
  EXPECT_EQ(v.views.size(), 200u);
  EXPECT_FALSE(v.get("/doc0.pdf"));
  v.set("/x/../doc5.pdf", 1, 1.5f);  // ".." is not resolved: another document
  v.set("/doc7.pdf/", 3, 2.0f);
  EXPECT_EQ(v.views.size(), 200u);
  EXPECT_EQ(v.views.front(), (tirven::prefs::RememberedView{"/doc7.pdf/", 3, 2.0f}));
  EXPECT_EQ(v.get("//doc7.pdf")->page, 3u);
  EXPECT_EQ(v.get("/doc5.pdf")->page, 5u);
}

TEST(RememberedViewsList, CompactRoundTrip) {
  RememberedViews v;
  v.set("/b.pdf", 0, 0);
  v.set("/a \"q\".pdf", 12, 1.25f);
  v.set(fs::path("/bad\xff.pdf"), 1, 1);
  const std::string text = v.serialize();
  EXPECT_EQ(text, R"({"views":[["/a \"q\".pdf",12,1.25],["/b.pdf",0,0.0]]})");
  auto back = RememberedViews::deserialize(text);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(back->views, (std::vector<tirven::prefs::RememberedView>{{"/a \"q\".pdf", 12, 1.25f}, {"/b.pdf", 0, 0}}));
}

TEST(RememberedViewsList, ReaderTable) {
  struct Case {
    const char* text;
    int views;  // -1: an error
  };
  const Case cases[] = {
      {R"({"views": []})", 0},
      {R"({"views": [["/a", 1, 2]], "other": 1})", 1},
      {R"([[["/a", 1, 2], ["/b", 0, 0.5]]])", 2},
      {"{}", -1},
      {"[]", -1},
      {R"({"views": [], "views": []})", -1},
      {R"({"views": [["/a", 1]]})", -1},
      {R"({"views": [["/a", 1, 2], ["/b", 1, 2, 3]]})", -1},
      {R"({"views": [["/a", -1, 2]]})", -1},
      {R"({"views": [["/a", 1.5, 2]]})", -1},
  };
  for (const auto& c : cases) {
    auto v = RememberedViews::deserialize(c.text);
    if (c.views < 0) {
      EXPECT_FALSE(v) << c.text;
    } else {
      ASSERT_TRUE(v) << c.text << ": " << v.error().text();
      EXPECT_EQ(v->views.size(), static_cast<std::size_t>(c.views)) << c.text;
    }
  }
}

}  // namespace
