// The create-PDF jobs: web capture over a loopback site, the link fetch's limit, the batch into
// a folder, and the document check of converter output.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "app/convert/create/create_pdf.h"
#include "app/document/precheck/isolation.h"
#include "ci_need.h"
#include "convert_support.h"
#include "core/create/create.h"
#include "core/document/document.h"
#include "export/export.h"
#include "http_server.h"

namespace fs = std::filesystem;
namespace cv = quorsel_convert;
namespace ct = convert_testing;
namespace cu = tirven::create_pdf;
namespace jb = tirven::jobs;

namespace {

jb::JobCtx new_ctx() {
  return jb::JobCtx{std::make_shared<jb::Shared>(), std::make_shared<std::atomic<bool>>(false), nullptr};
}

std::vector<std::string> item_names(const jb::JobCtx& ctx, bool ok) {
  std::vector<std::string> out;
  for (const auto& i : ctx.shared->items)
    if (i.ok == ok) out.push_back(i.name);
  return out;
}

void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

bool has_printer() {
  if (!ct::converters_can_run()) return false;
  for (const auto& t : cv::detect())
    if (t.kind == cv::Tool::Wkhtmltopdf || (t.kind == cv::Tool::Browser && ct::browser_allowed())) return true;
  return false;
}

// A site with every kind of link on its start page.
void write_site(const fs::path& root, int port) {
  const std::string self = "127.0.0.1:" + std::to_string(port);
  ct::write_file(root / "index.html",
                 "<html><head><link rel=\"stylesheet\" href=\"site.css\"><link rel=\"icon\" href=\"/favicon.ico\"></head>"
                 "<body><p>Startpage words</p>"
                 "<a href=\"alpha.html#top\">a</a> <a href=\"/beta.html\">b</a> <a href=\"//" + self +
                     "/gamma.html\">c</a> <a href=\"#local\">f</a> <a href=\"mailto:x@example.test\">m</a>"
                     " <a href=\"http://other.test/away.html\">o</a></body></html>");
  ct::write_file(root / "site.css", "p { color: black }");
  ct::write_file(root / "alpha.html", "<p>Alphapage words</p><a href=\"deep.html\">deeper</a>");
  ct::write_file(root / "beta.html", "<p>Betapage words</p>");
  ct::write_file(root / "gamma.html", "<p>Gammapage words</p>");
  ct::write_file(root / "deep.html", "<p>Deeppage words</p>");
}

}  // namespace

TEST(CaptureName, Table) {
  EXPECT_EQ(cu::capture_name("https://example.test/docs/"), "example.test/docs");
  EXPECT_EQ(cu::capture_name("http://127.0.0.1:8000/index.html"), "127.0.0.1:8000/index.html");
  EXPECT_EQ(cu::capture_name("http://a.test/x://y"), "a.test/x");
  EXPECT_EQ(cu::capture_name("plain//"), "plain");
}

TEST(CaptureWeb, TwoLevelsBreadthFirstWithABookmarkPerAddress) {
  if (!has_printer()) GTEST_SKIP() << "no browser or wkhtmltopdf this process may run";
  ct::Scratch s;
  fs::create_directories(s.path() / "site");
  ct::SiteServer server(s.path() / "site");
  ASSERT_TRUE(server.ready());
  write_site(s.path() / "site", server.port());
  cu::CaptureSettings settings;
  settings.check_outputs = false;
  auto ctx = new_ctx();
  ASSERT_TRUE(cu::capture_web(ctx, server.url("/index.html"), 20, 2, settings).has_value());
  const std::vector<std::string> expected{server.url("/index.html"), server.url("/alpha.html"), server.url("/beta.html"),
                                          server.url("/gamma.html")};
  EXPECT_EQ(item_names(ctx, true), expected);  // no stylesheet, icon, mail, fragment or other host; not deeper
  EXPECT_TRUE(item_names(ctx, false).empty());
  auto* bytes = ctx.shared->result.get<std::vector<std::uint8_t>>();
  ASSERT_NE(bytes, nullptr);
  ASSERT_TRUE(ct::qpdf_check(*bytes, s.path()));
  const std::string text = ct::pdf_text(*bytes, s.path());
  EXPECT_GE(ct::word_order_share("Startpage words Alphapage words Betapage words Gammapage words", text), 0.97) << text;
  write_bytes(s.path() / "combined.pdf", *bytes);
  const auto outline = ct::output_of({"qpdf", "--json", "--json-key=outlines", (s.path() / "combined.pdf").string()});
  ASSERT_TRUE(outline.has_value());
  std::size_t from = 0;
  for (const auto& address : expected) {
    const auto at = outline->find("\"title\": \"" + address + "\"", from);
    ASSERT_NE(at, std::string::npos) << address << *outline;
    from = at;
  }

  auto limited = new_ctx();
  ASSERT_TRUE(cu::capture_web(limited, server.url("/index.html"), 2, 2, settings).has_value());
  EXPECT_EQ(item_names(limited, true), (std::vector<std::string>{server.url("/index.html"), server.url("/alpha.html")}));

  // One page: its own PDF, unchanged.
  auto one = new_ctx();
  ASSERT_TRUE(cu::capture_web(one, server.url("/beta.html"), 20, 1, settings).has_value());
  EXPECT_EQ(item_names(one, true), std::vector<std::string>{server.url("/beta.html")});
}

