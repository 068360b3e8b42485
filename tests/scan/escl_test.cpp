// The eSCL client: the capability reader and the ScanSettings text on tables, and scan jobs
// against a small eSCL server on 127.0.0.1.

#include "scan/escl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "http_server.h"

namespace scan_escl_test {

namespace qs = quorsel_scan;
namespace escl = quorsel_scan::escl;
namespace st = quorsel_sign::testing;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::string caps_doc(const std::string& inner) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<scan:ScannerCapabilities xmlns:scan=\"" +
         std::string(escl::kEsclNamespace) + "\" xmlns:pwg=\"" + std::string(escl::kPwgNamespace) + "\">" + inner +
         "</scan:ScannerCapabilities>";
}

TEST(EsclCapabilities, Parsing) {
  const std::string profiles =
      "<pwg:MakeAndModel> Loop Scanner 1 </pwg:MakeAndModel>"
      "<scan:Platen><scan:PlatenInputCaps><scan:SettingProfiles><scan:SettingProfile>"
      "<scan:ColorModes><scan:ColorMode>Grayscale16</scan:ColorMode><scan:ColorMode>RGB24</scan:ColorMode>"
      "<scan:ColorMode>Grayscale8</scan:ColorMode><scan:ColorMode>CMYK32</scan:ColorMode></scan:ColorModes>"
      "<scan:SupportedResolutions><scan:DiscreteResolutions>"
      "<scan:DiscreteResolution><scan:XResolution>600</scan:XResolution></scan:DiscreteResolution>"
      "<scan:DiscreteResolution><scan:XResolution>300</scan:XResolution></scan:DiscreteResolution>"
      "<scan:DiscreteResolution><scan:XResolution> 300 </scan:XResolution></scan:DiscreteResolution>"
      "<scan:DiscreteResolution><scan:XResolution>-75</scan:XResolution></scan:DiscreteResolution>"
      "<scan:DiscreteResolution><scan:XResolution>+150</scan:XResolution></scan:DiscreteResolution>"
      "<scan:DiscreteResolution><scan:XResolution><b/>100</scan:XResolution></scan:DiscreteResolution>"
      "</scan:DiscreteResolutions></scan:SupportedResolutions>"
      "</scan:SettingProfile></scan:SettingProfiles></scan:PlatenInputCaps></scan:Platen>";
  const auto full = escl::parse_capabilities(caps_doc(profiles + "<scan:Adf><scan:AdfDuplexInputCaps/></scan:Adf>"));
  ASSERT_TRUE(full) << full.error().display();
  EXPECT_EQ(full->model, "Loop Scanner 1");
  EXPECT_EQ(full->resolutions, (std::vector<std::uint32_t>{150, 300, 600}));
  EXPECT_EQ(full->colors, (std::vector<qs::ColorMode>{qs::ColorMode::Gray, qs::ColorMode::Color}));
  EXPECT_TRUE(full->flatbed && full->feeder && full->duplex);

  const auto bare = escl::parse_capabilities(caps_doc("<scan:Adf><scan:AdfSimplexInputCaps/></scan:Adf>"));
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->model, "Scanner");
  EXPECT_TRUE(bare->resolutions.empty());
  EXPECT_FALSE(bare->flatbed);
  EXPECT_TRUE(bare->feeder);
  EXPECT_FALSE(bare->duplex);

  // Deep nesting is walked without recursion.
  std::string deep;
  for (int i = 0; i < 200000; ++i) deep += "<a>";
  deep += "<XResolution>75</XResolution>";
  for (int i = 0; i < 200000; ++i) deep += "</a>";
  const auto nested = escl::parse_capabilities(deep);
  ASSERT_TRUE(nested);
  EXPECT_EQ(nested->resolutions, (std::vector<std::uint32_t>{75}));

  const char* refused[] = {
      "<a><b></a>",
      "",
      "<!DOCTYPE x [<!ENTITY e \"boom\">]><x>&e;</x>",
      "<!DOCTYPE x><x/>",
  };
  for (const char* doc : refused) {
    const auto got = escl::parse_capabilities(doc);
    ASSERT_FALSE(got) << doc;
    EXPECT_EQ(got.error().kind, qs::Error::Kind::Reported);
    EXPECT_TRUE(got.error().text.starts_with("unreadable capabilities: ")) << got.error().text;
  }
}

