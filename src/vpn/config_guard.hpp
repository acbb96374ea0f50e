// Configurations come from the network and OpenVPN runs them as root with
// scripts allowed, so a configuration may not bring programs, plugins or
// extra files and sockets of its own: our hook block must be the only
// script OpenVPN runs.
//
// The guard reads a file exactly as OpenVPN 2.6 reads it (words, quotes,
// escapes, comments, inline blocks), since any difference between the two
// readings is a way to slip a directive past it. What OpenVPN itself cannot
// read is refused too.
#pragma once

#include <string>

#include "common/error.hpp"

namespace vanectl {

// Fails naming the first forbidden directive found in the file, or the first
// line that OpenVPN would not read as the guard does.
Status CheckConfigurationIsSafe(const std::string& path);

}  // namespace vanectl
