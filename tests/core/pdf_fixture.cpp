#include "pdf_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "core/syntax/textstr.h"
#include "core/syntax/utf8.h"
#include "core/syntax/writer.h"
#include "platform/pdf/file_lease.h"

extern char** environ;

namespace quorsel_core::testing {

using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

ObjRef PdfFixture::add(Object value) {
  std::uint32_t next = 1;
  if (!objects.empty()) next = std::max(next, objects.rbegin()->first.num + 1);
  if (!raw_objects.empty()) next = std::max(next, raw_objects.rbegin()->first.num + 1);
  ObjRef ref{next, 0};
  objects.emplace(ref, std::move(value));
  return ref;
}

namespace {

void append(writer::Buffer& out, std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }

struct Layout {
  writer::Buffer bytes;
  std::map<ObjRef, std::size_t> offsets;
};

Layout lay_out(const PdfFixture& f) {
  Layout l;
  append(l.bytes, "%PDF-" + f.version + "\n%\xE2\xE3\xCF\xD3\n");
  // The last definition of a number wins, as in a reader's table.
  std::map<std::uint32_t, std::pair<std::size_t, std::uint16_t>> entries;
  std::map<ObjRef, const Object*> all;
  for (const auto& [ref, value] : f.objects) all[ref] = &value;
  for (const auto& [ref, body] : f.raw_objects) all[ref] = nullptr;
  for (const auto& [ref, value] : all) {
    l.offsets[ref] = l.bytes.size();
    entries[ref.num] = {l.bytes.size(), ref.generation};
    if (value) {
      writer::write_indirect(l.bytes, ref.num, ref.generation, *value);
    } else {
      append(l.bytes, std::to_string(ref.num) + " " + std::to_string(ref.generation) + " obj\n" +
                          f.raw_objects.at(ref) + "\nendobj\n");
    }
  }
  std::uint32_t size = entries.empty() ? 1 : entries.rbegin()->first + 1;

  const std::size_t xref = l.bytes.size();
  append(l.bytes, "xref\n0 " + std::to_string(size) + "\n");
  // Free entries form the chain the standard asks for: each names the next free number.
  std::vector<std::uint32_t> free_numbers{0};
  for (std::uint32_t n = 1; n < size; ++n)
    if (!entries.contains(n)) free_numbers.push_back(n);
  std::map<std::uint32_t, std::uint32_t> next_free;
  for (std::size_t i = 0; i < free_numbers.size(); ++i)
    next_free[free_numbers[i]] = i + 1 < free_numbers.size() ? free_numbers[i + 1] : 0;
  char line[32];
  for (std::uint32_t n = 0; n < size; ++n) {
    if (auto it = entries.find(n); it != entries.end()) {
      std::snprintf(line, sizeof line, "%010zu %05u n\r\n", it->second.first,
                    unsigned{it->second.second});
    } else {
      std::snprintf(line, sizeof line, "%010u %05u f\r\n", next_free[n], n == 0 ? 65535u : 1u);
    }
    append(l.bytes, line);
  }
  Dict trailer;
  trailer.set("Size", Object(size));
  trailer.set("Root", Object(f.root));
  if (f.info) trailer.set("Info", Object(*f.info));
  if (f.id) trailer.set("ID", *f.id);
  for (const auto& e : f.trailer_extra) trailer.set(e.key, e.value);
  append(l.bytes, "trailer\n");
  writer::write_dict(l.bytes, trailer);
  append(l.bytes, "\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
  return l;
}

}  // namespace

std::vector<std::uint8_t> PdfFixture::bytes() const { return lay_out(*this).bytes; }
std::map<ObjRef, std::size_t> PdfFixture::offsets() const { return lay_out(*this).offsets; }

std::vector<std::uint8_t> repaired_on_reading(const PdfFixture& f, obj::ObjRef entry, obj::ObjRef at,
                                              std::string_view tail) {
  const auto offsets = f.offsets();
  char from[32], to[32];
  std::snprintf(from, sizeof from, "%010zu %05u n", offsets.at(entry), unsigned{entry.generation});
  std::snprintf(to, sizeof to, "%010zu %05u n", offsets.at(at), unsigned{entry.generation});
  const auto bytes = f.bytes();
  std::string text(bytes.begin(), bytes.end());
  const std::size_t pos = text.rfind(from);
  if (pos == std::string::npos) {
    ADD_FAILURE() << "no table entry " << from;
    return {};
  }
  text.replace(pos, std::string_view(from).size(), to);
  text += tail;
  return {text.begin(), text.end()};
}

PdfFixture page_document(std::size_t count, obj::Rect media) {
  PdfFixture f;
  const auto n = static_cast<std::uint32_t>(count);
  const ObjRef font{3 + 2 * n, 0};
  Array kids;
  for (std::uint32_t i = 0; i < n; ++i) {
    const ObjRef page{3 + 2 * i, 0}, content{4 + 2 * i, 0};
    kids.push_back(Object(page));
    f.set(page, Object(Dict::typed("Page")
                           .with("Parent", Object(ObjRef{2, 0}))
                           .with("MediaBox", Object::rect(media))
                           .with("Resources", Object(Dict().with(
                                                  "Font", Object(Dict().with("F1", Object(font))))))
                           .with("Contents", Object(content))));
    std::string text = "BT /F1 12 Tf 72 720 Td (Page " + std::to_string(i + 1) + ") Tj ET";
    f.set(content, Object(obj::Stream{Dict(), obj::Bytes(text.begin(), text.end())}));
  }
  f.set(1, Object(Dict::typed("Catalog").with("Pages", Object(ObjRef{2, 0}))));
  f.set(2, Object(Dict::typed("Pages").with("Kids", Object(std::move(kids))).with("Count", Object(n))));
  f.set(font, Object(Dict::typed("Font")
                         .with("Subtype", Object::name("Type1"))
                         .with("BaseFont", Object::name("Helvetica"))
                         .with("Encoding", Object::name("WinAnsiEncoding"))));
  return f;
}

PdfFixture text_pages(const std::vector<std::string>& texts) {
  PdfFixture f = page_document(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string content = "BT /F1 12 Tf 72 720 Td (" + texts[i] + ") Tj ET";
    f.set(static_cast<std::uint32_t>(4 + 2 * i), Object(obj::Stream{Dict(), obj::Bytes(content.begin(), content.end())}));
  }
  return f;
}

namespace {

// Stores one level under `parent`; returns (first, last).
std::pair<ObjRef, ObjRef> add_level(PdfFixture& f, ObjRef parent, const std::vector<OutlineMark>& marks) {
  std::vector<ObjRef> refs;
  for (std::size_t i = 0; i < marks.size(); ++i) refs.push_back(f.add(Object()));
  for (std::size_t i = 0; i < marks.size(); ++i) {
    const OutlineMark& m = marks[i];
    Dict d;
    d.set("Title", Object::string(textstr::encode(m.title)));
    d.set("Parent", Object(parent));
    if (m.page)
      d.set("Dest", Object(Array{Object(ObjRef{static_cast<std::uint32_t>(3 + 2 * *m.page), 0}), Object::name("XYZ"),
                                 Object(std::int64_t{0}), Object(std::int64_t{0}), Object(std::int64_t{0})}));
    if (i > 0) d.set("Prev", Object(refs[i - 1]));
    if (i + 1 < refs.size()) d.set("Next", Object(refs[i + 1]));
    if (!m.kids.empty()) {
      const auto [first, last] = add_level(f, refs[i], m.kids);
      d.set("First", Object(first));
      d.set("Last", Object(last));
      const auto n = static_cast<std::int64_t>(m.kids.size());
      d.set("Count", Object(m.open ? n : -n));
    }
    f.set(refs[i], Object(std::move(d)));
  }
  return {refs.front(), refs.back()};
}

}  // namespace

void add_outline(PdfFixture& f, const std::vector<OutlineMark>& marks) {
  const ObjRef root = f.add(Object());
  const auto [first, last] = add_level(f, root, marks);
  f.set(root, Object(Dict::typed("Outlines").with("First", Object(first)).with("Last", Object(last))));
  Dict catalog = *f.objects.at(ObjRef{1, 0}).as_dict();
  catalog.set("Outlines", Object(root));
  f.set(1, Object(std::move(catalog)));
}

TempFile::TempFile(const std::string& name) {
  std::string pattern = (std::filesystem::temp_directory_path() / "tirven-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  folder_ = pattern;
  path_ = folder_ / name;
}

TempFile::~TempFile() {
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
}

void TempFile::write(std::span<const std::uint8_t> bytes) const {
  std::ofstream out(path_, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path_.string());
}

std::vector<std::uint8_t> TempFile::read() const { return read_file(path_); }

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }
std::string text_of(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write_text(const std::filesystem::path& path, std::string_view text, unsigned mode) {
  std::ofstream(path, std::ios::binary) << text;
  ::chmod(path.c_str(), static_cast<mode_t>(mode));
}

unsigned mode_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    ADD_FAILURE() << "no such path: " << path;
    return 0;
  }
  return st.st_mode & 07777;
}

std::optional<Pnm> read_pnm(const std::vector<std::uint8_t>& bytes) {
  std::size_t at = 0;
  auto token = [&]() -> std::string {
    while (at < bytes.size()) {
      if (bytes[at] == '#') {
        while (at < bytes.size() && bytes[at] != '\n') ++at;
      } else if (std::isspace(bytes[at])) {
        ++at;
      } else {
        break;
      }
    }
    std::string t;
    while (at < bytes.size() && !std::isspace(bytes[at]) && t.size() < 12) t += static_cast<char>(bytes[at++]);
    return t;
  };
  auto number = [&]() -> int {
    const std::string t = token();
    if (t.empty() || t.size() > 9 || !std::all_of(t.begin(), t.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
      return -1;
    return std::stoi(t);
  };
  const std::string magic = token();
  Pnm img;
  if (magic == "P5") {
    img.channels = 1;
  } else if (magic == "P6") {
    img.channels = 3;
  } else {
    return std::nullopt;
  }
  img.width = number();
  img.height = number();
  if (img.width <= 0 || img.height <= 0 || number() != 255) return std::nullopt;
  ++at;  // the single white-space byte before the samples
  const std::size_t size =
      static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height) * static_cast<std::size_t>(img.channels);
  if (at > bytes.size() || bytes.size() - at < size) return std::nullopt;
  img.samples.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                     bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
  return img;
}

int run_program(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int cut_under_unanswered_breaks(const std::filesystem::path& path, std::size_t keep) {
  tirven::platform::pdf::lease::leave_breaks_unanswered_for_test(true);
  const int status = run_program({"python3", "-c", "import os, sys; os.truncate(sys.argv[1], int(sys.argv[2]))",
                                  path.string(), std::to_string(keep)});
  tirven::platform::pdf::lease::leave_breaks_unanswered_for_test(false);
  return status;
}

std::optional<std::string> program_output(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  std::string out;
  if (rc == 0) {
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n > 0) out.append(buf, static_cast<std::size_t>(n));
      else if (n == 0 || errno != EINTR) break;
    }
  }
  ::close(fds[0]);
  if (rc != 0) return std::nullopt;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return std::nullopt;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

bool have_program(const std::string& name) {
  // Looked up on PATH: not every tool accepts --version (poppler's exit 99 on it).
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string_view rest(path);
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string dir(rest.substr(0, colon));
    if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return false;
}

std::vector<std::uint8_t> qpdf_transform(std::span<const std::uint8_t> in, const std::vector<std::string>& args) {
  if (!have_program("qpdf")) return {};
  TempFile src("in.pdf"), dst("out.pdf");
  src.write(in);
  std::vector<std::string> argv{"qpdf", "--allow-weak-crypto"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(src.path().string());
  argv.push_back(dst.path().string());
  // 3 is qpdf's "succeeded with warnings".
  const int status = run_program(argv);
  if (status != 0 && status != 3) return {};
  return dst.read();
}

int qpdf_check(std::span<const std::uint8_t> bytes, const std::string& password) {
  if (!have_program("qpdf")) return -1;
  TempFile file("check.pdf");
  file.write(bytes);
  std::vector<std::string> argv{"qpdf", "--check"};
  if (!password.empty()) argv.push_back("--password=" + password);
  argv.push_back(file.path().string());
  return run_program(argv);
}

std::optional<document::Document> open_document(const PdfFixture& f) {
  auto doc = document::Document::from_bytes(f.bytes());
  if (!doc) {
    ADD_FAILURE() << "cannot open: " << doc.error().debug();
    return std::nullopt;
  }
  return std::move(*doc);
}

std::optional<document::Document> open_document(const std::vector<std::uint8_t>& bytes,
                                                std::optional<std::string> password) {
  auto doc = document::Document::from_bytes(bytes, std::move(password));
  if (!doc) {
    ADD_FAILURE() << "cannot open: " << doc.error().debug();
    return std::nullopt;
  }
  return std::move(*doc);
}

document::Document must_open(const std::vector<std::uint8_t>& bytes) {
  auto doc = document::Document::from_bytes(bytes);
  EXPECT_TRUE(doc.has_value());
  return std::move(*doc);
}

document::Document open_or_throw(const PdfFixture& f) {
  auto doc = document::Document::from_bytes(f.bytes());
  if (!doc) throw std::runtime_error("fixture did not open: " + doc.error().debug());
  return std::move(*doc);
}

std::optional<document::Document> apply_checked(
    const PdfFixture& f, const std::function<std::expected<void, Error>(edit::Edit&)>& step) {
  auto doc = open_document(f);
  if (!doc) return std::nullopt;
  auto out = edit::apply(*doc, step);
  if (!out) {
    ADD_FAILURE() << out.error().debug();
    return std::nullopt;
  }
  if (have_program("qpdf")) {
    EXPECT_EQ(qpdf_check(*out), 0);
  }
  auto reread = document::Document::from_bytes(*out);
  if (!reread) {
    ADD_FAILURE() << reread.error().debug();
    return std::nullopt;
  }
  EXPECT_FALSE(reread->was_repaired());
  return std::move(*reread);
}

Dict catalog_of(const document::Document& doc) { return doc.resolve_dict(*doc.parser_root()).value_or(Dict()); }

Opened open_for_edit(const PdfFixture& f) {
  Opened o;
  auto doc = document::Document::from_bytes(f.bytes());
  if (!doc) {
    ADD_FAILURE() << "cannot open: " << doc.error().debug();
    return o;
  }
  o.doc = std::move(*doc);
  auto e = edit::Edit::create(*o.doc);
  if (!e) {
    ADD_FAILURE() << "cannot start an edit: " << e.error().debug();
    return o;
  }
  o.edit = std::move(*e);
  return o;
}

std::uint64_t peak_rss() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  return 0;
}

ChildRun run_fresh_child(const std::string& filter, const std::vector<std::pair<std::string, std::string>>& env) {
  int out[2];
  if (::pipe(out) != 0) return {};
  const std::string filter_arg = "--gtest_filter=" + filter;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(out[0]);
    ::close(out[1]);
    return {};
  }
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
    const char* argv[] = {"tests", "--gtest_also_run_disabled_tests", filter_arg.c_str(), nullptr};
    ::execv("/proc/self/exe", const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ::close(out[1]);
  ChildRun run;
  char buf[4096];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) run.output.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::vector<double> numbers_of(const std::string& line) {
  std::istringstream in(line);
  std::vector<double> out;
  for (std::string tok; in >> tok;) {
    char* end = nullptr;
    const double v = std::strtod(tok.c_str(), &end);
    if (end && *end == '\0' && !tok.empty()) out.push_back(v);
  }
  return out;
}

std::size_t count(std::string_view text, std::string_view word) {
  std::size_t n = 0;
  for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

std::string utf8_of(std::u32string_view chars) {
  std::string out;
  for (char32_t c : chars) utf8::append(out, c);
  return out;
}

std::u32string u32(std::string_view utf8) {
  std::u32string out;
  for (std::size_t pos = 0; pos < utf8.size();) out.push_back(utf8::next(utf8, pos));
  return out;
}

std::vector<Producer> groff_producers(bool ms_macros) {
  if (ms_macros)
    return {Producer{"groff", {"groff"}, "groff -ms -Tpdf prose.ms > out.pdf"},
            Producer{"ghostscript", {"groff", "ps2pdf"}, "groff -ms -Tps prose.ms > prose.ps && ps2pdf prose.ps out.pdf"},
            Producer{"cairo", {"groff", "ps2pdf", "pdftocairo"},
                     "groff -ms -Tps prose.ms > prose.ps && ps2pdf prose.ps gs.pdf && pdftocairo -pdf gs.pdf out.pdf"}};
  return {Producer{"groff", {"groff"}, "groff -Tpdf prose.ms > out.pdf"},
          Producer{"ghostscript", {"groff", "ps2pdf"}, "groff -Tps prose.ms > prose.ps && ps2pdf prose.ps out.pdf"},
          Producer{"cairo", {"groff", "ps2pdf", "pdftocairo"},
                   "groff -Tps prose.ms > prose.ps && ps2pdf prose.ps gs.pdf && pdftocairo -pdf gs.pdf out.pdf"}};
}

bool have_tools(const Producer& producer) {
  return std::ranges::all_of(producer.tools, [](const char* tool) { return have_program(tool); });
}

bool produce_pdf(const Producer& producer, const std::filesystem::path& folder) {
  if (run_program({"sh", "-c", "cd '" + folder.string() + "' && " + producer.command}) != 0) return false;
  return std::filesystem::exists(folder / "out.pdf");
}

}  // namespace quorsel_core::testing

namespace quorsel_core::obj {
void PrintTo(const Object& o, std::ostream* os) { *os << debug(o); }
void PrintTo(const Dict& d, std::ostream* os) { *os << debug(d); }
void PrintTo(const ObjRef& r, std::ostream* os) { *os << debug(r); }
}  // namespace quorsel_core::obj
