#include "host/caught_signals.hpp"

#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

#include "common/retry_on_interrupt.hpp"

namespace vanectl {

namespace {

// A signal the user set aside (nohup's SIGHUP, say) stays set aside.
bool Ignored(int signal) {
  struct sigaction current{};
  return ::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

}  // namespace

CaughtSignals::CaughtSignals(std::initializer_list<int> signals) {
  sigset_t caught;
  sigemptyset(&caught);
  for (int signal : signals) {
    if (!Ignored(signal)) sigaddset(&caught, signal);
  }
  pthread_sigmask(SIG_BLOCK, &caught, &previous_);
  fd_ = UniqueFd(::signalfd(-1, &caught, SFD_NONBLOCK | SFD_CLOEXEC));
}

CaughtSignals::~CaughtSignals() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

std::vector<int> CaughtSignals::Take() {
  std::vector<int> arrived;
  signalfd_siginfo info{};
  while (fd_.valid()) {
    const ssize_t got = RetryOnInterrupt([&] { return ::read(fd_.get(), &info, sizeof(info)); });
    if (got != static_cast<ssize_t>(sizeof(info))) break;
    arrived.push_back(static_cast<int>(info.ssi_signo));
  }
  return arrived;
}

}  // namespace vanectl
