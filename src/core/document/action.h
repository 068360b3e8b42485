#pragma once
// PDF actions read into plain values: one action dictionary into an Action, an action with
// the actions of its Next entry into an ActionChain. Nothing is carried out here, and
// nothing fails: a malformed entry takes its default, a dictionary that is no readable
// action gives nothing. Pure reads of an opened Document, callable from any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/document/dest.h"
#include "core/media/media.h"
#include "core/syntax/obj.h"

namespace quorsel_core::document {
class Document;
}

namespace quorsel_core::action {

// A chain holds at most this many levels of Next below its first action.
inline constexpr std::size_t kMaxChainDepth = 16;
// Reading one chain examines at most this many dictionaries, so a chain holds at most this
// many actions: Next arrays that lead back to their own dictionary would otherwise multiply
// at every level.
inline constexpr std::size_t kMaxChainActions = 1000;

struct Action {
  struct GoTo {
    dest::Destination destination;
    friend bool operator==(const GoTo&, const GoTo&) = default;
  };
  // A GoTo whose D did not resolve; the text renders that D for display only.
  struct GoToUnresolved {
    std::string text;
    friend bool operator==(const GoToUnresolved&, const GoToUnresolved&) = default;
  };
  struct GoToRemote {
    std::string file;
    std::optional<std::string> dest;  // a named destination in that file
    std::optional<std::uint64_t> page;
    std::optional<bool> new_window;
    friend bool operator==(const GoToRemote&, const GoToRemote&) = default;
  };
  struct GoToEmbedded {
    std::optional<std::string> dest;
    friend bool operator==(const GoToEmbedded&, const GoToEmbedded&) = default;
  };
  struct Launch {
    std::string file;
    friend bool operator==(const Launch&, const Launch&) = default;
  };
  // The address already joined with the document's base address.
  struct Uri {
    std::string address;
    friend bool operator==(const Uri&, const Uri&) = default;
  };
  struct Named {
    std::string name;  // such as "NextPage"
    friend bool operator==(const Named&, const Named&) = default;
  };
  struct JavaScript {
    std::string script;
    friend bool operator==(const JavaScript&, const JavaScript&) = default;
  };
  struct SubmitForm {
    std::string url;
    std::vector<std::string> fields;
    std::uint32_t flags = 0;
    friend bool operator==(const SubmitForm&, const SubmitForm&) = default;
  };
  struct ResetForm {
    std::vector<std::string> fields;
    std::uint32_t flags = 0;
    friend bool operator==(const ResetForm&, const ResetForm&) = default;
  };
  struct ImportData {
    std::string file;
    friend bool operator==(const ImportData&, const ImportData&) = default;
  };
  struct Hide {
    std::vector<std::string> targets;  // fully qualified field names
    bool hide = true;
    friend bool operator==(const Hide&, const Hide&) = default;
  };
  struct SetOcgState {
    // (operation name, groups written as "num gen"), in file order.
    std::vector<std::pair<std::string, std::vector<std::string>>> state;
    friend bool operator==(const SetOcgState&, const SetOcgState&) = default;
  };
  struct Thread {
    friend bool operator==(const Thread&, const Thread&) = default;
  };
  struct Sound {
    std::optional<obj::ObjRef> stream;
    friend bool operator==(const Sound&, const Sound&) = default;
  };
  struct Movie {
    std::optional<obj::ObjRef> annot;
    friend bool operator==(const Movie&, const Movie&) = default;
  };
  struct Rendition {
    std::int64_t op = 0;
    std::optional<obj::ObjRef> annot;
    // What the rendition R plays; none when R is missing or leads to no media.
    std::optional<media::MediaSource> media{};
    friend bool operator==(const Rendition&, const Rendition&) = default;
  };
  struct Transition {
    friend bool operator==(const Transition&, const Transition&) = default;
  };
  struct GoTo3DView {
    friend bool operator==(const GoTo3DView&, const GoTo3DView&) = default;
  };
  struct RichMediaExecute {
    friend bool operator==(const RichMediaExecute&, const RichMediaExecute&) = default;
  };
  // Any other S; holds the S name as read ("{non-ascii key}" when it is not UTF-8).
  struct Unknown {
    std::string type;
    friend bool operator==(const Unknown&, const Unknown&) = default;
  };

  // Alternatives in this order; the index is the kind's number.
  std::variant<GoTo, GoToUnresolved, GoToRemote, GoToEmbedded, Launch, Uri, Named, JavaScript,
               SubmitForm, ResetForm, ImportData, Hide, SetOcgState, Thread, Sound, Movie,
               Rendition, Transition, GoTo3DView, RichMediaExecute, Unknown>
      value;

  friend bool operator==(const Action&, const Action&) = default;
};

// An action and the chains of its Next entry, in file order. Copies are deep.
struct ActionChain {
  Action action;
  std::vector<ActionChain> next;

  // The actions in the order they are carried out: this one, then each Next chain
  // flattened, depth first. The pointers borrow from this chain.
  std::vector<const Action*> flatten() const;

  friend bool operator==(const ActionChain&, const ActionChain&) = default;
};

// One action dictionary, its Next ignored. Nothing when S is missing or not a name, and for
// a GoTo whose D is missing or cannot be fetched.
std::optional<Action> parse(const document::Document& doc, const obj::Dict& dict);

// The action with the actions of its Next entry (one dictionary, or an array read up to its
// first element that is no dictionary), each read at depth + 1. Callers pass depth 0.
// Nothing when the dictionary is no readable action or depth is above kMaxChainDepth.
std::optional<ActionChain> parse_chain_depth(const document::Document& doc, const obj::Dict& dict,
                                             std::size_t depth);

// Whether the application may open the address: it begins with http://, https://, mailto:
// or ftp://, ASCII letters compared without case. Leading white space makes it unsafe.
bool uri_is_safe(std::string_view address);

// The script under the key: a string, or a stream decoded through its filters, as a PDF
// text string. Nothing for any other value, or a stream whose data cannot be decoded.
std::optional<std::string> js_text(const document::Document& doc, const obj::Dict& dict,
                                   std::string_view key);

// The file named by F: a string, or a file specification's first string of UF, F, Unix,
// Mac, DOS. Empty when there is none.
std::string file_spec(const document::Document& doc, const obj::Dict& dict);

// The names listed in Fields: strings as written, field dictionaries by their fully
// qualified name. Empty when there is no Fields array.
std::vector<std::string> field_names(const document::Document& doc, const obj::Dict& dict);

// The kind's name, such as "GoToRemote".
std::string_view kind_name(const Action& action);
// Diagnostic text: the kind's name, followed by its values for kinds that have any
// (Uri("https://..."), Unknown("Foo")). Nothing parses it.
std::string debug(const Action& action);

}  // namespace quorsel_core::action
