#pragma once
// The generated inputs of the document benchmarks: a folder of their own under the temporary
// directory, removed at exit, and the long report most of them edit.

#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "core/write/builder.h"
#include "core/write/persist.h"

namespace tirven::bench {

// A folder named STEM-PID under the temporary directory, removed with the object.
struct ScratchFolder {
  std::filesystem::path folder;

  explicit ScratchFolder(std::string_view stem)
      : folder(std::filesystem::temp_directory_path() / (std::string(stem) + "-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(folder);
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
};

// Finishes the builder's document into `file`; says so on stderr when it cannot (the
// benchmarks that open it then skip with an error).
inline void save_built(quorsel_core::builder::PdfBuilder&& b, const std::filesystem::path& file) {
  auto bytes = std::move(b).finish_with(quorsel_core::obj::Dict{}, std::nullopt, std::nullopt);
  if (!bytes || !quorsel_core::persist::save(file, *bytes)) std::fprintf(stderr, "cannot write %s\n", file.c_str());
}

// The shared Helvetica of the generated documents.
inline quorsel_core::obj::ObjRef add_helvetica(quorsel_core::builder::PdfBuilder& b) {
  namespace obj = quorsel_core::obj;
  return b.add(obj::Dict::typed("Font")
                   .with("Subtype", obj::Object::name("Type1"))
                   .with("BaseFont", obj::Object::name("Helvetica")));
}

// `pages` US Letter pages, each with its own small content stream ("Page N") over one shared
// font, as a long report.
inline void write_long_report(const std::filesystem::path& file, std::size_t pages) {
  namespace obj = quorsel_core::obj;
  quorsel_core::builder::PdfBuilder b;
  const obj::ObjRef font = add_helvetica(b);
  for (std::size_t i = 0; i < pages; ++i) {
    const std::string text = "BT /F1 12 Tf 72 720 Td (Page " + std::to_string(i + 1) + ") Tj ET";
    b.add_page({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()},
               obj::Dict().with("Font", obj::Dict().with("F1", obj::Object(font))), 612, 792);
  }
  save_built(std::move(b), file);
}

}  // namespace tirven::bench
