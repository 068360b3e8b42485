#pragma once
// The client side of the remote control: command lines sent to the running instance.

#include <expected>
#include <string>
#include <vector>

namespace tirven::remote {

// One command's outcome: the instance's reply text, or its error text.
using Reply = std::expected<std::string, std::string>;

// Sends the command lines in order and returns one reply per command, or one error text when
// no running instance can be reached. Blocks until every reply is in.
std::expected<std::vector<Reply>, std::string> send(const std::vector<std::string>& commands);

}  // namespace tirven::remote
