#include "share/webdav/multistatus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace dav = quorsel_share::webdav;

constexpr std::string_view kOrigin = "https://dav.example:8443";
constexpr std::string_view kBase = "/dav/";

std::string response(std::string_view href, std::string_view propstats) {
  return "<d:response><d:href>" + std::string(href) + "</d:href>" + std::string(propstats) + "</d:response>";
}

std::string ok_props(std::string_view props) {
  return "<d:propstat><d:prop>" + std::string(props) + "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat>";
}

std::string listing(const std::vector<std::string>& responses) {
  std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<d:multistatus xmlns:d=\"DAV:\">";
  for (const auto& r : responses) out += r;
  return out + "</d:multistatus>";
}

TEST(DavMultistatus, HrefPaths) {
  struct Case {
    const char* href;
    const char* path;  // nullptr: left out
  };
  const Case cases[] = {
      {"/dav/", "/"},
      {"/dav", "/"},
      {"https://dav.example:8443/dav/", "/"},
      {"/dav/Reports%202025/", "/Reports 2025"},
      {"/dav/a/b.pdf", "/a/b.pdf"},
      {"http://elsewhere.example/dav/x", "/x"},  // another origin: only its path counts
      {"https://dav.example:8443", "/"},
      {"/other/x", "/other/x"},                  // outside the base: left as it is
      {"dav/x", "dav/x" /* replaced below */},
      // Hrefs that would steer later requests outside the account folder.
      {"/dav/%2e%2e/secret", nullptr},
      {"/dav/../secret", nullptr},
      {"/dav/a/%2E/b", nullptr},
      {"/dav/a%2F..%2Fb", nullptr},
      {"/dav//x", nullptr},
      {"/dav/a%5cb", nullptr},
      {"/dav/a%0Ab", nullptr},
      {"/dav/a%00b", nullptr},
      {"/dav../x", nullptr},
  };
  for (const auto& c : cases) {
    const auto p = dav::href_path(c.href, kOrigin, kBase);
    if (std::string_view(c.href) == "dav/x") {
      ASSERT_TRUE(p);
      EXPECT_EQ(*p, "/dav/x");
      continue;
    }
    if (!c.path) {
      EXPECT_FALSE(p) << c.href << " gave " << p.value_or("");
      continue;
    }
    ASSERT_TRUE(p) << c.href;
    EXPECT_EQ(*p, c.path) << c.href;
  }
  // A root base.
  EXPECT_EQ(dav::href_path("/a/b/", "https://h", "/").value_or("?"), "/a/b");
  EXPECT_EQ(dav::href_path("/", "https://h", "/").value_or("?"), "/");
}

