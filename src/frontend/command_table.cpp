#include "frontend/command_table.hpp"

#include <algorithm>

#include "frontend/facade.hpp"

namespace vanectl {

std::span<const Command> Commands() {
  static const std::vector<Command> table = {
      {{"help", "-h", "--help"}, "shows this message", [](Facade& f) { f.Usage(); }},
      {{"attack"}, "quick connects to nearest server", [](Facade& f) { f.GetVPNProfile().QuickConnect(); }},
      {{"multi"}, "connects to a MultiHop server", [](Facade& f) { f.GetVPNProfile().Multi(); }},
      {{"down"}, "kills already running vpn client", [](Facade& f) { f.Down(); }},
      {{"status"}, "show status", [](Facade& f) { f.CheckConnectionStatus(); }},
      {{"forget"}, "logouts from the app", [](Facade& f) { f.Forget(); }},
      {{"version", "-v", "--version"}, "shows version", [](Facade& f) { f.Version(); }},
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
