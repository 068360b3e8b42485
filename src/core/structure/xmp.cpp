#include "core/structure/xmp.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/document/properties.h"
#include "core/structure/docedit.h"
#include "core/syntax/obj.h"
#include "core/syntax/textstr.h"
#include "core/syntax/try.h"
#include "core/syntax/utf8.h"
#include "core/write/edit.h"

namespace quorsel_core::xmp {

namespace {

constexpr std::string_view kDcNs = "http://purl.org/dc/elements/1.1/";
constexpr std::string_view kPdfNs = "http://ns.adobe.com/pdf/1.3/";
constexpr std::string_view kXmpNs = "http://ns.adobe.com/xap/1.0/";
constexpr std::string_view kMetaNs = "adobe:ns:meta/";
constexpr std::string_view kRdfNs = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";

bool tag_end_char(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '/' || c == '>'; }
bool attr_lead_char(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string trimmed(std::string_view s) { return std::string(utf8::trim_white_space(s)); }

bool present(const std::optional<std::string>& v) { return v && !v->empty(); }

// Items of a list text split at any of the separators, trimmed, empty ones dropped.
std::vector<std::string> split(std::string_view text, std::string_view separators) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t stop = std::min(text.find_first_of(separators, start), text.size());
    std::string item = trimmed(text.substr(start, stop - start));
    if (!item.empty()) out.push_back(std::move(item));
    start = stop + 1;
  }
  return out;
}

// Where `name="` (or with an apostrophe) stands after a white-space character, at or after
// `from`; the position of that white-space character.
std::optional<std::size_t> find_attribute(std::string_view text, std::string_view name, char quote, std::size_t from) {
  const std::string needle = std::string(name) + "=" + quote;
  for (std::size_t pos = text.find(needle, from); pos != std::string_view::npos; pos = text.find(needle, pos + 1)) {
    if (pos > 0 && attr_lead_char(text[pos - 1])) return pos - 1;
  }
  return std::nullopt;
}

std::optional<std::string> attribute_value(std::string_view text, std::string_view name) {
  for (const char quote : {'"', '\''}) {
    const auto at = find_attribute(text, name, quote, 0);
    if (!at) continue;
    const std::size_t value = *at + 1 + name.size() + 2;
    const std::size_t close = text.find(quote, value);
    if (close == std::string_view::npos) return std::nullopt;
    return unescape(text.substr(value, close - value));
  }
  return std::nullopt;
}

std::optional<std::string> element_value(std::string_view text, std::string_view name) {
  const auto start = find_start(text, name, 0);
  if (!start) return std::nullopt;
  const auto span = element_span(text, name, *start);
  if (!span) return std::nullopt;
  const std::string_view content = text.substr(span->content_start, span->content_end - span->content_start);
  if (content.find("<rdf:li") == std::string_view::npos) return unescape(trimmed(content));
  std::string joined;
  bool first = true;
  for (std::size_t pos = 0;;) {
    const auto li = find_start(content, "rdf:li", pos);
    if (!li) break;
    const auto item = element_span(content, "rdf:li", *li);
    if (!item) break;
    if (!first) joined += "; ";
    first = false;
    joined += unescape(trimmed(content.substr(item->content_start, item->content_end - item->content_start)));
    pos = item->end;
  }
  return joined;
}

std::optional<std::string> either(std::string_view packet, std::string_view name, std::string_view fallback) {
  if (auto v = property(packet, name)) return v;
  return property(packet, fallback);
}

void append_property(std::string& out, std::string_view name, std::string_view value) {
  out += "   <";
  out += name;
  out += '>';
  out += value;
  out += "</";
  out += name;
  out += ">\n";
}

std::string alternative(std::string_view text) {
  return "<rdf:Alt><rdf:li xml:lang=\"x-default\">" + escape(text) + "</rdf:li></rdf:Alt>";
}

// Removes every element and attribute of the name from the packet text.
void remove_property(std::string& text, std::string_view name) {
  for (;;) {
    const auto start = find_start(text, name, 0);
    if (!start) break;
    const auto span = element_span(text, name, *start);
    if (!span) break;
    // The indentation goes with the element; the line feed after it stays.
    std::size_t from = *start;
    std::size_t j = from;
    while (j > 0 && (text[j - 1] == ' ' || text[j - 1] == '\t')) --j;
    if (j > 0 && text[j - 1] == '\n') from = j;
    text.erase(from, span->end - from);
  }
  for (const char quote : {'"', '\''}) {
    for (std::size_t pos = 0;;) {
      const auto at = find_attribute(text, name, quote, pos);
      if (!at) break;
      const std::size_t close = text.find(quote, *at + 1 + name.size() + 2);
      if (close == std::string::npos) break;
      text.erase(*at, close + 1 - *at);
      pos = *at;
    }
  }
}

}  // namespace

