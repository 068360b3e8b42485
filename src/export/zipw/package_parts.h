#pragma once
// The parts every office package holds alike: the package relationships and the core and
// extended properties.

#include <string>
#include <string_view>

namespace quorsel_export::zipw {

// The XML declaration that starts every part, with its line feed.
inline constexpr std::string_view kPartDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// _rels/.rels: rId1 the main part, rId2 the core properties, rId3 the extended properties.
std::string package_rels(std::string_view main_part);
// docProps/core.xml holding only the escaped title.
std::string core_props(std::string_view title);
// docProps/app.xml naming the application.
std::string app_props();

}  // namespace quorsel_export::zipw
