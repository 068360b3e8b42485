#include "app/tools/index/index.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <expected>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <span>
#include <system_error>
#include <utility>

#include "app/shell/commands/ext.h"
#include "app/shell/commands/rows.h"
#include "app/document/tabs/app.h"
#include "app/document/jobs/jobs.h"
#include "app/document/tabs/json.h"
#include "app/document/tabs/owned_threads.h"
#include "app/document/tabs/tab.h"
#include "app/protect/policies/store.h"
#include "app/document/precheck/isolation.h"
#include "core/attachments/attachments.h"
#include "core/document/document.h"
#include "core/syntax/utf8.h"
#include "core/write/edit.h"
#include "core/write/pagetools.h"
#include "core/write/persist.h"
#include "index/tokens.h"

namespace tirven::index {

namespace qi = quorsel_index;

namespace {

using IndexPtr = std::shared_ptr<const qi::Index>;

struct IxBuilt {
  IndexPtr index;
  std::string summary;
};

struct IxFound {
  std::vector<Result> results;
  std::string query;
};

std::string ix_stem(const std::filesystem::path& path) {
  if (!path.has_filename()) return {};
  return path.stem().string();
}

std::string ix_quoted(std::string_view text) { return "\u201c" + std::string(text) + "\u201d"; }

std::optional<std::vector<std::uint8_t>> ix_read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

// Why a file from outside must not be parsed here: the separate-process check failed on it.
std::optional<std::string> ix_refusal(std::span<const std::uint8_t> bytes) {
  auto probe = isolation::probe(bytes, isolation::GATE_LIMITS);
  if (!probe) return "the file did not pass the check: " + probe.error().text();
  return std::nullopt;
}

qi::FileCheck ix_file_check() {
  if (!isolation::enabled()) return {};
  return outside_file_check();
}

qi::Options ix_document_options() { return qi::Options{true, true, true, {}}; }

void ix_track(State& st, std::uint64_t id, JobKind kind) { st.running.push_back({id, kind}); }

void ix_untrack(State& st, std::uint64_t id) {
  std::erase_if(st.running, [id](const RunningJob& j) { return j.id == id; });
  st.busy = !st.running.empty();
}

// Starts a job of the window; the completion gets the job's id.
template <class T, class Body, class Then>
std::uint64_t ix_spawn(app::QuorselApp& app, JobKind kind, std::string title, Body body, Then then) {
  auto& st = state(app);
  st.last_error.reset();
  auto slot = std::make_shared<std::uint64_t>(0);
  const std::uint64_t id = app.jobs.spawn_then<T>(
      nullptr, std::move(title), std::move(body),
      [slot, then = std::move(then)](app::QuorselApp& a, T value) mutable {
        ix_untrack(state(a), *slot);
        then(a, *slot, std::move(value));
      });
  *slot = id;
  ix_track(st, id, kind);
  st.busy = true;
  return id;
}

std::optional<std::uint64_t> ix_embedded_tab(std::string_view path) {
  constexpr std::string_view kPrefix = "embedded:";
  if (!path.starts_with(kPrefix)) return std::nullopt;
  const std::string_view digits = path.substr(kPrefix.size());
  std::uint64_t id = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return id;
}

}  // namespace

qi::FileCheck outside_file_check() {
  return [](const std::filesystem::path& path) -> std::optional<std::string> {
    auto bytes = ix_read_bytes(path);
    // An unreadable file is the update's own case.
    if (!bytes) return std::nullopt;
    return ix_refusal(*bytes);
  };
}

bool is_embedded_name(std::string_view name) { return name == kEmbeddedName || name == kEmbeddedOldName; }

std::optional<std::filesystem::path> store() {
  auto dir = protect::store::dir();
  if (!dir) return std::nullopt;
  return *dir / "indexes.json";
}

std::vector<std::filesystem::path> read_known(const std::filesystem::path& file) {
  auto bytes = ix_read_bytes(file);
  if (!bytes) return {};
  auto value = json::parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!value || value->kind != json::Value::Kind::Array) return {};
  std::vector<std::filesystem::path> out;
  for (const auto& item : value->items) {
    if (item.kind != json::Value::Kind::String) return {};
    out.emplace_back(item.text);
  }
  return out;
}

