// Routes, argument vectors, links of a page, and conversions through the real converters.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "convert/convert.h"
#include "../core/ci_need.h"
#include "convert_support.h"

namespace fs = std::filesystem;
namespace cv = quorsel_convert;
namespace ct = convert_testing;

TEST(SameHostLinks, Table) {
  const std::string base = "https://example.test/docs/index.html";
  struct Case {
    const char* html;
    std::vector<std::string> links;
  };
  const Case cases[] = {
      {R"(<a href="guide.html#part2">g</a>)", {"https://example.test/docs/guide.html"}},
      {R"(<A HREF=/about>x</A>)", {"https://example.test/about"}},
      {R"(<a href='//example.test/x'>)", {"https://example.test/x"}},
      {R"(<a href="https://other.test/a"><a href="mailto:me@example.test"><a href="javascript:void 0">)", {}},
      {R"(<a href="guide.html"><a href="guide.html#top"><a href="index.html"><a href="#frag">)",
       {"https://example.test/docs/guide.html"}},
      {R"(<a href="https://EXAMPLE.test/a"><a href="https://example.test:443/b">)", {}},
      // Stylesheets, icons and scripts are not pages.
      {R"(<link rel=stylesheet href="site.css"><link rel="icon" href="/favicon.ico"><script src="a.js"></script>)", {}},
      {R"(<area shape=rect href="map.html"><div data-href="no.html"></div><a class="x" href = "spaced.html">)",
       {"https://example.test/docs/map.html"}},
      {R"(<a title="a > b" href="after.html">)", {"https://example.test/docs/after.html"}},
      {R"(<a href="  padded.html  ">)", {"https://example.test/docs/padded.html"}},
      {R"(<a href="unterminated.html)", {"https://example.test/docs/unterminated.html"}},
  };
  for (const auto& c : cases) EXPECT_EQ(cv::same_host_links(c.html, base), c.links) << c.html;
  EXPECT_EQ(cv::same_host_links(R"(<a href="a.html">)", "http://h"), (std::vector<std::string>{"http://h/a.html"}));
  EXPECT_EQ(cv::same_host_links(R"(<a href="https://example.test/docs/index.html">)", base), std::vector<std::string>{});
}

TEST(SameHostLinks, StopsAtTwoHundred) {
  std::string html;
  for (int i = 0; i < 250; ++i) html += "<a href=\"p" + std::to_string(i) + ".html\">";
  const auto links = cv::same_host_links(html, "http://h/");
  ASSERT_EQ(links.size(), cv::kMaxLinks);
  EXPECT_EQ(links.back(), "http://h/p199.html");
}

TEST(HostOf, Table) {
  EXPECT_EQ(cv::host_of("http://a.test/x/y"), "a.test");
  EXPECT_EQ(cv::host_of("http://a.test:8080"), "a.test:8080");
  EXPECT_EQ(cv::host_of("no-scheme/x"), "");
}

TEST(ConvertExtension, Table) {
  struct Case {
    const char* name;
    const char* ext;
  };
  const Case cases[] = {{"report.DOCX", "docx"}, {".hidden", ""},         {"..", ""},
                        {"noext", ""},           {"a.tar.GZ", "gz"},      {"dir.d/file", ""},
                        {"trailing.", ""},       {"x/Quarterly Report.docx", "docx"}};
  for (const auto& c : cases) EXPECT_EQ(cv::extension_of(c.name), c.ext) << c.name;
}

TEST(FileUrl, PercentEncodesWhatWouldNameAnotherFile) {
  EXPECT_EQ(cv::file_url("/tmp/a b#c%d.html"), "file:///tmp/a%20b%23c%25d.html");
  EXPECT_EQ(cv::file_url("/tmp/plain-name_1.html"), "file:///tmp/plain-name_1.html");
  EXPECT_EQ(cv::file_url("/tmp/\xc3\xa9?.html"), "file:///tmp/%C3%A9%3F.html");
}

TEST(ConverterArguments, PerToolAndAddressKind) {
  const fs::path folder = "/tmp/quorsel-convert-x";
  struct Case {
    cv::Tool::Kind kind;
    std::string address;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {cv::Tool::Browser,
       "https://example.test/",
       {"--headless=new", "--disable-gpu", "--no-first-run", "--no-default-browser-check", "--disable-extensions",
        "--disable-sync", "--user-data-dir=/tmp/quorsel-convert-x/profile", "--no-pdf-header-footer",
        "--run-all-compositor-stages-before-draw", "--virtual-time-budget=5000",
        "--print-to-pdf=/tmp/quorsel-convert-x/out.pdf", "https://example.test/"}},
      {cv::Tool::Wkhtmltopdf,
       "https://example.test/",
       {"--quiet", "--disable-local-file-access", "--print-media-type", "https://example.test/",
        "/tmp/quorsel-convert-x/out.pdf"}},
      // A local page: its own folder and nothing else, never every local file.
      {cv::Tool::Wkhtmltopdf,
       "file:///tmp/a%20b/p.html",
       {"--quiet", "--disable-local-file-access", "--allow", "/tmp/a b", "--print-media-type",
        "file:///tmp/a%20b/p.html", "/tmp/quorsel-convert-x/out.pdf"}},
      {cv::Tool::LibreOffice, "https://example.test/", {}},
  };
  for (const auto& c : cases) {
    const std::optional<fs::path> allowed =
        c.address.starts_with("file:") ? std::optional<fs::path>("/tmp/a b") : std::nullopt;
    EXPECT_EQ(cv::print_args(c.kind, c.address, folder, allowed), c.args) << int(c.kind) << c.address;
  }
  for (const auto kind : {cv::Tool::Browser, cv::Tool::Wkhtmltopdf})
    for (const auto& a : cv::print_args(kind, "file:///x.html", folder, fs::path("/"))) {
      EXPECT_NE(a, "--no-sandbox");
      EXPECT_NE(a, "--enable-local-file-access");
    }
  EXPECT_EQ(cv::office_args("/tmp/q x", "/tmp/q x/input.rtf"),
            (std::vector<std::string>{"-env:UserInstallation=file:///tmp/q%20x/lo-profile", "--headless", "--norestore",
                                      "--convert-to", "pdf", "--outdir", "/tmp/q x", "/tmp/q x/input.rtf"}));
}

TEST(FileToPdf, RefusedKinds) {
  ct::Scratch s;
  for (const char* name : {".hidden", "notes.xyz", "noext"}) {
    ct::write_file(s.path() / name, "x");
    auto r = cv::file_to_pdf(s.path() / name);
    ASSERT_FALSE(r.has_value()) << name;
    EXPECT_EQ(r.error().kind, cv::ConvertError::Kind::Unsupported) << name;
  }
  EXPECT_EQ(cv::file_to_pdf(s.path() / ".hidden").error().message(), ". files is not a supported input");
  auto missing = cv::file_to_pdf(s.path() / "missing.html");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, cv::ConvertError::Kind::Io);
}

TEST(UrlToPdf, OnlyHttpAndHttps) {
  for (const char* address : {"HTTPS://example.test/", "ftp://example.test/", "file:///etc/passwd", " http://x.test/"}) {
    auto r = cv::url_to_pdf(address);
    ASSERT_FALSE(r.has_value()) << address;
    EXPECT_EQ(r.error().message(), "addresses other than http and https is not a supported input");
  }
}

TEST(PrintHtml, NoPrinterMeansNoConverterForWebPages) {
  ct::Scratch s;
  ct::write_script(s.path() / "failing-browser", "exit 1");
  const std::vector<cv::Tool> tools{{cv::Tool::LibreOffice, "/bin/false"}, {cv::Tool::Browser, s.path() / "failing-browser"}};
  auto r = cv::print_html("http://127.0.0.1:1/", tools, s.path(), 10);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(),
            "no converter for web pages is installed; install LibreOffice (www.libreoffice.org) or a Chromium-based browser");
}

TEST(PrintHtml, BrowserFailingFallsBackToWkhtmltopdf) {
  TIRVEN_NEED(ct::converters_can_run(), "the converters run only inside bubblewrap");
  ct::Scratch s;
  ct::write_script(s.path() / "failing-browser", "exit 1");
  ct::write_script(s.path() / "wk", "printf '%%PDF-1.4 from wk' > \"$5\"");
  const std::vector<cv::Tool> tools{{cv::Tool::Browser, s.path() / "failing-browser"}, {cv::Tool::Wkhtmltopdf, s.path() / "wk"}};
  auto r = cv::print_html("http://127.0.0.1:1/", tools, s.path(), 10);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(std::string(r->bytes.begin(), r->bytes.end()), "%PDF-1.4 from wk");
  // The name is the converter's that made it, not the first one tried.
  EXPECT_EQ(r->label, "wkhtmltopdf");
  // wkhtmltopdf's status 1 for parts that would not load, after writing the PDF, is an answer;
  // without a PDF it is not.
  ct::write_script(s.path() / "wk-partial", "printf '%%PDF-1.4 partial' > \"$5\"; exit 1");
  ct::write_script(s.path() / "wk-none", "exit 1");
  for (const char* wk : {"wk-partial", "wk-none"}) {
    const std::vector<cv::Tool> one{{cv::Tool::Wkhtmltopdf, s.path() / wk}};
    const auto partial = cv::print_html("http://127.0.0.1:1/", one, s.path(), 10);
    EXPECT_EQ(partial.has_value(), std::string(wk) == "wk-partial") << wk;
  }
  // A browser that writes something that is not a PDF ends the attempt.
  ct::write_script(s.path() / "bad-browser", "for a; do case \"$a\" in --print-to-pdf=*) echo junk > \"${a#--print-to-pdf=}\";; esac; done");
  const std::vector<cv::Tool> bad{{cv::Tool::Browser, s.path() / "bad-browser"}, {cv::Tool::Wkhtmltopdf, s.path() / "wk"}};
  auto refused = cv::print_html("http://127.0.0.1:1/", bad, s.path(), 10);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "the converter failed: the output is not a PDF");
}

// ---- the real converters

namespace {

bool has_tool(cv::Tool::Kind kind) {
  for (const auto& t : cv::detect())
    if (t.kind == kind) return true;
  return false;
}

// The installed converter of that kind alone.
std::vector<cv::Tool> only(cv::Tool::Kind kind) {
  std::vector<cv::Tool> out;
  for (const auto& t : cv::detect())
    if (t.kind == kind) out.push_back(t);
  return out;
}

void expect_words(const cv::Converted& r, const std::string& words, const fs::path& scratch) {
  ASSERT_TRUE(ct::qpdf_check(r.bytes, scratch));
  const std::string text = ct::pdf_text(r.bytes, scratch);
  EXPECT_GE(ct::word_order_share(words, text), 0.97) << text;
}

const char* const kWords =
    "Quarterly figures rose steadily while the northern warehouse closed early for repairs and inventory";

}  // namespace

TEST(RealOffice, RtfCsvAndHtmlThroughLibreOffice) {
  TIRVEN_NEED(ct::converters_can_run(), "the converters run only inside bubblewrap");
  if (!has_tool(cv::Tool::LibreOffice)) GTEST_SKIP() << "LibreOffice is not installed";
  ct::Scratch s;
  ct::write_file(s.path() / "letter.rtf", std::string("{\\rtf1\\ansi{\\fonttbl\\f0 Helvetica;}\\f0\\fs24 ") + kWords +
                                              "\\par Second paragraph ends here.\\par}");
  auto rtf = cv::file_to_pdf(s.path() / "letter.rtf");
  ASSERT_TRUE(rtf.has_value()) << rtf.error().message();
  EXPECT_EQ(rtf->label, "LibreOffice");
  expect_words(*rtf, std::string(kWords) + " Second paragraph ends here", s.path());

  ct::write_file(s.path() / "Sheet Data.csv", "Region,Units,Owner\nNorth,120,Alice\nSouth,95,Bertrand\n");
  auto csv = cv::file_to_pdf(s.path() / "Sheet Data.csv");
  ASSERT_TRUE(csv.has_value()) << csv.error().message();
  expect_words(*csv, "Region Units Owner North 120 Alice South 95 Bertrand", s.path());
}

// An HTML file whose path holds a space and '#', printed by whichever printer comes first.
void print_spaced_html(const fs::path& folder, std::string& producer, cv::Tool::Kind kind) {
  fs::create_directories(folder / "a b#c");
  ct::write_file(folder / "a b#c" / "page #1 100%.html",
                 std::string("<html><body><h1>Heading words</h1><p>") + kWords + "</p></body></html>");
  auto r = cv::file_to_pdf(folder / "a b#c" / "page #1 100%.html", only(kind));
  ASSERT_TRUE(r.has_value()) << r.error().message();
  expect_words(*r, std::string("Heading words ") + kWords, folder);
  producer = std::string(r->bytes.begin(), r->bytes.end());
}

TEST(RealHtml, SpacedPathThroughWkhtmltopdf) {
  TIRVEN_NEED(ct::converters_can_run(), "the converters run only inside bubblewrap");
  if (!has_tool(cv::Tool::Wkhtmltopdf)) GTEST_SKIP() << "wkhtmltopdf is not installed";
  ct::Scratch s;
  std::string bytes;
  print_spaced_html(s.path(), bytes, cv::Tool::Wkhtmltopdf);
  // Its Creator, in UTF-16.
  EXPECT_NE(bytes.find(std::string("\0w\0k\0h\0t\0m\0l", 12)), std::string::npos);
}

TEST(RealHtml, SpacedPathThroughTheBrowser) {
  TIRVEN_NEED(ct::converters_can_run(), "the converters run only inside bubblewrap");
  if (!has_tool(cv::Tool::Browser)) GTEST_SKIP() << "no Chromium-family browser is installed";
  if (!ct::browser_allowed()) {
    // The browser refuses to run as root; the same test runs again as nobody.
    ct::Scratch s;
    EXPECT_EQ(ct::rerun_as_nobody("RealHtml.SpacedPathThroughTheBrowser", {}, s.path() / "home"), 0);
    return;
  }
  ct::Scratch s;
  std::string bytes;
  print_spaced_html(s.path(), bytes, cv::Tool::Browser);
  EXPECT_NE(bytes.find("Skia/PDF"), std::string::npos);
}

// A served page that reaches for a local file gets none of it.
void capture_hostile(std::string& text, std::string& label) {
  ct::Scratch s;
  ct::write_file(s.path() / "secret.txt", "LOCALSECRETWORD");
  fs::create_directories(s.path() / "site");
  ct::write_file(s.path() / "site" / "index.html",
                 "<html><body><p>Visible served words</p><iframe src=\"file://" + (s.path() / "secret.txt").string() +
                     "\"></iframe><img src=\"file://" + (s.path() / "secret.txt").string() + "\"></body></html>");
  ct::SiteServer server(s.path() / "site");
  ASSERT_TRUE(server.ready());
  auto r = cv::url_to_pdf(server.url("/index.html"));
  ASSERT_TRUE(r.has_value()) << r.error().message();
  text = ct::pdf_text(r->bytes, s.path());
  label = r->label;
}

TEST(RealWeb, HostilePageCannotReachLocalFiles) {
  TIRVEN_NEED(ct::converters_can_run(), "the converters run only inside bubblewrap");
  if (!has_tool(cv::Tool::Wkhtmltopdf) && !has_tool(cv::Tool::Browser)) GTEST_SKIP() << "no printer installed";
  std::string text, label;
  capture_hostile(text, label);
  EXPECT_NE(text.find("Visible served words"), std::string::npos) << text;
  EXPECT_EQ(text.find("LOCALSECRETWORD"), std::string::npos) << text;
}

TEST(RealWeb, HostilePageThroughTheBrowser) {
  TIRVEN_NEED(ct::converters_can_run(), "the converters run only inside bubblewrap");
  if (!has_tool(cv::Tool::Browser)) GTEST_SKIP() << "no Chromium-family browser is installed";
  if (!ct::browser_allowed()) {
    ct::Scratch s;
    EXPECT_EQ(ct::rerun_as_nobody("RealWeb.HostilePageThroughTheBrowser", {}, s.path() / "home"), 0);
    return;
  }
  std::string text, label;
  capture_hostile(text, label);
  EXPECT_NE(text.find("Visible served words"), std::string::npos) << text;
  EXPECT_EQ(text.find("LOCALSECRETWORD"), std::string::npos) << text;
}
