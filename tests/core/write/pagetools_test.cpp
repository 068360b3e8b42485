#include "core/write/pagetools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pdf_fixture.h"

namespace quorsel_core::pagetools {
namespace {

std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

struct StemCase {
  const char* label;
  std::string text;
  std::string expected;
};

void PrintTo(const StemCase& c, std::ostream* os) {
  *os << c.label;
}

class SafeFileStemTest : public ::testing::TestWithParam<StemCase> {};

TEST_P(SafeFileStemTest, CleansTrimsAndCuts) {
  EXPECT_EQ(safe_file_stem(GetParam().text), GetParam().expected);
}

// Characters that file systems refuse, or that would change the meaning of a path.
INSTANTIATE_TEST_SUITE_P(
    Replacement, SafeFileStemTest,
    ::testing::Values(
        StemCase{"colon_and_slashes", "Report: Q1/Q2", "Report_ Q1_Q2"},
        StemCase{"all_nine_reserved", "a\"b*c/d:e<f>g?h\\i|j", "a_b_c_d_e_f_g_h_i_j"},
        StemCase{"ascii_controls",
                 std::string("a\x01"
                             "b\x1F"
                             "c\x7F"
                             "d",
                             7),
                 "a_b_c_d"},
        StemCase{"nul_byte", std::string("a\0b", 3), "a_b"},
        // U+0080, U+0085 (also white space) and U+009F are C1 controls.
        StemCase{"c1_controls", "x\xC2\x80y\xC2\x85z\xC2\x9F", "x_y_z_"},
        // Step order: a tab or line break at an end is replaced before trimming, so it stays.
        StemCase{"tab_at_both_ends", "\tname\t", "_name_"},
        StemCase{"newline_at_end", "name\r\n", "name__"},
        StemCase{"other_scripts_kept", "R\xC3\xA9sum\xC3\xA9 \xE5\xB1\xA5\xE6\xAD\xB4 \xD0\x94",
                 "R\xC3\xA9sum\xC3\xA9 \xE5\xB1\xA5\xE6\xAD\xB4 \xD0\x94"},
        StemCase{"punctuation_kept", "a#b%c&d'e(f)g,h;i=j[k]l", "a#b%c&d'e(f)g,h;i=j[k]l"},
        StemCase{"invalid_utf8_becomes_replacement",
                 "a\xFF"
                 "b",
                 "a\xEF\xBF\xBD"
                 "b"}),
    [](const auto& info) { return std::string(info.param.label); });

INSTANTIATE_TEST_SUITE_P(
    Trimming, SafeFileStemTest,
    ::testing::Values(StemCase{"dots_only", "...", "Untitled"},
                      StemCase{"dot_space_dot_keeps_the_space", ". .", " "},
                      StemCase{"spaces_then_dots", "  ..notes..  ", "notes"},
                      // Dots are trimmed after white space, and white space is not trimmed again.
                      StemCase{"dot_then_space", ". notes", " notes"},
                      StemCase{"dots_around_spaces", ".. x ..", " x "},
                      StemCase{"inner_dots_kept", "..a.b..", "a.b"},
                      StemCase{"no_break_and_ideographic_space", "\xC2\xA0x\xE3\x80\x80", "x"},
                      StemCase{"unicode_spaces_inside_kept",
                               "a\xC2\xA0"
                               "b\xE2\x80\x83"
                               "c",
                               "a\xC2\xA0"
                               "b\xE2\x80\x83"
                               "c"},
                      StemCase{"empty", "", "Untitled"},
                      StemCase{"white_space_only", " \xE2\x80\xA8 ", "Untitled"},
                      StemCase{"space_dot_space", " . ", "Untitled"}),
    [](const auto& info) { return std::string(info.param.label); });

// The limit counts characters (Unicode scalar values), never bytes, and applies last.
INSTANTIATE_TEST_SUITE_P(
    Length, SafeFileStemTest,
    ::testing::Values(
        StemCase{"two_hundred_ascii", std::string(200, 'a'), std::string(120, 'a')},
        StemCase{"exactly_120_ascii", std::string(120, 'b'), std::string(120, 'b')},
        StemCase{"greek_120_kept_whole", repeat("\xCE\xB1", 120), repeat("\xCE\xB1", 120)},
        StemCase{"greek_121_cut", repeat("\xCE\xB1", 121), repeat("\xCE\xB1", 120)},
        StemCase{"four_byte_characters", repeat("\xF0\x9F\x98\x80", 130),
                 repeat("\xF0\x9F\x98\x80", 120)},
        StemCase{"trimmed_before_cut", "  .." + std::string(125, 'c') + "..  ",
                 std::string(120, 'c')},
        // The cut comes after trimming, so it may leave white space or a dot at the end.
        StemCase{"cut_leaves_space", std::string(119, 'd') + " tail", std::string(119, 'd') + " "},
        StemCase{"cut_leaves_dot", std::string(119, 'e') + ".pdf", std::string(119, 'e') + "."},
        StemCase{"replacement_counts_as_one", std::string(119, 'f') + "/g",
                 std::string(119, 'f') + "_"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(SafeFileStem, ResultIsAlwaysSafeToCreate) {
  // Whatever goes in, the stem is a single, non-empty path component.
  for (std::string text : {std::string("/"), std::string(".."), std::string("../../etc/passwd"),
                           std::string("a\\..\\b"), std::string(1, '\0')}) {
    const std::string stem = safe_file_stem(text);
    EXPECT_FALSE(stem.empty()) << text;
    EXPECT_NE(stem, "..") << text;
    EXPECT_NE(stem, ".") << text;
    EXPECT_EQ(stem.find('/'), std::string::npos) << text;
    EXPECT_EQ(stem.find('\0'), std::string::npos) << text;
  }
  EXPECT_EQ(safe_file_stem("../../etc/passwd"), "_.._etc_passwd");
}

// ---------------------------------------------------------------- unique_paths

enum class Entry { File, Folder, DanglingLink, LinkToFile };

struct UniqueCase {
  const char* label;
  std::vector<std::pair<std::string, Entry>> present;
  std::vector<std::string> names;
  std::string extension;
  std::vector<std::string> expected;  // file names inside the folder
};

void PrintTo(const UniqueCase& c, std::ostream* os) {
  *os << c.label;
}

class UniquePathsTest : public ::testing::TestWithParam<UniqueCase> {};

TEST_P(UniquePathsTest, OneFreePathPerName) {
  const UniqueCase& c = GetParam();
  const testing::TempFile scratch;
  const std::filesystem::path& folder = scratch.folder();
  for (const auto& [name, kind] : c.present) {
    const std::filesystem::path p = folder / name;
    switch (kind) {
      case Entry::File:
        std::ofstream(p) << "x";
        break;
      case Entry::Folder:
        std::filesystem::create_directory(p);
        break;
      case Entry::DanglingLink:
        std::filesystem::create_symlink(folder / "nowhere" / "target.pdf", p);
        break;
      case Entry::LinkToFile:
        std::ofstream(folder / "real-target") << "x";
        std::filesystem::create_symlink(folder / "real-target", p);
        break;
    }
  }
  const auto before = std::distance(std::filesystem::directory_iterator(folder), {});

  const std::vector<std::filesystem::path> got = unique_paths(folder, c.names, c.extension);
  std::vector<std::string> names;
  for (const auto& p : got) {
    EXPECT_EQ(p.parent_path(), folder);
    names.push_back(p.filename().string());
  }
  EXPECT_EQ(names, c.expected);
  // Nothing was created.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), before);
}

INSTANTIATE_TEST_SUITE_P(
    Names, UniquePathsTest,
    ::testing::Values(
        UniqueCase{"empty_folder", {}, {"Report", "Notes"}, "pdf", {"Report.pdf", "Notes.pdf"}},
        UniqueCase{"case_only_difference", {}, {"a", "A"}, "pdf", {"a.pdf", "A (2).pdf"}},
        UniqueCase{"non_ascii_case_difference", {}, {"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9"}, "pdf",
                   {"\xC3\x89t\xC3\xA9.pdf", "\xC3\xA9t\xC3\xA9 (2).pdf"}},
        UniqueCase{"same_name_three_times", {}, {"x", "x", "x"}, "txt", {"x.txt", "x (2).txt", "x (3).txt"}},
        UniqueCase{"existing_files_skipped",
                   {{"x.pdf", Entry::File}, {"x (2).pdf", Entry::File}},
                   {"x"},
                   "pdf",
                   {"x (3).pdf"}},
        UniqueCase{"existing_folder_taken", {{"part.pdf", Entry::Folder}}, {"part"}, "pdf", {"part (2).pdf"}},
        UniqueCase{"dangling_link_taken", {{"out.pdf", Entry::DanglingLink}}, {"out"}, "pdf", {"out (2).pdf"}},
        UniqueCase{"link_to_file_taken", {{"out.pdf", Entry::LinkToFile}}, {"out"}, "pdf", {"out (2).pdf"}},
        // The disk follows its own rules: a case-sensitive file system holds "x (2).pdf" and
        // "X (2).pdf" apart.
        UniqueCase{"batch_and_disk_together",
                   {{"X (2).pdf", Entry::File}, {"x (3).pdf", Entry::File}},
                   {"x", "X"},
                   "pdf",
                   {"x.pdf", "X (3).pdf"}},
        UniqueCase{"names_are_cleaned", {}, {"", "a/b", "..", "Report: Q1"}, "pdf",
                   {"Untitled.pdf", "a_b.pdf", "Untitled (2).pdf", "Report_ Q1.pdf"}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(UniquePaths, UnreadableFolderCountsAsFree) {
  // A look-up that fails (here: through a file used as a folder) finds nothing in the way.
  const testing::TempFile scratch;
  std::ofstream(scratch.folder() / "plain") << "x";
  const auto got = unique_paths(scratch.folder() / "plain", std::vector<std::string>{"a"}, "pdf");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], scratch.folder() / "plain" / "a.pdf");
}

}  // namespace
}  // namespace quorsel_core::pagetools
