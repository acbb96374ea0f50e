// Text files rewritten whole, never left half-written.
#pragma once

#include <string>
#include <string_view>

#include "common/error.hpp"

namespace vanectl {

// Writes `content` to a new file beside `path`, gives it the permission bits
// of the file it replaces (0644 reduced by the umask when there is none),
// flushes it to disk and renames it over `path`. Readers, and a crash, see
// either the old content or the new, never a mix; on failure the new file is
// removed and `path` is untouched.
Status ReplaceFileContent(const std::string& path, std::string_view content);

}  // namespace vanectl
