// Traffic counters from OpenVPN's status file.
#include <fcntl.h>

#include "common/file_io.hpp"
#include "host/os.hpp"

namespace vanectl {

Result<TrafficCounts> OS::GetConnectionStatistics() const {
  const std::string& path = GetStatusPath();
  if (!PathMayExist(path)) return Fail("Detailed statistics unavailable - missing status file");
  auto fd = OpenFile(path, O_RDONLY);
  if (!fd) return std::unexpected(fd.error());
  return ReadTrafficCounts(fd->get(), path);
}

}  // namespace vanectl
