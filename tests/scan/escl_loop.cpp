#include "escl_loop.h"

namespace scan_loop {

namespace st = quorsel_sign::testing;

std::string loop_capabilities() {
  const std::string profile =
      "<scan:SettingProfiles><scan:SettingProfile><scan:ColorModes><scan:ColorMode>RGB24</scan:ColorMode>"
      "<scan:ColorMode>Grayscale8</scan:ColorMode></scan:ColorModes><scan:DocumentFormats>"
      "<pwg:DocumentFormat>image/jpeg</pwg:DocumentFormat><scan:DocumentFormatExt>image/jpeg</scan:DocumentFormatExt>"
      "</scan:DocumentFormats><scan:SupportedResolutions><scan:DiscreteResolutions>"
      "<scan:DiscreteResolution><scan:XResolution>150</scan:XResolution><scan:YResolution>150</scan:YResolution></scan:DiscreteResolution>"
      "<scan:DiscreteResolution><scan:XResolution>300</scan:XResolution><scan:YResolution>300</scan:YResolution></scan:DiscreteResolution>"
      "</scan:DiscreteResolutions></scan:SupportedResolutions></scan:SettingProfile></scan:SettingProfiles>";
  const std::string limits =
      "<scan:MinWidth>16</scan:MinWidth><scan:MaxWidth>2550</scan:MaxWidth><scan:MinHeight>16</scan:MinHeight>"
      "<scan:MaxHeight>3300</scan:MaxHeight><scan:MaxScanRegions>1</scan:MaxScanRegions>";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<scan:ScannerCapabilities xmlns:scan=\"http://schemas.hp.com/imaging/escl/2011/05/03\" "
         "xmlns:pwg=\"http://www.pwg.org/schemas/2010/12/sm\">"
         "<pwg:Version>2.63</pwg:Version><pwg:MakeAndModel>Loop Scanner</pwg:MakeAndModel>"
         "<scan:UUID>4509a320-00a0-008f-00b6-002507510eca</scan:UUID>"
         "<scan:Platen><scan:PlatenInputCaps>" + limits + profile + "</scan:PlatenInputCaps></scan:Platen>"
         "<scan:Adf><scan:AdfSimplexInputCaps>" + limits + profile + "</scan:AdfSimplexInputCaps>"
         "<scan:FeederCapacity>50</scan:FeederCapacity></scan:Adf>"
         "</scan:ScannerCapabilities>";
}

LoopScanner::LoopScanner(std::vector<std::uint8_t> page, int pages, int busy)
    : page_(std::move(page)), pages_(pages), busy_(busy) {
  server_ = std::make_unique<st::HttpServer>([this](const st::HttpSeen& r) { return answer(r); });
}

std::vector<std::string> LoopScanner::log() const {
  std::lock_guard lock(mutex_);
  return log_;
}

st::HttpReply LoopScanner::answer(const st::HttpSeen& r) {
  std::lock_guard lock(mutex_);
  log_.push_back(r.method + " " + r.path);
  st::HttpReply a;
  const auto text = [&](const std::string& s, const char* type) {
    a.body.assign(s.begin(), s.end());
    a.headers.emplace_back("Content-Type", type);
  };
  const std::string jobs = "/eSCL/ScanJobs/" + std::to_string(job_);
  if (r.method == "GET" && r.path == "/eSCL/ScannerCapabilities") {
    text(loop_capabilities(), "text/xml");
  } else if (r.method == "GET" && r.path == "/eSCL/ScannerStatus") {
    text("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<scan:ScannerStatus xmlns:scan=\"http://schemas.hp.com/imaging/escl/2011/05/03\" "
         "xmlns:pwg=\"http://www.pwg.org/schemas/2010/12/sm\"><pwg:Version>2.63</pwg:Version><pwg:State>Idle</pwg:State>"
         "<scan:AdfState>ScannerAdfLoaded</scan:AdfState></scan:ScannerStatus>",
         "text/xml");
  } else if (r.method == "POST" && r.path == "/eSCL/ScanJobs" && pages_ < 0) {
    a.status = 409;
  } else if (r.method == "POST" && r.path == "/eSCL/ScanJobs") {
    ++job_;
    sent_ = 0;
    busy_left_ = busy_;
    a.status = 201;
    a.headers.emplace_back("Location", "/eSCL/ScanJobs/" + std::to_string(job_));
  } else if (r.method == "GET" && r.path == jobs + "/NextDocument") {
    if (sent_ >= pages_) {
      a.status = 404;
    } else if (busy_left_ > 0) {
      --busy_left_;
      a.status = 503;
    } else {
      ++sent_;
      busy_left_ = busy_;
      a.body = page_;
      a.headers.emplace_back("Content-Type", "image/jpeg");
    }
  } else if (r.method == "DELETE" && r.path.starts_with("/eSCL/ScanJobs/")) {
    a.status = 200;
  } else {
    a.status = 404;
  }
  return a;
}

}  // namespace scan_loop
