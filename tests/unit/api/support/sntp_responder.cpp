#include "api/support/sntp_responder.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace vanectl::testing_support {

namespace {

using Packet = std::array<std::uint8_t, 48>;

std::uint8_t Header(unsigned leap, unsigned version, unsigned mode) {
  return static_cast<std::uint8_t>((leap << 6) | (version << 3) | mode);
}

Packet Reply(const Packet& query, SntpResponder::Answer answer) {
  using Answer = SntpResponder::Answer;
  Packet reply{};
  reply[0] = Header(answer == Answer::Unsynchronised ? 3 : 0, 4, answer == Answer::ClientMode ? 3 : 4);
  reply[1] = answer == Answer::StratumZero ? 0 : 2;
  std::memcpy(&reply[24], &query[40], 8);  // origin = the query's transmit time
  if (answer == Answer::WrongOrigin) reply[31] ^= 0x80;
  if (answer != Answer::ZeroTransmit) {
    std::memcpy(&reply[32], &query[40], 8);  // receive and transmit: near enough
    std::memcpy(&reply[40], &query[40], 8);
  }
  return reply;
}

UniqueFd BoundSocket(const char* host, unsigned short& port) {
  UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  struct sockaddr_in address{};
  address.sin_family = AF_INET;
  ::inet_pton(AF_INET, host, &address.sin_addr);
  socklen_t length = sizeof address;
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error(std::string("cannot bind a UDP socket to ") + host);
  }
  port = ntohs(address.sin_port);
  return fd;
}

}  // namespace

SntpResponder::SntpResponder(Answer answer) : answer_(answer) {
  unsigned short unused;
  socket_ = BoundSocket("127.0.0.1", port_);
  elsewhere_ = BoundSocket("127.0.0.2", unused);
  int stop[2];
  if (::pipe2(stop, O_CLOEXEC) != 0) throw std::runtime_error("cannot make the SNTP responder's stop pipe");
  stopRead_ = UniqueFd(stop[0]);
  stopWrite_ = UniqueFd(stop[1]);
  thread_ = std::thread([this] { Serve(); });
}

SntpResponder::~SntpResponder() {
  stopWrite_.reset();  // wakes the thread at once
  thread_.join();
}

void SntpResponder::Serve() {
  for (;;) {
    struct pollfd waiting[2] = {{socket_.get(), POLLIN, 0}, {stopRead_.get(), POLLIN, 0}};
    if (::poll(waiting, 2, -1) < 0) continue;
    if (waiting[1].revents != 0) return;
    if (waiting[0].revents == 0) continue;
    Packet query{};
    struct sockaddr_in peer{};
    socklen_t length = sizeof peer;
    ssize_t got = ::recvfrom(socket_.get(), query.data(), query.size(), 0, reinterpret_cast<sockaddr*>(&peer), &length);
    if (got != static_cast<ssize_t>(query.size())) continue;
    lastHeader_ = query[0];
    ++queries_;
    if (answer_ == Answer::Silence) continue;
    Packet reply = Reply(query, answer_);
    int from = answer_ == Answer::FromElsewhere ? elsewhere_.get() : socket_.get();
    ::sendto(from, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&peer), length);
  }
}

}  // namespace vanectl::testing_support
