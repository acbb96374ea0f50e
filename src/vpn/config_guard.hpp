// Configurations come from the network and OpenVPN runs them as root with
// scripts allowed, so a configuration may hold only directives known to run
// no program, load no code and open no file or socket of its own. The only
// scripts it may name are the distribution's DNS scripts, which our hook
// block runs anyway.
//
// The guard reads a file exactly as OpenVPN 2.6 reads it (openvpn_reader),
// since any difference between the two readings is a way to slip a
// directive past it. What OpenVPN itself cannot read is refused too.
#pragma once

#include "common/error.hpp"
#include "vpn/openvpn_reader.hpp"

namespace vanectl {

// Fails naming the first directive of the file read that is not allowed,
// or the first line that OpenVPN would not read as the guard does.
Status CheckConfigurationIsSafe(const ConfigurationReading& reading);

}  // namespace vanectl
