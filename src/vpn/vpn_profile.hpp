// The choices of one run: how the location is picked and which
// configuration files the last archive held.
#pragma once

#include <string>
#include <vector>

namespace vanectl {

class VPNProfile {
 public:
  bool IsAutoconnect() const { return quickConnect; }
  void QuickConnect() { quickConnect = true; }
  void Multi() { multi = true; }
  bool IsMulti() const { return multi; }
  void SetHostname(std::string name) { hostname = std::move(name); }
  void SetConfigFNames(std::vector<std::string> names) { configFNames = std::move(names); }
  const std::vector<std::string>& GetConfigFNames() const { return configFNames; }

 private:
  bool quickConnect = false;
  bool multi = false;
  std::string hostname;
  std::vector<std::string> configFNames;
};

}  // namespace vanectl
