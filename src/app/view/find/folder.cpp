#include "app/view/find/folder.h"

#include <sys/stat.h>

#include <system_error>

#include "core/write/limits.h"

namespace tirven::find {

namespace fs = std::filesystem;
namespace qc = quorsel_core;

namespace {

bool pdf_extension(const fs::path& path) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  std::string ext = name.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext == "pdf";
}

}  // namespace

void collect_pdfs(const fs::path& folder, std::vector<fs::path>& out, unsigned depth, Visited& visited) {
  if (depth > kMaxFolderDepth) return;
  struct stat self{};
  if (::stat(folder.c_str(), &self) != 0) return;
  // A link back to a folder already listed would list it again, once per link and level.
  if (!visited.folders.insert({self.st_dev, self.st_ino}).second) return;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  if (ec) return;
  for (; it != end; it.increment(ec)) {
    if (ec) return;
    const fs::path path = folder / it->path().filename();
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) continue;  // a dangling link, a vanished entry
    if (S_ISDIR(st.st_mode)) {
      collect_pdfs(path, out, depth + 1, visited);
    } else if (S_ISREG(st.st_mode) && pdf_extension(path)) {
      // Only regular files: opening a FIFO named x.pdf would block the worker for good.
      if (visited.files.insert({st.st_dev, st.st_ino}).second) out.push_back(path);
    }
  }
}

void collect_pdfs(const fs::path& folder, std::vector<fs::path>& out, unsigned depth) {
  Visited visited;
  collect_pdfs(folder, out, depth, visited);
}

std::vector<Hit> file_hits(const fs::path& path, std::string_view query, const qc::text::FindOptions& options) {
  std::vector<Hit> hits;
  auto doc = qc::document::Document::open_with_password(path);
  if (!doc) return hits;
  if (!qc::limits::assess(*doc, qc::limits::application_limits()).empty()) return hits;
  for (std::size_t p = 0; p < doc->page_count(); ++p) {
    auto text = qc::text::extract(*doc, p);
    if (!text) continue;
    auto found = page_hits(text->chars, p, query, options);
    hits.insert(hits.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  }
  return hits;
}

void run_folder_search(const fs::path& folder, const std::string& query, const qc::text::FindOptions& options,
                       const std::atomic<bool>& stop, Sender<FolderMsg>& out) {
  try {
    std::vector<fs::path> files;
    collect_pdfs(folder, files, 0);
    out.send({FolderMsg::Total{files.size()}});
    for (const auto& file : files) {
      if (stop.load()) return;
      if (!out.send({FolderMsg::File{file, file_hits(file, query, options)}})) return;
    }
  } catch (...) {
    // Nothing escapes a worker; what was sent stays and the search ends.
  }
  out.send({FolderMsg::Done{}});
}

FolderSearch::~FolderSearch() {
  if (stop) stop->store(true);
}

std::expected<void, std::string> FolderSearch::start(const fs::path& chosen, const std::string& query,
                                                     const qc::text::FindOptions& options, const Spawner& spawn) {
  if (stop) stop->store(true);
  stop.reset();
  receiver.reset();
  running = false;
  results.clear();
  files_done = 0;
  files_total = 0;
  folder = chosen;
  auto [tx, rx] = channel<FolderMsg>();
  auto flag = std::make_shared<std::atomic<bool>>(false);
  auto sender = std::make_shared<Sender<FolderMsg>>(std::move(tx));
  auto started = spawn([sender, flag, chosen, query, options] { run_folder_search(chosen, query, options, *flag, *sender); });
  if (!started) return std::unexpected("The search could not be started: " + started.error());
  receiver.emplace(std::move(rx));
  stop = std::move(flag);
  running = true;
  return {};
}

void FolderSearch::poll() {
  if (!receiver) return;
  while (auto m = receiver->try_receive()) {
    if (auto* total = std::get_if<FolderMsg::Total>(&m->value)) {
      files_total = total->files;
    } else if (auto* file = std::get_if<FolderMsg::File>(&m->value)) {
      ++files_done;
      for (auto& hit : file->hits) results.emplace_back(file->path, std::move(hit));
    } else {
      running = false;
    }
  }
  if (running && receiver->closed()) running = false;
  if (!running) receiver.reset();
}

}  // namespace tirven::find
