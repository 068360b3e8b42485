#include "share/review/comments.h"

#include <algorithm>
#include <unordered_set>

#include "core/fdf/xml.h"
#include "core/syntax/textstr.h"
#include "core/syntax/utf8.h"
#include "share/util/util.h"

namespace quorsel_share::review {

namespace obj = quorsel_core::obj;
namespace fdf = quorsel_core::fdf;
using quorsel_core::Error;
using quorsel_core::annot::Annotation;
using quorsel_core::document::Document;

namespace {

constexpr std::string_view kXfdfNs = "http://ns.adobe.com/xfdf/";

std::optional<std::string> comment_text_of(const obj::Dict& dict, std::string_view key) {
  const auto* v = dict.get(key);
  if (!v || !v->as_string()) return std::nullopt;
  return quorsel_core::textstr::decode(*v->as_string());
}

std::string comment_signature_of(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) joined += '\n';
    joined += lines[i];
  }
  return util::short_hash(joined, 16);
}

std::string comment_line(std::string_view name, const std::optional<std::string>& m,
                         const std::optional<std::string>& contents, const std::optional<std::string>& state) {
  std::string line(name);
  for (const auto* part : {&m, &contents, &state}) {
    line += '|';
    if (*part) line += **part;
  }
  return line;
}

// A name from what the comment shows: two reads of one file name it alike.
std::string comment_content_name(const fdf::ImportedComment& c) {
  std::string text = std::to_string(c.page) + "|";
  const auto* subtype = c.dict.get("Subtype");
  if (subtype && subtype->as_name()) {
    text += "/" + *subtype->as_name();
  } else {
    text += "-";
  }
  text += "|";
  const auto* rect = c.dict.get("Rect");
  if (rect && rect->as_array()) {
    std::vector<double> nums;
    for (const auto& v : *rect->as_array()) {
      if (v.as_int()) nums.push_back(static_cast<double>(*v.as_int()));
      else if (v.as_real()) nums.push_back(*v.as_real());
    }
    text += "[" + fdf::nums_str(nums) + "]";
  } else {
    text += "-";
  }
  text += "|";
  text += comment_text_of(c.dict, "Contents").value_or("");
  return "imported-" + util::short_hash(text, 16);
}