TEST(EsclSettings, ExactText) {
  const std::string ns = "xmlns:scan=\"" + std::string(escl::kEsclNamespace) + "\" xmlns:pwg=\"" +
                         std::string(escl::kPwgNamespace) + "\"";
  EXPECT_EQ(escl::settings_xml({qs::Source::Feeder, true, qs::ColorMode::BlackWhite, 200, qs::Paper::A4}),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<scan:ScanSettings " + ns + ">\n<pwg:Version>2.0</pwg:Version>\n"
            "<pwg:ScanRegions><pwg:ScanRegion><pwg:Height>3508</pwg:Height><pwg:ContentRegionUnits>escl:"
            "ThreeHundredthsOfInches</pwg:ContentRegionUnits><pwg:Width>2480</pwg:Width><pwg:XOffset>0</pwg:XOffset>"
            "<pwg:YOffset>0</pwg:YOffset></pwg:ScanRegion></pwg:ScanRegions>\n"
            "<pwg:InputSource>Feeder</pwg:InputSource><scan:Duplex>true</scan:Duplex>\n"
            "<scan:ColorMode>BlackAndWhite1</scan:ColorMode>\n"
            "<scan:XResolution>200</scan:XResolution><scan:YResolution>200</scan:YResolution>\n"
            "<pwg:DocumentFormat>image/jpeg</pwg:DocumentFormat>\n</scan:ScanSettings>");
  // Flatbed writes no Duplex, whatever the flag says.
  const std::string flat = escl::settings_xml({qs::Source::Flatbed, true, qs::ColorMode::Gray, 300, qs::Paper::Letter});
  EXPECT_NE(flat.find("\n<pwg:InputSource>Platen</pwg:InputSource>\n<scan:ColorMode>Grayscale8</scan:ColorMode>\n"),
            std::string::npos);
  EXPECT_EQ(flat.find("Duplex"), std::string::npos);
  struct Size {
    qs::Paper paper;
    const char* width;
    const char* height;
  };
  for (const Size& s : {Size{qs::Paper::Letter, "2550", "3300"}, Size{qs::Paper::Legal, "2550", "4200"},
                        Size{qs::Paper::A4, "2480", "3508"}, Size{qs::Paper::A5, "1748", "2480"}}) {
    const std::string x = escl::settings_xml({qs::Source::Flatbed, false, qs::ColorMode::Color, 300, s.paper});
    EXPECT_NE(x.find(std::string("<pwg:Height>") + s.height + "</pwg:Height>"), std::string::npos) << s.height;
    EXPECT_NE(x.find(std::string("<pwg:Width>") + s.width + "</pwg:Width>"), std::string::npos) << s.width;
    EXPECT_NE(x.find("<scan:ColorMode>RGB24</scan:ColorMode>"), std::string::npos);
  }
}

