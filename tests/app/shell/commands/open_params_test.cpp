#include "app/shell/commands/open_params.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "pdf_fixture.h"

namespace tirven::open_params {

// Failures show records in their fragment form, which names every set field.
void PrintTo(const OpenParams& p, std::ostream* os) { *os << "#" << p.to_fragment(); }
void PrintTo(const CommandLine& c, std::ostream* os) {
  *os << "{files:";
  for (const auto& [path, params] : c.files) *os << " [" << path << " #" << params.to_fragment() << "]";
  *os << " print_to_pdf:" << c.print_to_pdf.value_or("-") << " title:" << c.title.value_or("-")
      << " remote:";
  for (const auto& r : c.remote) *os << " [" << r << "]";
  *os << " new_instance:" << c.new_instance << "}";
}

// The tests sit in the namespace too: a directive would reach every later file of a unity build.
namespace {

using quorsel_core::testing::TempFile;

std::string usage() { return std::string(USAGE); }

TEST(OpenParamsUsage, IsTheFixedHelpText) {
  EXPECT_EQ(USAGE.size(), 916u);
  EXPECT_TRUE(USAGE.starts_with("Usage: tirven [OPTIONS] [FILE[#page=N&zoom=Z...]]...\n\n"));
  EXPECT_TRUE(USAGE.ends_with("\n  -h, --help          show this help"));
}

struct ArgsCase {
  const char* name;
  std::vector<std::string> args;
  CommandLine expected;
};

TEST(OpenParamsArgs, ReadsOptionsAndFiles) {
  const std::vector<ArgsCase> cases = {
      {"nothing", {}, {}},
      {"sticky page applies to every later file; the file's own page wins; trailing option is inert",
       {"--page", "3", "a.pdf", "b.pdf#page=7", "c.pdf", "--page", "1"},
       {.files = {{"a.pdf", {.page = 2}}, {"b.pdf", {.page = 6}}, {"c.pdf", {.page = 2}}}}},
      {"sticky zoom joins the file's own page",
       {"--zoom", "50", "a.pdf#page=2"},
       {.files = {{"a.pdf", {.page = 1, .zoom = Zoom{50, {}, {}}}}}}},
      {"every sticky option",
       {"--page", "+4", "--zoom", "125.5", "--view", "FitH,20", "--nameddest", "Ch 1", "--pagemode",
        "BookMarks", "--search", " Two Words ", "doc.pdf"},
       {.files = {{"doc.pdf",
                   {.page = 3,
                    .zoom = Zoom{125.5f, {}, {}},
                    .view = View{"FitH,20", {}},
                    .nameddest = "Ch 1",
                    .pagemode = "bookmarks",
                    .search = " Two Words "}}}}},
      {"the file's own values win field by field; fragment-only fields stay the file's",
       {"--view", "Fit", "--pagemode", "thumbs", "--search", "x", "--zoom", "80",
        "a.pdf#view=FitB,3&pagemode=none&zoom=10,1,2&toolbar=0&comment=c1"},
       {.files = {{"a.pdf",
                   {.zoom = Zoom{10, 1.0, 2.0},
                    .view = View{"FitB", 3.0},
                    .pagemode = "none",
                    .search = "x",
                    .comment = "c1",
                    .toolbar = false}}}}},
      {"a repeated option replaces the value for later files",
       {"--search", "one", "a", "--search", "two", "b"},
       {.files = {{"a", {.search = "one"}}, {"b", {.search = "two"}}}}},
      {"page zero is the first page",
       {"--page", "0", "a"},
       {.files = {{"a", {.page = 0}}}}},
      {"unreadable values unset the sticky option",
       {"--page", "5", "--zoom", "90", "a", "--page", " 3", "--zoom", "50%", "b", "--page", "-1",
        "--zoom", "nan", "c"},
       {.files = {{"a", {.page = 4, .zoom = Zoom{90, {}, {}}}}, {"b", {}}, {"c", {}}}}},
      {"value options take the next argument even when it looks like an option",
       {"--page", "-h", "--search", "--help", "a"},
       {.files = {{"a", {.search = "--help"}}}}},
      {"print to pdf with a title; a later one replaces the first",
       {"--print-to-pdf", "/tmp/one.pdf", "--title", "Job", "--print-to-pdf", "/tmp/two.pdf"},
       {.print_to_pdf = "/tmp/two.pdf", .title = "Job"}},
      {"a title alone is accepted", {"--title", "T"}, {.title = "T"}},
      {"new instance", {"--new-instance", "a"}, {.files = {{"a", {}}}, .new_instance = true}},
      {"the print queue, installed or removed; the last word wins",
       {"--remove-pdf-printer", "--install-pdf-printer"},
       {.pdf_printer = CommandLine::PdfPrinter::Install}},
      {"the print queue removed", {"--remove-pdf-printer"}, {.pdf_printer = CommandLine::PdfPrinter::Remove}},
      {"remote swallows the rest as one command line",
       {"x.pdf", "--remote", "open", "/tmp/a", "b.pdf", "-h", "--bogus"},
       {.files = {{"x.pdf", {}}}, .remote = {"open /tmp/a b.pdf -h --bogus"}}},
      {"remote with just its value", {"--remote", "help"}, {.remote = {"help"}}},
      {"process serial numbers are skipped; single-dash words and empty text are files",
       {"-psn_0_12345", "-psn", "-x", "-", "", "-ps"},
       {.files = {{"-x", {}}, {"-", {}}, {"", {}}, {"-ps", {}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = parse_args(c.args);
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(*got, c.expected);
  }
}

TEST(OpenParamsArgs, ReportsHelpAndErrorsWithTheirTexts) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--help"}, usage()},
      {{"-h"}, usage()},
      {{"a.pdf", "-h"}, usage()},
      {{"--page"}, "--page needs a value"},
      {{"a", "--zoom"}, "--zoom needs a value"},
      {{"--print-to-pdf"}, "--print-to-pdf needs a value"},
      {{"--title"}, "--title needs a value"},
      {{"--view"}, "--view needs a value"},
      {{"--nameddest"}, "--nameddest needs a value"},
      {{"--pagemode"}, "--pagemode needs a value"},
      {{"--search"}, "--search needs a value"},
      {{"--remote"}, "--remote needs a value"},
      {{"--page=3"}, "unknown option --page=3\n\n" + usage()},
      {{"--"}, "unknown option --\n\n" + usage()},
      {{"a.pdf", "--check-isolated", "a.pdf"}, "unknown option --check-isolated\n\n" + usage()},
      {{"--document-worker"}, "unknown option --document-worker\n\n" + usage()},
      {{"--bogus", "--help"}, "unknown option --bogus\n\n" + usage()},
      {{"--HELP"}, "unknown option --HELP\n\n" + usage()},
  };
  for (const auto& [args, text] : cases) {
    SCOPED_TRACE(args.front());
    const auto got = parse_args(args);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), text);
  }
}

struct FragmentCase {
  const char* fragment;
  OpenParams expected;
};

TEST(OpenParamsFragment, ReadsEveryKey) {
  const std::vector<FragmentCase> cases = {
      {"", {}},
      {"page=0", {.page = 0}},
      {"page=1", {.page = 0}},
      {"page= +7 ", {.page = 6}},
      {"PaGe=%33", {.page = 2}},
      {"page=-1", {}},
      {"page=abc", {}},
      {"page=3&page=x", {}},
      {"page=99999999999999999999999", {}},
      {"zoom=200,10,700&page=2", {.page = 1, .zoom = Zoom{200, 10.0, 700.0}}},
      {"zoom=150", {.zoom = Zoom{150, {}, {}}}},
      {"zoom= 75 , 1.5 ,2,9", {.zoom = Zoom{75, 1.5, 2.0}}},
      {"zoom=80,x,5", {.zoom = Zoom{80, {}, 5.0}}},
      {"zoom=80&zoom=abc", {.zoom = Zoom{80, {}, {}}}},
      {"zoom=inf", {}},
      {"zoom=1e300", {}},
      {"view=FitH,100", {.view = View{"FitH", 100.0}}},
      {"view= fitb ", {.view = View{"fitb", {}}}},
      {"view=FitV,abc", {.view = View{"FitV", {}}}},
      {"view=FitBH, 7 ,9", {.view = View{"FitBH", 7.0}}},
      {"view=Fit&view=,5", {.view = View{"Fit", {}}}},
      {"nameddest=Chapter%201", {.nameddest = "Chapter 1"}},
      {"nameddest=x&nameddest=", {}},
      {"pagemode=Bookmarks", {.pagemode = "bookmarks"}},
      {"pagemode=", {.pagemode = ""}},
      {"pagemode", {.pagemode = ""}},
      {"search=%22two%20words%22", {.search = "two words"}},
      {"search=a+b", {.search = "a b"}},
      {"search=+%22%22%22+", {}},
      {"search=x&search=", {}},
      {"comment=n-1", {.comment = "n-1"}},
      {"comment=n-1&comment=", {}},
      {"highlight=1,2,3", {}},
      {"highlight=1,x,2,3,4", {.highlight = std::array{1.0, 2.0, 3.0, 4.0}}},
      {"highlight=1,2,3,4&highlight=1,2", {.highlight = std::array{1.0, 2.0, 3.0, 4.0}}},
      {"highlight=1,2,3,4,5", {}},
      {"toolbar=TRUE", {}},
      {"toolbar=yes", {.toolbar = true}},
      {"toolbar=1&navpanes=0&statusbar=no", {.toolbar = true, .navpanes = false, .statusbar = false}},
      {"statusbar=true&statusbar=maybe", {}},
      {"navpanes", {}},
      {"&&page=2&&unknown=1&=5&", {.page = 1}},
      {"page=2#zoom=50", {.page = 1, .zoom = Zoom{50, {}, {}}}},
      {"page=2=3", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fragment);
    EXPECT_EQ(parse(c.fragment), c.expected);
  }
}

TEST(OpenParamsFragment, PercentDecodeAndFlag) {
  const std::vector<std::pair<std::string, std::string>> decoded = {
      {"a+b", "a b"},      {"%41%2f", "A/"},     {"%", "%"},         {"%4", "%4"},
      {"100%", "100%"},    {"%zz", "%zz"},       {"%%41", "%A"},     {"%C3%A9", "\xC3\xA9"},
      {"%FF", "\xEF\xBF\xBD"}, {"a%00b", std::string("a\0b", 3)}, {"%2B", "+"},
  };
  for (const auto& [in, out] : decoded) EXPECT_EQ(percent_decode(in), out) << in;

  const std::vector<std::pair<std::string, std::optional<bool>>> flags = {
      {"1", true}, {"yes", true},  {"true", true},  {"0", false},       {"no", false},
      {"false", false}, {"TRUE", {}}, {"Yes", {}},  {"", {}},           {" 1", {}},
  };
  for (const auto& [in, out] : flags) EXPECT_EQ(flag(in), out) << in;
}

TEST(OpenParamsSplit, CutsAtTheLastHashUnlessThePathExists) {
  TempFile report("report#1.pdf");
  report.write({'%', 'P', 'D', 'F'});
  const std::string existing = report.path().string();

  struct Row {
    std::string arg;
    std::filesystem::path path;
    OpenParams params;
  };
  const std::vector<Row> rows = {
      {existing, existing, {}},
      {existing + "#page=2", existing, {.page = 1}},
      {"file://" + existing, existing, {}},
      {"file://" + report.folder().string() + "/report%231.pdf", existing, {}},
      {"a.pdf#zoom=200,10,700&page=2", "a.pdf", {.page = 1, .zoom = Zoom{200, 10.0, 700.0}}},
      {"/no/such/x#y.pdf#page=3", "/no/such/x#y.pdf", {.page = 2}},
      {"plain.pdf", "plain.pdf", {}},
      {"trailing.pdf#", "trailing.pdf", {}},
      {"file:///tmp/My%20Files/a.pdf#page=2", "/tmp/My Files/a.pdf", {.page = 1}},
      {"file:///tmp/a+b.pdf", "/tmp/a+b.pdf", {}},
      {"file:///tmp/%FF.pdf", "/tmp/\xFF.pdf", {}},
      {"file://host/share/a.pdf", "host/share/a.pdf", {}},
      {"FILE:///tmp/a.pdf", "FILE:///tmp/a.pdf", {}},
      {"", "", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.arg);
    const auto [path, params] = split(row.arg);
    EXPECT_EQ(path, row.path);
    EXPECT_EQ(params, row.params);
  }
}

TEST(OpenParamsSplit, AnExistingFolderIsTakenWhole) {
  TempFile base;
  const auto folder = base.folder() / "a#page=2";
  std::filesystem::create_directory(folder);
  const auto [path, params] = split(folder.string());
  EXPECT_EQ(path, folder);
  EXPECT_EQ(params, OpenParams{});
}

TEST(OpenParamsWriter, WritesPiecesInOrderWithStrictEncoding) {
  const std::vector<std::pair<OpenParams, std::string>> cases = {
      {{}, ""},
      {{.zoom = Zoom{150, {}, 500.0}, .toolbar = false}, "zoom=150,0,500&toolbar=0"},
      {{.zoom = Zoom{100, 5.0, {}}}, "zoom=100,5,"},
      {{.zoom = Zoom{33.3f, {}, {}}}, "zoom=33.3"},
      {{.highlight = std::array{1e20, -0.5, 72.0, 0.1}}, "highlight=100000000000000000000,-0.5,72,0.1"},
      {{.page = 0,
        .zoom = Zoom{12.5f, 72.0, 0.1},
        .view = View{"FitH", -20.5},
        .nameddest = "Chapter 1/2",
        .pagemode = "thumbs",
        .search = "caf\xC3\xA9 menu",
        .comment = "id_1.x-y&z",
        .highlight = std::array{1.0, 2.25, 300.0, 400.0},
        .toolbar = true,
        .navpanes = false,
        .statusbar = true},
       "nameddest=Chapter%201%2F2&page=1&zoom=12.5,72,0.1&view=FitH,-20.5&pagemode=thumbs&"
       "search=caf%C3%A9%20menu&toolbar=1&navpanes=0&statusbar=1&highlight=1,2.25,300,400&"
       "comment=id_1.x-y%26z"},
      {{.search = "a+b=c#d\"%"}, "search=a%2Bb%3Dc%23d%22%25"},
      {{.nameddest = "a,b", .pagemode = "~x"}, "nameddest=a,b&pagemode=%7Ex"},
  };
  for (const auto& [params, text] : cases) EXPECT_EQ(params.to_fragment(), text);
}

TEST(OpenParamsWriter, FragmentsReadBackToTheSameRecord) {
  const std::vector<OpenParams> records = {
      {.page = 41},
      {.zoom = Zoom{0.1f, {}, {}}},
      {.zoom = Zoom{333.33f, -12.125, 1e-7}},
      {.view = View{"FitBV", 0.1 + 0.2}},
      {.nameddest = "n\xC3\xA4me & #1 = 100%", .pagemode = "layers", .search = "a+b c"},
      {.comment = "{uuid}/x y", .highlight = std::array{1.0 / 3, 2e-9, 123456789.125, -4.0}},
      {.toolbar = false, .navpanes = true, .statusbar = false},
      {.page = 2, .zoom = Zoom{75, 10.0, 20.0}, .view = View{"Fit", {}}, .search = "\xE6\x97\xA5"},
  };
  for (const auto& p : records) {
    const std::string fragment = p.to_fragment();
    SCOPED_TRACE(fragment);
    EXPECT_EQ(parse(fragment), p);
    EXPECT_EQ(split("/no/such/doc.pdf#" + fragment).second, p);
  }
  // A top without a left is written with a left of 0.
  const OpenParams top_only{.zoom = Zoom{150, {}, 500.0}};
  EXPECT_EQ(parse(top_only.to_fragment()), (OpenParams{.zoom = Zoom{150, 0.0, 500.0}}));
}

TEST(OpenParamsHandoff, SendsResolvedPathsThenActivate) {
  TempFile file("doc.pdf");
  file.write({'%', 'P', 'D', 'F'});
  const auto link = file.folder() / "link.pdf";
  std::filesystem::create_symlink(file.path(), link);
  const auto target = std::filesystem::canonical(file.path()).string();

  CommandLine command_line;
  command_line.files = {{link, {.page = 1}}, {"no/such/file.pdf", {}}, {file.path(), {}}};
  // A path that does not resolve still goes absolute: the instance has its own working folder.
  const auto missing = (std::filesystem::current_path() / "no/such/file.pdf").string();
  EXPECT_EQ(handoff_commands(command_line),
            (std::vector<std::string>{"open " + target + "#page=2", "open " + missing,
                                      "open " + target, "activate"}));
  EXPECT_EQ(handoff_commands(CommandLine{}), std::vector<std::string>{"activate"});
}

TEST(OpenParamsHandoff, LineBreaksTravelAsAFileUrlThatSplitReadsBack) {
  TempFile file("a\nb%#\r.pdf");
  file.write({'%', 'P', 'D', 'F'});
  CommandLine command_line;
  command_line.files = {{file.path(), {.page = 2}}, {file.path(), {}}};
  const auto commands = handoff_commands(command_line);
  ASSERT_EQ(commands.size(), 3u);
  for (std::size_t i = 0; i < 2; ++i) {
    const std::string& line = commands[i];
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
    ASSERT_TRUE(line.starts_with("open file://")) << line;
    const auto [path, params] = split(std::string_view(line).substr(5));
    EXPECT_EQ(path, std::filesystem::canonical(file.path()));
    EXPECT_EQ(params, i == 0 ? OpenParams{.page = 2} : OpenParams{});
  }
}

}  // namespace
}  // namespace tirven::open_params
