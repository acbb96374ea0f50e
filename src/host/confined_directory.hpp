// Makes and opens paths below one directory without following a symbolic
// link anywhere below it: a link planted inside the directory (by an earlier
// archive, or by anyone else) can neither steer a write out of it nor be
// written through. The directory's own path is followed as usual and made
// when missing.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "common/error.hpp"
#include "common/unique_fd.hpp"

namespace vanectl {

class ConfinedDirectory {
 public:
  explicit ConfinedDirectory(std::string root);

  // `relative` is a clean relative path: no "", "." or ".." elements.

  // Makes the directory and every missing parent (0777 reduced by the umask).
  Status MakeDirectories(std::string_view relative) const;

  // Makes the missing parents, then opens the file write-only, truncating it
  // or creating it with `mode` reduced by the umask. A symbolic link at the
  // path is an error.
  Result<UniqueFd> CreateFile(std::string_view relative, mode_t mode) const;

 private:
  Result<UniqueFd> OpenDirectory(std::string_view relative) const;

  std::string root_;
};

}  // namespace vanectl
