#include "api/sntp_probe.hpp"

#include <netdb.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <span>

#include "common/retry_on_interrupt.hpp"
#include "common/unique_fd.hpp"

namespace vanectl {

namespace {

constexpr std::size_t kPacketSize = 48;
// Room for extension fields and a MAC after the fixed header.
constexpr std::size_t kReceiveSize = 1024;
constexpr std::size_t kOriginOffset = 24;
constexpr std::size_t kTransmitOffset = 40;
constexpr std::uint8_t kVersion = 4;
constexpr std::uint8_t kClientMode = 3;
constexpr std::uint8_t kServerMode = 4;
constexpr std::uint8_t kLeapUnsynchronised = 3;
constexpr std::uint8_t kMaxStratum = 15;
constexpr std::uint64_t kUnixToNtpSeconds = 2208988800ULL;

using Packet = std::array<std::uint8_t, kReceiveSize>;

std::uint64_t ReadTimestamp(std::span<const std::uint8_t> packet, std::size_t offset) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 8; ++i) value = (value << 8) | packet[offset + i];
  return value;
}

void WriteTimestamp(Packet& packet, std::size_t offset, std::uint64_t value) {
  for (std::size_t i = 0; i < 8; ++i) packet[offset + 7 - i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The clock's seconds with a random fraction: only an answer to this very
// query can echo it back.
std::uint64_t TransmitTimestamp() {
  struct timespec now{};
  (void)::clock_gettime(CLOCK_REALTIME, &now);
  std::uint32_t fraction = 0;
  if (::getrandom(&fraction, sizeof fraction, 0) != static_cast<ssize_t>(sizeof fraction)) {
    fraction = static_cast<std::uint32_t>(now.tv_nsec);
  }
  return ((static_cast<std::uint64_t>(now.tv_sec) + kUnixToNtpSeconds) << 32) | fraction | 1U;
}

Result<UniqueFd> ConnectedSocket(const TimeProbeSettings& settings, const std::string& where) {
  struct addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  struct addrinfo* found = nullptr;
  if (int rc = ::getaddrinfo(settings.host.c_str(), std::to_string(settings.port).c_str(), &hints, &found); rc != 0) {
    return Fail("ntp: lookup " + settings.host + ": " + ::gai_strerror(rc));
  }
  std::unique_ptr<struct addrinfo, decltype(&::freeaddrinfo)> addresses(found, ::freeaddrinfo);
  UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return std::unexpected(SystemError("ntp: socket", errno));
  if (::connect(fd.get(), found->ai_addr, found->ai_addrlen) != 0) {
    return std::unexpected(SystemError("ntp: dial " + where, errno));
  }
  return fd;
}

// Waits for one datagram until the deadline; returns its length.
Result<std::size_t> Receive(int fd, Packet& reply, std::chrono::milliseconds timeout, const std::string& where) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    struct pollfd waiting{fd, POLLIN, 0};
    const int ready = RetryOnInterrupt([&] {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      return ::poll(&waiting, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    });
    if (ready < 0) return std::unexpected(SystemError("ntp: poll", errno));
    if (ready == 0) return Fail("ntp: read " + where + ": i/o timeout");
    // Interrupted, it waits again until the deadline: a datagram poll saw
    // may yet be dropped (a bad checksum), and a repeated recv would wait
    // for the next without end.
    ssize_t got = ::recv(fd, reply.data(), reply.size(), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(SystemError("ntp: read " + where, errno));
    return static_cast<std::size_t>(got);
  }
}

}  // namespace

Status ValidateSntpReply(std::span<const std::uint8_t> reply, std::uint64_t transmitted) {
  if (reply.size() < kPacketSize) return Fail("ntp: reply too short");
  const std::uint8_t leap = reply[0] >> 6;
  const std::uint8_t mode = reply[0] & 7;
  const std::uint8_t stratum = reply[1];
  if (mode != kServerMode) return Fail("ntp: invalid mode in reply");
  if (leap == kLeapUnsynchronised) return Fail("ntp: server not synchronised (leap indicator alarm)");
  if (stratum == 0 || stratum > kMaxStratum) {
    return Fail("ntp: server not synchronised (stratum " + std::to_string(stratum) + ")");
  }
  if (ReadTimestamp(reply, kOriginOffset) != transmitted) return Fail("ntp: reply does not answer our query");
  if (ReadTimestamp(reply, kTransmitOffset) == 0) return Fail("ntp: reply carries no transmit time");
  return {};
}

Status SntpProbe::Query() {
  const std::string where = settings_.host + ":" + std::to_string(settings_.port);
  auto fd = ConnectedSocket(settings_, where);
  if (!fd) return std::unexpected(fd.error());

  Packet query{};
  query[0] = (kVersion << 3) | kClientMode;
  const std::uint64_t transmitted = TransmitTimestamp();
  WriteTimestamp(query, kTransmitOffset, transmitted);
  const ssize_t sent = RetryOnInterrupt([&] { return ::send(fd->get(), query.data(), kPacketSize, 0); });
  if (sent < 0) return std::unexpected(SystemError("ntp: write " + where, errno));

  Packet reply{};
  auto length = Receive(fd->get(), reply, settings_.timeout, where);
  if (!length) return std::unexpected(length.error());
  return ValidateSntpReply(std::span(reply).first(*length), transmitted);
}

}  // namespace vanectl