std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') break;
        out += c;
    }
  }
  return out;
}

std::string unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t amp = text.find('&', pos);
    if (amp == std::string_view::npos) {
      out += text.substr(pos);
      break;
    }
    out += text.substr(pos, amp - pos);
    const std::size_t semi = text.find(';', amp + 1);
    if (semi == std::string_view::npos || semi - amp > 10) {
      out += '&';
      pos = amp + 1;
      continue;
    }
    const std::string_view entity = text.substr(amp + 1, semi - amp - 1);
    std::optional<char32_t> c;
    if (entity == "lt") c = U'<';
    else if (entity == "gt") c = U'>';
    else if (entity == "quot") c = U'"';
    else if (entity == "apos") c = U'\'';
    else if (entity == "amp") c = U'&';
    else if (entity.starts_with('#')) {
      std::string_view digits = entity.substr(1);
      int base = 10;
      if (digits.starts_with('x') || digits.starts_with('X')) {
        base = 16;
        digits.remove_prefix(1);
      }
      if (digits.starts_with('+')) digits.remove_prefix(1);
      bool ok = !digits.empty();
      std::uint64_t v = 0;
      for (const char d : digits) {
        int n = -1;
        if (d >= '0' && d <= '9') n = d - '0';
        else if (base == 16 && d >= 'a' && d <= 'f') n = d - 'a' + 10;
        else if (base == 16 && d >= 'A' && d <= 'F') n = d - 'A' + 10;
        if (n < 0) {
          ok = false;
          break;
        }
        v = v * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(n);
      }
      if (ok && v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF)) c = static_cast<char32_t>(v);
    }
    if (!c) {
      out += '&';
      pos = amp + 1;
      continue;
    }
    utf8::append(out, *c);
    pos = semi + 1;
  }
  return out;
}

std::optional<std::size_t> find_start(std::string_view text, std::string_view name, std::size_t from) {
  std::string needle;  // built by appending: g++ 12 -O3 misreads "<" + name as overlapping
  needle.reserve(name.size() + 1);
  needle += '<';
  needle += name;
  for (std::size_t pos = text.find(needle, from); pos != std::string_view::npos; pos = text.find(needle, pos + 1)) {
    const std::size_t after = pos + needle.size();
    if (after < text.size() && tag_end_char(text[after])) return pos;
  }
  return std::nullopt;
}

std::optional<ElementSpan> element_span(std::string_view text, std::string_view name, std::size_t start) {
  const std::size_t gt = text.find('>', start);
  if (gt == std::string_view::npos) return std::nullopt;
  if (gt > start && text[gt - 1] == '/') return ElementSpan{gt + 1, gt + 1, gt + 1};
  const std::string close = "</" + std::string(name) + ">";
  const std::size_t at = text.find(close, gt + 1);
  if (at == std::string_view::npos) return std::nullopt;
  return ElementSpan{gt + 1, at, at + close.size()};
}

std::optional<std::string> property(std::string_view packet, std::string_view name) {
  std::optional<std::string> v = element_value(packet, name);
  if (!v) v = attribute_value(packet, name);
  if (v && v->empty()) return std::nullopt;
  return v;
}

