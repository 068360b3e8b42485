// The strict reader: our own checks of the bytes and the declaration first, then libxml2 with
// no network, no entity substitution and no DTD loading, every error of it fatal.
#include "sign/xml/xml.h"
#include "core/syntax/utf8.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <mutex>

namespace quorsel_sign::xml {

namespace {

void init_libxml_once() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

// The first error libxml2 raises during one parse, with what the messages need.
struct XmlFirstError {
  bool set = false;
  bool doctype = false;
  int code = 0;
  std::size_t offset = 0;
  std::string str1, str2, message;
};

thread_local XmlFirstError* tl_parse_error = nullptr;

void xml_record_error(void* user, xmlErrorPtr e) {
  auto* st = static_cast<XmlFirstError*>(user);
  if (st == nullptr || e == nullptr || st->set || e->level < XML_ERR_ERROR) return;
  st->set = true;
  st->code = e->code;
  if (auto* ctxt = static_cast<xmlParserCtxtPtr>(e->ctxt); ctxt != nullptr && ctxt->input != nullptr &&
                                                           ctxt->input->cur != nullptr && ctxt->input->base != nullptr) {
    st->offset = static_cast<std::size_t>(ctxt->input->consumed) +
                 static_cast<std::size_t>(ctxt->input->cur - ctxt->input->base);
  }
  if (e->str1 != nullptr) st->str1 = e->str1;
  if (e->str2 != nullptr) st->str2 = e->str2;
  if (e->message != nullptr) st->message = e->message;
  while (!st->message.empty() && (st->message.back() == '\n' || st->message.back() == ' ')) st->message.pop_back();
}

// A DOCTYPE is refused before its internal subset is read, so no entity is ever declared.
void xml_stop_at_doctype(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  if (tl_parse_error != nullptr && !tl_parse_error->set) {
    tl_parse_error->set = true;
    tl_parse_error->doctype = true;
  }
  xmlStopParser(static_cast<xmlParserCtxtPtr>(ctx));
}

bool xml_valid_utf8(std::string_view s) { return quorsel_core::utf8::is_valid(s); }

bool xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The declaration may only name UTF-8; an unterminated one is reported here, where we know it.
std::optional<std::string> xml_check_declaration(std::string_view text) {
  if (text.size() < 6 || text.substr(0, 5) != "<?xml") return std::nullopt;
  const char sixth = text[5];
  if (!xml_space(sixth) && sixth != '?') return std::nullopt;
  const auto end = text.find("?>");
  if (end == std::string_view::npos) return std::string("unterminated construct (missing \"?>\")");
  std::string decl(text.substr(0, end));
  for (char& c : decl) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  const auto at = decl.find("encoding");
  if (at == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(decl).substr(at + 8);
  auto drop = [&rest](auto pred) {
    while (!rest.empty() && pred(rest.front())) rest.remove_prefix(1);
  };
  drop(xml_space);
  drop([](char c) { return c == '='; });
  drop(xml_space);
  drop([](char c) { return c == '"' || c == '\''; });
  if (rest.starts_with("utf-8") || rest.starts_with("utf8")) return std::nullopt;
  return std::string("only UTF-8 encoded documents are supported");
}

std::string xml_str(const xmlChar* s) { return s == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(s)); }

// The reference text R around a failed character reference: from the last "&" at or before
// the position up to the next ";".
std::string xml_reference_at(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size() == 0 ? 0 : text.size() - 1);
  const auto amp = text.rfind('&', offset);
  if (amp == std::string_view::npos) return {};
  const auto semi = text.find(';', amp);
  const auto stop = semi == std::string_view::npos ? text.size() : semi;
  return std::string(text.substr(amp + 1, stop - amp - 1));
}

std::string xml_attr_value(const xmlAttr* a) {
  std::string v;
  for (const xmlNode* t = a->children; t != nullptr; t = t->next) {
    if (t->content != nullptr) v += reinterpret_cast<const char*>(t->content);
  }
  return v;
}

// The qualified name of the later of two attributes with one expanded name.
std::string repeated_expanded_name(const xmlNode* n) {
  for (; n != nullptr; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    for (const xmlAttr* a = n->properties; a != nullptr; a = a->next) {
      for (const xmlAttr* b = n->properties; b != a; b = b->next) {
        const std::string ans = a->ns ? xml_str(a->ns->href) : std::string();
        const std::string bns = b->ns ? xml_str(b->ns->href) : std::string();
        if (ans == bns && xml_str(a->name) == xml_str(b->name)) {
          return (a->ns && a->ns->prefix ? xml_str(a->ns->prefix) + ":" : std::string()) + xml_str(a->name);
        }
      }
    }
    if (auto q = repeated_expanded_name(n->children); !q.empty()) return q;
  }
  return {};
}

std::string xml_message_for(const XmlFirstError& e, std::string_view text, const xmlDoc* doc) {
  if (e.doctype) return "documents with a document type declaration are not supported";
  const std::string at = std::to_string(e.offset);
  const bool after_lt_bang = e.offset >= 1 && e.offset < text.size() && text[e.offset] == '!' && text[e.offset - 1] == '<';
  switch (e.code) {
    case XML_ERR_DOCUMENT_EMPTY: return "no root element";
    case XML_ERR_DOCUMENT_END: return "content after the root element";
    case XML_ERR_XMLDECL_NOT_FINISHED:
    case XML_ERR_PI_NOT_FINISHED: return "unterminated construct (missing \"?>\")";
    case XML_ERR_COMMENT_NOT_FINISHED: return "unterminated construct (missing \"-->\")";
    case XML_ERR_CDATA_NOT_FINISHED: return "unterminated construct (missing \"]]>\")";
    case XML_ERR_ENTITYREF_SEMICOL_MISSING: return "unterminated construct (missing \";\")";
    case XML_ERR_NAME_REQUIRED:
      if (e.message.find("EntityRef") != std::string::npos) return "undefined entity &;";
      if (after_lt_bang) return "unsupported markup declaration";
      return "expected a name at offset " + at;
    case XML_ERR_ATTRIBUTE_WITHOUT_VALUE: return "expected \"=\" at offset " + at;
    case XML_ERR_GT_REQUIRED:
      if (e.message == "expected '>'") return "expected \">\" at offset " + at;
      break;
    case XML_ERR_SPACE_REQUIRED:
      if (e.message == "attributes construct error") return "expected whitespace before an attribute at offset " + at;
      break;
    case XML_ERR_ATTRIBUTE_NOT_STARTED: return "expected a quoted attribute value";
    case XML_ERR_ATTRIBUTE_NOT_FINISHED: return "unterminated attribute value";
    case XML_ERR_LT_IN_ATTRIBUTE: return "'<' in an attribute value";
    case XML_ERR_ATTRIBUTE_REDEFINED:
      return "duplicate attribute " + (e.str2.empty() ? e.str1 : e.str1 + ":" + e.str2);
    case XML_NS_ERR_ATTRIBUTE_REDEFINED:
      if (doc != nullptr) return "duplicate attribute " + repeated_expanded_name(doc->children);
      break;
    case XML_NS_ERR_XML_NAMESPACE:
      if (e.message.find("Empty XML namespace") != std::string::npos)
        return "a namespace prefix cannot be undeclared in XML 1.0";
      break;
    case XML_NS_ERR_UNDEFINED_NAMESPACE: return "undeclared prefix " + e.str1;
    case XML_ERR_TAG_NAME_MISMATCH: return "</" + e.str2 + "> does not close <" + e.str1 + ">";
    case XML_ERR_TAG_NOT_FINISHED: return "element " + e.str1 + " is not closed";
    case XML_ERR_UNDECLARED_ENTITY: return "undefined entity &" + e.str1 + ";";
    case XML_ERR_INVALID_HEX_CHARREF:
    case XML_ERR_INVALID_DEC_CHARREF:
    case XML_ERR_INVALID_CHARREF: return "bad character reference &" + xml_reference_at(text, e.offset) + ";";
    case XML_ERR_INVALID_CHAR:
      // The same code covers literal characters, which keep libxml2's message.
      if (!e.message.starts_with("xmlParseCharRef")) break;
      return "bad character reference &" + xml_reference_at(text, e.offset) + ";";
    case XML_ERR_INTERNAL_ERROR:
      if (e.message.starts_with("Excessive depth")) return "elements nested too deeply";
      break;
    default: break;
  }
  return e.message.empty() ? std::string("the document is not well-formed") : e.message;
}

void xml_build_element(const xmlNode* n, Element& out);

// The nodes from `first` up to `stop`; outside the root only comments and PIs are kept.
void xml_build_nodes(const xmlNode* first, const xmlNode* stop, std::vector<Node>& out, bool elements_allowed) {
  for (const xmlNode* c = first; c != nullptr && c != stop; c = c->next) {
    switch (c->type) {
      case XML_ELEMENT_NODE:
        if (elements_allowed) {
          Node node;
          node.kind = Node::Kind::Element;
          node.element = std::make_unique<Element>();
          xml_build_element(c, *node.element);
          out.push_back(std::move(node));
        }
        break;
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE: {
        const std::string t = xml_str(c->content);
        if (t.empty()) break;
        if (!out.empty() && out.back().kind == Node::Kind::Text) {
          out.back().text += t;
        } else {
          Node node;
          node.kind = Node::Kind::Text;
          node.text = t;
          out.push_back(std::move(node));
        }
        break;
      }
      case XML_COMMENT_NODE: {
        Node node;
        node.kind = Node::Kind::Comment;
        node.text = xml_str(c->content);
        out.push_back(std::move(node));
        break;
      }
      case XML_PI_NODE: {
        Node node;
        node.kind = Node::Kind::Pi;
        node.target = xml_str(c->name);
        std::string data = xml_str(c->content);
        const auto lead = data.find_first_not_of(" \t\n");
        node.text = lead == std::string::npos ? std::string() : data.substr(lead);
        out.push_back(std::move(node));
        break;
      }
      default: break;
    }
  }
}

void xml_build_element(const xmlNode* n, Element& out) {
  out.native = const_cast<xmlNode*>(n);
  out.name = xml_str(n->name);
  if (n->ns != nullptr) {
    if (n->ns->prefix != nullptr) out.prefix = xml_str(n->ns->prefix);
    out.ns = xml_str(n->ns->href);
  }
  for (const xmlNs* d = n->nsDef; d != nullptr; d = d->next) out.namespaces.emplace_back(xml_str(d->prefix), xml_str(d->href));
  for (const xmlAttr* a = n->properties; a != nullptr; a = a->next) {
    Attr attr;
    attr.name = xml_str(a->name);
    if (a->ns != nullptr) {
      if (a->ns->prefix != nullptr) attr.prefix = xml_str(a->ns->prefix);
      attr.ns = xml_str(a->ns->href);
    }
    attr.value = xml_attr_value(a);
    out.attributes.push_back(std::move(attr));
  }
  xml_build_nodes(n->children, nullptr, out.children, true);
}

void xml_collect_text(const Element& e, std::string& out) {
  for (const auto& c : e.children) {
    if (c.kind == Node::Kind::Text) out += c.text;
    else if (c.kind == Node::Kind::Element) xml_collect_text(*c.element, out);
  }
}

void xml_collect_descendants(const Element& e, std::vector<const Element*>& out) {
  out.push_back(&e);
  for (const auto& c : e.children) {
    if (c.kind == Node::Kind::Element) xml_collect_descendants(*c.element, out);
  }
}

bool xml_find_path(const Element& at, const Element& target, std::vector<const Element*>& path) {
  path.push_back(&at);
  if (&at == &target) return true;
  for (const auto& c : at.children) {
    if (c.kind == Node::Kind::Element && xml_find_path(*c.element, target, path)) return true;
  }
  path.pop_back();
  return false;
}

}  // namespace

