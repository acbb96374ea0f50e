/*
 * Fetches a cluster's configuration archive, unpacks it and readies one of its files for OpenVPN.
 * The two halves meet in the shared profile: the download stores the extracted paths there, and
 * the preparation picks one by position, so the profile must be filled first. A failed step
 * returns its error at once, and the stored paths change only after a full extraction.
 */
#include "vpn/vpn_manager.hpp"

#include <fcntl.h>

#include <algorithm>
#include <optional>

#include "common/constants.hpp"
#include "common/file_io.hpp"
#include "common/paths.hpp"
#include "host/archive_extractor.hpp"
#include "host/text_file.hpp"
#include "vpn/config_guard.hpp"

namespace vanectl {

namespace {

// Reads the configuration once: the guard judges that text, and the text
// with the hooks replaces the file whole, so that a failure leaves the file
// as it came. Without an update script it is not even rewritten.
Status GuardAndAddHooks(const std::string& path, const DnsHooks& hooks) {
  auto text = ReadWholeFile(path);
  if (!text) return std::unexpected(text.error());
  // Judged before anything is added, so a refused file stays as it came.
  if (auto safe = CheckConfigurationIsSafe(*text, path); !safe) return safe;
  const std::optional<std::string> script = hooks.ChooseScript();
  if (!script) return {};
  auto hooked = AddHookBlock(*text, *script, path);
  if (!hooked) return std::unexpected(hooked.error());
  return ReplaceFileContent(path, *hooked);
}

}  // namespace

VpnManager::VpnManager(const DataDirectory& dataDirectory, Api& api, const AnyRoute& anyRoute, VpnProfile& profile,
                       DnsHooks hooks)
    : dataDirectory_(dataDirectory), api_(api), anyRoute_(anyRoute), profile_(profile), hooks_(std::move(hooks)) {}

Status VpnManager::DownloadConfiguration(const Cluster& cluster) {
  // A transit cluster, where there is one, supplies both the archive and the name it is stored
  // under.
  const Cluster& target = cluster.transitCluster ? *cluster.transitCluster : cluster;
  auto archive = api_.DownloadConfiguration(target);
  if (!archive) return std::unexpected(archive.error());
  // The name becomes a file name below; "a/b" would put the archive into a directory "a".
  if (target.connectionName.find('/') != std::string::npos) {
    return Fail("refusing connection name \"" + target.connectionName + "\": it holds \"/\"");
  }
  const std::string archivePath = JoinPath({dataDirectory_.ArchiveDirectory(), target.connectionName + ".zip"});
  auto fd = OpenFile(archivePath, O_WRONLY | O_CREAT | O_TRUNC, constants::kArchiveFileMode);
  if (!fd) return std::unexpected(fd.error());
  if (auto written = WriteAll(fd->get(), *archive, archivePath); !written) return written;
  // Closes the archive before the extractor opens it by its path.
  fd->reset();
  ExtractionResult extracted = ArchiveExtractor(dataDirectory_.ConfigurationDirectory()).Extract(archivePath);
  if (extracted.error) return std::unexpected(*extracted.error);
  profile_.configurationFiles = std::move(extracted.paths);
  return {};
}

Result<std::string> VpnManager::PrepareConfiguration(std::int64_t connectionType) {
  const std::vector<std::string>& files = profile_.configurationFiles;
  // Position alone tells the files apart: type 0 takes the first, any other type the second. With
  // one file, type 1 gives index 1, which is refused as a missing UDP configuration.
  const std::size_t index = connectionType == 0 ? 0 : 1;
  if (index >= files.size()) {
    return Fail(std::string("the configuration archive holds no ") + (connectionType == 0 ? "TCP" : "UDP") +
                " configuration");
  }
  const std::string& chosen = files[index];
  if (auto prepared = GuardAndAddHooks(chosen, hooks_); !prepared) return std::unexpected(prepared.error());
  return chosen;
}

RecordList<Cluster> VpnManager::FilterLocations(RecordList<Cluster> clusters) const {
  if (!anyRoute_.State().on) return clusters;
  std::erase_if(clusters, [](const Cluster& cluster) { return !cluster.unrestricted.present; });
  return clusters;
}

}  // namespace vanectl
