// Canonical XML 1.0 and Exclusive XML Canonicalization 1.0 are libxml2's; we only say which
// nodes are in the set: the apex's subtree without the excluded element.
#include <libxml/c14n.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include "sign/xml/xml.h"

namespace quorsel_sign::xml {

namespace {

struct C14nNodeSet {
  const xmlNode* apex = nullptr;     // null: the whole document
  const xmlNode* exclude = nullptr;  // null: nothing left out
};

int c14n_visible(void* user, xmlNodePtr node, xmlNodePtr parent) {
  const auto* set = static_cast<const C14nNodeSet*>(user);
  // Namespace nodes come as an xmlNs with the element they belong to as parent.
  const xmlNode* at = (node == nullptr || node->type == XML_NAMESPACE_DECL) ? parent : node;
  for (; at != nullptr; at = at->parent) {
    if (at == set->exclude) return 0;
    if (at == set->apex) return 1;
  }
  return set->apex == nullptr ? 1 : 0;
}

int c14n_write(void* ctx, const char* buffer, int len) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(ctx);
  out->insert(out->end(), buffer, buffer + len);
  return len;
}

void c14n_error(void* user, xmlErrorPtr e) {
  auto* msg = static_cast<std::string*>(user);
  if (e == nullptr || e->message == nullptr || !msg->empty()) return;
  *msg = e->message;
  while (!msg->empty() && (msg->back() == '\n' || msg->back() == ' ')) msg->pop_back();
}

}  // namespace

std::optional<Method> Method::from_uri(std::string_view uri, std::vector<std::string> prefixes) {
  Method m;
  if (uri == kC14n10 || uri == kC14n10Comments) {
    m.kind = Kind::Inclusive;
    m.with_comments = uri == kC14n10Comments;
    return m;
  }
  if (uri == kExcC14n || uri == kExcC14nComments) {
    m.kind = Kind::Exclusive;
    m.with_comments = uri == kExcC14nComments;
    m.prefixes = std::move(prefixes);
    return m;
  }
  return std::nullopt;
}

std::expected<std::vector<std::uint8_t>, std::string> canonicalize(const Document& doc, const Element* apex,
                                                                   const Element* exclude, const Method& method) {
  if (apex != nullptr && !path_to(doc.root, *apex)) return std::unexpected(std::string("element is not in the document"));
  std::vector<std::uint8_t> out;
  if (apex != nullptr && apex == exclude) return out;
  C14nNodeSet set;
  set.apex = apex != nullptr ? static_cast<const xmlNode*>(apex->native) : nullptr;
  set.exclude = exclude != nullptr ? static_cast<const xmlNode*>(exclude->native) : nullptr;

  std::vector<std::string> names;
  std::vector<xmlChar*> prefixes;
  if (method.kind == Method::Kind::Exclusive) {
    for (const auto& p : method.prefixes) names.push_back(p.empty() ? std::string("#default") : p);
    for (auto& p : names) prefixes.push_back(reinterpret_cast<xmlChar*>(p.data()));
  }
  prefixes.push_back(nullptr);

  xmlOutputBufferPtr buf = xmlOutputBufferCreateIO(c14n_write, nullptr, &out, nullptr);
  if (buf == nullptr) return std::unexpected(std::string("out of memory"));
  std::string message;
  xmlSetStructuredErrorFunc(&message, c14n_error);
  const int mode = method.kind == Method::Kind::Exclusive ? XML_C14N_EXCLUSIVE_1_0 : XML_C14N_1_0;
  const int written = xmlC14NExecute(static_cast<xmlDocPtr>(doc.native.get()), c14n_visible, &set, mode,
                                     method.kind == Method::Kind::Exclusive ? prefixes.data() : nullptr,
                                     method.with_comments ? 1 : 0, buf);
  const int closed = xmlOutputBufferClose(buf);
  xmlSetStructuredErrorFunc(nullptr, nullptr);
  if (written < 0 || closed < 0) {
    // Canonical XML leaves relative namespace names undefined; libxml2 refuses them.
    if (message.starts_with("Relative namespace")) return std::unexpected(std::string("a namespace name is a relative URI"));
    return std::unexpected(message.empty() ? std::string("the document cannot be canonicalized") : message);
  }
  return out;
}

}  // namespace quorsel_sign::xml
