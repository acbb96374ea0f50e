#include "host/data_directory.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "common/constants.hpp"
#include "common/file_io.hpp"
#include "common/line_reader.hpp"
#include "common/new_copies.hpp"
#include "common/paths.hpp"

namespace vanectl {

namespace c = constants;

DataDirectory::DataDirectory(const std::string& home)
    : base_(JoinPath({home, c::kDataDirName})),
      credentialsFile_(JoinPath({base_, c::kCredentialsDir, c::kCredentialsFile})),
      tokensFile_(JoinPath({base_, c::kCredentialsDir, c::kTokensFile})),
      archiveDirectory_(JoinPath({base_, c::kTmpDir})),
      configurationDirectory_(JoinPath({base_, c::kConfigsDir})),
      pidDirectory_(JoinPath({base_, c::kRunDir})),
      pidFile_(JoinPath({pidDirectory_, c::kPidFile})),
      lockFile_(JoinPath({pidDirectory_, c::kLockFile})),
      tunnelDeviceFile_(JoinPath({pidDirectory_, c::kTunnelDeviceFile})),
      managementSocket_(JoinPath({pidDirectory_, c::kManagementSocket})),
      userConfigFile_(JoinPath({base_, c::kUserConfigFile})),
      connectivityDirectory_(JoinPath({base_, c::kConnectivityDir})),
      anyRouteFile_(JoinPath({connectivityDirectory_, c::kAnyRouteStatusFile})) {}

void DataDirectory::CreateDirectories() const {
  for (const std::string& dir :
       {base_, JoinPath({base_, c::kCredentialsDir}), archiveDirectory_, configurationDirectory_, pidDirectory_}) {
    ::mkdir(dir.c_str(), c::kDataDirMode);
  }
}

void DataDirectory::RemoveLeftovers() const {
  for (const std::string& dir : {base_, JoinPath({base_, c::kCredentialsDir}), archiveDirectory_,
                                 configurationDirectory_, pidDirectory_, connectivityDirectory_}) {
    RemoveAbandonedCopies(dir);
  }
}

// The new file is 0600 before any content is written, so the secret is
// never on disk under a looser mode, and OpenVPN never reads half of it.
Status DataDirectory::SaveSecretLines(const std::string& path, const std::string& first, const std::string& second) {
  return ReplaceFile(path, first + "\n" + second + "\n", c::kSecretFileMode, ReplacedMode::Exact);
}

Status DataDirectory::SaveCredentials(const std::string& username, const std::string& password) const {
  return SaveSecretLines(credentialsFile_, username, password);
}

Status DataDirectory::SaveTokens(const Tokens& tokens) const {
  return SaveSecretLines(tokensFile_, tokens.token, tokens.renewToken);
}

Result<Tokens> DataDirectory::ReadTokens() const {
  std::vector<std::string> lines;
  auto read = ForEachLine(tokensFile_, c::kTokenLineLimit, [&](std::string line) -> Result<LineFlow> {
    lines.push_back(std::move(line));
    return lines.size() < 2 ? LineFlow::Continue : LineFlow::Stop;
  });
  if (!read) return std::unexpected(read.error());
  if (lines.size() < 2) return Fail("read " + tokensFile_ + ": EOF");
  return Tokens{.renewToken = std::move(lines[1]), .token = std::move(lines[0])};
}

void DataDirectory::ForgetCredentials() const {
  ::unlink(credentialsFile_.c_str());
  ::unlink(tokensFile_.c_str());
}

UserConfig DataDirectory::LoadUserConfig() const {
  UserConfig config;
  (void)ReadJsonRecord(userConfigFile_, config);
  return config;
}

Status DataDirectory::SaveUserConfig(const UserConfig& config) const { return SaveJsonRecord(userConfigFile_, config); }

}  // namespace vanectl