TEST(EsclJob, LocationForms) {
  struct Row {
    const char* base;
    const char* location;
    std::optional<std::string> job;
  };
  const Row rows[] = {
      {"http://10.0.0.2:8080/eSCL", "/eSCL/ScanJobs/7", "http://10.0.0.2:8080/eSCL/ScanJobs/7"},
      {"http://10.0.0.2:8080/eSCL", "ScanJobs/7/", "http://10.0.0.2:8080/ScanJobs/7/"},
      {"http://10.0.0.2:8080/eSCL", "http://10.0.0.2:8080/eSCL/ScanJobs/7", "http://10.0.0.2:8080/eSCL/ScanJobs/7"},
      // Another host: the job stays on the scanner we spoke to.
      {"http://10.0.0.2:8080/eSCL", "http://203.0.113.9:80/steal/1", "http://10.0.0.2:8080/steal/1"},
      {"http://10.0.0.2:8080/eSCL", "HTTPS://elsewhere", "http://10.0.0.2:8080/"},
      {"https://[fe80::1]:443/eSCL", "/j/1", "https://[fe80::1]:443/j/1"},
      {"http://host", "j", "http://host/j"},
      {"http://10.0.0.2/eSCL", "/eSCL/Scan\tJobs", "http://10.0.0.2/eSCL/Scan\tJobs"},
      {"http://10.0.0.2/eSCL", "/eSCL/\x7f", std::nullopt},
      {"http://10.0.0.2/eSCL", "/eSCL/\xc3\xa9", std::nullopt},
      {"http://10.0.0.2/eSCL", "", std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(escl::job_url(row.base, row.location), row.job) << row.location;
}

// An eSCL server whose answers to NextDocument come from a list (the last one repeats).
struct Scanner {
  struct Page {
    int status = 200;
    std::size_t size = 16;
    bool silent = false;
  };
  std::mutex mutex;
  int post_status = 201;
  std::optional<std::string> location = "/eSCL/ScanJobs/1/";
  std::deque<Page> pages;
  std::atomic<int> next_asks{0};
  st::HttpServer server{[this](const st::HttpSeen& r) { return answer(r); }};

  st::HttpReply answer(const st::HttpSeen& r) {
    std::lock_guard lock(mutex);
    st::HttpReply a;
    if (r.method == "GET" && r.path == "/eSCL/ScannerCapabilities") {
      a.body = bytes_of(caps_doc("<pwg:MakeAndModel>Loop</pwg:MakeAndModel><scan:Platen/>"));
    } else if (r.method == "POST") {
      a.status = post_status;
      if (location && post_status == 201) a.headers.emplace_back("Location", *location);
    } else if (r.method == "GET" && r.path.ends_with("/NextDocument")) {
      ++next_asks;
      const Page p = pages.empty() ? Page{404} : pages.front();
      if (pages.size() > 1) pages.pop_front();
      a.status = p.status;
      a.silent = p.silent;
      if (p.status == 200) a.body = Bytes(p.size, static_cast<std::uint8_t>('0' + next_asks % 10));
    } else if (r.method == "DELETE") {
      a.status = 204;
    } else {
      a.status = 404;
    }
    return a;
  }
  std::string url(const std::string& path = "/eSCL") const { return server.url(path); }
};

escl::Limits quick() {
  escl::Limits l;
  l.busy_wait = 1ms;
  l.request_time = 10s;
  return l;
}

TEST(EsclScan, PageSequences) {
  using Page = Scanner::Page;
  struct Row {
    const char* label;
    qs::Source source;
    std::vector<Page> pages;
    std::size_t got;  // pages returned; 0: the error below
    std::string error;
    int asks;
  };
  const Row rows[] = {
      {"flatbed, one request", qs::Source::Flatbed, {{200}, {200}}, 1, "", 1},
      {"feeder 200 200 404", qs::Source::Feeder, {{200}, {200}, {404}}, 2, "", 3},
      {"feeder ends with 410", qs::Source::Feeder, {{200}, {410}}, 1, "", 2},
      {"first 404", qs::Source::Feeder, {{404}}, 0, "no page was scanned (is there paper in the feeder?)", 1},
      {"first 410", qs::Source::Flatbed, {{410}}, 0, "no page was scanned (is there paper in the feeder?)", 1},
      {"busy then a page", qs::Source::Feeder, {{503}, {503}, {200}, {503}, {200}, {404}}, 2, "", 6},
      {"busy too long", qs::Source::Flatbed, {{503}}, 0, "page 1: HTTP 503", 5},
      {"busy too long on page 2", qs::Source::Feeder, {{200}, {503}}, 0, "page 2: HTTP 503", 6},
      {"a server error", qs::Source::Feeder, {{200}, {500}}, 0, "page 2: HTTP 500", 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    Scanner scanner;
    scanner.pages.assign(row.pages.begin(), row.pages.end());
    auto limits = quick();
    limits.busy_tries = 4;
    std::vector<std::size_t> progress;
    qs::Settings settings;
    settings.source = row.source;
    const auto got = escl::scan(scanner.url("/eSCL//"), settings, [] { return false; },
                                [&](std::size_t n) { progress.push_back(n); }, limits);
    if (row.got) {
      ASSERT_TRUE(got) << got.error().display();
      EXPECT_EQ(got->size(), row.got);
      std::vector<std::size_t> expected;
      for (std::size_t i = 1; i <= row.got; ++i) expected.push_back(i);
      EXPECT_EQ(progress, expected);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), qs::Error::reported(row.error));
    }
    EXPECT_EQ(scanner.next_asks, row.asks);
    const auto seen = scanner.server.seen();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].path, "/eSCL/ScanJobs");  // trailing "/" of the device's url dropped
    EXPECT_EQ(seen[0].headers.at("content-type"), "text/xml");
    EXPECT_EQ(std::string(seen[0].body.begin(), seen[0].body.end()), escl::settings_xml(settings));
    EXPECT_EQ(seen[1].path, "/eSCL/ScanJobs/1/NextDocument");
    for (const auto& s : seen) EXPECT_NE(s.method, "DELETE");  // no delete after a normal end
  }
}

