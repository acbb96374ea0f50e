#include "frontend/sign_in.hpp"

#include "common/text.hpp"
#include "frontend/commands.hpp"
#include "frontend/failure_path.hpp"
#include "frontend/openvpn_control.hpp"
#include "frontend/status_display.hpp"

namespace vanectl {

namespace {

// Prompts only when no tokens are stored; the API stores the new ones.
Result<LoginResult> LogIn(Session& session) {
  if (session.api.AreTokensSet()) return LoginResult{};
  Console& console = session.console;
  console.Print("Enter Ostrevane account email: ");
  const std::string email = console.ReadLine().value_or("");
  console.Print("Enter Ostrevane account Password: ");
  const std::string password = console.ReadPassword();
  return session.api.Login(std::string(TrimSpace(email)), std::string(TrimSpace(password)));
}

Status SendOneTimeCode(Session& session) {
  // The password prompt left its line open.
  session.console.Print("\nEnter your 2FA code: ");
  const std::string code(TrimSpace(session.console.ReadLine().value_or("")));
  auto accepted = session.api.SendOneTimeCode(code);
  // A rejected code signs the user out, so the next run asks again.
  if (!accepted) session.dataDirectory.ForgetCredentials();
  return accepted;
}

}  // namespace

Status SignIn(Session& session) {
  if (auto root = RequireRoot(session.user); !root) return root;
  // The recorded OpenVPN lives: refuse a second connection once the service
  // has told us the state. When it cannot, sign in as usual.
  if (auto running = session.vpnProcess.FindRunning(); !running) {
    RemoveLeftDnsSettings(session);
  } else if (ShowRecordedStatus(session, *running)) {
    return std::unexpected(AlreadyRunning(session));
  }
  auto signedIn = LogIn(session);
  if (!signedIn) return std::unexpected(signedIn.error());
  if (signedIn->needsOneTimeCode) {
    if (auto accepted = SendOneTimeCode(session); !accepted) return accepted;
  }
  auto me = session.api.GetMe();
  if (!me) return std::unexpected(me.error());
  return session.dataDirectory.SaveCredentials(me->serviceCredentials.username, me->serviceCredentials.password);
}

}  // namespace vanectl
