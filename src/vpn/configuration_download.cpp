#include "vpn/configuration_download.hpp"

#include "common/constants.hpp"
#include "common/file_io.hpp"
#include "common/paths.hpp"
#include "host/archive_extractor.hpp"
#include "host/staged_directory.hpp"

namespace vanectl {

namespace {

// The name is a file name in two directories of ours: it may hold no "/",
// and may not be hidden, as "." and ".." and the new copies of stored files
// and directories are.
Status CheckConnectionName(const std::string& name) {
  if (name.find('/') != std::string::npos) return Fail("refusing connection name \"" + name + "\": it holds \"/\"");
  if (name.empty() || name.starts_with('.')) {
    return Fail("refusing connection name \"" + name + "\": it is empty or starts with \".\"");
  }
  return {};
}

// Unpacked from the bytes fetched, never read back from where they are
// stored, beside the location's directory, which it then replaces whole;
// the files are named as they are once in place.
Result<ConfigurationFiles> Unpack(std::string_view archive, const std::string& archivePath,
                                  const std::string& directory) {
  auto staged = StagedDirectory::Create(directory);
  if (!staged) return std::unexpected(staged.error());
  ExtractionResult extracted = ArchiveExtractor(staged->Path()).Extract(archive, archivePath);
  if (extracted.error) return std::unexpected(*extracted.error);
  if (auto published = staged->Publish(); !published) return std::unexpected(published.error());
  ConfigurationFiles files;
  for (const std::string& path : extracted.paths) files.push_back(directory + path.substr(staged->Path().size()));
  return files;
}

}  // namespace

Result<ConfigurationFiles> DownloadConfiguration(Api& api, const DataDirectory& dataDirectory,
                                                 const Location& location) {
  const Location& target = location.transitLocation ? *location.transitLocation : location;
  auto archive = api.DownloadConfiguration(target);
  if (!archive) return std::unexpected(archive.error());
  if (auto usable = CheckConnectionName(target.connectionName); !usable) return std::unexpected(usable.error());
  const std::string archivePath = JoinPath({dataDirectory.ArchiveDirectory(), target.connectionName + ".zip"});
  auto stored = ReplaceFile(archivePath, *archive, constants::kArchiveFileMode, ReplacedMode::KeepExisting);
  if (!stored) return std::unexpected(stored.error());
  return Unpack(*archive, archivePath, JoinPath({dataDirectory.ConfigurationDirectory(), target.connectionName}));
}

}  // namespace vanectl
