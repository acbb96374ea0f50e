// The sign-in sequence that opens the connection wizard.
#pragma once

#include <optional>
#include <string>

#include "common/error.hpp"
#include "frontend/session.hpp"

namespace vanectl {

// Root check, already-running check (777 once the service has told the
// state), sign-in with e-mail, password and one-time code unless tokens are
// stored, then the account's OpenVPN credentials stored.
Status SignIn(Session& session);

// The sign-in itself, without the checks: unless tokens are stored, the
// e-mail address, the password (asked only when `password` is none) and the
// one-time code when the account asks for one; then the account's OpenVPN
// credentials stored.
Status SignInAccount(Session& session, const std::optional<std::string>& password);

}  // namespace vanectl
