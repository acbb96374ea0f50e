// The sign-in sequence that opens the connection wizard.
#pragma once

#include "common/error.hpp"
#include "frontend/session.hpp"

namespace vanectl {

// Root check, already-running check (777 once the service has told the
// state), sign-in with e-mail, password and one-time code unless tokens are
// stored, then the account's OpenVPN credentials stored.
Status SignIn(Session& session);

}  // namespace vanectl
