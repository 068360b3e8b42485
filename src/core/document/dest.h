#pragma once
// Destinations: a page of the document and the view to show on it, read from every form a
// PDF file uses for one (explicit array, name or string naming one, dictionary with D).
// Pure reads of an opened Document; nothing fails: a malformed or dangling value gives no
// destination and the caller decides what to show.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/syntax/obj.h"

namespace quorsel_core::document {
class Document;
}

namespace quorsel_core::dest {

// The view shown at the destination. Coordinates are user-space numbers; an absent value
// keeps the viewer's current one.
struct DestKind {
  struct Xyz {
    std::optional<double> left, top;
    std::optional<double> zoom;  // a factor (1.0 = 100 %), only ever greater than 0
    friend bool operator==(const Xyz&, const Xyz&) = default;
  };
  struct Fit {
    friend bool operator==(const Fit&, const Fit&) = default;
  };
  struct FitH {
    std::optional<double> top;
    friend bool operator==(const FitH&, const FitH&) = default;
  };
  struct FitV {
    std::optional<double> left;
    friend bool operator==(const FitV&, const FitV&) = default;
  };
  struct FitR {
    double left = 0, bottom = 0, right = 0, top = 0;
    friend bool operator==(const FitR&, const FitR&) = default;
  };
  struct FitB {
    friend bool operator==(const FitB&, const FitB&) = default;
  };
  struct FitBH {
    std::optional<double> top;
    friend bool operator==(const FitBH&, const FitBH&) = default;
  };
  struct FitBV {
    std::optional<double> left;
    friend bool operator==(const FitBV&, const FitBV&) = default;
  };

  // Alternatives in this order.
  std::variant<Xyz, Fit, FitH, FitV, FitR, FitB, FitBH, FitBV> value = Fit{};

  friend bool operator==(const DestKind&, const DestKind&) = default;
};

struct Destination {
  std::size_t page = 0;  // zero-based, always below the page count of the document read
  DestKind kind;

  friend bool operator==(const Destination&, const Destination&) = default;
};

// An explicit destination array [page view params...]. The page is a page object reference,
// or a number taken as a zero-based index (reals truncated, negatives raised to 0).
std::optional<Destination> from_array(const document::Document& doc, const obj::Array& array);

// Any destination value: an array, a name or string naming a destination, or a dictionary
// whose D holds one of those. An indirect reference is not followed: callers fetch it.
std::optional<Destination> resolve(const document::Document& doc, const obj::Object& value);

// The value stored for a named destination: an array, or a dictionary whose D is an array.
// Names are not looked up again.
std::optional<Destination> resolve_target(const document::Document& doc, const obj::Object& value);

// The destination named by the key bytes: the catalog's Names › Dests tree first (a key
// found there decides, even when its value does not resolve), then the catalog's Dests.
std::optional<Destination> named(const document::Document& doc, std::string_view name);

// Every named destination that resolves, sorted by name (UTF-8 bytes, stable): name-tree
// entries before catalog Dests entries, so a name present in both is listed twice.
// Walks both lists in full on each call.
std::vector<std::pair<std::string, Destination>> all_named(const document::Document& doc);

// Diagnostic text for logs and messages (nothing parses it).
std::string debug(const Destination& d);

}  // namespace quorsel_core::dest
