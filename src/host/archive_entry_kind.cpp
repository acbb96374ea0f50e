#include "host/archive_entry_kind.hpp"

#include <sys/stat.h>
#include <zip.h>

#include "common/constants.hpp"

namespace vanectl {

namespace {

constexpr std::uint32_t kDosReadOnly = 0x01;
constexpr std::uint32_t kDosDirectory = 0x10;
constexpr mode_t kPermissionBits = 0777;
constexpr mode_t kReadOnlyForAll = 0444;

ArchiveEntryKind FromUnixMode(mode_t mode) {
  if (mode == 0) return {.directory = false, .permissions = constants::kCreationDefaultMode};
  return {.directory = S_ISDIR(mode), .permissions = mode & kPermissionBits};
}

ArchiveEntryKind FromDosAttributes(std::uint32_t attributes) {
  return {.directory = (attributes & kDosDirectory) != 0,
          .permissions = (attributes & kDosReadOnly) != 0 ? kReadOnlyForAll : constants::kCreationDefaultMode};
}

}  // namespace

ArchiveEntryKind ClassifyArchiveEntry(std::string_view name, std::uint8_t system, std::uint32_t attributes) {
  ArchiveEntryKind kind{.directory = false, .permissions = constants::kCreationDefaultMode};
  switch (system) {
    case ZIP_OPSYS_UNIX:
    case ZIP_OPSYS_OS_X: kind = FromUnixMode(static_cast<mode_t>(attributes >> 16)); break;
    case ZIP_OPSYS_DOS:
    case ZIP_OPSYS_WINDOWS_NTFS:
    case ZIP_OPSYS_VFAT: kind = FromDosAttributes(attributes); break;
    default: break;
  }
  kind.directory = kind.directory || name.ends_with('/');
  return kind;
}

}  // namespace vanectl
