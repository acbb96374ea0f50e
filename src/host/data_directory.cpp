#include "host/data_directory.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "common/constants.hpp"
#include "common/file_io.hpp"
#include "common/line_reader.hpp"
#include "common/new_copies.hpp"
#include "common/paths.hpp"
#include "common/unique_fd.hpp"

namespace vanectl {

namespace c = constants;

DataDirectory::DataDirectory(const std::string& home)
    : base_(JoinPath({home, c::kDataDirName})),
      credentialsDirectory_(JoinPath({base_, c::kCredentialsDir})),
      credentialsFile_(JoinPath({credentialsDirectory_, c::kCredentialsFile})),
      tokensFile_(JoinPath({credentialsDirectory_, c::kTokensFile})),
      archiveDirectory_(JoinPath({base_, c::kTmpDir})),
      configurationDirectory_(JoinPath({base_, c::kConfigsDir})),
      pidDirectory_(JoinPath({base_, c::kRunDir})),
      pidFile_(JoinPath({pidDirectory_, c::kPidFile})),
      lockFile_(JoinPath({pidDirectory_, c::kLockFile})),
      tunnelDeviceFile_(JoinPath({pidDirectory_, c::kTunnelDeviceFile})),
      managementSocket_(JoinPath({pidDirectory_, c::kManagementSocket})),
      reportConsentFile_(JoinPath({base_, c::kReportConsentFile})),
      connectivityDirectory_(JoinPath({base_, c::kConnectivityDir})),
      apiFallbackFile_(JoinPath({connectivityDirectory_, c::kApiFallbackFile})) {}

namespace {

constexpr mode_t kPermissionBits = 07777;

// A directory of ours that exists already: another user's could be changed
// under us, and one open to others shows them what we keep, so it is
// refused, or made private again, before anything goes in. One that cannot
// be opened as a directory is left to the first write into it to report.
Status MakeOwnAndPrivate(const std::string& dir) {
  const int opened = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (opened < 0) return {};
  const UniqueFd fd(opened);
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return {};
  if (st.st_uid != ::geteuid()) {
    return Fail("Refusing " + dir + ": it belongs to user id " + std::to_string(st.st_uid) + ", not to user id " +
                std::to_string(::geteuid()) + ". Fix: chown -R " + std::to_string(::geteuid()) + " " + dir);
  }
  if ((st.st_mode & kPermissionBits & ~c::kDataDirMode) != 0 && ::fchmod(fd.get(), c::kDataDirMode) != 0) {
    return std::unexpected(SystemError("chmod 0700 " + dir, errno));
  }
  return {};
}

// The locations' directories under `configurations`: the hidden copies
// among its entries are not locations.
std::vector<std::string> LocationDirectories(const std::string& configurations) {
  std::vector<std::string> locations;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(configurations, error), end; !error && entry != end;
       entry.increment(error)) {
    std::error_code kind;
    if (entry->is_directory(kind) && !entry->is_symlink(kind) && !IsNewCopyName(entry->path().filename().native())) {
      locations.push_back(entry->path());
    }
  }
  return locations;
}

}  // namespace

Status DataDirectory::CreateDirectories() const {
  for (const std::string& dir : MadeDirectories()) {
    ::mkdir(dir.c_str(), c::kDataDirMode);
    if (auto own = MakeOwnAndPrivate(dir); !own) return own;
  }
  return MakeOwnAndPrivate(connectivityDirectory_);
}

void DataDirectory::RemoveLeftovers() const {
  for (const std::string& dir : MadeDirectories()) RemoveAbandonedCopies(dir);
  RemoveAbandonedCopies(connectivityDirectory_);
  // A run killed as it rewrote a location's configuration left the new
  // copy in that location's directory.
  for (const std::string& location : LocationDirectories(configurationDirectory_)) {
    RemoveAbandonedCopies(location, CopiesOf::FilesBeside);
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

ReportConsent DataDirectory::LoadReportConsent() const {
  ReportConsent config;
  (void)ReadJsonRecord(reportConsentFile_, config);
  return config;
}

Status DataDirectory::SaveReportConsent(const ReportConsent& config) const {
  return SaveJsonRecord(reportConsentFile_, config);
}

}  // namespace vanectl
