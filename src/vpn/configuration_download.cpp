#include "vpn/configuration_download.hpp"

#include "common/constants.hpp"
#include "common/file_io.hpp"
#include "common/paths.hpp"
#include "host/archive_extractor.hpp"

namespace vanectl {

Result<ConfigurationFiles> DownloadConfiguration(Api& api, const DataDirectory& dataDirectory, const Cluster& cluster) {
  const Cluster& target = cluster.transitCluster ? *cluster.transitCluster : cluster;
  auto archive = api.DownloadConfiguration(target);
  if (!archive) return std::unexpected(archive.error());
  if (target.connectionName.find('/') != std::string::npos) {
    return Fail("refusing connection name \"" + target.connectionName + "\": it holds \"/\"");
  }
  const std::string archivePath = JoinPath({dataDirectory.ArchiveDirectory(), target.connectionName + ".zip"});
  auto stored = ReplaceFile(archivePath, *archive, constants::kArchiveFileMode, ReplacedMode::KeepExisting);
  if (!stored) return std::unexpected(stored.error());
  ExtractionResult extracted = ArchiveExtractor(dataDirectory.ConfigurationDirectory()).Extract(archivePath);
  if (extracted.error) return std::unexpected(*extracted.error);
  return std::move(extracted.paths);
}

}  // namespace vanectl
