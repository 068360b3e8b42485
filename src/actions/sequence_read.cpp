// The workflow file reader: libxml2's streaming reader delivers start, end and empty-element
// events in document order; everything else in the file is ignored.

#include <libxml/xmlreader.h>

#include <climits>
#include <memory>

#include "actions/sequence.h"
#include "core/syntax/utf8.h"

namespace quorsel_actions::sequence {

namespace {

struct ReaderErrors {
  std::string first_fatal;
};

void note_reader_error(void* arg, xmlErrorPtr err) {
  auto* errors = static_cast<ReaderErrors*>(arg);
  if (err == nullptr || err->level != XML_ERR_FATAL || !errors->first_fatal.empty()) return;
  std::string msg = err->message ? err->message : "malformed XML";
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
  errors->first_fatal = "line " + std::to_string(err->line) + ": " + msg;
}

struct ReaderFree {
  void operator()(xmlTextReader* r) const { xmlFreeTextReader(r); }
};

std::string_view local_part(std::string_view name) {
  const auto colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string_view as_view(const xmlChar* s) {
  return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

// The first attribute of that local name; a value holding a reference to an entity other than
// the predefined ones counts as absent.
std::optional<std::string> find_attr(xmlTextReader* r, std::string_view local) {
  std::optional<std::string> found;
  if (xmlTextReaderMoveToFirstAttribute(r) != 1) return found;
  do {
    if (xmlTextReaderIsNamespaceDecl(r) == 1) continue;
    if (local_part(as_view(xmlTextReaderConstName(r))) != local) continue;
    bool undecodable = false;
    if (const xmlNode* node = xmlTextReaderCurrentNode(r); node && node->type == XML_ATTRIBUTE_NODE) {
      for (const xmlNode* c = node->children; c; c = c->next) undecodable = undecodable || c->type == XML_ENTITY_REF_NODE;
    }
    if (!undecodable) found = std::string(as_view(xmlTextReaderConstValue(r)));
    break;
  } while (xmlTextReaderMoveToNextAttribute(r) == 1);
  xmlTextReaderMoveToElement(r);
  return found;
}

bool is_flag(const std::optional<std::string>& v) { return v && (*v == "1" || *v == "true"); }

std::uint32_t version_number(const std::optional<std::string>& v, std::uint32_t fallback) {
  if (!v) return fallback;
  std::string_view s = *v;
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return fallback;
  std::uint64_t n = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return fallback;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
    if (n > UINT32_MAX) return fallback;
  }
  return static_cast<std::uint32_t>(n);
}

// Names of an earlier release of the program.
std::string command_name(std::optional<std::string> v) {
  std::string name = v.value_or(std::string());
  constexpr std::string_view kOld = "Sarve:";
  if (name.starts_with(kOld)) name = "Tirven:" + name.substr(kOld.size());
  return name;
}

class SequenceBuilder {
 public:
  void element(xmlTextReader* r, std::string_view name, bool empty);
  void end_element(std::string_view name);
  std::optional<Sequence> take() { return std::move(seq_); }

 private:
  void place_step(Step step);
  void place_item(Item item);

  std::optional<Sequence> seq_;
  std::optional<Group> group_;
  std::optional<Command> command_;
  bool in_container_ = false;
  std::vector<Item> open_lists_;
};

void SequenceBuilder::place_step(Step step) {
  if (group_) {
    group_->steps.push_back(std::move(step));
  } else if (!seq_) {
    return;
  } else if (!seq_->groups.empty() && seq_->groups.back().label.empty()) {
    seq_->groups.back().steps.push_back(std::move(step));
  } else {
    Group g;
    g.steps.push_back(std::move(step));
    seq_->groups.push_back(std::move(g));
  }
}

void SequenceBuilder::place_item(Item item) {
  if (!open_lists_.empty()) {
    open_lists_.back().items.push_back(std::move(item));
  } else if (command_) {
    command_->items.push_back(std::move(item));
  }
}

void SequenceBuilder::element(xmlTextReader* r, std::string_view name, bool empty) {
  if (name == "Workflow") {
    Sequence s;
    s.title = find_attr(r, "title").value_or(std::string());
    s.description = find_attr(r, "description").value_or(std::string());
    s.major_version = version_number(find_attr(r, "majorVersion"), 1);
    s.minor_version = version_number(find_attr(r, "minorVersion"), 0);
    seq_ = std::move(s);
  } else if (name == "Group") {
    Group g{find_attr(r, "label").value_or(std::string()), {}};
    if (!empty) {
      group_ = std::move(g);
    } else if (seq_) {
      seq_->groups.push_back(std::move(g));
    }
  } else if (name == "Command") {
    Command c;
    c.name = command_name(find_attr(r, "name"));
    c.pause_before = is_flag(find_attr(r, "pauseBefore"));
    if (const auto p = find_attr(r, "promptUser")) c.prompt_user = is_flag(p);
    if (empty) {
      place_step(std::move(c));
    } else {
      command_ = std::move(c);
    }
  } else if (name == "Items") {
    if (command_ && !in_container_) {
      in_container_ = !empty;
      return;
    }
    Item list{find_attr(r, "name").value_or(std::string()), {}, std::nullopt, {}, true};
    if (empty) {
      place_item(std::move(list));
    } else {
      open_lists_.push_back(std::move(list));
    }
  } else if (name == "Item") {
    place_item(Item{find_attr(r, "name").value_or(std::string()), find_attr(r, "type").value_or(std::string()),
                    find_attr(r, "value"), {}, false});
  } else if (name == "Instruction") {
    place_step(Instruction{find_attr(r, "label").value_or(std::string()), is_flag(find_attr(r, "pauseBefore"))});
  } else if (name == "Separator") {
    place_step(Separator{});
  }
}

void SequenceBuilder::end_element(std::string_view name) {
  if (name == "Group") {
    if (group_ && seq_) seq_->groups.push_back(std::move(*group_));
    group_.reset();
  } else if (name == "Command") {
    if (command_) place_step(std::move(*command_));
    command_.reset();
    open_lists_.clear();
    in_container_ = false;
  } else if (name == "Items") {
    if (!open_lists_.empty()) {
      Item top = std::move(open_lists_.back());
      open_lists_.pop_back();
      place_item(std::move(top));
    } else {
      in_container_ = false;
    }
  }
}

}  // namespace

std::expected<Sequence, ParseError> parse(std::string_view bytes) {
  std::string text = quorsel_core::utf8::decode_lossy(bytes);
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  std::size_t skip = 0;
  while (std::string_view(text).substr(skip).starts_with(kBom)) skip += kBom.size();
  text.erase(0, skip);
  if (text.size() > static_cast<std::size_t>(INT_MAX)) {
    return std::unexpected(ParseError{ParseError::Kind::Xml, "the file is too large"});
  }
  // No network, no entity substitution, no external DTD, the default size limits; the text is
  // UTF-8 whatever its declaration says.
  std::unique_ptr<xmlTextReader, ReaderFree> reader(
      xmlReaderForMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8",
                         XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_IGNORE_ENC));
  if (!reader) return std::unexpected(ParseError{ParseError::Kind::Xml, "the XML reader could not start"});
  ReaderErrors errors;
  xmlTextReaderSetStructuredErrorHandler(reader.get(), note_reader_error, &errors);
  SequenceBuilder builder;
  int rc = 0;
  while ((rc = xmlTextReaderRead(reader.get())) == 1) {
    const int type = xmlTextReaderNodeType(reader.get());
    if (type == XML_READER_TYPE_ELEMENT) {
      const std::string name(local_part(as_view(xmlTextReaderConstName(reader.get()))));
      builder.element(reader.get(), name, xmlTextReaderIsEmptyElement(reader.get()) == 1);
    } else if (type == XML_READER_TYPE_END_ELEMENT) {
      builder.end_element(local_part(as_view(xmlTextReaderConstName(reader.get()))));
    }
  }
  if (rc != 0 || !errors.first_fatal.empty()) {
    return std::unexpected(ParseError{ParseError::Kind::Xml,
                                      errors.first_fatal.empty() ? "malformed XML" : errors.first_fatal});
  }
  auto seq = builder.take();
  if (!seq) return std::unexpected(ParseError{ParseError::Kind::NoWorkflow, {}});
  return std::move(*seq);
}

std::expected<Sequence, ParseError> parse(std::span<const std::uint8_t> bytes) {
  return parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace quorsel_actions::sequence
