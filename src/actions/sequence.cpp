#include "actions/sequence.h"

#include <charconv>
#include <limits>

#include "core/syntax/utf8.h"

namespace quorsel_actions::sequence {

namespace {

const Item* first_plain(const std::vector<Item>& items, std::string_view name) {
  for (const auto& it : items) {
    if (!it.list && it.name == name) return &it;
  }
  return nullptr;
}

// Tabs and line breaks as references: an XML reader turns raw ones into spaces.
void put_escaped(std::string& out, std::string_view s) {
  for (const char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\t': out += "&#9;"; break;
      case '\n': out += "&#10;"; break;
      case '\r': out += "&#13;"; break;
      default: out += c;
    }
  }
}

void put_attr(std::string& out, std::string_view name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  put_escaped(out, value);
  out += '"';
}

void put_indent(std::string& out, int depth) { out.append(static_cast<std::size_t>(depth), '\t'); }

constexpr std::string_view kEol = "\r\n";

std::string_view flag_text(bool b) { return b ? "true" : "false"; }

void put_items(std::string& out, const std::vector<Item>& items, int depth) {
  for (const auto& it : items) {
    put_indent(out, depth);
    if (it.list) {
      out += "<Items";
      put_attr(out, "name", it.name);
      out += ">";
      out += kEol;
      put_items(out, it.items, depth + 1);
      put_indent(out, depth);
      out += "</Items>";
    } else {
      out += "<Item";
      put_attr(out, "name", it.name);
      put_attr(out, "type", it.kind);
      if (it.value) put_attr(out, "value", *it.value);
      out += "/>";
    }
    out += kEol;
  }
}

void put_command(std::string& out, const Command& c) {
  put_indent(out, 2);
  out += "<Command";
  put_attr(out, "name", c.name);
  put_attr(out, "pauseBefore", flag_text(c.pause_before));
  if (c.prompt_user) put_attr(out, "promptUser", flag_text(*c.prompt_user));
  if (c.items.empty()) {
    out += "/>";
    out += kEol;
    return;
  }
  out += ">";
  out += kEol;
  put_indent(out, 3);
  out += "<Items>";
  out += kEol;
  put_items(out, c.items, 4);
  put_indent(out, 3);
  out += "</Items>";
  out += kEol;
  put_indent(out, 2);
  out += "</Command>";
  out += kEol;
}

}  // namespace

std::string Command::text(std::string_view item) const {
  const Item* it = first_plain(items, item);
  return it && it->value ? *it->value : std::string();
}

std::int64_t Command::integer(std::string_view item, std::int64_t fallback) const {
  const Item* it = first_plain(items, item);
  if (!it || !it->value) return fallback;
  std::string_view s = quorsel_core::utf8::trim_white_space(*it->value);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return fallback;
  // Digits only, then the magnitude checked against the signed range.
  std::uint64_t magnitude = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return fallback;
  }
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude);
  if (ec != std::errc() || end != s.data() + s.size()) return fallback;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    if (magnitude > kMax + 1) return fallback;
    return magnitude == kMax + 1 ? std::numeric_limits<std::int64_t>::min()
                                 : -static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > kMax) return fallback;
  return static_cast<std::int64_t>(magnitude);
}

bool Command::boolean(std::string_view item, bool fallback) const {
  const Item* it = first_plain(items, item);
  if (!it || !it->value) return fallback;
  return *it->value == "1" || *it->value == "true";
}

void Command::set(std::string_view item, std::string_view kind, std::string_view value) {
  for (auto& it : items) {
    if (!it.list && it.name == item) {
      it.kind = std::string(kind);
      it.value = std::string(value);
      return;
    }
  }
  items.push_back(Item{std::string(item), std::string(kind), std::string(value), {}, false});
}

bool leave_as_is(const Command& command, std::string_view name) {
  for (const auto& it : command.items) {
    if (!it.list || it.name != "LeaveAsIs") continue;
    for (const auto& child : it.items) {
      if (child.name == name && child.value && *child.value == "true") return true;
    }
  }
  return false;
}

std::string ParseError::display() const {
  if (kind == Kind::NoWorkflow) return "the file is not an action sequence (no Workflow element)";
  return "the action file is not valid XML: " + message;
}

std::string write(const Sequence& s) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  out += kEol;
  out += "<Workflow xmlns=\"";
  out += kWorkflowNamespace;
  out += '"';
  put_attr(out, "title", s.title);
  put_attr(out, "description", s.description);
  put_attr(out, "majorVersion", std::to_string(s.major_version));
  put_attr(out, "minorVersion", std::to_string(s.minor_version));
  out += ">";
  out += kEol;
  for (const auto& g : s.groups) {
    put_indent(out, 1);
    out += "<Group";
    put_attr(out, "label", g.label);
    out += ">";
    out += kEol;
    for (const auto& step : g.steps) {
      if (const auto* c = std::get_if<Command>(&step)) {
        put_command(out, *c);
      } else if (const auto* i = std::get_if<Instruction>(&step)) {
        put_indent(out, 2);
        out += "<Instruction";
        put_attr(out, "label", i->label);
        put_attr(out, "pauseBefore", flag_text(i->pause_before));
        out += "/>";
        out += kEol;
      } else {
        put_indent(out, 2);
        out += "<Separator/>";
        out += kEol;
      }
    }
    put_indent(out, 1);
    out += "</Group>";
    out += kEol;
  }
  out += "</Workflow>";
  out += kEol;
  return out;
}

}  // namespace quorsel_actions::sequence
