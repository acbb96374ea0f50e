// A location's OpenVPN configurations: the archive fetched from the service,
// kept in the data directory and unpacked there from the bytes fetched.
#pragma once

#include <string>
#include <vector>

#include "api/api.hpp"
#include "api/records.hpp"
#include "common/error.hpp"
#include "host/data_directory.hpp"

namespace vanectl {

// The files an archive unpacked to, in archive order: the service lists the
// TCP configuration first, then the UDP one.
using ConfigurationFiles = std::vector<std::string>;

// A MultiHop location is entered through its transit location, so that one's
// archive is fetched. The archive replaces the one stored for the same
// connection name, and unpacks into a directory of that name under the
// configuration directory, which it replaces whole and in one step once
// every entry is written; on failure the directory stays as it was.
Result<ConfigurationFiles> DownloadConfiguration(Api& api, const DataDirectory& dataDirectory,
                                                 const Location& location);

}  // namespace vanectl
