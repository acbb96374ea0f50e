#include "host/management_channel.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "common/constants.hpp"
#include "common/retry_on_interrupt.hpp"

namespace vanectl {

namespace {

constexpr std::size_t kReadChunk = 4096;

}  // namespace

bool ManagementChannel::FitsSocketAddress(const std::string& path) {
  return !path.empty() && path.size() < sizeof(sockaddr_un::sun_path);
}

bool ManagementChannel::SocketExists(const std::string& path) {
  struct stat status{};
  return ::lstat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

Result<ManagementChannel> ManagementChannel::Connect(const std::string& path, pid_t pid) {
  if (!FitsSocketAddress(path)) return Fail("management socket path too long: " + path);
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) return std::unexpected(SystemError("socket", errno));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    return std::unexpected(SystemError("connect " + path, errno));
  }
  ucred peer{};
  socklen_t size = sizeof(peer);
  if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
    return std::unexpected(SystemError("peer of " + path, errno));
  }
  if (peer.pid != pid) return Fail(path + " is served by process " + std::to_string(peer.pid) + ", not ours");
  return ManagementChannel(std::move(fd));
}

Status ManagementChannel::Send(std::string_view commands) {
  while (!commands.empty()) {
    // MSG_NOSIGNAL: an OpenVPN that has gone must not take us with it by SIGPIPE.
    const ssize_t sent =
        RetryOnInterrupt([&] { return ::send(fd_.get(), commands.data(), commands.size(), MSG_NOSIGNAL); });
    if (sent < 0) return std::unexpected(SystemError("send to OpenVPN", errno));
    commands.remove_prefix(static_cast<std::size_t>(sent));
  }
  return {};
}

std::optional<std::vector<std::string>> ManagementChannel::ReadLines() {
  std::array<char, kReadChunk> chunk{};
  const ssize_t got = RetryOnInterrupt([&] { return ::read(fd_.get(), chunk.data(), chunk.size()); });
  if (got < 0 && errno == EAGAIN) return std::vector<std::string>{};
  if (got <= 0) return std::nullopt;
  std::vector<std::string> lines;
  for (char c : std::string_view(chunk.data(), static_cast<std::size_t>(got))) {
    if (c == '\n') {
      if (!skipping_) {
        if (pending_.ends_with('\r')) pending_.pop_back();
        lines.push_back(std::move(pending_));
      }
      pending_.clear();
      skipping_ = false;
    } else if (pending_.size() >= constants::kLineLimit) {
      pending_.clear();
      skipping_ = true;
    } else if (!skipping_) {
      pending_.push_back(c);
    }
  }
  return lines;
}

std::vector<std::string> ManagementChannel::ReadUntil(std::string_view lastLine, Clock::time_point deadline) {
  std::vector<std::string> lines;
  for (auto now = Clock::now(); now < deadline; now = Clock::now()) {
    pollfd readable{.fd = fd_.get(), .events = POLLIN, .revents = 0};
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    if (::poll(&readable, 1, static_cast<int>(left.count())) <= 0) continue;
    auto read = ReadLines();
    if (!read) break;
    const bool complete = std::ranges::find(*read, lastLine) != read->end();
    lines.insert(lines.end(), std::make_move_iterator(read->begin()), std::make_move_iterator(read->end()));
    if (complete) break;
  }
  return lines;
}

std::optional<std::vector<std::string>> AskOpenVpn(const std::string& socketPath, pid_t pid, std::string_view command,
                                                   std::chrono::milliseconds timeout) {
  if (!ManagementChannel::SocketExists(socketPath)) return std::nullopt;
  auto channel = ManagementChannel::Connect(socketPath, pid);
  if (!channel || !channel->Send(command)) return std::nullopt;
  std::vector<std::string> lines = channel->ReadUntil(kManagementReplyEnd, ManagementChannel::Clock::now() + timeout);
  if (std::ranges::find(lines, kManagementReplyEnd) == lines.end()) return std::nullopt;
  return lines;
}

}  // namespace vanectl
