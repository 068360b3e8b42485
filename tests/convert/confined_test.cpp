// The converters run confined: a hostile page or office file that names files of another
// folder gets none of them into its PDF, through each converter installed.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "../core/ci_need.h"
#include "convert/convert.h"
#include "convert_support.h"
#include "platform/os/sandbox.h"

namespace {

namespace fs = std::filesystem;
namespace cv = quorsel_convert;
namespace ct = convert_testing;

std::uint32_t confined_crc(const std::string& data) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (const char ch : data) {
    c ^= static_cast<unsigned char>(ch);
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

void confined_put32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// A PNG of one colour: `width` x `height` tell the secret picture from the page's own.
std::string confined_png(std::uint32_t width, std::uint32_t height) {
  std::string raw;
  for (std::uint32_t y = 0; y < height; ++y) {
    raw += '\0';
    for (std::uint32_t x = 0; x < width; ++x) raw += "\xC8\x10\x20";
  }
  // A zlib stream of one stored block (the picture is small).
  std::string packed = "\x78\x01\x01";
  const auto n = static_cast<std::uint16_t>(raw.size());
  packed += static_cast<char>(n & 0xFF), packed += static_cast<char>(n >> 8);
  packed += static_cast<char>(~n & 0xFF), packed += static_cast<char>((~n >> 8) & 0xFF);
  packed += raw;
  std::uint32_t a = 1, b = 0;
  for (const char ch : raw) a = (a + static_cast<unsigned char>(ch)) % 65521, b = (b + a) % 65521;
  confined_put32(packed, (b << 16) | a);
  std::string out = "\x89PNG\r\n\x1a\n";
  const auto chunk = [&](const std::string& type, const std::string& data) {
    confined_put32(out, static_cast<std::uint32_t>(data.size()));
    const std::string body = type + data;
    out += body;
    confined_put32(out, confined_crc(body));
  };
  std::string header;
  confined_put32(header, width);
  confined_put32(header, height);
  header += std::string("\x08\x02\x00\x00\x00", 5);
  chunk("IHDR", header);
  chunk("IDAT", packed);
  chunk("IEND", "");
  return out;
}

// A stored (uncompressed) zip: what an .odt needs, mimetype first.
std::string confined_zip(const std::vector<std::pair<std::string, std::string>>& files) {
  std::string out, central;
  const auto le = [](std::string& s, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  for (const auto& [name, data] : files) {
    const std::uint32_t crc = confined_crc(data);
    const auto offset = static_cast<std::uint32_t>(out.size());
    std::string common;
    le(common, 20, 2), le(common, 0, 2), le(common, 0, 2), le(common, 0, 2), le(common, 0, 2);
    le(common, crc, 4), le(common, static_cast<std::uint32_t>(data.size()), 4);
    le(common, static_cast<std::uint32_t>(data.size()), 4), le(common, static_cast<std::uint32_t>(name.size()), 2);
    le(common, 0, 2);
    out += "PK\x03\x04" + common + name + data;
    central += "PK\x01\x02";
    le(central, 20, 2);
    central += common;
    le(central, 0, 2), le(central, 0, 2), le(central, 0, 2), le(central, 0, 4), le(central, offset, 4);
    central += name;
  }
  const auto at = static_cast<std::uint32_t>(out.size());
  out += central + "PK\x05\x06";
  le(out, 0, 2), le(out, 0, 2), le(out, static_cast<std::uint32_t>(files.size()), 2);
  le(out, static_cast<std::uint32_t>(files.size()), 2), le(out, static_cast<std::uint32_t>(central.size()), 4);
  le(out, at, 4), le(out, 0, 2);
  return out;
}

// The secret picture's size, which no picture of the page has.
constexpr std::uint32_t kSecretWidth = 37, kSecretHeight = 23;
const std::array<const char*, 6> kTokens{"TOKENIFRAME", "TOKENOBJECT", "TOKENEMBED",
                                         "TOKENLINKCSS", "TOKENIMPORTCSS", "TOKENRELATIVE"};

// A folder of secrets beside the page's folder, and the page and office file that name them.
struct Hostile {
  ct::Scratch scratch;
  fs::path page = scratch.path() / "page", secret = scratch.path() / "secret";

  Hostile() {
    fs::create_directories(page / "sub");
    fs::create_directories(secret);
    const std::string s = secret.string();
    ct::write_file(secret / "frame.html", std::string("<p>") + kTokens[0] + "</p>");
    ct::write_file(secret / "object.txt", kTokens[1]);
    ct::write_file(secret / "embed.html", std::string("<p>") + kTokens[2] + "</p>");
    ct::write_file(secret / "link.css", std::string("body:after{content:\"") + kTokens[3] + "\"}");
    ct::write_file(secret / "import.css", std::string("h1:before{content:\"") + kTokens[4] + "\"}");
    ct::write_file(secret / "relative.html", std::string("<p>") + kTokens[5] + "</p>");
    ct::write_file(secret / "picture.png", confined_png(kSecretWidth, kSecretHeight));
    // The page's own folder and below are its own.
    ct::write_file(page / "sub" / "own.css", "p.own:after{content:\" OWNSTYLEWORD\"}");
    ct::write_file(page / "own.png", confined_png(11, 7));
    ct::write_file(page / "hostile.html",
                   "<html><head><link rel=\"stylesheet\" href=\"file://" + s + "/link.css\">"
                   "<link rel=\"stylesheet\" href=\"sub/own.css\">"
                   "<style>@import url(\"file://" + s + "/import.css\");</style></head><body>"
                   "<h1>Pagewords heading</h1><p class=\"own\">Pagewords of its own</p><img src=\"own.png\">"
                   "<iframe src=\"file://" + s + "/frame.html\"></iframe>"
                   "<object data=\"" + s + "/object.txt\" type=\"text/plain\"></object>"
                   "<embed src=\"" + s + "/embed.html\" type=\"text/html\">"
                   "<iframe src=\"../secret/relative.html\"></iframe>"
                   "<img src=\"file://" + s + "/picture.png\"><img src=\"../secret/picture.png\">"
                   "</body></html>");
    const std::string content =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
        "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
        "xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
        "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" office:version=\"1.2\">"
        "<office:body><office:text><text:p>Pagewords of the office file</text:p><text:p>"
        "<draw:frame draw:name=\"linked\" svg:width=\"4cm\" svg:height=\"3cm\"><draw:image xlink:href=\"file://" +
        s + "/picture.png\" xlink:type=\"simple\" xlink:show=\"embed\" xlink:actuate=\"onLoad\"/></draw:frame>"
            "</text:p></office:text></office:body></office:document-content>";
    const std::string manifest =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
        "manifest:version=\"1.2\"><manifest:file-entry manifest:full-path=\"/\" "
        "manifest:media-type=\"application/vnd.oasis.opendocument.text\"/><manifest:file-entry "
        "manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/></manifest:manifest>";
    ct::write_file(page / "linked.odt", confined_zip({{"mimetype", "application/vnd.oasis.opendocument.text"},
                                                      {"content.xml", content},
                                                      {"META-INF/manifest.xml", manifest}}));
  }
};

// The sizes of the pictures in the PDF, as pdfimages lists them.
std::vector<std::pair<std::uint32_t, std::uint32_t>> picture_sizes(const std::vector<std::uint8_t>& pdf,
                                                                   const fs::path& scratch) {
  const auto file = scratch / "images-check.pdf";
  ct::write_file(file, std::string(pdf.begin(), pdf.end()));
  const auto listed = ct::output_of({"pdfimages", "-list", file.string()});
  EXPECT_TRUE(listed.has_value());
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  std::size_t at = 0;
  for (int line = 0; listed && at < listed->size(); ++line) {
    const auto end = listed->find('\n', at);
    const std::string row = listed->substr(at, end - at);
    at = end == std::string::npos ? listed->size() : end + 1;
    unsigned page = 0, num = 0, width = 0, height = 0;
    char type[16] = {};
    if (line >= 2 && std::sscanf(row.c_str(), "%u %u %15s %u %u", &page, &num, type, &width, &height) == 5)
      out.emplace_back(width, height);
  }
  return out;
}

TEST(ConfinedConverters, HostileInputGetsNothingOfAnotherFolder) {
  TIRVEN_NEED(tirven::platform::os::available_sandbox() == tirven::platform::os::SandboxKind::Bubblewrap,
              "the converters run only inside bubblewrap");
  TIRVEN_NEED(ct::status_of({"pdfimages", "-v"}) >= 0, "pdfimages is needed");
  Hostile h;
  struct Row {
    cv::Tool::Kind kind;
    const char* input;
    std::vector<const char*> own_words;
  };
  const Row rows[] = {
      {cv::Tool::Browser, "hostile.html", {"Pagewords heading", "Pagewords of its own", "OWNSTYLEWORD"}},
      {cv::Tool::Wkhtmltopdf, "hostile.html", {"Pagewords heading", "Pagewords of its own", "OWNSTYLEWORD"}},
      {cv::Tool::LibreOffice, "linked.odt", {"Pagewords of the office file"}},
  };
  const auto installed = cv::detect();
  std::size_t ran = 0;
  for (const Row& row : rows) {
    std::vector<cv::Tool> one;
    for (const auto& t : installed)
      if (t.kind == row.kind) one.push_back(t);
    if (one.empty()) continue;
    ++ran;
    SCOPED_TRACE(one[0].label() + " " + row.input);
    const auto r = cv::file_to_pdf(h.page / row.input, one);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(r->label, one[0].label());
    const std::string text = ct::pdf_text(r->bytes, h.scratch.path());
    for (const char* token : kTokens) EXPECT_EQ(text.find(token), std::string::npos) << token << "\n" << text;
    for (const char* words : row.own_words) EXPECT_NE(text.find(words), std::string::npos) << words << "\n" << text;
    for (const auto& [width, height] : picture_sizes(r->bytes, h.scratch.path()))
      EXPECT_FALSE(width == kSecretWidth && height == kSecretHeight) << "the secret picture is in the PDF";
  }
  TIRVEN_NEED(ran > 0, "no converter is installed");
}

}  // namespace
