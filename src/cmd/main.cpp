// vanectl: the command-line client of the Ostrevane VPN service.
#include <string>
#include <vector>

#include "frontend/production.hpp"

int main(int argc, char** argv) {
  return static_cast<int>(vanectl::RunInstalledVanectl(std::vector<std::string>(argv, argv + argc)));
}
