// `login`: the sign-in alone, for scripts and provisioning. Nothing is
// connected; a run already signed in stores the account's OpenVPN
// credentials anew and asks nothing.
#include "frontend/command_table.hpp"
#include "frontend/commands.hpp"
#include "frontend/sign_in.hpp"
#include "host/password_file.hpp"

namespace vanectl {

namespace {

// The file is judged before anything is asked or sent, whether the sign-in
// then needs its password or not.
Result<std::optional<std::string>> PasswordFromFile(const Arguments& arguments) {
  const std::optional<std::string> path = arguments.ValueOf(kPasswordFileOption);
  if (!path) return std::nullopt;
  auto password = ReadPasswordFile(*path);
  if (!password) return std::unexpected(password.error());
  return *password;
}

}  // namespace

CommandResult LogInOnly(Session& session) {
  if (auto root = RequireRoot(session.user); !root) return std::unexpected(root.error());
  auto password = PasswordFromFile(session.arguments);
  if (!password) return std::unexpected(password.error());
  if (auto signedIn = SignInAccount(session, *password); !signedIn) return std::unexpected(signedIn.error());
  session.console.PrintLine("Logged in");
  return ExitCode::Success;
}

}  // namespace vanectl
