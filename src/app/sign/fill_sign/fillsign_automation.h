#pragma once
// The script words of Fill & Sign ("fillsign:" steps): make saved signatures, choose the one in
// use, place it and count them, without the pointer or the window. UI thread only.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::fillsign {

// Runs one step (the text after "fillsign:"); the failure's text, or none. The saved lists
// change in memory only.
std::optional<std::string> automation(app::QuorselApp& app, std::string_view text);

// The pieces of the text, split at white space, that read as finite numbers, in order.
std::vector<double> numbers_of(std::string_view text);
// The text in double quotes with quotes, backslashes and control characters escaped.
std::string quoted(std::string_view text);

}  // namespace tirven::fillsign
