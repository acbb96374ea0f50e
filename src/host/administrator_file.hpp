// Reads a file that decides what vanectl trusts, which only root may have
// written: anyone else able to change it could change that trust.
#pragma once

#include <cstddef>
#include <string>

#include "common/error.hpp"

namespace vanectl {

// The whole file, when it is a regular file (not through a link) owned by
// root, writable by nobody else, neither empty nor longer than `maxBytes`.
// The checks and the read concern the one file opened, whatever replaces
// the path meanwhile.
Result<std::string> ReadAdministratorFile(const std::string& path, std::size_t maxBytes);

}  // namespace vanectl
