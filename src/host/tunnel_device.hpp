// The network device a process's tunnel runs on. Linux names it on the
// "iff:" line of the fdinfo of the descriptor the process holds on the tun
// driver; nothing else ties the OpenVPN we started to its device.
#pragma once

#include <sys/types.h>

#include <string>

#include "common/error.hpp"

namespace vanectl {

// An error when no descriptor of `pid` under `procRoot` is a tunnel's.
Result<std::string> TunnelDeviceOf(pid_t pid, const std::string& procRoot);

}  // namespace vanectl
