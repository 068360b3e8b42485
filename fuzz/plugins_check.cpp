#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "app/tools/plugins/answer.h"
#include "app/tools/plugins/archive.h"
#include "app/tools/plugins/manifest.h"
#include "checks.h"

namespace tirven::fuzz {

namespace {

namespace fs = std::filesystem;

// Everything under `root` except `staging` and what lies in it.
std::string stray_entries(const fs::path& root, const fs::path& staging) {
  std::error_code ec;
  for (fs::directory_iterator it(root, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    if (it->path() != staging) return "written outside the staging folder: " + it->path().string();
  return {};
}

std::string check_unpacked(const fs::path& staging) {
  std::error_code ec;
  std::uintmax_t total = 0;
  for (fs::recursive_directory_iterator it(staging, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const auto st = it->symlink_status(ec);
    if (fs::is_symlink(st)) return "a link was unpacked: " + it->path().string();
    if (fs::is_regular_file(st)) total += fs::file_size(it->path(), ec);
  }
  if (total > tirven::plugins::kMaxTotalBytes) return "more than the size limit was unpacked";
  return {};
}

}  // namespace

std::string check_plugins(Input input) {
  const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
  char pattern[] = "/tmp/plugins-fuzz-XXXXXX";
  if (!::mkdtemp(pattern)) return {};
  const fs::path root(pattern);
  std::string failure;

  // As a manifest: read through the same rules as a plug-in folder's.
  if (auto m = tirven::plugins::manifest_from_text(text, root)) {
    if (!tirven::plugins::valid_id(m->id, true)) failure = "a manifest with an invalid id was accepted";
    if (m->commands.empty() || m->commands.size() > 50) failure = "a manifest with a wrong command count was accepted";
  } else if (m.error().empty()) {
    failure = "a refused manifest has no reason";
  }

  // As an archive: listed, then unpacked into a staging folder of the scratch folder.
  if (failure.empty()) {
    if (auto archive = tirven::plugins::Archive::open(input)) {
      const fs::path staging = root / ".staging-000000000000";
      auto unpacked = tirven::plugins::extract_zip(*archive, staging);
      if (unpacked && unpacked->string().rfind(staging.string(), 0) != 0)
        failure = "the plug-in root lies outside the staging folder";
      if (failure.empty()) failure = stray_entries(root, staging);
      if (failure.empty()) failure = check_unpacked(staging);
      if (!unpacked && unpacked.error().empty()) failure = "a refused archive has no reason";
    }
  }

  // As a plug-in's answer, checked against a work folder with every permission.
  if (failure.empty()) {
    if (auto response = tirven::plugins::response_from_output(text)) {
      const tirven::plugins::AnswerContext context{
          {"modify-document", "create-documents"}, true, "Label", root};
      if (auto outcome = tirven::plugins::check_response(context, *response)) {
        if (outcome->message && (outcome->message->empty() || tirven::plugins::first_chars(*outcome->message, 4000) != *outcome->message))
          failure = "an answer's message is empty or longer than 4000 characters";
        if (outcome->replacement && outcome->new_document) failure = "an answer gave two documents";
      } else if (outcome.error().empty()) {
        failure = "a refused answer has no reason";
      }
    } else if (response.error().empty()) {
      failure = "an answer that does not parse has no reason";
    }
  }

  std::error_code ec;
  fs::remove_all(root, ec);
  return failure;
}

}  // namespace tirven::fuzz
