#include "vpn/configuration_preparation.hpp"

#include "vpn/config_guard.hpp"

namespace vanectl {

Result<std::string> PrepareConfiguration(const ConfigurationFiles& files, ConnectionType type, const DnsHooks& hooks) {
  const std::size_t index = type == ConnectionType::Tcp ? 0 : 1;
  if (index >= files.size()) {
    return Fail(std::string("the configuration archive holds no ") + (type == ConnectionType::Tcp ? "TCP" : "UDP") +
                " configuration");
  }
  const std::string& chosen = files[index];
  if (auto safe = CheckConfigurationIsSafe(chosen); !safe) return std::unexpected(safe.error());
  if (auto hooked = hooks.AddTo(chosen); !hooked) return std::unexpected(hooked.error());
  return chosen;
}

}  // namespace vanectl
