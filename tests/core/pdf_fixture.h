#pragma once
// Test fixtures built in code: complete, valid classic PDF files (header, objects, a correct
// cross-reference table, trailer, startxref, %%EOF), temporary files and external tools.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/document/document.h"
#include "core/syntax/obj.h"
#include "core/write/edit.h"

namespace quorsel_core::testing {

struct PdfFixture {
  std::string version = "1.7";
  // Objects by reference; written in this order. Numbers missing below the largest become
  // free entries of the table.
  std::map<obj::ObjRef, obj::Object> objects;
  // Object bodies written verbatim between "num gen obj" and "endobj", for syntax the writer
  // never produces (a Length by reference, 3.0, odd name escapes). A number in both maps is
  // written from this one.
  std::map<obj::ObjRef, std::string> raw_objects;
  obj::ObjRef root{1, 0};
  std::optional<obj::ObjRef> info;
  std::optional<obj::Object> id;  // written as /ID when present
  obj::Dict trailer_extra;        // further trailer entries, after Root, Size, Info and ID

  // Stores the value under the next unused object number with generation 0.
  obj::ObjRef add(obj::Object value);
  void set(obj::ObjRef ref, obj::Object value) { objects.insert_or_assign(ref, std::move(value)); }
  void set(std::uint32_t num, obj::Object value) { set(obj::ObjRef{num, 0}, std::move(value)); }
  void set_raw(std::uint32_t num, std::string body) { raw_objects[obj::ObjRef{num, 0}] = std::move(body); }

  // The whole file. /Size is one more than the largest object number.
  std::vector<std::uint8_t> bytes() const;
  // Byte offset of each object's "num gen obj" header in bytes().
  std::map<obj::ObjRef, std::size_t> offsets() const;
};

// A fixture opened as a document with an edit over it; either stays empty (and the test
// fails) when it cannot be made.
struct Opened {
  std::optional<document::Document> doc;
  std::optional<edit::Edit> edit;
};
Opened open_for_edit(const PdfFixture& f);

// The fixture's bytes opened as a Document; nothing (and a test failure) when they do not open.
std::optional<document::Document> open_document(const PdfFixture& f);
// The same for a file's bytes, with the password when given.
std::optional<document::Document> open_document(const std::vector<std::uint8_t>& bytes,
                                                std::optional<std::string> password = {});
// Bytes the test needs open: a test failure when they do not open, and no usable Document then.
document::Document must_open(const std::vector<std::uint8_t>& bytes);
// A fixture that must open: an exception when it does not.
document::Document open_or_throw(const PdfFixture& f);

// Opens the fixture, runs `step` as one edit, checks the file written with qpdf where installed
// and opens it again, expecting no repair; nothing (and a test failure) when any of it fails.
std::optional<document::Document> apply_checked(
    const PdfFixture& f, const std::function<std::expected<void, Error>(edit::Edit&)>& step);

// The fixture's file with the table's entry for `entry` sent to the offset of `at`, so that the
// parser repairs the file when it first reads `entry`, and `tail` after the end, where only the
// repair's scan finds it; empty (and a test failure) when the entry is not in the table.
std::vector<std::uint8_t> repaired_on_reading(const PdfFixture& f, obj::ObjRef entry, obj::ObjRef at,
                                              std::string_view tail);

// Catalog 1 and a flat page tree 2 holding `count` pages; page i (0-based) is object 3 + 2i
// with a content stream 4 + 2i that shows "Page i+1" in Helvetica (font object last).
PdfFixture page_document(std::size_t count, obj::Rect media = {0, 0, 612, 792});
// A page_document whose page i shows texts[i] (a literal string's bytes, unescaped).
PdfFixture text_pages(const std::vector<std::string>& texts);
inline constexpr obj::ObjRef kCatalog{1, 0};
inline constexpr obj::ObjRef kPage0{3, 0};
inline constexpr obj::ObjRef kPage1{5, 0};
inline obj::ObjRef page_obj(std::size_t i) { return obj::ObjRef{static_cast<std::uint32_t>(3 + 2 * i), 0}; }

// A fixture's catalog (object 1), to change in place; a document's catalog, empty when it
// cannot be read.
inline obj::Dict& catalog_of(PdfFixture& f) { return *f.objects.at(kCatalog).as_dict(); }
obj::Dict catalog_of(const document::Document& doc);

// A bookmark for add_outline: a destination [page /XYZ 0 0 0] when `page` is set.
struct OutlineMark {
  OutlineMark(std::string t, std::optional<std::size_t> p, bool o = true, std::vector<OutlineMark> k = {})
      : title(std::move(t)), page(p), open(o), kids(std::move(k)) {}
  std::string title;
  std::optional<std::size_t> page;
  bool open = true;
  std::vector<OutlineMark> kids;
};
// Gives a page_document fixture (page i is object 3 + 2i) an outline of the marks.
void add_outline(PdfFixture& f, const std::vector<OutlineMark>& marks);

// A file in a fresh temporary folder; the folder is removed with the object.
class TempFile {
 public:
  explicit TempFile(const std::string& name = "fixture.pdf");
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  const std::filesystem::path& path() const { return path_; }
  const std::filesystem::path& folder() const { return folder_; }
  void write(std::span<const std::uint8_t> bytes) const;
  void write(const std::vector<std::uint8_t>& bytes) const { write(std::span<const std::uint8_t>(bytes)); }
  std::vector<std::uint8_t> read() const;