TEST(DavMultistatus, EntriesFromResponses) {
  const std::string body = listing({
      response("/dav/", ok_props("<d:resourcetype><d:collection/></d:resourcetype><d:getetag>\"root\"</d:getetag>")),
      response("/dav/Report.pdf",
               ok_props("<d:resourcetype/><d:getcontentlength> +42 </d:getcontentlength>"
                        "<d:getlastmodified>Mon, 12 Jan 1998 09:25:56 GMT</d:getlastmodified>"
                        "<d:getetag>W/\"abc\"</d:getetag><d:getcontenttype>application/pdf</d:getcontenttype>") +
                   "<d:propstat><d:prop><d:getcontentlength>7</d:getcontentlength><d:quota/></d:prop>"
                   "<d:status>HTTP/1.1 404 Not Found</d:status></d:propstat>"),
      // Only a failed propstat: every field absent, the kind from the trailing "/".
      response("/dav/Sub%20folder/", "<d:propstat><d:prop><d:resourcetype/><d:getcontentlength>5</d:getcontentlength>"
                                     "</d:prop><d:status>HTTP/1.1 404 Not Found</d:status></d:propstat>"),
      response("/dav/minus", ok_props("<d:getcontentlength>-1</d:getcontentlength>")),
      response("/dav/frac", ok_props("<d:getcontentlength>12.5</d:getcontentlength><d:getetag>  </d:getetag>")),
      response("/dav/huge", ok_props("<d:getcontentlength>18446744073709551616</d:getcontentlength>")),
      response("/dav/max", ok_props("<d:getcontentlength>18446744073709551615</d:getcontentlength>")),
      // No status: its prop counts; two props, the first resourcetype decides.
      response("/dav/nostatus", "<d:propstat><d:prop><d:resourcetype><d:collection/></d:resourcetype></d:prop>"
                                "</d:propstat>" + ok_props("<d:resourcetype/>")),
      response("", ok_props("")),
      "<d:response>" + ok_props("") + "</d:response>",
      response("/dav/%2e%2e/escape", ok_props("")),
      "<d:other><d:href>/dav/not-a-response</d:href></d:other>",
  });
  const auto entries = dav::parse_multistatus(body, kOrigin, kBase);
  ASSERT_TRUE(entries) << entries.error().message();
  ASSERT_EQ(entries->size(), 8u);
  const auto& root = (*entries)[0];
  EXPECT_EQ(root.path, "/");
  EXPECT_EQ(root.name, "");
  EXPECT_TRUE(root.is_dir);
  EXPECT_EQ(root.etag, "\"root\"");

  dav::Entry report;
  report.path = "/Report.pdf";
  report.name = "Report.pdf";
  report.size = 42;
  report.modified = "Mon, 12 Jan 1998 09:25:56 GMT";
  report.etag = "W/\"abc\"";
  report.content_type = "application/pdf";
  EXPECT_EQ((*entries)[1], report);

  dav::Entry sub;
  sub.path = "/Sub folder";
  sub.name = "Sub folder";
  sub.is_dir = true;
  EXPECT_EQ((*entries)[2], sub);

  EXPECT_EQ((*entries)[3].size, std::nullopt);
  EXPECT_EQ((*entries)[4].size, std::nullopt);
  EXPECT_EQ((*entries)[4].etag, std::nullopt);
  EXPECT_EQ((*entries)[5].size, std::nullopt);
  EXPECT_EQ((*entries)[6].size, 18446744073709551615ull);
  EXPECT_FALSE((*entries)[3].is_dir);
  EXPECT_EQ((*entries)[7].path, "/nostatus");
  EXPECT_TRUE((*entries)[7].is_dir);
}

TEST(DavMultistatus, PrefixesAreIgnored) {
  const std::string body =
      "<multistatus xmlns=\"DAV:\"><response><href>/dav/a</href><propstat><prop><resourcetype><collection/>"
      "</resourcetype></prop><status>HTTP/1.1 200 OK</status></propstat></response>"
      "<D:response xmlns:D=\"DAV:\"><D:href>/dav/b.pdf</D:href><D:propstat><D:prop><lp1:getcontentlength "
      "xmlns:lp1=\"DAV:\">3</lp1:getcontentlength></D:prop></D:propstat></D:response></multistatus>";
  const auto entries = dav::parse_multistatus(body, kOrigin, kBase);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_TRUE((*entries)[0].is_dir);
  EXPECT_EQ((*entries)[1].size, 3u);
}

TEST(DavMultistatus, Refusals) {
  struct Case {
    std::string body;
    const char* message;
  };
  const Case cases[] = {
      {"<?xml version=\"1.0\"?><d:error xmlns:d=\"DAV:\"><d:need-privileges/></d:error>",
       "the server's answer could not be understood: unexpected <d:error> in a folder listing"},
      {"not xml at all", "the server's answer could not be understood: the folder listing is not XML"},
      {"", "the server's answer could not be understood: the folder listing is not XML"},
  };
  for (const auto& c : cases) {
    const auto r = dav::parse_multistatus(c.body, kOrigin, kBase);
    ASSERT_FALSE(r) << c.body;
    EXPECT_EQ(r.error().kind, dav::DavError::Kind::BadAnswer);
    EXPECT_EQ(r.error().message(), c.message);
  }
  // Nesting past the XML reader's bound is refused, not followed down.
  std::string deep = "<d:multistatus xmlns:d=\"DAV:\">";
  for (int i = 0; i < 400; ++i) deep += "<x>";
  EXPECT_FALSE(dav::parse_multistatus(deep, kOrigin, kBase));
}

}  // namespace
