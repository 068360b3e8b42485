// The built-in engine's English model fetched from a site that hosts it: read whole within a
// cap, written into a private folder beside the models, checked in a child process and only
// then given its name.

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "app/document/tabs/app.h"
#include "app/convert/ocr/ocr.h"
#include "ocr/neural.h"
#include "platform/net/http.h"
#include "platform/os/private_folder.h"

namespace tirven::ocr {

namespace ocrdl_detail {

constexpr std::string_view kModelFile = "eng.traineddata";

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The host of an http(s) address as the HTTP client names it ("[::1]" for IPv6); none when
// the address has no host.
std::optional<std::string> host_of(std::string_view url) {
  const auto sep = url.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  std::string_view rest = url.substr(sep + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  if (rest.starts_with('[')) {
    const auto close = rest.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    rest = rest.substr(0, close + 1);
  } else {
    rest = rest.substr(0, rest.find(':'));
  }
  if (rest.empty()) return std::nullopt;
  return lower(rest);
}

bool loopback(std::string_view host) {
  if (host == "localhost" || host == "[::1]") return true;
  if (!host.starts_with("127.")) return false;
  return std::ranges::all_of(host, [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

struct Downloaded {};

}  // namespace ocrdl_detail

std::optional<DownloadSettings> download_settings() {
  const char* base = std::getenv("QUORSEL_OCR_MODEL_URL");
  if (!base || !*base) return std::nullopt;
  std::string address(base);
  while (address.ends_with('/')) address.pop_back();
  const std::string scheme = ocrdl_detail::lower(std::string_view(address).substr(0, address.find("://")));
  const auto host = ocrdl_detail::host_of(address);
  if (!host) return std::nullopt;
  if (scheme != "https" && !(scheme == "http" && ocrdl_detail::loopback(*host))) return std::nullopt;
  return DownloadSettings{std::move(address)};
}

std::expected<void, std::string> download_body(jobs::JobCtx& ctx, const std::filesystem::path& folder,
                                               const DownloadSettings& settings) {
  namespace fs = std::filesystem;
  const std::string name(ocrdl_detail::kModelFile);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(ec.message());
  ctx.progress(0, 1, name);

  platform::http::Request request;
  request.url = settings.base + "/" + name;
  request.max_body = settings.max_body;
  request.time_limit = std::chrono::minutes(10);
  request.connect_limit = std::chrono::seconds(30);
  request.redirect_host = ocrdl_detail::host_of(settings.base);
  auto response = platform::http::exchange(request);
  if (!response) return std::unexpected(name + " could not be downloaded: " + response.error().text);

  // Written and checked under a private folder inside the models folder, so the final rename
  // stays on one file system and no half-checked file ever carries the model's name.
  auto work = platform::os::PrivateFolder::create(folder, ".download-");
  if (!work) return std::unexpected(work.error());
  auto written = work->write_file(name, response->body);
  if (!written) return std::unexpected(written.error());
  if (auto checked = quorsel_ocr::neural::check_model_file(*written); !checked)
    return std::unexpected(name + ": " + checked.error().message());
  const fs::path target = folder / name;
  fs::rename(*written, target, ec);
  if (ec) return std::unexpected(ec.message());
  ctx.item(jobs::ItemResult{name, {}, {target}, true});
  ctx.progress(1, 1, name);
  ctx.set_result(ocrdl_detail::Downloaded{});
  return {};
}

void download_models(app::QuorselApp& app, const std::filesystem::path& folder) {
  auto settings = download_settings();
  OcrState& st = ocr_state(app);
  if (!settings || !st.dialog) return;
  st.dialog->downloading = true;
  st.download_job = app.jobs.spawn_then<ocrdl_detail::Downloaded>(
      nullptr, "Download OCR models",
      [folder, settings = std::move(*settings)](jobs::JobCtx& ctx) { return download_body(ctx, folder, settings); },
      [](app::QuorselApp& a, ocrdl_detail::Downloaded) {
        OcrState& s = ocr_state(a);
        if (!s.dialog) return;
        OcrDialog& d = *s.dialog;
        d.downloading = false;
        d.engines = detect();
        if (!d.engine) {
          d.engine = d.engines.empty() ? std::nullopt : std::optional<EngineKind>(d.engines.front().kind);
          d.languages = {"eng"};
        }
      });
}

}  // namespace tirven::ocr
