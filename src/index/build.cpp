// Building and updating: folder scans, the texts of one document, and the postings they give.

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "core/annot/annot.h"
#include "core/document/document.h"
#include "core/document/properties.h"
#include "core/document/security.h"
#include "core/structure/outline.h"
#include "core/syntax/utf8.h"
#include "core/text/text.h"
#include "core/write/limits.h"
#include "index/index.h"
#include "index/tokens.h"

namespace quorsel_index {

namespace {

constexpr std::size_t kMaxFolderDepth = 32;
constexpr std::uint32_t kTextGap = 16;

std::uint64_t now_seconds() {
  const auto t = std::chrono::system_clock::now().time_since_epoch();
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(t).count();
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

bool has_pdf_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view ext = name.substr(dot + 1);
  return ext.size() == 3 && (ext[0] | 0x20) == 'p' && (ext[1] | 0x20) == 'd' && (ext[2] | 0x20) == 'f';
}

std::vector<std::string_view> components(std::string_view p) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i <= p.size()) {
    const auto slash = p.find('/', i);
    const std::size_t end = slash == std::string_view::npos ? p.size() : slash;
    if (end > i || (i == 0 && slash == 0)) out.push_back(p.substr(i, end - i));
    if (slash == std::string_view::npos) break;
    i = slash + 1;
  }
  return out;
}

std::string file_stem(std::string_view path) {
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(name);
  return std::string(name.substr(0, dot));
}

bool below(std::string_view path, std::string_view folder) {
  if (folder.empty()) return false;
  if (!path.starts_with(folder)) return false;
  return folder.back() == '/' || (path.size() > folder.size() && path[folder.size()] == '/');
}

// One page group: (posting page, texts).
using PageTexts = std::pair<std::uint32_t, std::vector<std::string>>;

void walk_titles(const std::vector<quorsel_core::outline::OutlineItem>& items, std::vector<std::string>& out) {
  // Depth first, each parent before its children; an explicit stack keeps deep trees safe.
  std::vector<std::pair<const std::vector<quorsel_core::outline::OutlineItem>*, std::size_t>> stack{{&items, 0}};
  while (!stack.empty()) {
    auto& [list, at] = stack.back();
    if (at >= list->size()) {
      stack.pop_back();
      continue;
    }
    const auto& item = (*list)[at++];
    out.push_back(item.title);
    if (!item.children.empty()) stack.emplace_back(&item.children, 0);
  }
}

std::vector<PageTexts> file_texts(const quorsel_core::document::Document& doc, const Options& options) {
  std::vector<PageTexts> groups;
  if (options.properties) {
    PageTexts g{0, {}};
    const auto info = quorsel_core::document::info(doc);
    for (const auto* field : {&info.title, &info.author, &info.subject, &info.keywords})
      if (*field) g.second.push_back(**field);
    walk_titles(quorsel_core::outline::outline(doc), g.second);
    groups.push_back(std::move(g));
  }
  for (std::size_t i = 0; i < doc.page_count(); ++i) {
    PageTexts g{static_cast<std::uint32_t>(i + 1), {}};
    if (auto page = quorsel_core::text::extract(doc, i)) g.second.push_back(page->text());
    if (options.comments) {
      for (const auto& a : quorsel_core::annot::page_annotations(doc, i)) {
        if (a.subtype == "Link" || a.subtype == "Widget" || a.subtype == "Popup" || !a.contents) continue;
        g.second.push_back(*a.contents);
      }
    }
    groups.push_back(std::move(g));
  }
  return groups;
}

struct Stale {
  std::uint32_t file;
  bool keep_slot;  // the path is still wanted: the slot gets its placeholder
};

}  // namespace

bool path_less(std::string_view a, std::string_view b) {
  const auto ca = components(a);
  const auto cb = components(b);
  return std::lexicographical_compare(ca.begin(), ca.end(), cb.begin(), cb.end());
}

void collect_pdfs(const std::filesystem::path& folder, bool subfolders, std::vector<std::string>& out,
                  std::size_t depth, std::vector<Unlisted>* unlisted) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    if (unlisted) {
      std::error_code probe;
      const bool exists = fs::symlink_status(folder, probe).type() != fs::file_type::not_found && !probe;
      unlisted->push_back(Unlisted{folder.string(), ec.message(), exists});
    }
    return;
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& p = it->path();
    const std::string name = p.filename().string();
    if (name.starts_with('.')) continue;
    std::error_code tec;
    const auto type = it->symlink_status(tec).type();
    if (tec) continue;
    if (type == fs::file_type::directory) {
      if (subfolders && depth < kMaxFolderDepth) collect_pdfs(p, subfolders, out, depth + 1, unlisted);
    } else if (type == fs::file_type::regular && has_pdf_extension(name)) {
      out.push_back(p.string());
    }
  }
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> stamp(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  const std::uint64_t secs = st.st_mtim.tv_sec < 0 ? 0 : static_cast<std::uint64_t>(st.st_mtim.tv_sec);
  return std::pair{static_cast<std::uint64_t>(st.st_size), secs};
}

void Index::add(std::uint32_t file, const quorsel_core::document::Document& doc) {
  const std::unordered_set<std::string> stop(options.stop_words.begin(), options.stop_words.end());
  for (const auto& [page, texts] : file_texts(doc, options)) {
    std::map<std::string, std::vector<std::uint32_t>, std::less<>> found;
    std::uint32_t pos = 0;
    for (const auto& text : texts) {
      for (auto& term : tokens(text)) {
        if (stop.empty() || !stop.contains(term)) found[std::move(term)].push_back(pos);
        ++pos;
      }
      pos += kTextGap;
    }
    for (auto& [term, positions] : found) {
      auto slot = terms.find(term);
      if (slot == terms.end()) slot = terms.emplace(term, std::vector<Posting>{}).first;
      slot->second.push_back(Posting{file, page, std::move(positions)});
    }
  }
}

