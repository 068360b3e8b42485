#include <algorithm>
#include <set>

#include "core/attachments/portfolio.h"
#include "core/syntax/textstr.h"
#include "core/write/builder.h"

namespace quorsel_core::portfolio {

namespace {

using obj::Array;
using obj::Dict;
using obj::Object;

constexpr int kCoverFirstLine = 664;
constexpr int kCoverLineStep = 18;
constexpr int kCoverBottom = 72;

Dict pfc_field(std::string_view subtype, std::string_view heading, std::int64_t order) {
  return Dict::typed("CollectionField")
      .with("Subtype", Object::name(subtype))
      .with("N", Object::string(textstr::encode(heading)))
      .with("O", Object(order));
}

// "a.txt" with n = 2 gives "a (2).txt"; a leading dot starts no extension.
std::string pfc_numbered(std::string_view name, unsigned n) {
  const std::size_t dot = name.rfind('.');
  const std::string suffix = " (" + std::to_string(n) + ")";
  if (dot == std::string_view::npos || dot == 0) return std::string(name) + suffix;
  return std::string(name.substr(0, dot)) + suffix + std::string(name.substr(dot));
}

}  // namespace

std::vector<std::string> unique_names(const std::vector<NewFile>& files) {
  std::set<std::string, std::less<>> used;
  for (const NewFile& f : files) used.insert(f.name);
  std::set<std::string, std::less<>> kept;
  std::vector<std::string> out;
  out.reserve(files.size());
  for (const NewFile& f : files) {
    if (kept.insert(f.name).second) {
      out.push_back(f.name);
      continue;
    }
    for (unsigned n = 2;; ++n) {
      std::string candidate = pfc_numbered(f.name, n);
      if (used.insert(candidate).second) {
        out.push_back(std::move(candidate));
        break;
      }
    }
  }
  return out;
}

std::vector<std::uint8_t> create(const std::vector<NewFile>& files) {
  const std::vector<std::string> names = unique_names(files);

  std::string content = "BT /F1 22 Tf 72 720 Td (PDF Portfolio) Tj ET\n";
  content +=
      "BT /F1 11 Tf 72 696 Td (This document contains the following files. Open it in a viewer that supports "
      "portfolios.) Tj ET\n";
  int y = kCoverFirstLine;
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::string label = names[i];
    if (files[i].description) label += " - " + *files[i].description;
    content += "BT /F1 12 Tf 90 " + std::to_string(y) + " Td (" + builder::pdf_text(label) + ") Tj ET\n";
    y -= kCoverLineStep;
    if (y < kCoverBottom) break;
  }

  builder::PdfBuilder pdf;
  pdf.add_page(std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()),
               builder::helvetica_resources(), 612, 792);

  const std::string now = textstr::now_pdf_date();
  std::vector<std::size_t> order(files.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return names[a] < names[b]; });

  Array entries;
  entries.reserve(files.size() * 2);
  for (std::size_t i : order) {
    const NewFile& f = files[i];
    Dict params = Dict()
                      .with("Size", Object(static_cast<std::uint64_t>(f.data.size())))
                      .with("ModDate", Object::string(now));
    const obj::ObjRef stream =
        pdf.add(obj::Stream::deflated(Dict::typed("EmbeddedFile").with("Params", std::move(params)), f.data));
    const std::string key = textstr::encode(names[i]);
    Dict spec = Dict::typed("Filespec")
                    .with("F", Object::string(key))
                    .with("UF", Object::string(key))
                    .with("EF", Dict().with("F", stream).with("UF", stream));
    if (f.description) spec.set("Desc", Object::string(textstr::encode(*f.description)));
    const obj::ObjRef spec_ref = pdf.add(std::move(spec));
    entries.push_back(Object::string(key));
    entries.push_back(Object(spec_ref));
  }

  Dict schema = Dict()
                    .with("FileName", pfc_field("F", "Name", 0))
                    .with("Description", pfc_field("Desc", "Description", 1))
                    .with("Modified", pfc_field("ModDate", "Modified", 2))
                    .with("Size", pfc_field("Size", "Size", 3));
  Dict collection = Dict::typed("Collection")
                        .with("Schema", std::move(schema))
                        .with("View", Object::name("D"))
                        .with("Sort", Dict().with("S", Object::name("FileName")).with("A", Object(true)));
  if (!files.empty()) collection.set("D", Object::string(textstr::encode(names.front())));
  const Dict extra = Dict()
                         .with("Names", Dict().with("EmbeddedFiles", Dict().with("Names", std::move(entries))))
                         .with("Collection", std::move(collection));
  // The builder fails only past ten-digit offsets; the bytes above cannot be that large
  // once callers keep to their read budget.
  return std::move(pdf).finish_with(extra, std::nullopt, std::nullopt).value_or(std::vector<std::uint8_t>());
}

}  // namespace quorsel_core::portfolio
