#include "core/organize/preflight.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "core/document/document.h"
#include "core/document/trees.h"
#include "core/forms/acroform.h"
#include "core/forms/fields.h"
#include "core/signatures/signatures.h"
#include "core/syntax/textstr.h"

namespace quorsel_core::merge {

namespace {

std::string quoted(const std::string& s) {
  std::string out = "\u201c";
  out += s;
  out += "\u201d";
  return out;
}

}  // namespace

std::string Issue::fmt() const {
  std::string out;
  switch (kind) {
    case Kind::FieldClash:
      out = "The form field ";
      out += quoted(name);
      out += " is in ";
      out += std::to_string(inputs.size());
      out += " files";
      break;
    case Kind::Signatures:
      out = std::to_string(count);
      out += " digital signature(s) cannot stay valid in a combined file and will be cleared";
      break;
    case Kind::DynamicXfa:
      out = "The file has a dynamic (XFA) form; only its standard form fields are kept";
      break;
    case Kind::PageSizes:
      out = "The files use ";
      out += std::to_string(sizes.size());
      out += " different page sizes";
      break;
    case Kind::DestinationClash:
      out = "The named destination ";
      out += quoted(name);
      out += " is in several files; later ones are renamed";
      break;
    case Kind::ScriptClash:
      out = "The document script ";
      out += quoted(name);
      out += " is in several files; later ones are renamed";
      break;
  }
  return out;
}

std::vector<Issue> preflight(std::span<const document::Document* const> docs) {
  std::map<std::string, std::vector<std::uint64_t>> roots;
  std::vector<std::pair<std::int64_t, std::int64_t>> sizes;
  std::map<std::string, std::uint64_t> dests, scripts;
  std::vector<Issue> issues;

  for (std::size_t i = 0; i < docs.size(); ++i) {
    const document::Document& doc = *docs[i];
    for (const forms::Field& f : forms::fields(doc)) {
      auto& list = roots[f.name.substr(0, f.name.find('.'))];
      if (std::find(list.begin(), list.end(), i) == list.end()) list.push_back(i);
    }

    const auto sigs = signatures::signature_fields(doc);
    const auto signed_count = static_cast<std::uint64_t>(
        std::count_if(sigs.begin(), sigs.end(), [](const auto& s) { return s.is_signed; }));
    if (signed_count > 0) {
      Issue s;
      s.kind = Issue::Kind::Signatures;
      s.input = i;
      s.count = signed_count;
      issues.push_back(std::move(s));
    }

    if (const auto form = forms::acroform(doc); form && form->contains("XFA")) {
      Issue x;
      x.kind = Issue::Kind::DynamicXfa;
      x.input = i;
      issues.push_back(std::move(x));
    }

    for (std::size_t p = 0; p < doc.page_count(); ++p) {
      const auto size = doc.page_size(p);
      if (!size) continue;
      const std::pair<std::int64_t, std::int64_t> whole{std::llround(size->first),
                                                        std::llround(size->second)};
      if (std::find(sizes.begin(), sizes.end(), whole) == sizes.end()) sizes.push_back(whole);
    }

    for (const auto& e : document::name_tree_entries(doc, "Dests")) ++dests[e.key];
    for (const auto& e : document::name_tree_entries(doc, "JavaScript")) ++scripts[e.key];
  }

  for (const auto& [root, list] : roots) {
    if (list.size() < 2) continue;
    Issue c;
    c.kind = Issue::Kind::FieldClash;
    c.name = root;
    c.inputs = list;
    issues.push_back(std::move(c));
  }
  if (sizes.size() >= 2) {
    Issue s;
    s.kind = Issue::Kind::PageSizes;
    s.sizes = std::move(sizes);
    issues.push_back(std::move(s));
  }
  for (const auto& [key, count] : dests) {
    if (count < 2) continue;
    Issue d;
    d.kind = Issue::Kind::DestinationClash;
    d.name = textstr::decode(key);
    issues.push_back(std::move(d));
  }
  for (const auto& [key, count] : scripts) {
    if (count < 2) continue;
    Issue d;
    d.kind = Issue::Kind::ScriptClash;
    d.name = textstr::decode(key);
    issues.push_back(std::move(d));
  }
  return issues;
}

}  // namespace quorsel_core::merge
