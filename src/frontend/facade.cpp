#include "frontend/facade.hpp"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "common/constants.hpp"
#include "frontend/command_table.hpp"
#include "frontend/failure_lines.hpp"

namespace vanectl {

// The objects of the run, built once and alive until the process ends; the
// Facade and every service hold references to them.
struct Facade::Services {
  std::unique_ptr<OS> os;
  std::unique_ptr<AnyRoute> anyRoute;
  std::unique_ptr<API> api;
  VPNProfile profile;
  std::unique_ptr<VPNManager> vpnManager;
};

std::unique_ptr<Facade> Facade::NewFacade(std::vector<std::string> args, ErrorReporter& reporter,
                                          RunSettings settings) {
  auto services = std::make_unique<Services>();
  const int stdoutFd = settings.host.stdoutFd;
  std::string invocationName =
      args.empty() ? std::string(constants::kDefaultInvocationName) : args.front();
  auto os = OS::BuildOSManager(std::move(args), reporter, std::move(settings.host));
  if (!os) {
    // Nothing exists yet to report through or to save.
    Console console(STDIN_FILENO, stdoutFd);
    std::_Exit(PrintFailure(console, os.error()));
  }
  services->os = std::move(*os);
  services->anyRoute = NewAnyRoute(*services->os);
  services->api = NewAPI(*services->os, *services->anyRoute, std::move(settings.api));
  services->vpnManager = std::make_unique<VPNManager>(*services->os, *services->api, services->profile,
                                                      services->anyRoute.get(), std::move(settings.hooks));
  return std::unique_ptr<Facade>(new Facade(std::move(services), std::move(invocationName)));
}

Facade::Facade(std::unique_ptr<Services> services, std::string invocationName)
    : services_(std::move(services)),
      osManager(*services_->os),
      api(*services_->api),
      vpnManager(*services_->vpnManager),
      ar(*services_->anyRoute),
      invocationName_(std::move(invocationName)) {}

Facade::~Facade() = default;

void Facade::Usage() {
  Console& console = osManager.GetStdin();
  console.PrintLine("");
  console.PrintLine("Helps vane to connect to OpenVPN server");
  console.PrintLine("Caches VPN credentials in plaintext!");
  console.PrintLine("Will ask for email and password if there are no credentials cached");
  console.PrintLine("Launched without arguments - just provides connection wizard");
  console.PrintLine("Other commands: ");
  for (const Command& command : Commands()) {
    console.PrintLine(invocationName_ + " " + std::string(command.words.front()) + " - " +
                      std::string(command.description));
  }
  console.PrintLine("");
  exit(0);
}

void Facade::Version() {
  osManager.GetStdin().PrintLine(constants::kVersion);
  exit(0);
}

void Facade::Run() {
  Agreement();
  const std::vector<std::string>& args = osManager.GetArgs();
  if (args.size() > 1) {
    std::string word = args[1];
    std::ranges::transform(word, word.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const Command* command = FindCommand(word);
    if (command == nullptr) Usage();
    command->action(*this);
  }
  Initialize();
  const VPNProfile& profile = vpnManager.GetVPNProfile();
  Connect(profile.IsAutoconnect() ? QuickConnect() : ChooseCluster());
  Close();
}

void Facade::Close() { ar.Close(); }

void Facade::exit(int code) {
  Close();
  osManager.Exit(code);
}

}  // namespace vanectl
