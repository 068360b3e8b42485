// Saving files whose cross-reference data is broken, through each kind of writer: the first
// save writes the file whole, and other readers then see what we saw, with the change in it;
// a file whose encryption cannot be written again is refused and stays as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/annot/annot_edit.h"
#include "core/contentedit/scan.h"
#include "core/contentedit/textedit.h"
#include "core/document/document.h"
#include "core/marks/headers.h"
#include "core/organize/page_ops.h"
#include "core/structure/layers.h"
#include "core/structure/navedit.h"
#include "core/syntax/writer.h"
#include "core/write/edit.h"
#include "core/write/persist.h"
#include "core/write/repair.h"
#include "pdf_fixture.h"

namespace quorsel_core::damaged_save {
namespace {

using document::Document;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using Bytes = std::vector<std::uint8_t>;

std::string text_of(const Bytes& b) { return {b.begin(), b.end()}; }
Bytes bytes_from(const std::string& s) { return {s.begin(), s.end()}; }

std::string padded(std::size_t value, int width) {
  std::string s = std::to_string(value);
  return std::string(static_cast<std::size_t>(std::max(0, width - static_cast<int>(s.size()))), '0') + s;
}

// Three pages showing "Page 1" to "Page 3" (objects 3 to 8, font 9) and, last in the file, a
// stream nothing refers to.
fixture::PdfFixture source() {
  fixture::PdfFixture f = fixture::page_document(3);
  f.set_raw(10, "<< /Length 64 >>\nstream\n" + std::string(64, 'x') + "\nendstream");
  return f;
}

// Every in-use offset of the classic table that the last startxref names, moved `by` bytes on.
Bytes shift_offsets(const Bytes& in, std::size_t by) {
  std::string s = text_of(in);
  const std::size_t sx = s.rfind("startxref");
  std::size_t p = static_cast<std::size_t>(std::stoull(s.substr(sx + 9)));
  EXPECT_EQ(s.compare(p, 4, "xref"), 0);
  p += 4;
  const auto skip = [&] {
    while (p < s.size() && std::isspace(static_cast<unsigned char>(s[p]))) ++p;
  };
  for (skip(); s.compare(p, 7, "trailer") != 0; skip()) {
    std::size_t used = 0;
    std::stoul(s.substr(p), &used);
    p += used;
    skip();
    const std::size_t count = std::stoul(s.substr(p), &used);
    p += used;
    for (std::size_t i = 0; i < count; ++i) {
      skip();
      if (s[p + 17] == 'n') s.replace(p, 10, padded(std::stoull(s.substr(p, 10)) + by, 10));
      p += 18;
    }
  }
  return bytes_from(s);
}

// The trailer of the fixture's table gains /Prev to a section appended after it, whose own
// /Prev leads back: each section names the other.
Bytes prev_loop(const Bytes& in) {
  std::string s = text_of(in);
  const std::size_t sx = s.rfind("startxref");
  const std::string first_xref = std::to_string(std::stoull(s.substr(sx + 9)));
  const std::size_t dict = s.find("<<", s.rfind("trailer"));
  s.insert(dict + 2, " /Prev 0000000000");
  const std::size_t object_at = s.size();
  std::string tail = "11 0 obj\n<< /Producer (a later revision) >>\nendobj\n";
  const std::size_t xref_at = s.size() + tail.size();
  tail += "xref\n11 1\n" + padded(object_at, 10) + " 00000 n\r\ntrailer\n<< /Size 12 /Root 1 0 R /Info 11 0 R /Prev " +
          first_xref + " >>\nstartxref\n" + std::to_string(xref_at) + "\n%%EOF\n";
  s.replace(s.find("/Prev 0000000000") + 6, 10, padded(xref_at, 10));
  return bytes_from(s + tail);
}

// The fixture's dictionaries in object stream 11, whose entry in the cross-reference stream
// (object 12) places it inside itself; its streams stay objects of their own.
Bytes self_contained_object_stream(const fixture::PdfFixture& f) {
  std::string head, body, out = "%PDF-1.7\n";
  std::vector<std::uint32_t> inside;
  std::map<std::uint32_t, std::size_t> offsets;
  for (const auto& [ref, value] : f.objects) {
    writer::Buffer text;
    if (value.as_stream()) {
      offsets[ref.num] = out.size();
      writer::write_indirect(text, ref.num, ref.generation, value);
      out += text_of(text);
      continue;
    }
    writer::write_object(text, value);
    head += std::to_string(ref.num) + " " + std::to_string(body.size()) + " ";
    body += text_of(text) + "\n";
    inside.push_back(ref.num);
  }
  const std::string data = head + body;
  offsets[11] = out.size();
  out += "11 0 obj\n<< /Type /ObjStm /N " + std::to_string(inside.size()) + " /First " +
         std::to_string(head.size()) + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream\nendobj\n";
  const std::size_t xref_at = out.size();
  std::string rows;
  const auto row = [&](int type, std::size_t field, std::size_t index) {
    rows.push_back(static_cast<char>(type));
    for (int b = 3; b >= 0; --b) rows.push_back(static_cast<char>((field >> (8 * b)) & 0xFF));
    rows.push_back(static_cast<char>((index >> 8) & 0xFF));
    rows.push_back(static_cast<char>(index & 0xFF));
  };
  for (std::uint32_t n = 0; n < 13; ++n) {
    const auto in = std::find(inside.begin(), inside.end(), n);
    if (n == 0) row(0, 0, 65535);
    else if (n == 11) row(2, 11, 0);
    else if (n == 12) row(1, xref_at, 0);
    else if (in != inside.end()) row(2, 11, static_cast<std::size_t>(in - inside.begin()));
    else if (offsets.count(n)) row(1, offsets[n], 0);
    else row(0, 0, 0);
  }
  out += "12 0 obj\n<< /Type /XRef /Size 13 /W [1 4 2] /Root 1 0 R /Length " + std::to_string(rows.size()) +
         " >>\nstream\n" + rows + "\nendstream\nendobj\nstartxref\n" + std::to_string(xref_at) + "\n%%EOF\n";
  return bytes_from(out);
}

// What pdftotext reads from the file, one text per page.
std::vector<std::string> page_texts(const std::filesystem::path& path, const std::string& password) {
  auto out = fixture::program_output({"pdftotext", "-upw", password, path.string(), "-"});
  std::vector<std::string> pages;
  if (!out) return pages;
  std::size_t start = 0;
  for (std::size_t ff; (ff = out->find('\f', start)) != std::string::npos; start = ff + 1) {
    std::string page = out->substr(start, ff - start);
    while (!page.empty() && std::isspace(static_cast<unsigned char>(page.back()))) page.pop_back();
    page.erase(0, std::min(page.size(), page.find_first_not_of(" \n")));
    pages.push_back(page);
  }
  return pages;
}

std::string shell_output(const std::string& command) {
  return fixture::program_output({"sh", "-c", command + " 2>&1"}).value_or("(failed)");
}

std::string encryption_of(const std::filesystem::path& path, const std::string& password) {
  return shell_output("qpdf --password='" + password + "' --show-encryption-key --show-encryption '" + path.string() +
                      "'");
}

struct Damage {
  const char* name;
  std::function<Bytes()> bytes;
  std::string password;  // opens the file (empty: none asked)
  Bytes encrypted;       // the file before the damage, when it is encrypted
  bool saves = true;
};

struct Writer {
  const char* name;
  std::function<std::expected<void, Error>(edit::Edit&)> change;
  bool deletes_page_2 = false;
  bool touches_page_1 = false;
  const char* in_json = nullptr;        // the change as qpdf --json shows it
  const char* on_page_1 = nullptr;      // the change as pdftotext reads page 1
};

std::vector<Writer> writers() {
  return {
      {"comment",
       [](edit::Edit& e) -> std::expected<void, Error> {
         auto note = Dict::typed("Annot")
                         .with("Subtype", Object::name("Text"))
                         .with("Rect", Object::rect({300, 300, 320, 320}))
                         .with("Contents", Object::string("Repaired note"));
         auto added = edit::add_annotation(e, 0, std::move(note));
         if (!added) return std::unexpected(added.error());
         return {};
       },
       false, false, "Repaired note", nullptr},
      {"page deletion",
       [](edit::Edit& e) {
         const std::vector<std::size_t> second{1};
         return organize::delete_pages(e, second);
       },
       true, false, nullptr, nullptr},
      {"bookmark",
       [](edit::Edit& e) {
         const std::vector<navedit::Bookmark> marks{
             navedit::Bookmark::create("Repaired mark", navedit::Target{navedit::Target::Page{2, {}, {}, {}}})};
         return navedit::write_bookmarks(e, marks);
       },
       false, false, "Repaired mark", nullptr},
      {"layer",
       [](edit::Edit& e) -> std::expected<void, Error> {
         auto layer = docedit::layers::add_layer(e, "Repaired layer", true, std::nullopt);
         if (!layer) return std::unexpected(layer.error());
         return {};
       },
       false, false, "Repaired layer", nullptr},
      {"page mark",
       [](edit::Edit& e) {
         pagemarks::HeaderFooter marks;
         marks.header[1] = "Repaired header";
         const std::vector<std::size_t> first{0};
         return pagemarks::header_footer(e, marks, first);
       },
       false, true, nullptr, "Repaired header"},
      {"text edit",
       [](edit::Edit& e) -> std::expected<void, Error> {
         auto content = contentedit::scan(e.document(), 0);
         if (!content) return std::unexpected(content.error());
         const auto block = std::find_if(content->blocks.begin(), content->blocks.end(),
                                         [](const auto& b) { return b.text.find("Page 1") != std::string::npos; });
         if (block == content->blocks.end()) return std::unexpected(Error::malformed("no text block"));
         return contentedit::replace_text(e, *content, static_cast<std::size_t>(block - content->blocks.begin()),
                                          "Edited", contentedit::ParagraphStyle{});
       },
       false, true, nullptr, "Edited"},
  };
}

std::vector<Damage> damages() {
  const Bytes r4 = fixture::qpdf_transform(
      source().bytes(), {"--encrypt", "", "owner", "128", "--use-aes=y", "--print=none", "--"});
  const Bytes r6 = fixture::qpdf_transform(source().bytes(), {"--encrypt", "user", "owner", "256", "--"});
  const Bytes r4_streams = fixture::qpdf_transform(
      source().bytes(), {"--object-streams=generate", "--encrypt", "", "owner", "128", "--use-aes=y", "--"});
  return {
      {"wrong cross-reference offsets", [] { return shift_offsets(source().bytes(), 5); }, "", {}, true},
      {"truncated last object",
       [] {
         const fixture::PdfFixture f = source();
         Bytes b = f.bytes();
         b.resize(f.offsets().at(ObjRef{10, 0}) + 48);
         return b;
       },
       "", {}, true},
      {"Kids array never closed",
       [] {
         fixture::PdfFixture f = source();
         f.objects.erase(ObjRef{2, 0});
         f.set_raw(2, "<< /Type /Pages /Count 3 /Kids [ 3 0 R 5 0 R 7 0 R >>");
         return f.bytes();
       },
       "", {}, true},
      {"trailer without /Root",
       [] {
         std::string s = text_of(source().bytes());
         const std::size_t root = s.find("/Root 1 0 R", s.rfind("trailer"));
         s.replace(root, 11, std::string(11, ' '));
         return bytes_from(s);
       },
       "", {}, true},
      {"/Prev loop", [] { return prev_loop(source().bytes()); }, "", {}, true},
      {"object stream inside itself", [] { return self_contained_object_stream(source()); }, "", {}, true},
      {"junk before the header",
       [] {
         Bytes b = bytes_from("This line is not part of the PDF file.\n");
         const Bytes pdf = source().bytes();
         b.insert(b.end(), pdf.begin(), pdf.end());
         return b;
       },
       "", {}, true},
      {"R4 AES, wrong offsets", [=] { return shift_offsets(r4, 5); }, "", r4, true},
      {"R6, wrong offsets", [=] { return shift_offsets(r6, 5); }, "user", r6, true},
      // With startxref lost, the Encrypt entry sits in a cross-reference stream, which our own
      // reading of the trailer does not find: writing the file would leave it decrypted.
      {"R4 AES in streams, startxref lost",
       [=] {
         std::string s = text_of(r4_streams);
         const std::size_t at = s.rfind("startxref") + 10;
         s.replace(at, s.find('\n', at) - at, "12");
         return bytes_from(s);
       },
       "", r4_streams, false},
  };
}

// Every damage kind saved through every kind of writer. Before, each save appended an update
// to the damaged bytes: MuPDF then repaired the result (finding old and new page objects side
// by side, or losing the update), qpdf warned or failed, and the peers' page counts differed.
TEST(DamagedSave, EveryWriterWritesTheFileWholeAndPeersReadItAsWeDid) {
  for (const char* tool : {"qpdf", "mutool", "pdftotext"}) {
    if (!fixture::have_program(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  const Bytes sound = source().bytes();
  fixture::TempFile original("sound.pdf");
  original.write(sound);
  const std::vector<std::string> texts = page_texts(original.path(), "");
  ASSERT_EQ(texts, (std::vector<std::string>{"Page 1", "Page 2", "Page 3"}));

  for (const Damage& damage : damages()) {
    const Bytes damaged = damage.bytes();
    ASSERT_FALSE(damaged.empty()) << damage.name;
    std::string encryption;
    if (!damage.encrypted.empty()) {
      fixture::TempFile encrypted("encrypted.pdf");
      encrypted.write(damage.encrypted);
      encryption = encryption_of(encrypted.path(), damage.password);
    }
    const std::optional<std::string> password =
        damage.password.empty() ? std::nullopt : std::optional<std::string>(damage.password);
    for (const Writer& writer : writers()) {
      SCOPED_TRACE(std::string(damage.name) + ", " + writer.name);
      fixture::TempFile file("damaged.pdf");
      file.write(damaged);
      auto doc = Document::open_with_password(file.path(), password);
      ASSERT_TRUE(doc) << doc.error().debug();
      ASSERT_EQ(doc->page_count(), 3u);
      EXPECT_TRUE(repair::needed(*doc));
      const auto before = persist::Fingerprint::of_file(file.path());
      ASSERT_TRUE(before);

      auto out = edit::apply(*doc, writer.change);
      if (!damage.saves) {
        ASSERT_FALSE(out);
        EXPECT_EQ(out.error().message(), "the file is damaged: the change would be lost");
        EXPECT_EQ(file.read(), damaged);
        continue;
      }
      ASSERT_TRUE(out) << out.error().debug();
      // Saved over the file as a tab saves it: checked against what was opened, validated.
      persist::SaveOptions options;
      options.expected = *before;
      options.validate = password;
      ASSERT_TRUE(persist::save(file.path(), *out, options));

      const std::string path = "'" + file.path().string() + "'";
      const std::size_t pages = doc->page_count() - (writer.deletes_page_2 ? 1 : 0);
      EXPECT_EQ(fixture::run_program({"qpdf", "--password=" + damage.password, "--check", file.path().string()}), 0);
      const std::string info = shell_output("mutool info -p '" + damage.password + "' " + path);
      EXPECT_EQ(info.find("repair"), std::string::npos) << info;
      EXPECT_EQ(info.find("warning"), std::string::npos) << info;
      EXPECT_EQ(shell_output("qpdf --password='" + damage.password + "' --show-npages " + path),
                std::to_string(pages) + "\n");
      const std::string listed = shell_output("mutool pages -p '" + damage.password + "' " + path);
      std::size_t counted = 0;
      for (std::size_t at = 0; (at = listed.find("<page ", at)) != std::string::npos; ++at) ++counted;
      EXPECT_EQ(counted, pages) << listed;
      if (writer.in_json) {
        const std::string json = shell_output("qpdf --password='" + damage.password + "' --json " + path);
        EXPECT_NE(json.find(writer.in_json), std::string::npos);
      }
      const std::vector<std::string> now = page_texts(file.path(), damage.password);
      ASSERT_EQ(now.size(), pages);
      for (std::size_t i = 0, from = 0; i < pages; ++i, ++from) {
        if (writer.deletes_page_2 && from == 1) ++from;
        if (from == 0 && writer.touches_page_1) {
          EXPECT_NE(now[i].find(writer.on_page_1), std::string::npos) << now[i];
        } else {
          EXPECT_EQ(now[i], texts[from]) << "page " << i + 1;
        }
      }
      if (!encryption.empty()) {
        EXPECT_EQ(encryption_of(file.path(), damage.password), encryption);
      }

      // The file is sound now: the next change appends to it.
      auto again = Document::open_with_password(file.path(), password);
      ASSERT_TRUE(again);
      EXPECT_FALSE(repair::needed(*again));
      auto next = edit::apply(*again, [](edit::Edit& e) -> std::expected<void, Error> {
        e.update().set(e.update().alloc(), Object(Dict().with("Later", Object(true))));
        return {};
      });
      ASSERT_TRUE(next);
      const Bytes saved = file.read();
      EXPECT_TRUE(next->size() > saved.size() && std::equal(saved.begin(), saved.end(), next->begin()));
    }
  }
}

}  // namespace
}  // namespace quorsel_core::damaged_save
