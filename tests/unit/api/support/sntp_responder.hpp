// A local UDP time server that answers each query the way it is told to.
#pragma once

#include <atomic>
#include <thread>

#include "common/unique_fd.hpp"

namespace vanectl::testing_support {

class SntpResponder {
 public:
  // FromElsewhere: a valid reply, sent from 127.0.0.2 instead of our address.
  enum class Answer {
    Valid,
    Unsynchronised,
    ClientMode,
    StratumZero,
    WrongOrigin,
    ZeroTransmit,
    Silence,
    FromElsewhere
  };

  explicit SntpResponder(Answer answer = Answer::Valid);
  ~SntpResponder();
  SntpResponder(const SntpResponder&) = delete;
  SntpResponder& operator=(const SntpResponder&) = delete;

  unsigned short Port() const { return port_; }
  int Queries() const { return queries_; }
  // The first byte of the last query: leap indicator, version and mode.
  int LastHeader() const { return lastHeader_; }
  void Set(Answer answer) { answer_ = answer; }

 private:
  void Serve();

  UniqueFd socket_;
  UniqueFd elsewhere_;
  unsigned short port_ = 0;
  std::atomic<Answer> answer_;
  std::atomic<int> queries_ = 0;
  std::atomic<int> lastHeader_ = -1;
  UniqueFd stopRead_;
  UniqueFd stopWrite_;
  std::thread thread_;
};

}  // namespace vanectl::testing_support
