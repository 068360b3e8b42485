#include "core/fdf/data_write.h"

#include <memory>
#include <unordered_map>
#include <utf8proc.h>

#include "core/fdf/xml.h"
#include "core/syntax/textstr.h"
#include "core/syntax/utf8.h"
#include "core/syntax/writer.h"

namespace quorsel_core::fdf {

namespace {

using forms::FieldValue;

void append_bytes(writer::Buffer& out, std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }

// XML 1.0 (fifth edition) NameStartChar, without ":".
bool xml_name_start(char32_t c) noexcept {
  return (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0xD6) ||
         (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
         (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
         (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool xml_name_char(char32_t c) noexcept {
  return xml_name_start(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

bool unicode_letter(char32_t c) noexcept {
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
      return true;
    default:
      return false;
  }
}

bool unicode_number(char32_t c) noexcept {
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
      return true;
    default:
      return false;
  }
}

// The text of a value in the one-line formats: text or name, lists joined with ", ".
std::string line_text(const FieldValue& v) { return v.as_text(); }

// One node per part of a dotted name; children found through an index, so that many
// siblings cost no more than few. Nodes live on the heap, so the index's keys (views of each
// child's own part text) stay valid as the list grows.
struct XfdfNode {
  std::string part;
  std::optional<FieldValue> value;
  std::vector<std::unique_ptr<XfdfNode>> children;
  std::unordered_map<std::string_view, XfdfNode*> index;

  XfdfNode& child(std::string_view p) {
    if (const auto it = index.find(p); it != index.end()) return *it->second;
    auto node = std::make_unique<XfdfNode>();
    node->part.assign(p);
    XfdfNode& added = *children.emplace_back(std::move(node));
    index.emplace(std::string_view(added.part), &added);
    return added;
  }
};

void write_xfdf_nodes(std::string& out, const XfdfNode& node, std::size_t depth) {
  const std::string indent(2 * depth, ' ');
  for (const auto& childp : node.children) {
    const XfdfNode& c = *childp;
    out += indent;
    out += "<field name=\"";
    append_escaped(out, c.part, EscapeFor::Attribute);
    out += "\">\n";
    const auto value_line = [&](std::string_view text) {
      out += indent;
      out += "  <value>";
      append_escaped(out, text);
      out += "</value>\n";
    };
    if (c.value) {
      if (c.value->kind == FieldValue::Kind::List) {
        for (const std::string& entry : c.value->list) value_line(entry);
      } else {
        value_line(c.value->text);
      }
    }
    write_xfdf_nodes(out, c, depth + 1);
    out += indent;
    out += "</field>\n";
  }
}

// Field elements nest no deeper than this: with xfdf, fields and a value element around them
// the file stays within the element tree's nesting bound, so that it reads back. A longer
// name keeps its remaining parts, dots and all, in its last element, which reads back as the
// same name.
constexpr std::size_t kMaxXfdfNesting = kMaxXmlDepth - 3;

constexpr std::string_view kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

std::string one_line(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return out;
}

}  // namespace

std::vector<std::uint8_t> fdf_file(const obj::Dict& fdf, const std::vector<obj::Object>& further) {
  // Built from the header rather than inserted into an empty buffer, which g++ 12 misreads as
  // an overflow once this file shares a unity batch with some neighbours.
  static constexpr std::string_view kHeader = "%FDF-1.2\n%\xE2\xE3\xCF\xD3\n";
  writer::Buffer out(kHeader.begin(), kHeader.end());
  obj::Dict catalog;
  catalog.set("FDF", obj::Object(fdf));
  writer::write_indirect(out, 1, 0, obj::Object(std::move(catalog)));
  std::uint32_t num = 2;
  for (const obj::Object& o : further) writer::write_indirect(out, num++, 0, o);
  append_bytes(out, "trailer\n<</Root 1 0 R>>\n%%EOF\n");
  return out;
}

obj::Object value_object(const FieldValue& value) { return value.to_object(); }

std::vector<std::uint8_t> fields_to_fdf(const FieldPairs& pairs, std::string_view target) {
  obj::Array fields;
  fields.reserve(pairs.size());
  for (const auto& [name, value] : pairs) {
    obj::Dict field;
    field.set("T", obj::Object::string(textstr::encode(name)));
    field.set("V", value_object(value));
    fields.emplace_back(std::move(field));
  }
  obj::Dict fdf;
  fdf.set("Fields", obj::Object(std::move(fields)));
  fdf.set("F", obj::Object::string(textstr::encode(target)));
  return fdf_file(fdf, {});
}

std::string fields_to_xfdf(const FieldPairs& pairs, std::string_view target) {
  XfdfNode root;
  for (const auto& [name, value] : pairs) {
    XfdfNode* node = &root;
    std::string_view rest = name;
    for (std::size_t depth = 1;; ++depth) {
      const std::size_t dot = depth == kMaxXfdfNesting ? std::string_view::npos : rest.find('.');
      node = &node->child(rest.substr(0, dot));
      if (dot == std::string_view::npos) break;
      rest.remove_prefix(dot + 1);
    }
    node->value = value;
  }
  std::string out(kXmlDeclaration);
  out += "<xfdf xmlns=\"";
  out += kXfdfNamespace;
  out += "\" xml:space=\"preserve\">\n<fields>\n";
  write_xfdf_nodes(out, root, 1);
  out += "</fields>\n<f href=\"";
  append_escaped(out, target, EscapeFor::Attribute);
  out += "\"/>\n</xfdf>\n";
  return out;
}

std::string xml_element_name(std::string_view field_name) {
  std::string out;
  std::size_t i = 0;
  while (i < field_name.size()) {
    const std::size_t start = i;
    const char32_t c = utf8::next(field_name, i);
    const bool allowed = (c == '-' || c == '.' || c == '_' || unicode_letter(c) || unicode_number(c)) &&
                         c != utf8::kReplacement && xml_name_char(c);
    if (allowed) {
      out.append(field_name.substr(start, i - start));
    } else {
      out += '_';
    }
  }
  std::size_t at = 0;
  const char32_t lead = out.empty() ? 0 : utf8::next(out, at);
  if (!(lead == '_' || (unicode_letter(lead) && xml_name_start(lead)))) out.insert(out.begin(), '_');
  return out;
}

std::string fields_to_xml(const FieldPairs& pairs) {
  std::string out(kXmlDeclaration);
  out += "<fields>\n";
  for (const auto& [name, value] : pairs) {
    const std::string element = xml_element_name(name);
    out += "  <";
    out += element;
    out += '>';
    append_escaped(out, line_text(value));
    out += "</";
    out += element;
    out += ">\n";
  }
  out += "</fields>\n";
  return out;
}

std::string fields_to_tab_delimited(const FieldPairs& pairs) {
  std::string names;
  std::string values;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (i) {
      names += '\t';
      values += '\t';
    }
    names += one_line(pairs[i].first);
    values += one_line(line_text(pairs[i].second));
  }
  return names + "\n" + values + "\n";
}

}  // namespace quorsel_core::fdf
