#include "host/process_identity.hpp"

#include <vector>

#include "common/file_io.hpp"
#include "common/paths.hpp"

namespace vanectl {

namespace {

std::vector<std::string_view> SplitArguments(std::string_view cmdline) {
  std::vector<std::string_view> arguments;
  while (!cmdline.empty()) {
    std::size_t end = cmdline.find('\0');
    if (end == std::string_view::npos) end = cmdline.size();
    arguments.push_back(cmdline.substr(0, end));
    cmdline.remove_prefix(end == cmdline.size() ? end : end + 1);
  }
  return arguments;
}

}  // namespace

ProcessIdentity::ProcessIdentity(std::string program, std::string statusPath, std::string procRoot)
    : program_(std::move(program)), statusPath_(std::move(statusPath)), procRoot_(std::move(procRoot)) {}

bool ProcessIdentity::IsOurOpenVpn(pid_t pid) const {
  auto cmdline = ReadWholeFile(JoinPath({procRoot_, std::to_string(pid), "cmdline"}));
  return cmdline && MatchesCommandLine(*cmdline);
}

bool ProcessIdentity::MatchesCommandLine(std::string_view cmdline) const {
  const std::vector<std::string_view> arguments = SplitArguments(cmdline);
  bool programSeen = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    programSeen = programSeen || arguments[i] == program_;
    if (programSeen && arguments[i] == constants::kOpenVpnStatusOption && i + 1 < arguments.size() &&
        arguments[i + 1] == statusPath_) {
      return true;
    }
  }
  return false;
}

}  // namespace vanectl
