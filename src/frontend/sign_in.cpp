#include "frontend/facade.hpp"
#include "frontend/text.hpp"

namespace vanectl {

void Facade::Initialize() {
  check(osManager.IsUserRoot());
  // The recorded OpenVPN lives: refuse a second connection once the service
  // has told us the state. When it cannot, sign in as usual.
  if (osManager.PidHealthCheck() && checkConnection()) {
    check(Fail(contextError(
        "VPN process is running. To turn it off, enter the down argument: " + invocationName_ + " down", 777)));
  }
  LoginResult signedIn = Login();
  if (signedIn.needsOTP) TwoFA(signedIn.tokens.value_or(Tokens{}));
  Me me = check(api.GetMe());
  check(osManager.SaveCredentials(me.serviceCredentials.username, me.serviceCredentials.password));
}

LoginResult Facade::Login() {
  if (api.AreTokensSet()) return {};
  Console& console = osManager.GetStdin();
  console.Print("Enter Ostrevane account email: ");
  std::string email = console.ReadLine().value_or("");
  console.Print("Enter Ostrevane account Password: ");
  std::string password = console.ReadPassword();
  LoginResult signedIn = check(api.Login(std::string(TrimSpace(email)), std::string(TrimSpace(password))));
  if (signedIn.tokens) check(osManager.SaveTokens(*signedIn.tokens));
  return signedIn;
}

void Facade::TwoFA(const Tokens& tokens) {
  Console& console = osManager.GetStdin();
  console.Print("\nEnter your 2FA code: ");
  std::string code(TrimSpace(console.ReadLine().value_or("")));
  if (auto accepted = api.TwoFA(code, tokens); !accepted) {
    // A rejected code signs the user out, so the next run asks again.
    osManager.ForgetCredentials();
    check(accepted);
  }
}

void Facade::Forget() {
  check(osManager.IsUserRoot());
  osManager.ForgetCredentials();
  osManager.GetStdin().PrintLine("Logged out");
  exit(0);
}

}  // namespace vanectl
