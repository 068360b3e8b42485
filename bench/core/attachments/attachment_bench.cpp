// A large document-level attachment, attached and extracted:
//   tirven-bench make-attachment MB NAME OUT.pdf, attachment IN.pdf NAME OUT

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "classic_file.h"
#include "core/annot/annot.h"
#include "core/attachments/attachments.h"
#include "core/document/document.h"
#include "core/document/trees.h"
#include "core/syntax/textstr.h"
#include "core/syntax/writer.h"
#include "core/write/edit.h"
#include "rows.h"
#include "whole_run.h"

namespace {

using namespace quorsel_core;
using namespace tirven::bench;

// Writes a one-page file with a document-level attachment NAME of MB MiB, attached by the
// library's own attaching edit: the input of the attachment command. The data is text-like
// (compresses about as well as logs or CSV), so decoding does real work.
int cmd_make_attachment(std::span<const std::string> args) {
  const long mb = std::strtol(args[0].c_str(), nullptr, 10);
  if (mb <= 0) return 2;
  std::vector<std::uint8_t> data(static_cast<std::size_t>(mb) << 20);
  std::uint32_t x = 2463534242u;
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (i % 64 == 63) {
      data[i] = '\n';
      continue;
    }
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    data[i] = static_cast<std::uint8_t>('a' + (x % 16));
  }
  ClassicFile file(4);
  file.obj(1, obj::Dict::typed("Catalog").with("Pages", obj::ObjRef{2, 0}));
  file.obj(2, obj::Dict::typed("Pages").with("Kids", obj::Array{obj::ObjRef{3, 0}}).with("Count", 1));
  file.obj(3, obj::Dict::typed("Page").with("Parent", obj::ObjRef{2, 0}).with("MediaBox", obj::Object::rect({0, 0, 612, 792})));
  const std::string base = args[2] + ".base";
  if (!file.finish(3, base)) return 1;
  auto opened = document::Document::open_with_password(base);
  std::filesystem::remove(base);
  if (!opened) return 1;
  const auto start = Clock::now();
  auto updated = edit::apply(*opened, [&](edit::Edit& e) {
    return attachments::add_document_attachment(e, args[1], data);
  });
  const double attach_ms = ms_since(start);
  if (!updated || !write_whole(args[2], *updated)) return 1;
  std::printf("make-attachment data_bytes=%zu file_bytes=%zu attach_ms=%.3f\n", data.size(), updated->size(), attach_ms);
  return 0;
}

// Extracts the document-level attachment NAME (its key or its file name) to OUT, as the
// application's Save of an attachment reads it (compare with `pdfdetach -savefile NAME -o OUT
// IN`).
int cmd_attachment(std::span<const std::string> args) {
  const auto total_start = Clock::now();
  double open_ms = 0;
  auto doc = open_timed(args[0], open_ms);
  if (!doc) return 1;
  auto start = Clock::now();
  std::optional<obj::ObjRef> stream;
  for (const auto& entry : document::name_tree_entries(*doc, "EmbeddedFiles")) {
    const obj::Dict* spec = entry.value.as_dict();
    if (!spec) continue;
    const auto info = annot::file_spec_info(*doc, *spec);
    if (info.embedded && (textstr::decode(entry.key) == args[1] || info.file_name == args[1])) {
      stream = info.embedded;
      break;
    }
  }
  const double find_ms = ms_since(start);
  if (!stream) {
    std::fprintf(stderr, "%s: no attachment named %s\n", args[0].c_str(), args[1].c_str());
    return 1;
  }
  start = Clock::now();
  auto bytes = attachments::data(*doc, *stream);
  const double data_ms = ms_since(start);
  if (!bytes) {
    std::fprintf(stderr, "%s\n", bytes.error().message().c_str());
    return 1;
  }
  start = Clock::now();
  if (!write_whole(args[2], *bytes)) return 1;
  const double write_ms = ms_since(start);
  std::printf("attachment bytes=%zu open_ms=%.3f find_ms=%.3f data_ms=%.3f write_ms=%.3f total_ms=%.3f peak_mib=%.1f\n",
              bytes->size(), open_ms, find_ms, data_ms, write_ms, ms_since(total_start), peak_mib());
  return 0;
}

}  // namespace

namespace tirven::bench {

std::span<const Row> attachment_rows() {
  static constexpr Row kRows[] = {
      {"make-attachment", "MB NAME OUT.pdf", 3, cmd_make_attachment},
      {"attachment", "IN.pdf NAME OUT", 3, cmd_attachment},
  };
  return kRows;
}

}  // namespace tirven::bench
