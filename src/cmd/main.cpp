// vanectl: the command-line client of the Ostrevane VPN service.
#include <string>
#include <vector>

#include "frontend/facade.hpp"
#include "api/sentry_reporter.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  vanectl::SentryReporter reporter;
  auto facade = vanectl::Facade::NewFacade(std::move(args), reporter);
  facade->Run();  // returns only after a confirmed connection
  return 0;
}
