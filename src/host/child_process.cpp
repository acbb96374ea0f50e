#include "host/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <thread>
#include <utility>

#include "common/constants.hpp"
#include "common/retry_on_interrupt.hpp"

namespace vanectl {

namespace {

// posix_spawn's file actions and attributes, released on every way out.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
};

// exec's argument vector over the strings, which must outlive it.
std::vector<char*> ArgumentVector(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// Everything the gated child needs, made before the fork: between the fork
// and the exec it runs only async-signal-safe calls, since another thread
// of ours may have held a lock of the allocator at the fork.
struct GatedExec {
  const char* program;
  std::vector<char*> argv;
  const char* workingDirectory;  // nullptr: ours
  const char* nullDevice;
  sigset_t signalMask;
};

// What the child reports: ready to run the program, or the errno of the
// step that failed. The end of its channel, at its exec, says it runs.
constexpr int kReady = 0;
// The child's status when it ends without running the program.
constexpr int kNeverRan = 127;

[[noreturn]] void ReportAndEnd(int channel, int error) {
  // A report that cannot go out changes nothing: the parent then reads the
  // end of the channel, a failure all the same.
  [[maybe_unused]] const ssize_t sent = ::write(channel, &error, sizeof error);
  ::_exit(kNeverRan);
}

// Input and output on the null device; false, errno set, on failure.
bool NullStandardStreams(const char* nullDevice) {
  const int input = ::open(nullDevice, O_RDONLY);
  if (input < 0 || ::dup2(input, 0) < 0) return false;
  if (input != 0) ::close(input);
  const int output = ::open(nullDevice, O_WRONLY);
  if (output < 0 || ::dup2(output, 1) < 0 || ::dup2(output, 2) < 0) return false;
  if (output > 2) ::close(output);
  return true;
}

[[noreturn]] void RunGatedChild(const GatedExec& exec, int channel) {
  // Above the standard streams, which are about to be replaced.
  if (channel <= 2) channel = ::fcntl(channel, F_DUPFD_CLOEXEC, 3);
  if (channel < 0) ::_exit(kNeverRan);
  if (!NullStandardStreams(exec.nullDevice)) ReportAndEnd(channel, errno);
  if (exec.workingDirectory != nullptr && ::chdir(exec.workingDirectory) != 0) ReportAndEnd(channel, errno);
  if (::access(exec.program, X_OK) != 0) ReportAndEnd(channel, errno);
  ::pthread_sigmask(SIG_SETMASK, &exec.signalMask, nullptr);
  const int ready = kReady;
  if (::write(channel, &ready, sizeof ready) != sizeof ready) ::_exit(kNeverRan);
  char release = 0;
  const ssize_t got = RetryOnInterrupt([&] { return ::read(channel, &release, 1); });
  // The end of the channel without a release: our parent gave up, or died.
  if (got != 1) ::_exit(kNeverRan);
  ::execve(exec.program, exec.argv.data(), environ);
  ReportAndEnd(channel, errno);
}

// The child's report; nothing when its end of the channel closed first: it
// runs the program, or it died.
std::optional<int> ReadReport(int channel) {
  int report = 0;
  const ssize_t got = RetryOnInterrupt([&] { return ::read(channel, &report, sizeof report); });
  if (got != sizeof report) return std::nullopt;
  return report;
}

}  // namespace

Result<pid_t> StartProcess(const std::string& program, const std::vector<std::string>& arguments, ChildOutput output,
                           const std::string& workingDirectory) {
  SpawnSetup setup;
  if (!workingDirectory.empty()) posix_spawn_file_actions_addchdir_np(&setup.actions, workingDirectory.c_str());
  const std::string nullDevice(constants::kNullDevice);
  posix_spawn_file_actions_addopen(&setup.actions, 0, nullDevice.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&setup.actions, 2, nullDevice.c_str(), O_WRONLY, 0);
  if (output.fd >= 0) {
    posix_spawn_file_actions_adddup2(&setup.actions, output.fd, 1);
  } else {
    posix_spawn_file_actions_adddup2(&setup.actions, 2, 1);
  }
  sigset_t noSignals;
  sigemptyset(&noSignals);
  posix_spawnattr_setsigmask(&setup.attributes, &noSignals);
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> argv = ArgumentVector(program, arguments);
  pid_t child = 0;
  const int rc = ::posix_spawn(&child, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
  if (rc != 0) return std::unexpected(SystemError("start " + program, rc));
  return child;
}

int WaitForExit(pid_t child) {
  int status = 0;
  (void)RetryOnInterrupt([&] { return ::waitpid(child, &status, 0); });
  return status;
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds grace, std::chrono::milliseconds look) {
  for (auto waited = std::chrono::milliseconds::zero(); waited < grace; waited += look) {
    if (done()) return true;
    std::this_thread::sleep_for(look);
  }
  return done();
}

GatedChild::GatedChild(pid_t pid, UniqueFd gate, std::string program)
    : pid_(pid), gate_(std::move(gate)), program_(std::move(program)) {}

GatedChild::GatedChild(GatedChild&& other) noexcept
    : pid_(other.pid_),
      gate_(std::move(other.gate_)),
      program_(std::move(other.program_)),
      waiting_(std::exchange(other.waiting_, false)) {}

GatedChild::~GatedChild() {
  if (!waiting_) return;
  gate_.reset();
  WaitForExit(pid_);
}

Status GatedChild::Release() {
  waiting_ = false;
  const char release = 1;
  // No SIGPIPE should the child have died: that is an answer too.
  const ssize_t sent = RetryOnInterrupt([&] { return ::send(gate_.get(), &release, 1, MSG_NOSIGNAL); });
  const std::optional<int> failure = sent == 1 ? ReadReport(gate_.get()) : std::optional<int>(errno);
  gate_.reset();
  if (!failure) return {};
  WaitForExit(pid_);
  return std::unexpected(SystemError("start " + program_, *failure));
}

Result<GatedChild> StartGatedProcess(const std::string& program, const std::vector<std::string>& arguments,
                                     const std::string& workingDirectory) {
  int ends[2];
  // A socket rather than a pipe: the release may go to a child that died,
  // which a pipe answers with SIGPIPE.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    return std::unexpected(SystemError("start " + program, errno));
  }
  UniqueFd ours(ends[0]);
  UniqueFd theirs(ends[1]);
  const std::string nullDevice(constants::kNullDevice);
  GatedExec exec{.program = program.c_str(),
                 .argv = ArgumentVector(program, arguments),
                 .workingDirectory = workingDirectory.empty() ? nullptr : workingDirectory.c_str(),
                 .nullDevice = nullDevice.c_str(),
                 .signalMask = {}};
  sigemptyset(&exec.signalMask);
  const pid_t pid = ::fork();
  if (pid < 0) return std::unexpected(SystemError("start " + program, errno));
  if (pid == 0) {
    // Only the parent may hold the gate's other end, or its death would not
    // close it.
    if (::close(ours.release()) != 0) ::_exit(kNeverRan);
    RunGatedChild(exec, theirs.get());
  }
  // Only the child may hold its end, or the end of the channel that tells
  // the program runs would never come. A failed close is given up on: the
  // child is turned away, and ends as `child` closes the gate.
  const bool theirsClosed = ::close(theirs.release()) == 0;
  const int closeError = errno;
  const std::optional<int> report = theirsClosed ? ReadReport(ours.get()) : std::nullopt;
  GatedChild child(pid, std::move(ours), program);
  if (!theirsClosed) return std::unexpected(SystemError("start " + program, closeError));
  if (report == kReady) return child;
  // Anything else, and the child has ended or ends as `child` closes its
  // gate, and is reaped.
  if (report) return std::unexpected(SystemError("start " + program, *report));
  return Fail("start " + program + ": the child ended before it was ready");
}

}  // namespace vanectl
