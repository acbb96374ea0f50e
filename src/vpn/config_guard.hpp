// Configurations come from the network and OpenVPN runs them as root with
// scripts allowed, so a configuration may not bring programs, plugins or
// extra files and sockets of its own: our hook block must be the only
// script OpenVPN runs.
#pragma once

#include <string>

#include "common/error.hpp"

namespace vanectl {

// Fails naming the first forbidden directive found in the file.
Status CheckConfigurationIsSafe(const std::string& path);

}  // namespace vanectl