TEST(CaptureWeb, SilentServerEndsTheLinkFetchAndTheStartPageStays) {
  quorsel_sign::testing::HttpServer silent([](const quorsel_sign::testing::HttpSeen&) {
    quorsel_sign::testing::HttpReply r;
    r.silent = true;
    return r;
  });
  const auto page = quorsel_core::create::from_text("Stand-in page", false);
  ASSERT_TRUE(page.has_value());
  cu::CaptureSettings settings;
  settings.fetch_limit = std::chrono::seconds(1);
  settings.connect_limit = std::chrono::seconds(1);
  settings.check_outputs = false;
  settings.print = [&](const std::string&) -> std::expected<cv::Converted, cv::ConvertError> {
    return cv::Converted{*page, "stand-in"};
  };
  auto ctx = new_ctx();
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(cu::capture_web(ctx, silent.url("/index.html"), 20, 3, settings).has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
  EXPECT_EQ(item_names(ctx, true), std::vector<std::string>{silent.url("/index.html")});
  auto* bytes = ctx.shared->result.get<std::vector<std::uint8_t>>();
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(*bytes, *page);
}

TEST(CaptureWeb, NothingCapturedFails) {
  cu::CaptureSettings settings;
  settings.print = [](const std::string&) -> std::expected<cv::Converted, cv::ConvertError> {
    return std::unexpected(cv::ConvertError{cv::ConvertError::Kind::NoConverter, "web pages", 0});
  };
  auto ctx = new_ctx();
  auto r = cu::capture_web(ctx, "http://127.0.0.1:1/", 20, 2, settings);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "no page could be captured");
  ASSERT_EQ(ctx.shared->items.size(), 1u);
  EXPECT_NE(ctx.shared->items[0].message.find("no converter for web pages"), std::string::npos);
}

TEST(ConvertOutputCheck, GarbageAfterThePdfHeaderIsRefused) {
  tirven::isolation::set_worker_program(fs::path(TIRVEN_BINARY));
  const std::string garbage = "%PDF-1.7\n\x01\x02 this is not a document at all";
  EXPECT_TRUE(cu::output_refused(std::vector<std::uint8_t>(garbage.begin(), garbage.end())).has_value());
  const auto page = quorsel_core::create::from_text("Stand-in page", false);
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(cu::output_refused(*page), std::nullopt);
  tirven::isolation::set_worker_program(std::nullopt);
}

TEST(BatchConvert, NumberedNamesAndEveryFailureItsItem) {
  ct::Scratch s;
  fs::create_directories(s.path() / "out");
  ct::write_file(s.path() / "a.txt", "Plain text words");
  ct::write_file(s.path() / "b.xyz", "unknown kind");
  std::vector<fs::path> files{s.path() / "a.txt", s.path() / "b.xyz", s.path() / "a.txt"};
  auto ctx = new_ctx();
  ASSERT_TRUE(cu::batch(ctx, files, s.path() / "out", false).has_value());
  ASSERT_EQ(ctx.shared->items.size(), 3u);
  EXPECT_TRUE(ctx.shared->items[0].ok);
  EXPECT_EQ(ctx.shared->items[0].outputs, std::vector<fs::path>{s.path() / "out" / "a.pdf"});
  EXPECT_FALSE(ctx.shared->items[1].ok);
  EXPECT_EQ(ctx.shared->items[1].message, ".xyz files is not a supported input");
  EXPECT_TRUE(ctx.shared->items[2].ok);
  EXPECT_EQ(ctx.shared->items[2].outputs, std::vector<fs::path>{s.path() / "out" / "a (2).pdf"});
  EXPECT_EQ(ctx.shared->text, "Done");
  EXPECT_EQ(ct::status_of({"qpdf", "--check", (s.path() / "out" / "a (2).pdf").string()}), 0);

  // Cancelled before it starts: nothing converted, still "Done".
  auto stopped = new_ctx();
  stopped.cancel_flag->store(true);
  ASSERT_TRUE(cu::batch(stopped, files, s.path() / "out", false).has_value());
  EXPECT_TRUE(stopped.shared->items.empty());
  EXPECT_EQ(stopped.shared->text, "Done");
}