std::expected<Document, std::string> parse(std::span<const std::uint8_t> bytes) {
  return parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::expected<Document, std::string> parse(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (!xml_valid_utf8(text)) return std::unexpected(std::string("the document is not UTF-8"));
  if (auto bad = xml_check_declaration(text)) return std::unexpected(*bad);
  if (text.size() > static_cast<std::size_t>(INT32_MAX)) return std::unexpected(std::string("the document is too large"));
  init_libxml_once();

  XmlFirstError err;
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (ctxt == nullptr) return std::unexpected(std::string("out of memory"));
  ctxt->sax->internalSubset = xml_stop_at_doctype;
  tl_parse_error = &err;
  xmlSetStructuredErrorFunc(&err, xml_record_error);
  // No NOENT, DTDLOAD or HUGE: entities stay undeclared and the depth limit stays on.
  xmlDocPtr raw = xmlCtxtReadMemory(ctxt, text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                                    XML_PARSE_NONET | XML_PARSE_NOCDATA | XML_PARSE_IGNORE_ENC);
  xmlSetStructuredErrorFunc(nullptr, nullptr);
  tl_parse_error = nullptr;
  const bool well_formed = ctxt->wellFormed != 0 && ctxt->nsWellFormed != 0;
  xmlFreeParserCtxt(ctxt);
  std::shared_ptr<void> doc(raw, [](void* d) {
    if (d != nullptr) xmlFreeDoc(static_cast<xmlDocPtr>(d));
  });
  if (err.set || raw == nullptr || !well_formed) {
    if (!err.set) return std::unexpected(std::string("the document is not well-formed"));
    return std::unexpected(xml_message_for(err, text, raw));
  }
  const xmlNode* root = xmlDocGetRootElement(raw);
  if (root == nullptr) return std::unexpected(std::string("no root element"));

  Document out;
  out.native = doc;
  xml_build_nodes(raw->children, root, out.prolog, false);
  xml_build_element(root, out.root);
  xml_build_nodes(root->next, nullptr, out.epilog, false);
  return out;
}

const Element* Element::child(std::string_view ns_name, std::string_view local) const {
  for (const auto& c : children) {
    if (c.kind == Node::Kind::Element && c.element->ns == ns_name && c.element->name == local) return c.element.get();
  }
  return nullptr;
}

std::vector<const Element*> Element::children_named(std::string_view ns_name, std::string_view local) const {
  std::vector<const Element*> out;
  for (const auto& c : children) {
    if (c.kind == Node::Kind::Element && c.element->ns == ns_name && c.element->name == local) out.push_back(c.element.get());
  }
  return out;
}

std::vector<const Element*> Element::elements() const {
  std::vector<const Element*> out;
  for (const auto& c : children) {
    if (c.kind == Node::Kind::Element) out.push_back(c.element.get());
  }
  return out;
}

const Element* Element::path(std::string_view ns_name, std::span<const std::string_view> locals) const {
  const Element* at = this;
  for (auto local : locals) {
    at = at->child(ns_name, local);
    if (at == nullptr) return nullptr;
  }
  return at;
}

std::vector<const Element*> Element::descendants() const {
  std::vector<const Element*> out;
  xml_collect_descendants(*this, out);
  return out;
}

std::string Element::text() const {
  std::string out;
  xml_collect_text(*this, out);
  return out;
}

std::optional<std::string_view> Element::attr(std::string_view local) const {
  for (const auto& a : attributes) {
    if (!a.prefix && a.name == local) return std::string_view(a.value);
  }
  return std::nullopt;
}

std::string Element::qualified_name() const { return prefix ? *prefix + ":" + name : name; }

std::optional<std::vector<const Element*>> path_to(const Element& root, const Element& target) {
  std::vector<const Element*> path;
  if (!xml_find_path(root, target, path)) return std::nullopt;
  return path;
}

std::vector<const Element*> elements_with_id(const Document& doc, std::string_view id) {
  std::vector<const Element*> out;
  for (const Element* e : doc.root.descendants()) {
    for (const auto& a : e->attributes) {
      if (!a.prefix && (a.name == "Id" || a.name == "ID" || a.name == "id") && a.value == id) {
        out.push_back(e);
        break;
      }
    }
  }
  return out;
}

}  // namespace quorsel_sign::xml