TEST(EsclScan, JobCreationAnswers) {
  struct Row {
    int status;
    std::optional<std::string> location;
    std::string error;
    std::string next_path;  // where NextDocument went when the job was made
  };
  Scanner probe;
  const std::string port = std::to_string(probe.server.port());
  const Row rows[] = {
      {409, std::nullopt, "the scanner cannot use these settings (or there is no paper in the feeder)", ""},
      {503, std::nullopt, "the scanner is busy", ""},
      {200, std::nullopt, "scan job refused: HTTP 200", ""},
      {201, std::nullopt, "no scan job location", ""},
      {201, std::string("/Jobs/\x01"), "no scan job location", ""},
      {201, std::string("/other/ScanJobs/9"), "", "/other/ScanJobs/9/NextDocument"},
      {201, std::string("ScanJobs/9"), "", "/ScanJobs/9/NextDocument"},
      {201, "http://127.0.0.1:" + port + "/eSCL/ScanJobs/3", "", "/eSCL/ScanJobs/3/NextDocument"},
      {201, std::string("http://192.0.2.1:1/far/ScanJobs/4"), "", "/far/ScanJobs/4/NextDocument"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.status);
    SCOPED_TRACE(row.location.value_or("(none)"));
    Scanner scanner;
    scanner.post_status = row.status;
    scanner.location = row.location;
    scanner.pages = {{200}};
    const auto got = escl::scan(scanner.url(), qs::Settings{}, {}, {}, quick());
    const auto seen = scanner.server.seen();
    if (row.error.empty()) {
      ASSERT_TRUE(got) << got.error().display();
      ASSERT_EQ(seen.size(), 2u);
      EXPECT_EQ(seen[1].path, row.next_path);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), qs::Error::reported(row.error));
      EXPECT_EQ(seen.size(), 1u);
    }
  }
}

TEST(EsclScan, ACancelDuringBusyWaitsDeletesTheJob) {
  Scanner scanner;
  scanner.pages = {{200}, {503}};
  auto limits = quick();
  limits.busy_wait = 5ms;
  // Cancelled once the scanner has answered busy twice after the first page.
  const auto got =
      escl::scan(scanner.url(), qs::Settings{qs::Source::Feeder}, [&] { return scanner.next_asks >= 3; }, {}, limits);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), qs::Error::cancelled());
  const auto seen = scanner.server.seen();
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.back().method, "DELETE");
  EXPECT_EQ(seen.back().path, "/eSCL/ScanJobs/1/");  // the job URL with its trailing "/"
  EXPECT_EQ(scanner.next_asks, 3);
}

TEST(EsclScan, LimitsAndStalls) {
  using Page = Scanner::Page;
  struct Row {
    const char* label;
    std::vector<Page> pages;
    std::size_t page_bytes;
    std::uint64_t job_bytes;
    qs::Error::Kind kind;
    std::string text;  // a part of the text
  };
  const Row rows[] = {
      {"a page over its limit", {{200, 5000}}, 1000, 1u << 30, qs::Error::Kind::Unreachable, "larger than 1000 bytes"},
      {"pages over the job's total", {{200, 900}}, 1000, 2500, qs::Error::Kind::Reported,
       "the scanner sent more than 2 GiB of pages"},
      {"a stalled answer", {{200, 10, true}}, 1000, 1u << 30, qs::Error::Kind::Unreachable, "no answer within 1 s"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    Scanner scanner;
    scanner.pages.assign(row.pages.begin(), row.pages.end());
    auto limits = quick();
    limits.page_bytes = row.page_bytes;
    limits.job_bytes = row.job_bytes;
    limits.request_time = 1s;
    const auto start = std::chrono::steady_clock::now();
    const auto got = escl::scan(scanner.url(), qs::Settings{qs::Source::Feeder}, {}, {}, limits);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, row.kind);
    EXPECT_NE(got.error().text.find(row.text), std::string::npos) << got.error().text;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);  // a hang bound
  }
}

TEST(EsclCapabilities, FromTheServer) {
  Scanner scanner;
  const auto got = escl::capabilities(scanner.url("/eSCL/"), quick());
  ASSERT_TRUE(got) << got.error().display();
  EXPECT_EQ(got->model, "Loop");
  EXPECT_TRUE(got->flatbed);
  EXPECT_EQ(scanner.server.seen().at(0).path, "/eSCL/ScannerCapabilities");

  const auto missing = escl::capabilities(scanner.url("/none"), quick());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), qs::Error::reported("capabilities: HTTP 404 Not Found"));

  const auto closed = escl::capabilities("http://127.0.0.1:" + std::to_string(st::free_port()) + "/eSCL", quick());
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().kind, qs::Error::Kind::Unreachable);
  const auto file = escl::capabilities("file:///etc", quick());
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().kind, qs::Error::Kind::Unreachable);
}

}  // namespace scan_escl_test
