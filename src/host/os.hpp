// The host manager: the one place that touches the machine. The current
// user, the data directory and every file in it, the terminal, the OpenVPN
// process and its status file, and configuration archives.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "common/json_file.hpp"
#include "common/tokens.hpp"
#include "host/archive_extractor.hpp"
#include "host/console.hpp"
#include "host/error_reporter.hpp"
#include "host/host_settings.hpp"
#include "host/traffic_statistics.hpp"
#include "host/user_config.hpp"

namespace vanectl {

class OS {
 public:
  // Looks up the user, checks for the OpenVPN program (888 when missing),
  // loads the consent record and creates the data directories.
  static Result<std::unique_ptr<OS>> BuildOSManager(std::vector<std::string> args, ErrorReporter& reporter,
                                                     HostSettings settings = {});

  OS(const OS&) = delete;
  OS& operator=(const OS&) = delete;

  // Accounts and stored files.
  Status IsUserRoot() const;
  Status SaveCredentials(const std::string& username, const std::string& password) const;
  Result<Tokens> ReadTokens() const;
  Status SaveTokens(const Tokens& tokens) const;
  void ForgetCredentials() const;
  UserConfig& GetUserConfig() { return userConfig; }
  void SaveUserConfig();
  ErrorReporter& GetReporter() const { return reporter_; }

  template <class Record>
  Status ReadJSONFromFile(const std::string& path, Record& record) const {
    return vanectl::ReadJSONFromFile(path, record);
  }
  template <class Record>
  Status SaveJSONToFile(const std::string& path, const Record& record) const {
    return vanectl::SaveJSONToFile(path, record);
  }

  // Terminal and process.
  int Clear();
  [[noreturn]] void Exit(int code) const;
  Console& GetStdin() { return console_; }
  const std::vector<std::string>& GetArgs() const { return args_; }

  // OpenVPN process control.
  Status LaunchOpenVPNConnection(const std::string& configFile);
  Status PidHealthCheck() const;
  Status KillProc() const;

  // Traffic counters from OpenVPN's status file.
  Result<TrafficCounts> GetConnectionStatistics() const;

  // Unpacks a configuration archive into the configuration directory.
  ExtractionResult Unzip(const std::string& archivePath) const;

  // Accessors.
  const std::string& GetBasePath() const { return ovBasePath; }
  const std::string& GetConfigPath() const { return configPath; }
  const std::string& GetCredentialsFile() const { return credentialsFile; }
  const std::string& GetPidFile() const { return pidFile; }
  const std::string& GetStatusPath() const { return settings_.statusPath; }
  const std::string& GetLogPath() const { return settings_.logPath; }
  std::string BuildUserAgentString() const;

 private:
  OS(std::vector<std::string> args, ErrorReporter& reporter, HostSettings settings, const std::string& home);

  static Result<std::string> getVPNExecPath(const std::string& program);
  void configureReporter();
  Status saveLineFile(const std::string& path, const std::string& first, const std::string& second) const;
  Status savePid(pid_t pid) const;
  Status getProcessRunningStatus(pid_t pid) const;

  std::string ovBasePath;
  std::string credentialsFile;
  std::string tokenFile;
  std::string openVPNExec;
  std::string configPath;
  std::string pidStorePath;
  std::string pidFile;
  std::string userConfigPath;
  UserConfig userConfig;

  std::vector<std::string> args_;
  ErrorReporter& reporter_;
  HostSettings settings_;
  Console console_;
};

}  // namespace vanectl
