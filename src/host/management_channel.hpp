// A connection to OpenVPN's management interface on its Unix socket. It is
// made only to the process we started or recorded: the socket's file may be
// a stale one of an OpenVPN long gone, and a process of the same id may be
// a stranger's, so the peer's id, which the kernel vouches for, must match.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "common/unique_fd.hpp"

namespace vanectl {

class ManagementChannel {
 public:
  using Clock = std::chrono::steady_clock;

  // Connects without waiting: an error when nobody listens at `path`, or
  // when the listener is not the process `pid`.
  static Result<ManagementChannel> Connect(const std::string& path, pid_t pid);

  // Whether `path` fits a Unix socket's address.
  static bool FitsSocketAddress(const std::string& path);

  // Whether a socket stands at `path`: a look that costs no connection
  // attempt, where OpenVPN has not set its interface up (yet, or at all).
  static bool SocketExists(const std::string& path);

  // Commands, each ended by "\n".
  Status Send(std::string_view commands);

  // What one read brings, as whole lines without their "\n"; nullopt once
  // OpenVPN has closed its end (or the read failed). Never waits: call it
  // when the descriptor is readable.
  std::optional<std::vector<std::string>> ReadLines();

  // The lines until `lastLine` (it included), the notifications among them;
  // whatever came by then when OpenVPN closes its end or `deadline` passes.
  std::vector<std::string> ReadUntil(std::string_view lastLine, Clock::time_point deadline);

  int Fd() const { return fd_.get(); }

 private:
  explicit ManagementChannel(UniqueFd fd) : fd_(std::move(fd)) {}

  UniqueFd fd_;
  std::string pending_;    // the start of a line not yet ended
  bool skipping_ = false;  // within a line longer than the limit, which is dropped
};

// Sends one command to the OpenVPN `pid` serving `socketPath` and returns
// its answer's lines up to and with the closing "END", the notifications
// among them; nullopt when nobody of ours listens or the answer does not
// end within `timeout` (another run holds the interface).
std::optional<std::vector<std::string>> AskOpenVpn(const std::string& socketPath, pid_t pid, std::string_view command,
                                                   std::chrono::milliseconds timeout);

// The last line of a command's answer.
inline constexpr std::string_view kManagementReplyEnd = "END";

}  // namespace vanectl
