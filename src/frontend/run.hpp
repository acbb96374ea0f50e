// One run of the command line on a session: the consent question, then the
// command word's command or the connection wizard.
#pragma once

#include <optional>
#include <string_view>

#include "common/exit_code.hpp"
#include "frontend/session.hpp"

namespace vanectl {

// Any word that is not a command shows the help. However the run ends, the
// AnyRoute record is saved for the next one.
ExitCode RunCommandLine(Session& session, std::optional<std::string_view> commandWord);

}  // namespace vanectl
