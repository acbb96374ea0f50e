#include "vpn/vpn_manager.hpp"

#include <fcntl.h>

#include <algorithm>

#include "common/constants.hpp"
#include "common/file_io.hpp"
#include "common/paths.hpp"
#include "vpn/config_guard.hpp"

namespace vanectl {

VPNManager::VPNManager(OS& osManager, API& api, VPNProfile& profile, AnyRoute* ar, DNSHooks hooks)
    : osManager(osManager), api(api), profile(profile), ar(ar), hooks_(std::move(hooks)) {}

Status VPNManager::DownloadOpenVPNConfig(const Cluster& cluster) {
  const Cluster& target = cluster.transitCluster ? *cluster.transitCluster : cluster;
  auto archive = api.DownloadOpenVPNConfig(target);
  if (!archive) return std::unexpected(archive.error());
  if (target.connectionName.find('/') != std::string::npos) {
    return Fail("refusing connection name \"" + target.connectionName + "\": it holds \"/\"");
  }
  std::string archivePath =
      JoinPath({osManager.GetBasePath(), constants::kTmpDir, target.connectionName + ".zip"});
  auto fd = OpenFile(archivePath, O_WRONLY | O_CREAT | O_TRUNC, constants::kArchiveFileMode);
  if (!fd) return std::unexpected(fd.error());
  if (auto written = WriteAll(fd->get(), *archive, archivePath); !written) return written;
  fd->reset();
  ExtractionResult extracted = osManager.Unzip(archivePath);
  if (extracted.error) return std::unexpected(*extracted.error);
  profile.SetConfigFNames(std::move(extracted.paths));
  return {};
}

Result<std::string> VPNManager::UDPOrTCPVPN(long long choice) {
  const std::vector<std::string>& files = profile.GetConfigFNames();
  const std::size_t index = choice == 0 ? 0 : 1;
  if (index >= files.size()) {
    return Fail(std::string("the configuration archive holds no ") + (choice == 0 ? "TCP" : "UDP") +
                " configuration");
  }
  const std::string& chosen = files[index];
  if (auto safe = CheckConfigurationIsSafe(chosen); !safe) return std::unexpected(safe.error());
  if (auto hooked = hooks_.appendDNSLeakConfiguration(chosen); !hooked) return std::unexpected(hooked.error());
  return chosen;
}

std::vector<Cluster> VPNManager::ValidateClusters(std::vector<Cluster> clusters) const {
  if (ar == nullptr || !ar->GetStatus().on) return clusters;
  std::erase_if(clusters, [](const Cluster& cluster) { return !cluster.unrestricted.has_value(); });
  return clusters;
}

}  // namespace vanectl
