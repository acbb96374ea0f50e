// The one table of command words: dispatch and the help text both read it.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "frontend/arguments.hpp"
#include "frontend/commands.hpp"
#include "frontend/session.hpp"

namespace vanectl {

struct Command {
  std::vector<std::string_view> words;  // the first is the one the help shows
  std::string_view description;
  CommandResult (*run)(Session&);
  // What it reads after its word; a command without options ignores every
  // further word.
  std::vector<CommandOption> options = {};
};

inline constexpr std::string_view kPasswordFileOption = "--password-file";
inline constexpr std::string_view kJsonOption = "--json";
inline constexpr std::string_view kTcpOption = "--tcp";
inline constexpr std::string_view kUdpOption = "--udp";

std::span<const Command> Commands();

// The command for a lowered command word; nullptr for any other word.
const Command* FindCommand(std::string_view word);

}  // namespace vanectl