std::string_view comment_text_view(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

std::optional<std::string> merged_from(const Document& doc, const Annotation& annotation) {
  if (!annotation.reference) return std::nullopt;
  const auto object = doc.owned(*annotation.reference);
  if (!object) return std::nullopt;
  const obj::Dict* dict = object->as_dict();
  if (!dict && object->as_stream()) dict = &object->as_stream()->dict;
  if (!dict) return std::nullopt;
  return comment_text_of(*dict, kFromKey);
}

std::vector<Annotation> my_comments(const Document& doc, const ReviewMeta& meta, const Person& user) {
  const bool initiator = meta.initiator.same(user);
  const std::unordered_set<std::string> base(meta.base.begin(), meta.base.end());
  auto comments = review_comments(doc);
  std::erase_if(comments, [&](const Annotation& a) {
    if (merged_from(doc, a)) return true;
    return !initiator && a.unique_name && base.contains(*a.unique_name);
  });
  return comments;
}

std::string signature(const Document& doc, const ReviewMeta& meta, const Person& user) {
  std::vector<std::string> lines;
  for (const auto& a : my_comments(doc, meta, user)) {
    // A nameless comment written in /Annots itself has no object to take a name, so no
    // comment file ever holds it: counting it would make every save look unpublished.
    if (!a.unique_name) continue;
    lines.push_back(comment_line(*a.unique_name, a.modified, a.contents, a.state));
  }
  return comment_signature_of(std::move(lines));
}

std::string Published::signature() const {
  std::vector<std::string> lines;
  for (const auto& c : comments)
    lines.push_back(comment_line(c.name.value_or(""), comment_text_of(c.dict, "M"), comment_text_of(c.dict, "Contents"),
                                 comment_text_of(c.dict, "State")));
  return comment_signature_of(std::move(lines));
}

std::string comments_xfdf(const Document& doc, const std::set<std::string>& names, const FileHeader& header) {
  const auto all = review_comments(doc);
  const auto xfdf = fdf::comments_to_xfdf(doc, all);

  fdf::Element root;
  root.name = "xfdf";
  root.attributes = {{"xmlns", std::string(kXfdfNs)}, {"xml:space", "preserve"}};
  fdf::Element participant;
  participant.name = "qr:participant";
  participant.attributes = {{"xmlns:qr", std::string(kParticipantNamespace)},
                            {"review", header.review},
                            {"name", header.name},
                            {"email", header.email},
                            {"published", header.published}};
  fdf::Element annots;
  annots.name = "annots";
  if (const auto parsed = fdf::parse_xml(xfdf)) {
    const auto it = std::find_if(parsed->children.begin(), parsed->children.end(),
                                 [](const fdf::Element& e) { return e.local_name() == "annots"; });
    if (it != parsed->children.end()) {
      for (const auto& child : it->children) {
        const auto name = child.attr("name");
        if (name && names.contains(std::string(*name))) annots.push_child(child);
      }
    }
  }
  root.push_child(std::move(participant));
  root.push_child(std::move(annots));
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  root.write_xml(out);
  out += '\n';
  return out;
}

std::expected<Published, Error> Published::parse(std::span<const std::uint8_t> bytes, std::string_view fallback_key) {
  auto comments = fdf::parse_comments(bytes);
  if (!comments) return std::unexpected(std::move(comments).error());
  Published p;
  p.comments = std::move(*comments);
  for (auto& c : p.comments) {
    if (c.name) continue;
    c.name = comment_content_name(c);
    c.dict.set("NM", obj::Object::string(quorsel_core::textstr::encode(*c.name)));
  }

  const auto text = quorsel_core::utf8::decode_lossy(comment_text_view(bytes));
  std::optional<fdf::Element> tree;
  if (text.size() >= 5 && text.starts_with("<?xml")) {
    if (auto parsed = fdf::parse_xml(text)) tree = std::move(*parsed);
  }
  const fdf::Element* header = tree ? tree->child("participant") : nullptr;
  if (header) {
    p.participant = Person::make(header->attr("name").value_or(""), header->attr("email").value_or(""));
    p.key = p.participant.key();
    if (const auto when = header->attr("published")) p.published = std::string(*when);
  } else {
    std::optional<std::string> author;
    for (const auto& c : p.comments)
      if ((author = comment_text_of(c.dict, "T"))) break;
    p.participant = Person{author.value_or(std::string(fallback_key)), {}};
    p.key = std::string(fallback_key);
  }
  p.digest = util::short_hash(text, 16);
  return p;
}

std::expected<std::pair<ReviewMeta, Published>, Error> returned_comments(const Document& doc) {
  auto meta = read_meta(doc);
  if (!meta) return std::unexpected(Error::malformed("this document is not a review copy"));
  const std::unordered_set<std::string> base(meta->base.begin(), meta->base.end());
  const auto all = review_comments(doc);
  std::unordered_set<std::string> theirs;
  for (const auto& a : all)
    if (a.unique_name && !base.contains(*a.unique_name) && !merged_from(doc, a)) theirs.insert(*a.unique_name);

  const auto xfdf = fdf::comments_to_xfdf(doc, all);
  auto read = fdf::parse_comments(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(xfdf.data()), xfdf.size()));
  if (!read) return std::unexpected(std::move(read).error());
  Published p;
  for (auto& c : *read)
    if (c.name && theirs.contains(*c.name)) p.comments.push_back(std::move(c));
  if (meta->returned_by) {
    p.participant = *meta->returned_by;
  } else {
    std::optional<std::string> author;
    for (const auto& c : p.comments)
      if ((author = comment_text_of(c.dict, "T"))) break;
    p.participant = Person{author.value_or("Reviewer"), {}};
  }
  p.key = p.participant.key();
  p.digest = util::short_hash(xfdf, 16);
  return std::pair{std::move(*meta), std::move(p)};
}

}  // namespace quorsel_share::review
