#pragma once
// Carrying out document actions: the pure parts (where a destination puts the view, which
// command a named action runs, the host of an address and the link lists' tests, where a file
// named by an action lies). QuorselApp::follow, perform and open_uri use them.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/document/dest.h"

namespace tirven::app {
class QuorselApp;
}

namespace tirven::actions {

// The view a destination asks for: left and top in user space (a top that is not a number
// keeps the vertical position) and a zoom; none of either leaves it as it is.
struct DestView {
  std::optional<std::pair<double, double>> position;
  std::optional<float> zoom;
  friend bool operator==(const DestView&, const DestView&) = default;
};
DestView view_of(const quorsel_core::dest::DestKind& kind);

// Goes to the destination's page with the view its kind asks for.
void go_to_destination(app::QuorselApp& app, const quorsel_core::dest::Destination& destination);

// The catalogue id a named action runs ("NextPage" gives "view.next_page"); names are exact
// and case-sensitive, none for any other.
std::optional<std::string_view> named_command(std::string_view name);

// The host of an address as written: after the first "://" up to the first "/", "\", "?",
// "#" or a further "://"; empty without "://" (mailto: addresses).
std::string uri_host(std::string_view address);

// The host as a browser would reach it: ASCII lower case, without user info, port or
// trailing dots.
std::string normalized_host(std::string_view host);

// True when the host, normalised, equals an entry of the list, normalised.
bool host_listed(std::string_view host, std::span<const std::string> list);

// The file an action names, for a document at `document` (none when untitled): an absolute
// text as it is, else joined to the document's folder, else as written (the working folder).
std::filesystem::path linked_path(const std::optional<std::filesystem::path>& document, std::string_view file);

// The sentences shown for refused actions.
std::string launch_blocked_message(std::string_view file);
std::string not_found_message(std::string_view file);
std::string not_pdf_message(std::string_view file);
std::string unsafe_link_message(std::string_view address);

}  // namespace tirven::actions
