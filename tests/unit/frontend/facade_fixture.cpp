/*
 * Forks a child for each run, lets the facade do its work there, and gathers output and exit code
 * in the parent. The two processes share only a pipe or terminal and the files under the temporary
 * directories, so error reports and the recorded pid travel back through files. The constructor
 * writes the fake programs that the settings later name, and the destructor ends and reaps what
 * the runs left. Both rely on this process being a subreaper: orphans of a finished child become
 * its own children, and only then can waitpid collect them.
 */
#include "frontend/facade_fixture.hpp"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/files.hpp"

namespace vanectl::testing_support {

namespace {

// Records each report in a file, so the test sees what the child sent.
class FileReporter final : public ErrorReporter {
 public:
  explicit FileReporter(std::string path) : path_(std::move(path)) {}
  void Configure(const ReportSettings&) override { configured_ = true; }
  void Send(std::string_view message) override {
    // The stream lives for this one statement, so each report is on disk before the child ends
    // through _Exit, which would not flush it. The NUL ends a report and lets it hold newlines; a
    // message sent before Configure is dropped.
    if (configured_) std::ofstream(path_, std::ios::app) << message << '\0';
  }

 private:
  std::string path_;
  bool configured_ = false;
};

// Stands in for OpenVPN: stays up until SIGTERM, like the real program.
constexpr const char* kFakeOpenVPN = "#!/bin/sh\ntrap 'exit 0' TERM\nwhile :; do sleep 0.05; done\n";

// Reads to the end of file, which a pipe reaches only when every copy of its write end is closed.
// A read interrupted by a signal is tried again; another error ends the text where it stands.
std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
    if (got > 0) text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

}  // namespace

// A final newline adds no empty entry: "a\n\nb\n" gives "a", "" and "b", and empty output gives no
// lines.
std::vector<std::string> RunOutcome::lines() const {
  std::vector<std::string> result;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

FacadeFixture::FacadeFixture() {
  // Orphaned fake OpenVPN processes come back to us to be reaped, so a
  // stopped one really disappears.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  openvpn = tools / "openvpn";
  WriteFile(openvpn, kFakeOpenVPN);
  ::chmod(openvpn.c_str(), 0755);
  statusFile = tools / "openvpn.status";
  updateScript = tools / "update-resolv-conf.sh";
  WriteFile(updateScript, "#!/bin/sh\n");
  Service().Reset();  // a clean script and request log for every test
}

FacadeFixture::~FacadeFixture() {
  for (pid_t pid : started) ::kill(pid, SIGKILL);
  // Reap everything the runs left behind (the fake OpenVPN of a connection).
  StopLeftOpenVPN();
  // With WNOHANG the call gives 0 while children still run and -1 when none are left, so the loop
  // ends either way without blocking.
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

LocalApiService& FacadeFixture::Service() { return LocalApiService::Shared(); }

RunSettings FacadeFixture::Settings(uid_t uid) {
  RunSettings settings;
  // The lookup is called after this function has returned, so it holds its own copies of the path
  // and the uid.
  settings.host.lookupUser = [dir = home.path(), uid]() -> Result<UserRecord> { return UserRecord{uid, dir}; };
  settings.host.openVPNExec = openvpn;
  settings.host.statusPath = statusFile;
  settings.host.logPath = tools / "openvpn.log";
  settings.host.launchWait = std::chrono::milliseconds(0);
  settings.host.killWait = std::chrono::milliseconds(0);
  settings.host.clearCommand = "true";
  LocalApiService& service = LocalApiService::Shared();
  settings.api.baseUrl = service.Url();
  settings.api.transport.caFile = service.caFile();
  settings.api.transport.connectTo = service.ConnectTo();
  settings.api.discovery.probe.host = "127.0.0.1";
  settings.api.discovery.probe.port = timeServer.port();
  settings.api.discovery.probe.timeout = std::chrono::milliseconds(300);
  settings.api.discovery.resolver = resolver;
  settings.hooks = DNSHooks(updateScript, tools / "no-fallback-script");
  return settings;
}

RunOutcome FacadeFixture::Run(std::vector<std::string> args, const std::string& input, uid_t uid, int terminalRows) {
  int output[2];
  EXPECT_EQ(::pipe(output), 0);
  int inputRead = -1;
  int inputWrite = -1;
  if (terminalRows > 0) {
    struct winsize size {};
    size.ws_row = static_cast<unsigned short>(terminalRows);
    size.ws_col = 80;
    // The child gets the terminal side as standard input; the controlling side stays here to type
    // into.
    EXPECT_EQ(::openpty(&inputWrite, &inputRead, nullptr, nullptr, &size), 0);
  } else {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    inputRead = fds[0];
    inputWrite = fds[1];
  }
  RunSettings settings = Settings(uid);
  const std::string reports = tools / "reports";
  pid_t child = ::fork();
  if (child == 0) {
    ::dup2(inputRead, 0);
    ::dup2(output[1], 1);
    // Nothing but 0 and 1 may reach the programs the run starts.
    for (int fd : {inputRead, inputWrite, output[0], output[1]}) ::close(fd);
    FileReporter reporter(reports);
    auto facade = Facade::NewFacade(std::move(args), reporter, std::move(settings));
    facade->Run();
    // Reached only when Run returns, and then the exit code is 0. _Exit skips ~FacadeFixture,
    // which in the child would kill the processes listed in `started`.
    std::_Exit(0);
  }
  ::close(output[1]);
  ::close(inputRead);
  EXPECT_EQ(::write(inputWrite, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  // A pipe ends after the input; a terminal stays open, so the run must
  // finish on what it was given.
  if (terminalRows == 0) ::close(inputWrite);
  RunOutcome outcome;
  // Ends only because the parent closed its own write end above, and once no process started by
  // the run holds that output open. It comes before waitpid, as a child with more output than the
  // pipe holds would otherwise never finish.
  outcome.output = ReadAll(output[0]);
  ::close(output[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Closing the controlling side earlier would hang up the terminal under the running child.
  if (terminalRows > 0) ::close(inputWrite);
  // A signal counts as 128 plus its number, as in a shell: SIGKILL, 9, gives 137.
  outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return outcome;
}

std::vector<std::string> FacadeFixture::RequestLines() { return Lines(Service().Requests()); }

void FacadeFixture::AgreeToReports(bool allowed) {
  ::mkdir((home / ".ostrevane").c_str(), 0700);
  // The question counts as answered either way; a refusal shows as monitorErrors being absent, not
  // false.
  WriteFile(Data("user_config.json"), allowed ? R"({"monitorErrors":true,"monitorAgreed":true})"
                                              : R"({"monitorAgreed":true})");
}

void FacadeFixture::SignIn() {
  ::mkdir((home / ".ostrevane").c_str(), 0700);
  ::mkdir(Data("credentials").c_str(), 0700);
  // The order of the lines matters: access token first, renew token second.
  WriteFile(Data("credentials/tokens.txt"), "demo-access-token\ndemo-renew-token\n");
}

pid_t FacadeFixture::StartRecordedOpenVPN() {
  // The fake script reads none of these arguments; they only give the process the command line of
  // a real connection.
  std::vector<std::string> args{openvpn,        "--config",     "x.ovpn", "--auth-user-pass", "authpass.txt",
                                "--log-append", "openvpn.log", "--status", statusFile,      "1"};
  std::vector<char*> argv;
  // The pointers lead into the strings of `args`, which must stay unchanged until posix_spawn
  // returns.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  EXPECT_EQ(::posix_spawn(&pid, openvpn.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  started.push_back(pid);
  ::mkdir((home / ".ostrevane").c_str(), 0700);
  ::mkdir(Data("run").c_str(), 0700);
  WriteFile(Data("run/vanectl.pid"), std::to_string(pid));
  return pid;
}

bool FacadeFixture::Alive(pid_t pid) {
  // A stopped process is reaped here (we are its subreaper), so a zombie
  // does not count as alive.
  ::waitpid(pid, nullptr, WNOHANG);
  return ::kill(pid, 0) == 0;
}

void FacadeFixture::StopLeftOpenVPN() {
  // atoi gives 0 for text without a number, and the check below stops there: kill with 0 would hit
  // the test's own process group, and with -1 every process it may signal.
  pid_t pid = std::atoi(ReadFile(Data("run/vanectl.pid")).c_str());
  if (pid <= 0) return;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

std::vector<std::string> FacadeFixture::Reports() {
  std::vector<std::string> reports;
  std::string all = ReadFile(tools / "reports");
  // "a\0b\0" gives "a" from 0 to 1, then "b" from 2 to 3. An empty report still counts; text after
  // the last NUL does not.
  for (std::size_t start = 0, end; (end = all.find('\0', start)) != std::string::npos; start = end + 1) {
    reports.push_back(all.substr(start, end - start));
  }
  return reports;
}

}  // namespace vanectl::testing_support
