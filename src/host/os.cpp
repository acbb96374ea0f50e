#include "host/os.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "common/paths.hpp"

extern char** environ;

namespace vanectl {

namespace c = constants;

Result<UserRecord> LookupRealUser() {
  const uid_t uid = ::getuid();
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
  struct passwd entry;
  struct passwd* found = nullptr;
  int rc = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
  if (rc != 0) return std::unexpected(SystemError("user: lookup userid " + std::to_string(uid), rc));
  if (found == nullptr) return Fail("user: unknown userid " + std::to_string(uid));
  return UserRecord{found->pw_uid, found->pw_dir != nullptr ? found->pw_dir : ""};
}

Result<std::unique_ptr<OS>> OS::BuildOSManager(std::vector<std::string> args, ErrorReporter& reporter,
                                               HostSettings settings) {
  auto user = settings.lookupUser();
  if (!user) return std::unexpected(user.error());
  auto exec = getVPNExecPath(settings.openVPNExec);
  if (!exec) return std::unexpected(exec.error());
  std::unique_ptr<OS> os(new OS(std::move(args), reporter, std::move(settings), user->home));
  // The consent record is read before the directories exist; a missing or
  // malformed file just leaves both flags false.
  (void)os->ReadJSONFromFile(os->userConfigPath, os->userConfig);
  if (os->userConfig.monitorErrors) os->configureReporter();
  for (const std::string& dir : {os->ovBasePath, JoinPath({os->ovBasePath, c::kCredentialsDir}),
                                 JoinPath({os->ovBasePath, c::kTmpDir}), os->configPath, os->pidStorePath}) {
    ::mkdir(dir.c_str(), c::kDataDirMode);  // one level each; "exists" and other failures are fine
  }
  return os;
}

OS::OS(std::vector<std::string> args, ErrorReporter& reporter, HostSettings settings, const std::string& home)
    : ovBasePath(JoinPath({home, c::kDataDirName})),
      credentialsFile(JoinPath({ovBasePath, c::kCredentialsDir, c::kCredentialsFile})),
      tokenFile(JoinPath({ovBasePath, c::kCredentialsDir, c::kTokensFile})),
      openVPNExec(settings.openVPNExec),
      configPath(JoinPath({ovBasePath, c::kConfigsDir})),
      pidStorePath(JoinPath({ovBasePath, c::kRunDir})),
      pidFile(JoinPath({pidStorePath, c::kPidFile})),
      userConfigPath(JoinPath({ovBasePath, c::kUserConfigFile})),
      args_(std::move(args)),
      reporter_(reporter),
      settings_(std::move(settings)),
      console_(settings_.stdinFd, settings_.stdoutFd) {}

Result<std::string> OS::getVPNExecPath(const std::string& program) {
  struct stat st;
  if (::stat(program.c_str(), &st) != 0 && errno == ENOENT) {
    return Fail(contextError("OpenVPN binary not found, please install the package", 888));
  }
  return program;
}

void OS::configureReporter() { reporter_.Configure(ReportSettings{}); }

void OS::SaveUserConfig() {
  if (userConfig.monitorErrors) configureReporter();
  (void)SaveJSONToFile(userConfigPath, userConfig);
}

Status OS::IsUserRoot() const {
  auto user = settings_.lookupUser();
  if (!user) return std::unexpected(user.error());
  if (user->uid != 0) return Fail(contextError("Ostrevane requires root privileges, please use sudo!", 666));
  return {};
}

// The file is created 0600 and its mode set again before any content is
// written, so the secret is never on disk under a looser mode.
Status OS::saveLineFile(const std::string& path, const std::string& first, const std::string& second) const {
  auto fd = OpenFile(path, O_WRONLY | O_CREAT | O_TRUNC, c::kSecretFileMode);
  if (!fd) return std::unexpected(fd.error());
  if (::fchmod(fd->get(), c::kSecretFileMode) != 0) return std::unexpected(SystemError("chmod " + path, errno));
  return WriteAll(fd->get(), first + "\n" + second + "\n", path);
}

Status OS::SaveCredentials(const std::string& username, const std::string& password) const {
  return saveLineFile(credentialsFile, username, password);
}

Status OS::SaveTokens(const Tokens& tokens) const { return saveLineFile(tokenFile, tokens.token, tokens.renewToken); }

Result<Tokens> OS::ReadTokens() const {
  auto fd = OpenFile(tokenFile, O_RDONLY);
  if (!fd) return std::unexpected(fd.error());
  LineReader reader(fd->get(), c::kTokenLineLimit, tokenFile);
  std::string lines[2];
  for (std::string& line : lines) {
    auto next = reader.Next();
    if (!next) return std::unexpected(next.error());
    if (!*next) return Fail("read " + tokenFile + ": EOF");
    line = std::move(**next);
  }
  return Tokens{.renewToken = lines[1], .token = lines[0]};
}

void OS::ForgetCredentials() const {
  ::unlink(credentialsFile.c_str());
  ::unlink(tokenFile.c_str());
}

int OS::Clear() {
  // "clear" draws on our standard output; it must not read our input.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, settings_.stdoutFd, 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t child;
  const std::string& command = settings_.clearCommand;
  char* argv[] = {const_cast<char*>(command.c_str()), nullptr};
  if (::posix_spawnp(&child, command.c_str(), &actions, nullptr, argv, environ) == 0) {
    int status;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  return console_.TerminalRows();
}

void OS::Exit(int code) const { std::_Exit(code); }

std::string OS::BuildUserAgentString() const {
  return std::string(c::kVersion) + " " + std::string(c::kOperatingSystem);
}

}  // namespace vanectl
