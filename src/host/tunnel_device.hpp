// The network device a process's tunnel runs on. Linux names it on the
// "iff:" line of the fdinfo of the descriptor the process holds on the tun
// driver; nothing else ties the OpenVPN we started to its device.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "common/error.hpp"

namespace vanectl {

// An error when no descriptor of `pid` under `procRoot` is a tunnel's.
Result<std::string> TunnelDeviceOf(pid_t pid, const std::string& procRoot);

// Whether a name could be a network device's, as Linux allows them: what a
// stored one must be before it names a file or an argument.
bool IsDeviceName(std::string_view name);

// Whether a tunnel runs on `device` now: the device is up and a program
// holds it (a tun device without one has no carrier, and one that no
// program set up is down). A device that cannot be asked about counts as
// running, so that nothing of a live tunnel is ever taken for a leftover.
bool DeviceCarriesTunnel(const std::string& device);

}  // namespace vanectl
