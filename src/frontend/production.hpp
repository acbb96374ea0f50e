// The run as the installed program makes it: the real user, data directory,
// terminal, network, OpenVPN and error reports.
#pragma once

#include <string>
#include <vector>

#include "common/exit_code.hpp"

namespace vanectl {

// `args` as main received them, the invocation name first.
ExitCode RunInstalledVanectl(const std::vector<std::string>& args);

}  // namespace vanectl
