#pragma once
// Pieces of the generated classic files that the make-* commands write as inputs.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/syntax/obj.h"
#include "core/syntax/writer.h"

namespace tirven::bench {

// Ends a generated classic file whose objects 1..last are at `offsets` (catalog 1) with its
// cross-reference table and trailer, and writes it to `path`.
inline bool finish_classic(quorsel_core::writer::Buffer& out, const std::vector<std::size_t>& offsets,
                           std::uint32_t last, const std::string& path) {
  using namespace quorsel_core;
  auto put = [&](std::string_view s) { out.insert(out.end(), s.begin(), s.end()); };
  const std::size_t xref = out.size();
  put("xref\n0 " + std::to_string(last + 1) + "\n0000000000 65535 f\r\n");
  char line[24];
  for (std::uint32_t num = 1; num <= last; ++num) {
    std::snprintf(line, sizeof line, "%010zu 00000 n\r\n", offsets[num]);
    put(line);
  }
  put("trailer\n");
  writer::write_dict(out, obj::Dict().with("Size", last + 1).with("Root", obj::ObjRef{1, 0}));
  put("\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  return static_cast<bool>(file);
}

// A generated classic file being written: the header when made, then indirect objects by
// number through obj(), then finish() for the cross-reference table and trailer.
struct ClassicFile {
  quorsel_core::writer::Buffer out;
  std::vector<std::size_t> offsets;  // where each object starts, by number

  // Room for objects 1..objects-1; more may be made by resizing `offsets`.
  explicit ClassicFile(std::size_t objects) : offsets(objects) { put("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n"); }

  void put(std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }

  void obj(std::uint32_t num, const quorsel_core::obj::Object& o) {
    offsets[num] = out.size();
    quorsel_core::writer::write_indirect(out, num, 0, o);
  }

  // Ends the file with objects 1..last (catalog 1) and writes it to `path`.
  bool finish(std::uint32_t last, const std::string& path) { return finish_classic(out, offsets, last, path); }
};

// A form's default resources: Helvetica as /Helv.
inline quorsel_core::obj::Dict helv_form_resources() {
  using namespace quorsel_core;
  return obj::Dict().with("Font", obj::Dict().with("Helv", obj::Dict::typed("Font")
                                                              .with("Subtype", obj::Object::name("Type1"))
                                                              .with("BaseFont", obj::Object::name("Helvetica"))
                                                              .with("Encoding", obj::Object::name("WinAnsiEncoding"))));
}

// The object numbers of a generated form file of `fields` fields, per_page to a page: catalog 1,
// page tree 2, form 3, then page and contents per page, then the fields first_field..last.
struct FormNumbers {
  std::uint32_t pages = 0;
  std::uint32_t first_field = 0;
  std::uint32_t last = 0;
};

inline FormNumbers form_numbers(std::uint32_t fields, std::uint32_t per_page) {
  const std::uint32_t pages = (fields + per_page - 1) / per_page;
  return {pages, 4 + 2 * pages, 4 + 2 * pages + fields - 1};
}

// A form file's catalog 1 (its form 3) and page tree 2 over pages 4, 6, … (put_form_pages
// writes them); returns the references to the fields first_field… for form 3 to list.
inline quorsel_core::obj::Array put_form_catalog(ClassicFile& file, std::uint32_t pages, std::uint32_t fields,
                                                 std::uint32_t first_field) {
  using namespace quorsel_core;
  file.obj(1, obj::Dict::typed("Catalog").with("Pages", obj::ObjRef{2, 0}).with("AcroForm", obj::ObjRef{3, 0}));
  obj::Array kids, all;
  for (std::uint32_t i = 0; i < pages; ++i) kids.emplace_back(obj::ObjRef{4 + 2 * i, 0});
  for (std::uint32_t f = 0; f < fields; ++f) all.emplace_back(obj::ObjRef{first_field + f, 0});
  file.obj(2, obj::Dict::typed("Pages").with("Kids", std::move(kids)).with("Count", pages));
  return all;
}

// Letter pages 4, 6, … (their empty contents 5, 7, …) holding per_page of the widgets
// first_field… each, under page tree 2.
inline void put_form_pages(ClassicFile& file, std::uint32_t pages, std::uint32_t per_page, std::uint32_t fields,
                           std::uint32_t first_field) {
  using namespace quorsel_core;
  for (std::uint32_t i = 0; i < pages; ++i) {
    obj::Array annots;
    for (std::uint32_t k = 0; k < per_page && i * per_page + k < fields; ++k)
      annots.emplace_back(obj::ObjRef{first_field + i * per_page + k, 0});
    const std::uint32_t num = 4 + 2 * i;
    file.obj(num, obj::Dict::typed("Page")
                      .with("Parent", obj::ObjRef{2, 0})
                      .with("MediaBox", obj::Object::rect({0, 0, 612, 792}))
                      .with("Contents", obj::ObjRef{num + 1, 0})
                      .with("Annots", std::move(annots)));
    file.obj(num + 1, obj::Stream{obj::Dict(), obj::Bytes{}});
  }
}

}  // namespace tirven::bench
