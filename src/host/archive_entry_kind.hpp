// What an archive entry becomes on disk, from its name and the attributes
// that the archiving system recorded for it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string_view>

namespace vanectl {

struct ArchiveEntryKind {
  bool directory = false;
  mode_t permissions = 0;  // for files; the umask still applies when creating
};

// A name ending in "/" is a directory, and so is an entry whose Unix mode or
// MS-DOS attributes say so. File permissions come from the Unix mode
// (without set-user-id, set-group-id and sticky bits: entries come from the
// network and are written as root) or from the MS-DOS read-only flag (0444,
// else 0666). An entry that records neither (another system, or a Unix
// attribute word of 0) gets 0666, the mode of any file created without one of
// its own. Symbolic links, devices and pipes are plain files here: their
// bytes are written as content, so nothing but files and directories is
// ever created.
ArchiveEntryKind ClassifyArchiveEntry(std::string_view name, std::uint8_t system, std::uint32_t attributes);

}  // namespace vanectl
