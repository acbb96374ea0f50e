// Small file helpers shared by every layer that reads or writes files.
#pragma once

#include <sys/types.h>
#include <string>
#include <string_view>

#include "common/error.hpp"
#include "common/unique_fd.hpp"

namespace vanectl {

// open(2) with O_CLOEXEC; the error names the path.
Result<UniqueFd> OpenFile(const std::string& path, int flags, mode_t mode = 0);

// Writes every byte, retrying short writes and EINTR.
Status WriteAll(int fd, std::string_view bytes, const std::string& what);

// Reads the whole file.
Result<std::string> ReadWholeFile(const std::string& path);

// True unless the path is known not to exist: any other stat failure (a
// refused permission, say) counts as existing.
bool PathMayExist(const std::string& path);

}  // namespace vanectl