namespace {

const char* const kExportWords =
    "Harbour authority annual report\nFerries leave the northern pier every hour\n"
    "Children travel for half the adult fare\nThe island route calls at three villages";

}  // namespace

// Our own DOCX, XLSX and PPTX writers' files, as a user would convert them back.
TEST(AnyToPdf, OurOfficeExportsThroughLibreOffice) {
  TIRVEN_NEED(ct::converters_can_run(), "the converters run only inside bubblewrap");
  bool office = false;
  for (const auto& t : cv::detect()) office = office || t.kind == cv::Tool::LibreOffice;
  if (!office) GTEST_SKIP() << "LibreOffice is not installed";
  ct::Scratch s;
  auto source = quorsel_core::create::from_text(kExportWords, false);
  ASSERT_TRUE(source.has_value());
  auto doc = quorsel_core::document::Document::from_bytes(*source);
  ASSERT_TRUE(doc.has_value());
  struct Case {
    quorsel_export::Format format;
    const char* name;
  };
  const Case cases[] = {{quorsel_export::Format::Docx, "report.docx"},
                        {quorsel_export::Format::Xlsx, "report.xlsx"},
                        {quorsel_export::Format::Pptx, "report.pptx"}};
  for (const auto& c : cases) {
    auto exported = quorsel_export::export_document(*doc, c.format, quorsel_export::ExportOptions{});
    ASSERT_TRUE(exported.has_value()) << c.name << exported.error().message();
    ASSERT_FALSE(exported->outputs.empty());
    write_bytes(s.path() / c.name, exported->outputs.front().bytes);
    auto pdf = cu::any_to_pdf(s.path() / c.name);
    ASSERT_TRUE(pdf.has_value()) << c.name << ": " << pdf.error();
    EXPECT_TRUE(ct::qpdf_check(*pdf, s.path())) << c.name;
    const std::string text = ct::pdf_text(*pdf, s.path());
    EXPECT_GE(ct::word_order_share(kExportWords, text), 0.97) << c.name << "\n" << text;
  }
}

// The program's own kinds never reach an outside converter; office kinds do.
TEST(AnyToPdf, OwnKindsFirst) {
  TIRVEN_NEED(ct::converters_can_run(), "the converters run only inside bubblewrap");
  ct::Scratch s;
  // Its answer is the sign it ran: it sees no folder but its own.
  ct::write_script(s.path() / "soffice", "printf '%%PDF-1.4 stand-in' > \"$7/input.pdf\"");
  setenv("QUORSEL_SOFFICE", (s.path() / "soffice").c_str(), 1);
  ct::write_file(s.path() / "notes.txt", "Plain words");
  auto own = cu::any_to_pdf(s.path() / "notes.txt");
  ASSERT_TRUE(own.has_value()) << own.error();
  EXPECT_EQ(std::string(own->begin(), own->end()).find("stand-in"), std::string::npos);
  ct::write_file(s.path() / "letter.docx", "not really a document");
  auto converted = cu::any_to_pdf(s.path() / "letter.docx");
  unsetenv("QUORSEL_SOFFICE");
  ASSERT_TRUE(converted.has_value()) << converted.error();
  EXPECT_EQ(std::string(converted->begin(), converted->end()), "%PDF-1.4 stand-in");
}

// Of two captured pages only one opens as a document: its bytes are the result, unchanged.
TEST(CaptureWeb, OnePageThatOpensIsTheResultUnchanged) {
  quorsel_sign::testing::HttpServer site([](const quorsel_sign::testing::HttpSeen&) {
    quorsel_sign::testing::HttpReply r;
    const std::string html = "<a href=\"/second.html\">next</a>";
    r.body.assign(html.begin(), html.end());
    r.headers.push_back({"Content-Type", "text/html"});
    return r;
  });
  const auto page = quorsel_core::create::from_text("First page", false);
  ASSERT_TRUE(page.has_value());
  const std::string broken = "%PDF-1.4 but nothing a reader could open";
  cu::CaptureSettings settings;
  settings.check_outputs = false;
  settings.print = [&](const std::string& address) -> std::expected<cv::Converted, cv::ConvertError> {
    if (address.ends_with("/second.html")) return cv::Converted{std::vector<std::uint8_t>(broken.begin(), broken.end()), "x"};
    return cv::Converted{*page, "x"};
  };
  auto ctx = new_ctx();
  ASSERT_TRUE(cu::capture_web(ctx, site.url("/index.html"), 20, 2, settings).has_value());
  EXPECT_EQ(item_names(ctx, true), (std::vector<std::string>{site.url("/index.html"), site.url("/second.html")}));
  auto* bytes = ctx.shared->result.get<std::vector<std::uint8_t>>();
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(*bytes, *page);
}
