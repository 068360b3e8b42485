#include "core/forms/submission.h"

#include <algorithm>

#include "core/document/document.h"
#include "core/fdf/data_write.h"

namespace quorsel_core::forms {

namespace {

bool exportable(const Field& f) {
  if ((f.flags & kFlagNoExport) != 0) return false;
  if (f.kind == FieldKind::PushButton || f.kind == FieldKind::Signature) return false;
  return !(f.kind == FieldKind::Text && (f.flags & kFlagPassword) != 0);
}

// A name equal to a listed one, or below it ("a" lists "a.b", not "ab").
bool listed(std::string_view name, const std::vector<std::string>& names) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) {
    return name == n || (name.size() > n.size() && name.starts_with(n) && name[n.size()] == '.');
  });
}

bool empty_value(const FieldValue& v) {
  return v.kind == FieldValue::Kind::None || (v.kind == FieldValue::Kind::Text && v.text.empty());
}

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

}  // namespace

std::vector<std::pair<std::string, FieldValue>> values(std::vector<Field> fields) {
  std::vector<std::pair<std::string, FieldValue>> out;
  for (Field& f : fields) {
    if (exportable(f)) out.emplace_back(std::move(f.name), std::move(f.value));
  }
  return out;
}

std::vector<std::pair<std::string, FieldValue>> values(const document::Document& doc) { return values(fields(doc)); }

Submission submission(const document::Document& doc, const std::vector<std::string>& names, std::uint32_t flags) {
  auto pairs = values(doc);
  if (!names.empty()) {
    const bool exclude = (flags & kSubmitExclude) != 0;
    std::erase_if(pairs, [&](const auto& p) { return listed(p.first, names) == exclude; });
  }
  if ((flags & kSubmitIncludeNoValueFields) == 0) {
    std::erase_if(pairs, [](const auto& p) { return empty_value(p.second); });
  }
  Submission s;
  s.count = pairs.size();
  if ((flags & kSubmitPdf) != 0) {
    s.body = doc.data()->to_vector();
    s.content_type = "application/pdf";
    s.format_name = "PDF";
  } else if ((flags & kSubmitXfdf) != 0) {
    s.body = bytes_of(fdf::fields_to_xfdf(pairs, doc.file_name()));
    s.content_type = "application/vnd.adobe.xfdf";
    s.format_name = "XFDF";
  } else if ((flags & kSubmitExportFormat) == 0) {
    s.body = fdf::fields_to_fdf(pairs, doc.file_name());
    s.content_type = "application/vnd.fdf";
    s.format_name = "FDF";
  } else {
    std::string body;
    const auto item = [&body](std::string_view name, std::string_view value) {
      if (!body.empty()) body += '&';
      body += url_encode(name);
      body += '=';
      body += url_encode(value);
    };
    for (const auto& [name, value] : pairs) {
      if (value.kind == FieldValue::Kind::List) {
        for (const std::string& entry : value.list) item(name, entry);
      } else {
        item(name, value.text);
      }
    }
    s.body = bytes_of(body);
    s.content_type = "application/x-www-form-urlencoded";
    s.format_name = "HTML";
    s.get = (flags & kSubmitGetMethod) != 0;
  }
  return s;
}

std::string url_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

}  // namespace quorsel_core::forms