XmpFields read(std::string_view packet) {
  XmpFields f;
  f.title = property(packet, "dc:title");
  f.creator = property(packet, "dc:creator");
  f.description = property(packet, "dc:description");
  f.keywords = property(packet, "pdf:Keywords");
  if (!f.keywords) {
    if (auto subject = property(packet, "dc:subject")) {
      std::string joined;
      for (std::size_t pos = 0;;) {
        const std::size_t at = subject->find("; ", pos);
        joined += subject->substr(pos, at == std::string::npos ? std::string::npos : at - pos);
        if (at == std::string::npos) break;
        joined += ", ";
        pos = at + 2;
      }
      f.keywords = std::move(joined);
    }
  }
  f.creator_tool = either(packet, "xmp:CreatorTool", "xap:CreatorTool");
  f.producer = property(packet, "pdf:Producer");
  f.create_date = either(packet, "xmp:CreateDate", "xap:CreateDate");
  f.modify_date = either(packet, "xmp:ModifyDate", "xap:ModifyDate");
  f.metadata_date = either(packet, "xmp:MetadataDate", "xap:MetadataDate");
  return f;
}

std::optional<std::string> pdf_date_to_iso(std::string_view pdf_date) {
  const auto date = textstr::parse_date(pdf_date);
  if (!date) return std::nullopt;
  using namespace std::chrono;
  const sys_seconds local = date->instant + seconds(date->offset_seconds);
  const auto day = floor<days>(local);
  const year_month_day ymd(day);
  const hh_mm_ss<seconds> time(local - day);
  const std::int32_t offset = date->offset_seconds;
  const std::int32_t magnitude = std::abs(offset);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02ld:%02ld:%02ld%c%02d:%02d", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<long>(time.hours().count()), static_cast<long>(time.minutes().count()),
                static_cast<long>(time.seconds().count()), offset < 0 ? '-' : '+', magnitude / 3600,
                magnitude % 3600 / 60);
  return std::string(buf);
}

XmpFields fields_from_info(const document::DocInfo& info) {
  XmpFields f;
  f.title = info.title;
  f.creator = info.author;
  f.description = info.subject;
  f.keywords = info.keywords;
  f.creator_tool = info.creator;
  f.producer = info.producer;
  if (info.creation_date) f.create_date = pdf_date_to_iso(*info.creation_date);
  if (info.mod_date) {
    f.modify_date = pdf_date_to_iso(*info.mod_date);
    f.metadata_date = f.modify_date;
  }
  return f;
}

std::string seq(std::span<const std::string> items, std::string_view kind) {
  std::string out = "<rdf:" + std::string(kind) + ">";
  for (const std::string& item : items) out += "<rdf:li>" + escape(trimmed(item)) + "</rdf:li>";
  return out + "</rdf:" + std::string(kind) + ">";
}

std::string description(const XmpFields& f) {
  std::string out = "<rdf:Description rdf:about=\"\" xmlns:dc=\"";
  out += kDcNs;
  out += "\" xmlns:pdf=\"";
  out += kPdfNs;
  out += "\" xmlns:xmp=\"";
  out += kXmpNs;
  out += "\">\n";
  append_property(out, "dc:format", "application/pdf");
  if (present(f.title)) append_property(out, "dc:title", alternative(*f.title));
  if (f.creator && !trimmed(*f.creator).empty()) append_property(out, "dc:creator", seq(split(*f.creator, ";"), "Seq"));
  if (present(f.description)) append_property(out, "dc:description", alternative(*f.description));
  if (f.keywords && !trimmed(*f.keywords).empty()) {
    append_property(out, "dc:subject", seq(split(*f.keywords, ",;"), "Bag"));
    append_property(out, "pdf:Keywords", escape(*f.keywords));
  }
  const std::pair<std::string_view, const std::optional<std::string>*> plain[] = {
      {"pdf:Producer", &f.producer},
      {"xmp:CreatorTool", &f.creator_tool},
      {"xmp:CreateDate", &f.create_date},
      {"xmp:ModifyDate", &f.modify_date},
      {"xmp:MetadataDate", &f.metadata_date}};
  for (const auto& [name, value] : plain) {
    if (present(*value)) append_property(out, name, escape(**value));
  }
  out += "  </rdf:Description>\n";
  return out;
}

