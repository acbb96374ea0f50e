// The new copy of a stored file or directory, made beside it before it takes
// the old one's place: its name, its writer's lock, and the removal of
// copies whose writer died before putting them in place.
//
// A writer holds an exclusive flock on its copy from before the copy has a
// name until it has taken the old one's place, so a copy whose lock can be
// taken has no live writer. Two runs may write at once, so no other rule
// (an age, a process id) would be safe.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/error.hpp"
#include "common/unique_fd.hpp"

namespace vanectl {

// A path for a new copy of `path`, beside it: the name hidden, then random
// letters (`attempt` counts the paths already found taken). No stored name
// starts with ".", so none is ever taken for a copy.
std::string NewCopyPath(const std::string& path, int attempt);

// Whether a directory entry's `name` is one that NewCopyPath gives.
bool IsNewCopyName(std::string_view name);

// Takes the writer's lock on a copy. `shown` names the copy's original in
// errors: the copy's own name is of no use to anyone.
Status LockNewCopy(int fd, const std::string& shown);

struct NamedCopy {
  UniqueFd fd;  // holds the lock
  std::string path;
};

// Makes a new copy of `path` under a name beside it and locks it. `create`
// makes the entry at the path it is given, exclusively, and returns it
// open, or -1 with errno (EEXIST: the name is taken, another is drawn).
// A copy made under a name is open to others for a moment before its lock
// is taken, so a run cleaning up may remove it as abandoned: then another
// is made. A failure to create reads "`failure`: ...", as it would for
// `path` itself.
Result<NamedCopy> CreateNamedCopy(const std::string& path, const std::string& failure,
                                  const std::function<int(const std::string&)>& create);

// Which entries named as new copies are taken for one.
enum class CopiesOf {
  AnyName,      // a directory where only our copies take such names
  FilesBeside,  // only a copy of a file there beside it: others name the entries
};

// Removes every entry of `directory` named as a new copy whose lock can be
// taken: a file, or a directory with everything in it. Clean-up: failures
// are ignored, and an entry whose lock is held stays.
void RemoveAbandonedCopies(const std::string& directory, CopiesOf copies = CopiesOf::AnyName);

}  // namespace vanectl