 private:
  std::filesystem::path folder_;
  std::filesystem::path path_;
};

std::vector<std::uint8_t> read_file(const std::filesystem::path& path);

// Small file helpers for tests of what lands on disk: a file as text, a text written and given
// a mode, the permission bits of a path itself (a link's own, not its target's).
std::vector<std::uint8_t> bytes_of(std::string_view text);
std::string text_of(std::span<const std::uint8_t> bytes);
std::string read_text(const std::filesystem::path& path);
void write_text(const std::filesystem::path& path, std::string_view text, unsigned mode = 0644);
unsigned mode_of(const std::filesystem::path& path);

// A binary PGM (P5) or PPM (P6) image with 8-bit samples, as pdftoppm and `mutool draw` write it.
struct Pnm {
  int width = 0;
  int height = 0;
  int channels = 0;  // 1 for P5, 3 for P6
  std::vector<std::uint8_t> samples;
  const std::uint8_t* at(int x, int y) const {
    return &samples[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) *
                    static_cast<std::size_t>(channels)];
  }
};
// Nothing when the bytes are not such an image or hold fewer samples than the header says.
std::optional<Pnm> read_pnm(const std::vector<std::uint8_t>& bytes);

// Runs a program found on PATH with the arguments (no shell), its output discarded; the exit
// status, or -1 when it could not be started or did not exit normally.
int run_program(const std::vector<std::string>& argv);
bool have_program(const std::string& name);
// Another process cuts the file to its first `keep` bytes while every lease break goes
// unanswered (as when this process is stopped for longer than the kernel waits): pages mapped
// from it past `keep` are lost. The exit status, as run_program gives it.
int cut_under_unanswered_breaks(const std::filesystem::path& path, std::size_t keep);
// The same, returning what the program wrote to standard output; nothing when it could not be
// started or exited with a status other than 0.
std::optional<std::string> program_output(const std::vector<std::string>& argv);

// qpdf over bytes: `qpdf ARGS... in out` (ARGS before the file names, e.g. {"--object-streams=generate"}
// or {"--encrypt", "u", "o", "256", "--"}); empty when qpdf fails or is missing.
std::vector<std::uint8_t> qpdf_transform(std::span<const std::uint8_t> in, const std::vector<std::string>& args);
// `qpdf --check` over bytes (with --password when given): its exit status, -1 when missing.
int qpdf_check(std::span<const std::uint8_t> bytes, const std::string& password = {});

// Peak resident size of this process in bytes (VmHWM of /proc/self/status); 0 when unknown.
std::uint64_t peak_rss();

// What a child run of this test binary gave: its exit status (-1 when it could not start or
// did not exit normally) and its standard output.
struct ChildRun {
  int status = -1;
  std::string output;
};
// Runs this test binary again in a fresh process with only the tests of `filter`, disabled ones
// included, and the variables of `env` set: a fresh process's peak resident size is that of
// the work the child test does alone.
ChildRun run_fresh_child(const std::string& filter, const std::vector<std::pair<std::string, std::string>>& env);

// The text split at line feeds (a final line feed adds no empty line).
std::vector<std::string> lines_of(const std::string& text);
// The numbers among the words of a line.
std::vector<double> numbers_of(const std::string& line);
// How often `word` occurs in `text`, overlapping occurrences included.
std::size_t count(std::string_view text, std::string_view word);
// Code points as UTF-8, and back.
std::string utf8_of(std::u32string_view chars);
std::u32string u32(std::string_view utf8);

// Indirect objects for walks without a document: a reference resolves through the map
// (following up to 16 references in a row; a missing one gives null).
struct ObjectMap {
  std::map<obj::ObjRef, obj::Object> map;

  obj::ObjRef add(std::uint32_t num, obj::Object o) {
    map.insert_or_assign(obj::ObjRef{num, 0}, std::move(o));
    return obj::ObjRef{num, 0};
  }
  std::function<obj::Object(const obj::Object&)> resolver() const {
    return [this](const obj::Object& o) {
      obj::Object cur = o;
      for (int i = 0; i < 16 && cur.as_ref(); ++i) {
        auto it = map.find(*cur.as_ref());
        cur = it == map.end() ? obj::Object() : it->second;
      }
      return cur;
    };
  }
};

// A program that writes PDF from groff input, for tests that compare with a peer on files
// others made: `command`, run by sh in a folder holding prose.ms, writes out.pdf there, and
// needs every one of `tools` on PATH.
struct Producer {
  const char* name;
  std::vector<const char*> tools;
  const char* command;
};
// groff -Tpdf, groff's PostScript through ghostscript's ps2pdf, and that file written again
// by poppler's pdftocairo; the ms macros read the source when `ms_macros`.
std::vector<Producer> groff_producers(bool ms_macros);
// Every tool of the producer is on PATH.
bool have_tools(const Producer& producer);
// Runs the producer in `folder` (prose.ms written there first); false when it failed or wrote
// no out.pdf.
bool produce_pdf(const Producer& producer, const std::filesystem::path& folder);

// Sets or removes one environment variable for a scope and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ScopedEnv(const char* name, const std::optional<std::string>& value)
      : ScopedEnv(name, value ? value->c_str() : nullptr) {}
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace quorsel_core::testing

namespace quorsel_core {
// For code under `using namespace quorsel_core`, where `testing` would also name GoogleTest's.
namespace fixture = testing;
}  // namespace quorsel_core

namespace quorsel_core::obj {
// Failure messages show objects in their debug form rather than as raw bytes.
void PrintTo(const Object& o, std::ostream* os);
void PrintTo(const Dict& d, std::ostream* os);
void PrintTo(const ObjRef& r, std::ostream* os);
}  // namespace quorsel_core::obj
