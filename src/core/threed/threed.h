#pragma once
// The 3D models of a document: one per 3D annotation, with the kind of its data (U3D, PRC),
// its named views and the view it opens in, and the model data itself for export. Nothing is
// drawn and nothing is decoded while listing; pure functions callable from any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/syntax/obj.h"

namespace quorsel_core::document {
class Document;
}

namespace quorsel_core::threed {

struct Model {
  std::string kind = "U3D";  // the 3D stream's Subtype; U3D without stream or Subtype
  std::vector<std::string> views;
  std::optional<std::string> default_view;
  std::optional<std::string> activation;  // the A name of the 3DA dictionary
  std::uint32_t page = 0;                 // zero-based
  obj::ObjRef annot;
  std::array<double, 4> rect{0, 0, 0, 0};
  std::uint64_t size = 0;  // the stream's data as stored, before decoding
  bool has_data = false;   // 3DD leads to a stream reference: the model can be exported
  obj::ObjRef data_stream;
  friend bool operator==(const Model&, const Model&) = default;
};

// The object with a reference resolved (an editable copy), a direct object as a copy; nothing
// when absent or when the fetch fails.
std::optional<obj::Object> get(const document::Document& doc, const obj::Object* value);
// As get, as a dictionary: a dictionary, or a stream's dictionary; nothing otherwise.
std::optional<obj::Dict> dict(const document::Document& doc, const obj::Object* value);
// The name of a 3D view dictionary: XN, else IN, decoded as a text string; nothing when the
// chosen entry is no string.
std::optional<std::string> view_name(const document::Document& doc, const obj::Object& view);

// Every 3D annotation, in page order and within a page in Annots order. A file the parser
// repairs while it is listed is listed again, so that every listing reads the same table.
std::vector<Model> models(const document::Document& doc);

// The model's data decoded through its filters; nothing without data, when decoding fails
// or when the decoded data would pass the application's stream limit.
std::optional<obj::Bytes> artwork(const document::Document& doc, const Model& model);

// "{:.0} KB" of the size in KiB (at least 1) below 1 MiB, else "{:.1} MB".
std::string size_text(std::uint64_t bytes);
// The file extension an export takes: "prc" for PRC, "u3d" for every other kind.
std::string extension(const Model& model);

}  // namespace quorsel_core::threed
