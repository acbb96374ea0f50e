#include <algorithm>
#include <cctype>

#include "frontend/facade.hpp"
#include "frontend/failure_lines.hpp"

namespace vanectl {

void Facade::report(const Error& error) {
  // Read at the moment of the failure: consent given earlier in this run counts.
  if (osManager.GetUserConfig().monitorErrors) osManager.GetReporter().Send(error.text());
}

void Facade::fail(const Error& error) {
  report(error);
  exit(PrintFailure(osManager.GetStdin(), error));
}

void Facade::check(const Status& status) {
  if (!status) fail(status.error());
}

void Facade::sendAndPrint(const Error& error) {
  report(error);
  osManager.GetStdin().PrintLine(error.text());
}

void Facade::Agreement() {
  UserConfig& config = osManager.GetUserConfig();
  if (config.monitorAgreed) return;
  Console& console = osManager.GetStdin();
  console.PrintLine(
      "Ostrevane would like to send error reports to Ostrevane servers to improve our service and user "
      "experience. To disable error reporting, input the word (\"NO\") and press ENTER.");
  std::optional<std::string> answer = console.ReadLine();
  if (!answer) check(Fail("reading the error report consent: end of input"));
  if (answer->ends_with('\r')) answer->pop_back();
  std::ranges::transform(*answer, answer->begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Deliberately not trimmed: only the exact word turns reports off.
  config.monitorErrors = *answer != "no";
  config.monitorAgreed = true;
  osManager.SaveUserConfig();
}

}  // namespace vanectl