void save_known(const std::vector<std::filesystem::path>& known) {
  const auto file = store();
  if (!file) return;
  json::Value list = json::Value::array();
  for (const auto& p : known) {
    std::string text = p.string();
    // JSON holds text only: a path that is not UTF-8 leaves the file as it was.
    if (!quorsel_core::utf8::is_valid(text)) return;
    list.items.push_back(json::Value::of_string(std::move(text)));
  }
  std::error_code ec;
  std::filesystem::create_directories(file->parent_path(), ec);
  const std::string text = json::write_pretty(list);
  (void)quorsel_core::persist::save(
      *file, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

State& state(app::QuorselApp& app) {
  auto& st = ext::state<State>(app);
  if (!st.known_loaded) {
    if (auto file = store()) st.known = read_known(*file);
    st.known_loaded = true;
    st.same_document = true;
  }
  return st;
}

void remember(app::QuorselApp& app, const std::filesystem::path& path) {
  auto& st = state(app);
  const auto target = path.lexically_normal();
  std::erase_if(st.known, [&](const std::filesystem::path& p) { return p.lexically_normal() == target; });
  st.known.insert(st.known.begin(), path);
  save_known(st.known);
}

void replace_open_index(State& st, std::optional<OpenIndex> next) {
  std::shared_ptr<const qi::Index> old = st.open_index ? std::move(st.open_index->index) : nullptr;
  st.open_index = std::move(next);
  if (!old) return;
  // Freeing a large index (millions of postings) takes a while: not in the window's frame. A
  // search still running keeps its own reference. When no thread starts, it goes here.
  (void)app::detached::start("index-free", [old = std::move(old)]() mutable { old.reset(); });
}

void watch_jobs(app::QuorselApp& app) {
  auto& st = state(app);
  std::vector<RunningJob> keep;
  for (const RunningJob& r : st.running) {
    const jobs::Job* job = app.jobs.find(r.id);
    if (!job) continue;
    const jobs::JobState js = job->state();
    // One that ended well keeps its place until the poll hands its result over.
    if (!js.finished() || (js.ended_well() && job->then)) {
      keep.push_back(r);
      continue;
    }
    if (js.kind == jobs::JobState::Kind::Failed) {
      st.last_error = js.error;
      // Opening an embedded index shows the window only once it worked.
      if (r.kind == JobKind::OpenEmbedded) app.set_status(js.error);
    } else if (js.kind == jobs::JobState::Kind::Cancelled) {
      st.last_error = "Cancelled.";
    }
  }
  st.running = std::move(keep);
  st.busy = !st.running.empty();
}

void load(app::QuorselApp& app, const std::filesystem::path& path) {
  ix_spawn<IndexPtr>(
      app, JobKind::Load, "Open index " + ix_quoted(ix_stem(path)),
      [path](jobs::JobCtx& ctx) -> std::expected<void, std::string> {
        ctx.progress(0, 1, "Reading");
        auto index = qi::Index::load(path);
        if (!index) return std::unexpected(index.error().message());
        ctx.set_result(IndexPtr(std::make_shared<const qi::Index>(std::move(*index))));
        return {};
      },
      [path](app::QuorselApp& a, std::uint64_t, IndexPtr index) {
        remember(a, path);
        auto& st = state(a);
        replace_open_index(st, OpenIndex{path.string(), std::move(index)});
        st.results.clear();
        st.results_query.reset();
      });
}

void build(app::QuorselApp& app, const std::filesystem::path& path, std::optional<qi::Index> fresh) {
  const bool update = !fresh;
  qi::FileCheck check = ix_file_check();
  ix_spawn<IxBuilt>(
      app, JobKind::Build, std::string(update ? "Update" : "Build") + " index " + ix_quoted(ix_stem(path)),
      [path, fresh = std::move(fresh), check = std::move(check)](jobs::JobCtx& ctx) mutable
          -> std::expected<void, std::string> {
        qi::Index index;
        if (fresh) {
          index = std::move(*fresh);
        } else {
          auto loaded = qi::Index::load(path);
          if (!loaded) return std::unexpected(loaded.error().message());
          index = std::move(*loaded);
        }
        const qi::Report report = index.update(
            [&ctx](std::size_t done, std::size_t total, std::string_view name) {
              ctx.progress(done, total, std::filesystem::path(std::string(name)).filename().string());
              return !ctx.cancelled();
            },
            check);
        if (auto saved = index.save(path); !saved) return std::unexpected(saved.error().message());
        for (const auto& [file, reason] : report.skipped) ctx.item({file, reason, {}, false});
        std::string summary = std::to_string(report.added) + " added, " + std::to_string(report.changed) +
                              " changed, " + std::to_string(report.removed) + " removed, " +
                              std::to_string(report.unchanged) + " unchanged";
        if (report.stopped) summary += " (stopped; Update continues)";
        ctx.item({"Index", summary, {path}, true});
        ctx.set_result(IxBuilt{std::make_shared<const qi::Index>(std::move(index)), std::move(summary)});
        return {};
      },
      [path](app::QuorselApp& a, std::uint64_t, IxBuilt built) {
        remember(a, path);
        auto& st = state(a);
        replace_open_index(st, OpenIndex{path.string(), std::move(built.index)});
        st.results.clear();
        st.results_query.reset();
        a.set_status("Index ready: " + built.summary);
      });
}

void search(app::QuorselApp& app, std::string query) {
  auto& st = state(app);
  if (!st.open_index) return;
  IndexPtr index = st.open_index->index;
  const bool same_document = st.same_document;
  tab::DocPtr doc;
  if (auto id = ix_embedded_tab(st.open_index->path))
    if (const tab::Tab* t = app.tab_by_id(*id)) doc = t->doc;
  const bool checked = isolation::enabled();
  // A search is part of the window, not a task the user asked to watch.
  const bool jobs_shown = app.jobs.window_open;
  const std::uint64_t id = ix_spawn<IxFound>(
      app, JobKind::Search, "Search index for " + ix_quoted(query),
      [index, doc, query, same_document, checked](jobs::JobCtx& ctx) -> std::expected<void, std::string> {
        std::vector<qi::Hit> hits = index->search(query, qi::SearchOptions{kHitLimit, same_document});
        std::vector<Result> results;
        results.reserve(hits.size());
        // Each file is opened at most once; a failure is remembered as an empty slot.
        std::map<std::string, std::shared_ptr<const quorsel_core::document::Document>> opened;
        for (std::size_t i = 0; i < hits.size(); ++i) {
          Result r{std::move(hits[i]), std::nullopt};
          if (!r.hit.page) {
            r.snippet = std::string(kNoPageSnippet);
          } else if (i < kSnippetHits) {
            if (ctx.cancelled()) break;
            ctx.progress(i, kSnippetHits, r.hit.title);
            const quorsel_core::document::Document* source = doc.get();
            if (!source) {
              auto it = opened.find(r.hit.path);
              if (it == opened.end()) {
                std::shared_ptr<const quorsel_core::document::Document> d;
                if (auto bytes = ix_read_bytes(r.hit.path); bytes && !(checked && ix_refusal(*bytes)))
                  if (auto parsed = quorsel_core::document::Document::from_bytes(std::move(*bytes)))
                    d = std::make_shared<const quorsel_core::document::Document>(std::move(*parsed));
                it = opened.emplace(r.hit.path, std::move(d)).first;
              }
              source = it->second.get();
            }
            if (source) r.snippet = qi::snippet(*source, *r.hit.page, query);
          }
          results.push_back(std::move(r));
        }
        if (ctx.cancelled()) return {};
        ctx.set_result(IxFound{std::move(results), query});
        return {};
      },
      [](app::QuorselApp& a, std::uint64_t job, IxFound found) {
        auto& st = state(a);
        // An older search that ends after a newer one started shows nothing.
        if (job != st.newest_search) return;
        const std::size_t files = file_count(found.results);
        a.set_status(std::to_string(found.results.size()) + " result(s) in " + std::to_string(files) + " file(s)");
        st.results = std::move(found.results);
        st.results_query = std::move(found.query);
      });
  app.jobs.window_open = jobs_shown;
  state(app).newest_search = id;
}

void embed(app::QuorselApp& app) {
  tab::Tab* t = app.active_tab();
  if (!t || !t->doc) return;
  const std::string title = t->title;
  const tab::DocPtr doc = t->doc;
  const std::uint64_t tab_id = t->id, revision = t->revision;
  app.jobs.spawn_then<std::vector<std::uint8_t>>(
      nullptr, "Create embedded index for " + ix_quoted(title),
      [title, doc](jobs::JobCtx& ctx) -> std::expected<void, std::string> {
        ctx.progress(0, 1, "Indexing");
        const qi::Index index = qi::Index::for_document(title, *doc, ix_document_options());
        auto bytes = index.to_bytes();
        if (!bytes) return std::unexpected(bytes.error().message());
        ctx.set_result(std::move(*bytes));
        return {};
      },
      [tab_id, revision](app::QuorselApp& a, std::vector<std::uint8_t> bytes) {
        tab::Tab* now = a.tab_by_id(tab_id);
        if (!now || !now->doc) return;
        // An index of older text would list words an edit (a redaction) has removed.
        if (now->revision != revision) {
          a.set_status(std::string(kEmbedChanged));
          return;
        }
        auto edited = quorsel_core::edit::apply(
            *now->doc, [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
              return quorsel_core::attachments::add_document_attachment(e, kEmbeddedName, bytes,
                                                                        kEmbeddedDescription);
            });
        if (!edited) {
          a.set_status("The index could not be embedded: " + edited.error().message());
          return;
        }
        if (auto installed = now->apply_edit(std::move(*edited)); !installed) {
          a.set_status("The index could not be embedded: " + installed.error().message());
          return;
        }
        a.set_status(std::string(kEmbedded));
      });
}

void open_embedded(app::QuorselApp& app) {
  tab::Tab* t = app.active_tab();
  if (!t || !t->doc) return;
  std::optional<quorsel_core::obj::ObjRef> stream;
  bool found = false;
  for (const auto& a : quorsel_core::attachments::list(*t->doc)) {
    if (!is_embedded_name(a.info.file_name)) continue;
    found = true;
    stream = a.info.embedded;
    break;
  }
  if (!found || !stream) {
    app.set_status(std::string(kNoEmbedded));
    return;
  }
  const tab::DocPtr doc = t->doc;
  const std::uint64_t tab_id = t->id;
  const quorsel_core::obj::ObjRef ref = *stream;
  // Decoding may inflate the attachment many times over: off the UI thread.
  ix_spawn<IndexPtr>(
      app, JobKind::OpenEmbedded, "Open embedded index " + ix_quoted(t->title),
      [doc, ref](jobs::JobCtx& ctx) -> std::expected<void, std::string> {
        ctx.progress(0, 1, "Reading");
        auto bytes = quorsel_core::attachments::data(*doc, ref);
        if (!bytes) return std::unexpected("The embedded index could not be read: " + bytes.error().message());
        auto index = qi::Index::from_bytes(*bytes);
        if (!index) return std::unexpected("The embedded index could not be read: " + index.error().message());
        ctx.set_result(IndexPtr(std::make_shared<const qi::Index>(std::move(*index))));
        return {};
      },
      [tab_id](app::QuorselApp& a, std::uint64_t, IndexPtr index) {
        if (!a.tab_by_id(tab_id)) return;
        auto& st = state(a);
        replace_open_index(st, OpenIndex{"embedded:" + std::to_string(tab_id), std::move(index)});
        st.window_open = true;
        st.same_document = false;
        st.results.clear();
        st.results_query.reset();
      });
}

namespace {

bool start_new_index(app::QuorselApp& app) {
  auto& st = state(app);
  st.window_open = true;
  st.new_index = NewIndex{};
  return true;
}

bool open_index_window(app::QuorselApp& app) {
  auto& st = state(app);
  st.window_open = true;
  if (!st.open_index && !st.known.empty()) load(app, st.known.front());
  return true;
}

bool embed_index(app::QuorselApp& app) {
  embed(app);
  return true;
}

bool search_embedded(app::QuorselApp& app) {
  open_embedded(app);
  return true;
}

constexpr ext::CommandRow kModuleRows[] = {
    {"index.window", "Search", "Full-Text Index…", "catalog index search folder full text find many files", 0, open_index_window},
    {"index.new", "Search", "New Full-Text Index…", "catalog create index folder", 0, start_new_index},
    {"index.embed", "Search", "Create Embedded Index", "embedded index fast search document", 3, embed_index},
    {"index.search_embedded", "Search", "Search Embedded Index…", "embedded index search", 1, search_embedded},
};

}  // namespace

RowSpan module_rows() { return kModuleRows; }

void build_for_test(app::QuorselApp& app, const std::filesystem::path& path, const std::filesystem::path& folder) {
  state(app).window_open = true;
  build(app, path, qi::Index::create("Test index", {folder.string()}, ix_document_options()));
}

void search_for_test(app::QuorselApp& app, std::string_view query) {
  auto& st = state(app);
  st.query = std::string(query);
  search(app, std::string(query));
}

std::string picker_text(const State& st) {
  if (!st.open_index) return "None";
  std::size_t indexed = 0;
  for (const auto& [slot, entry] : st.open_index->index->entries())
    if (entry->status.indexed) ++indexed;
  return st.open_index->index->name + " (" + std::to_string(indexed) + " files)";
}

std::string info_line(const qi::Index& index) {
  std::string folders;
  for (const auto& f : index.folders) {
    if (!folders.empty()) folders += ", ";
    folders += f;
  }
  if (index.folders.empty()) folders = "Embedded in the document";
  std::size_t indexed = 0, skipped = 0;
  for (const auto& [slot, entry] : index.entries()) {
    if (entry->status.indexed)
      ++indexed;
    else
      ++skipped;
  }
  std::string time;
  const auto seconds = static_cast<std::time_t>(index.updated);
  std::tm local{};
  if (seconds >= 0 && static_cast<std::uint64_t>(seconds) == index.updated && localtime_r(&seconds, &local)) {
    char buf[32];
    if (std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &local) > 0) time = buf;
  }
  std::string out = folders + " \u2014 " + std::to_string(indexed) + " files indexed";
  if (skipped > 0) out += " (" + std::to_string(skipped) + " skipped)";
  out += ", " + std::to_string(index.terms.size()) + " words, updated " + time;
  return out;
}

std::string result_line(const Result& r) {
  const std::string where = r.hit.page ? "Page " + std::to_string(*r.hit.page + 1) : std::string("Properties");
  return where + ": " + r.snippet.value_or("");
}

std::string proposed_file(std::string_view name) {
  std::string stem = quorsel_core::pagetools::safe_file_stem(name);
  if (stem.empty()) stem = "Untitled";
  return stem + ".tirvenindex";
}

std::size_t file_count(const std::vector<Result>& results) {
  std::set<std::string_view> files;
  for (const auto& r : results) files.insert(r.hit.path);
  return files.size();
}

}  // namespace tirven::index
