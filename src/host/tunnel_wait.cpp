#include "host/tunnel_wait.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <expected>
#include <optional>
#include <thread>

#include "common/retry_on_interrupt.hpp"
#include "host/caught_signals.hpp"
#include "host/management_channel.hpp"
#include "host/tunnel_tracker.hpp"

namespace vanectl {

namespace {

using Clock = std::chrono::steady_clock;

// States and the log told as they happen, then the hold lifted for good:
// a reconnection long after this run has ended must not wait for it.
constexpr std::string_view kReleaseCommands = "state on\nlog on\nhold off\nhold release\n";
constexpr std::string_view kStateCommand = "state\n";

bool IsInterruption(int signal) { return signal != SIGCHLD; }

bool Interrupted(CaughtSignals& signals) { return std::ranges::any_of(signals.Take(), IsInterruption); }

// How our child ended, once it has (it is reaped then); nullopt while it runs.
std::optional<std::string> EndOf(pid_t child) {
  int status = 0;
  const pid_t got = RetryOnInterrupt([&] { return ::waitpid(child, &status, WNOHANG); });
  if (got == 0) return std::nullopt;
  if (got < 0) return std::string();  // reaped already: gone all the same
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  return "ended by signal " + std::to_string(WTERMSIG(status));
}

TunnelReport Without(TunnelVerdict verdict, std::string detail = {}) {
  return {.verdict = verdict, .phase = TunnelPhase::Starting, .detail = std::move(detail)};
}

// OpenVPN sets its socket up a moment after its start.
std::expected<ManagementChannel, TunnelReport> AwaitChannel(pid_t child, const std::string& socketPath,
                                                            const TunnelWaits& waits, CaughtSignals& signals) {
  for (auto waited = std::chrono::milliseconds::zero(); waited < waits.launch; waited += waits.look) {
    if (Interrupted(signals)) return std::unexpected(Without(TunnelVerdict::Interrupted));
    if (auto end = EndOf(child)) return std::unexpected(Without(TunnelVerdict::Ended, std::move(*end)));
    if (ManagementChannel::SocketExists(socketPath)) {
      if (auto channel = ManagementChannel::Connect(socketPath, child)) return std::move(*channel);
    }
    std::this_thread::sleep_for(waits.look);
  }
  return std::unexpected(Without(TunnelVerdict::StateUnknown));
}

// Follows the lines OpenVPN sends, until a verdict or their end: false at
// the end.
class LineFollower {
 public:
  explicit LineFollower(TunnelObserver& observer) : observer_(observer) {}

  bool TakeFrom(ManagementChannel& channel) {
    auto lines = channel.ReadLines();
    if (!lines) return false;
    for (const std::string& line : *lines) {
      tracker_.Take(line);
      // The hold is ours and lifted at once: nothing the user needs to see.
      const TunnelPhase phase = tracker_.Phase();
      if (phase != shown_ && phase != TunnelPhase::Held) observer_.OnPhase(shown_ = phase);
      if (tracker_.Verdict()) break;
    }
    return true;
  }

  // Whatever OpenVPN said before it went: a fatal error comes just before.
  void TakeTheRest(ManagementChannel& channel) {
    while (!tracker_.Verdict() && TakeFrom(channel)) {
    }
  }

  const TunnelTracker& Tracker() const { return tracker_; }

 private:
  TunnelObserver& observer_;
  TunnelTracker tracker_;
  TunnelPhase shown_ = TunnelPhase::Starting;
};

// How the process ended explains only an end OpenVPN gave no verdict for.
TunnelReport EndedReport(const TunnelTracker& tracker, std::string end) {
  TunnelReport report = tracker.Report(TunnelVerdict::Ended);
  if (report.verdict == TunnelVerdict::Ended && report.detail.empty()) report.detail = std::move(end);
  return report;
}

TunnelReport FollowTunnel(ManagementChannel& channel, pid_t child, const TunnelWaits& waits, CaughtSignals& signals,
                          TunnelObserver& observer) {
  LineFollower follower(observer);
  // A failed send means OpenVPN is going: its end shows below.
  (void)channel.Send(kReleaseCommands);
  const auto deadline = Clock::now() + waits.bound;
  for (auto now = Clock::now(); now < deadline && !follower.Tracker().Verdict(); now = Clock::now()) {
    std::array<pollfd, 2> ready{
        {{.fd = channel.Fd(), .events = POLLIN, .revents = 0}, {.fd = signals.Fd(), .events = POLLIN, .revents = 0}}};
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    if (::poll(ready.data(), ready.size(), static_cast<int>(left.count())) <= 0) continue;
    if (ready[1].revents != 0) {
      if (Interrupted(signals)) return follower.Tracker().Report(TunnelVerdict::Interrupted);
      if (auto end = EndOf(child)) {
        follower.TakeTheRest(channel);
        return EndedReport(follower.Tracker(), std::move(*end));
      }
    }
    if (ready[0].revents != 0 && !follower.TakeFrom(channel)) return EndedReport(follower.Tracker(), {});
  }
  return follower.Tracker().Report(TunnelVerdict::NotUp);
}

}  // namespace

TunnelReport WaitForTunnel(pid_t child, const std::string& socketPath, const TunnelWaits& waits,
                           TunnelObserver& observer) {
  CaughtSignals signals({SIGINT, SIGTERM, SIGHUP, SIGCHLD});
  auto channel = AwaitChannel(child, socketPath, waits, signals);
  TunnelReport report = channel ? FollowTunnel(*channel, child, waits, signals, observer) : channel.error();
  // Ctrl-C reaches OpenVPN too, which may end before the wait has taken the
  // signal: the user's word counts all the same, rather than ending the run
  // unannounced once the signal is let through.
  if (Interrupted(signals)) report.verdict = TunnelVerdict::Interrupted;
  return report;
}

TunnelReport ReadTunnelState(pid_t pid, const std::string& socketPath, std::chrono::milliseconds timeout) {
  const auto answer = AskOpenVpn(socketPath, pid, kStateCommand, timeout);
  if (!answer) return Without(TunnelVerdict::StateUnknown);
  TunnelTracker tracker;
  for (const std::string& line : *answer) tracker.Take(line, ManagementReply::State);
  return tracker.Report(TunnelVerdict::NotUp);
}

}  // namespace vanectl