Index Index::for_document(std::string name, const quorsel_core::document::Document& doc, Options options) {
  Index ix = create(name, {}, std::move(options));
  const std::uint64_t now = now_seconds();
  ix.files.push_back(FileEntry{name, doc.data() ? doc.data()->size() : 0, now,
                               static_cast<std::uint32_t>(doc.page_count()), name, Status::ok()});
  ix.add(0, doc);
  ix.updated = now;
  return ix;
}

Report Index::update(const Progress& progress, const FileCheck& check) {
  Report report;
  std::vector<std::string> found;
  std::vector<Unlisted> unlisted;
  for (const auto& folder : folders) collect_pdfs(folder, options.subfolders, found, 0, &unlisted);
  for (const auto& u : unlisted) report.skipped.emplace_back(u.path, u.reason);

  std::vector<std::string> wanted;
  for (auto& p : found) {
    if (!quorsel_core::utf8::is_valid(p)) {
      report.skipped.emplace_back(p, "the file name is not valid UTF-8");
      continue;
    }
    wanted.push_back(std::move(p));
  }
  std::stable_sort(wanted.begin(), wanted.end(), [](const auto& a, const auto& b) { return path_less(a, b); });
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  // Kept folders: they exist but could not be listed, so what is below them is not known gone.
  std::vector<std::string> kept;
  for (const auto& u : unlisted)
    if (u.exists) kept.push_back(u.path);

  std::unordered_map<std::string, std::uint32_t> by_path;  // copies: `files` grows below
  for (const auto& [n, e] : entries()) by_path.emplace(e->path, n);
  const std::unordered_set<std::string_view> wanted_set(wanted.begin(), wanted.end());

  std::vector<Stale> stale;
  for (const auto& [n, e] : entries()) {
    if (wanted_set.contains(e->path)) continue;
    if (std::any_of(kept.begin(), kept.end(), [&](const std::string& k) { return below(e->path, k); })) continue;
    stale.push_back(Stale{n, false});
    ++report.removed;
  }

  struct ToRead {
    std::uint32_t file;
    std::string path;
    std::pair<std::uint64_t, std::uint64_t> stamp;
  };
  std::vector<ToRead> to_read;
  for (const auto& path : wanted) {
    const auto st = stamp(path);
    if (!st) continue;
    if (const auto hit = by_path.find(path); hit != by_path.end()) {
      const FileEntry& e = *files[hit->second];
      if (e.len == st->first && e.modified == st->second && e.status.indexed) {
        ++report.unchanged;
        continue;
      }
      stale.push_back(Stale{hit->second, true});
      ++report.changed;
      to_read.push_back(ToRead{hit->second, path, *st});
    } else {
      files.emplace_back();
      ++report.added;
      to_read.push_back(ToRead{static_cast<std::uint32_t>(files.size() - 1), path, *st});
    }
  }

  if (!stale.empty()) {
    std::unordered_set<std::uint32_t> gone;
    for (const auto& s : stale) gone.insert(s.file);
    for (auto it = terms.begin(); it != terms.end();) {
      auto& list = it->second;
      std::erase_if(list, [&](const Posting& p) { return gone.contains(p.file); });
      it = list.empty() ? terms.erase(it) : std::next(it);
    }
    for (const auto& s : stale)
      if (!s.keep_slot) files[s.file].reset();
  }
  for (const auto& r : to_read) files[r.file] = FileEntry{r.path, 0, 0, 0, "", Status::skipped("not indexed yet")};

  const auto limits = quorsel_core::limits::application_limits();
  std::size_t done = 0;
  for (const auto& r : to_read) {
    if (progress && !progress(done, to_read.size(), r.path)) {
      report.stopped = true;
      break;
    }
    ++done;
    // A file changed in the second its stamp was taken could change again unseen within that
    // second: it keeps no modification time, so the next update reads it again.
    const std::uint64_t taken = now_seconds();
    const std::uint64_t modified = r.stamp.second >= taken ? 0 : r.stamp.second;
    auto skip = [&](std::string reason) {
      files[r.file] = FileEntry{r.path, r.stamp.first, modified, 0, "", Status::skipped(reason)};
      report.skipped.emplace_back(r.path, std::move(reason));
    };
    if (check) {
      if (auto why = check(r.path)) {
        skip(std::move(*why));
        continue;
      }
    }
    auto doc = quorsel_core::document::Document::open_with_password(r.path);
    if (!doc) {
      skip(doc.error().kind() == quorsel_core::Error::Kind::PasswordRequired ? "password protected"
                                                                             : doc.error().message());
      continue;
    }
    if (const auto findings = quorsel_core::limits::assess(*doc, limits); !findings.empty()) {
      skip(quorsel_core::limits::display(findings.front()));
      continue;
    }
    if (!quorsel_core::document::permissions(*doc).copy) {
      skip("the document does not allow copying its text");
      continue;
    }
    add(r.file, *doc);
    const auto info = quorsel_core::document::info(*doc);
    std::string title;
    if (info.title && !quorsel_core::utf8::trim_white_space(*info.title).empty()) title = *info.title;
    else title = file_stem(r.path);
    files[r.file] = FileEntry{r.path, r.stamp.first, modified, static_cast<std::uint32_t>(doc->page_count()),
                              std::move(title), Status::ok()};
  }
  if (!report.stopped && progress) progress(done, std::max<std::size_t>(done, 1), "");
  updated = now_seconds();
  return report;
}

}  // namespace quorsel_index
