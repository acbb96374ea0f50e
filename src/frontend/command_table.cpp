#include "frontend/command_table.hpp"

#include <algorithm>

#include "frontend/commands.hpp"

namespace vanectl {

std::span<const Command> Commands() {
  const std::vector<CommandOption> connectionTypes = {{kTcpOption, ""}, {kUdpOption, ""}};
  static const std::vector<Command> table = {
      {{"help", "-h", "--help"}, "shows this message", ShowHelp},
      {{"attack"}, "quick connects to nearest server", ConnectToSuggested, connectionTypes},
      {{"multi"}, "connects to a MultiHop server", ConnectMultiHop, connectionTypes},
      {{"connect"}, "connects to the location named after it", ConnectNamed, connectionTypes},
      {{"locations"}, "lists the locations to connect to", ListLocations, {{kJsonOption, ""}}},
      {{"down"}, "kills already running vpn client", StopVpn},
      {{"status"}, "show status", ShowStatus, {{kJsonOption, ""}}},
      {{"login"}, "signs in and stores the VPN credentials", LogInOnly, {{kPasswordFileOption, "FILE"}}},
      {{"forget"}, "logouts from the app", SignOut},
      {{"version", "-v", "--version"}, "shows version", ShowVersion},
  };
  return table;
}

const Command* FindCommand(std::string_view word) {
  for (const Command& command : Commands()) {
    if (std::ranges::find(command.words, word) != command.words.end()) return &command;
  }
  return nullptr;
}

}  // namespace vanectl