std::string packet(std::optional<std::string_view> present_text, const XmpFields& fields) {
  if (present_text && present_text->find("</rdf:RDF>") != std::string_view::npos) {
    std::string text(*present_text);
    for (const std::string_view name : kManaged) remove_property(text, name);
    text.insert(text.rfind("</rdf:RDF>"), "  " + description(fields));
    return text;
  }
  std::string out = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n";
  out += "<x:xmpmeta xmlns:x=\"";
  out += kMetaNs;
  out += "\">\n <rdf:RDF xmlns:rdf=\"";
  out += kRdfNs;
  out += "\">\n  ";
  out += description(fields);
  out += " </rdf:RDF>\n</x:xmpmeta>\n";
  for (int i = 0; i < 20; ++i) out += std::string(99, ' ') + "\n";
  out += "<?xpacket end=\"w\"?>";
  return out;
}

std::expected<void, std::string> check(std::string_view text) {
  if (text.find("<rdf:RDF") == std::string_view::npos || text.find("</rdf:RDF>") == std::string_view::npos)
    return std::unexpected("The metadata must contain an rdf:RDF element.");
  std::vector<std::string> open;
  for (std::size_t pos = text.find('<'); pos != std::string_view::npos; pos = text.find('<', pos)) {
    const std::size_t gt = text.find('>', pos + 1);
    if (gt == std::string_view::npos) return std::unexpected("A tag is not closed.");
    const std::string_view tag = text.substr(pos + 1, gt - pos - 1);
    pos = gt + 1;
    if (tag.starts_with('?') || tag.starts_with('!')) continue;
    if (tag.starts_with('/')) {
      const std::string name = trimmed(tag.substr(1));
      if (open.empty()) return std::unexpected("</" + name + "> has no start tag.");
      if (open.back() != name) return std::unexpected("</" + name + "> closes <" + open.back() + ">.");
      open.pop_back();
      continue;
    }
    if (tag.ends_with('/')) continue;
    std::size_t end = 0;
    while (end < tag.size() && !ascii_space(tag[end])) ++end;
    open.emplace_back(tag.substr(0, end));
  }
  if (!open.empty()) return std::unexpected("<" + open.back() + "> is not closed.");
  return {};
}

std::expected<void, Error> set_metadata(edit::Edit& edit, std::string_view text) {
  if (auto ok = check(text); !ok) return std::unexpected(Error::unsupported(std::move(ok).error()));
  auto [root, catalog] = TRY(docedit::catalog(edit));
  obj::Stream stream{obj::Dict::typed("Metadata").with("Subtype", obj::Object::name("XML")),
                     obj::Bytes(text.begin(), text.end())};
  if (const obj::Object* m = catalog.get("Metadata"); m && m->as_ref()) {
    edit.update().set(*m->as_ref(), obj::Object(std::move(stream)));
    return {};
  }
  const obj::ObjRef ref = edit.update().alloc();
  edit.update().set(ref, obj::Object(std::move(stream)));
  catalog.set("Metadata", obj::Object(ref));
  edit.update().set(root, obj::Object(std::move(catalog)));
  return {};
}

std::expected<void, Error> sync(edit::Edit& edit, const document::DocInfo& info) {
  const auto present_text = document::xmp_metadata(edit.document());
  XmpFields fields = fields_from_info(info);
  if (!info.creation_date && present_text) fields.create_date = read(*present_text).create_date;
  return set_metadata(edit, packet(present_text ? std::optional<std::string_view>(*present_text) : std::nullopt,
                                   fields));
}

}  // namespace quorsel_core::xmp
