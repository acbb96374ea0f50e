#include "frontend/sign_in.hpp"

#include "common/text.hpp"
#include "frontend/answers.hpp"
#include "frontend/commands.hpp"
#include "frontend/failure_path.hpp"
#include "frontend/openvpn_control.hpp"
#include "frontend/status_display.hpp"

namespace vanectl {

namespace {

// The password prompt, unless a file has given the password.
Result<std::string> AskPassword(Console& console, const std::optional<std::string>& given) {
  if (given) return *given;
  console.Print("Enter Ostrevane account Password: ");
  auto password = ReadSecretAnswer(console, kPasswordQuestion);
  if (!password) return std::unexpected(password.error());
  return password->value_or("");
}

// Prompts only when no tokens are stored; the API stores the new ones.
Result<LoginResult> LogIn(Session& session, const std::optional<std::string>& givenPassword) {
  if (session.api.AreTokensSet()) return LoginResult{};
  Console& console = session.console;
  console.Print("Enter Ostrevane account email: ");
  auto email = ReadAnswer(console, kEmailQuestion);
  if (!email) return std::unexpected(email.error());
  auto password = AskPassword(console, givenPassword);
  if (!password) return std::unexpected(password.error());
  return session.api.Login(std::string(TrimSpace(email->value_or(""))), std::string(TrimSpace(*password)));
}

Status SendOneTimeCode(Session& session) {
  // The password prompt left its line open.
  session.console.Print("\nEnter your 2FA code: ");
  auto answer = ReadAnswer(session.console, kCodeQuestion);
  if (!answer) return std::unexpected(answer.error());
  return session.api.SendOneTimeCode(std::string(TrimSpace(answer->value_or(""))));
}

// A code rejected or never given signs the user out, so the next run asks
// again.
Status ConfirmWithOneTimeCode(Session& session) {
  auto accepted = SendOneTimeCode(session);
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
  return SignInAccount(session, std::nullopt);
}

Status SignInAccount(Session& session, const std::optional<std::string>& password) {
  auto signedIn = LogIn(session, password);
  if (!signedIn) return std::unexpected(signedIn.error());
  if (signedIn->needsOneTimeCode) {
    if (auto accepted = ConfirmWithOneTimeCode(session); !accepted) return accepted;
  }
  auto me = session.api.GetMe();
  if (!me) return std::unexpected(me.error());
  return session.dataDirectory.SaveCredentials(me->serviceCredentials.username, me->serviceCredentials.password);
}

}  // namespace vanectl
