// The data directory in the user's home and everything stored in it: the
// OpenVPN credentials and the API tokens (secret line files), the consent
// record and the other JSON records.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "common/error.hpp"
#include "common/json_file.hpp"
#include "common/tokens.hpp"
#include "host/report_consent.hpp"

namespace vanectl {

class DataDirectory {
 public:
  // Only computes the paths; CreateDirectories makes them.
  explicit DataDirectory(const std::string& home);

  // The data directory and its credentials, tmp, configs and run
  // directories, one level each, 0700 before the umask. Failures ("exists"
  // among them) are ignored: a later write reports what matters. Those that
  // exist, the connectivity directory too, are set back to 0700 when open to
  // others; one of another user is refused, before anything is written.
  Status CreateDirectories() const;

  // Removes, from every directory of it that holds stored files or unpacked
  // configurations, the new copies that runs killed while writing them left
  // (new_copies.hpp); a copy a live run is writing stays. In a location's
  // directory, whose entries the archive names, only copies of a file that
  // is there beside them.
  void RemoveLeftovers() const;

  const std::string& CredentialsFile() const { return credentialsFile_; }
  const std::string& ArchiveDirectory() const { return archiveDirectory_; }
  const std::string& ConfigurationDirectory() const { return configurationDirectory_; }
  const std::string& PidFile() const { return pidFile_; }
  const std::string& LockFile() const { return lockFile_; }
  const std::string& TunnelDeviceFile() const { return tunnelDeviceFile_; }
  // Where OpenVPN's management interface listens while it runs.
  const std::string& ManagementSocket() const { return managementSocket_; }
  const std::string& ConnectivityDirectory() const { return connectivityDirectory_; }
  const std::string& ApiFallbackFile() const { return apiFallbackFile_; }

  // The two lines OpenVPN's --auth-user-pass reads.
  Status SaveCredentials(const std::string& username, const std::string& password) const;
  Result<Tokens> ReadTokens() const;
  Status SaveTokens(const Tokens& tokens) const;
  // Deletes the credentials and the tokens; missing files are fine.
  void ForgetCredentials() const;

  // A missing or malformed record reads as "not answered".
  ReportConsent LoadReportConsent() const;
  Status SaveReportConsent(const ReportConsent& config) const;

 private:
  static Status SaveSecretLines(const std::string& path, const std::string& first, const std::string& second);
  // Those CreateDirectories makes, the data directory first.
  std::array<std::reference_wrapper<const std::string>, 5> MadeDirectories() const {
    return {base_, credentialsDirectory_, archiveDirectory_, configurationDirectory_, pidDirectory_};
  }

  std::string base_;
  std::string credentialsDirectory_;
  std::string credentialsFile_;
  std::string tokensFile_;
  std::string archiveDirectory_;
  std::string configurationDirectory_;
  std::string pidDirectory_;
  std::string pidFile_;
  std::string lockFile_;
  std::string tunnelDeviceFile_;
  std::string managementSocket_;
  std::string reportConsentFile_;
  std::string connectivityDirectory_;
  std::string apiFallbackFile_;
};

}  // namespace vanectl
