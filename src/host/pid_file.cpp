#include "host/pid_file.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <limits>

#include "common/constants.hpp"
#include "common/decimal.hpp"
#include "common/file_io.hpp"
#include "common/line_reader.hpp"

namespace vanectl {

pid_t ParsePidLine(std::string_view line) {
  auto value = ParseDecimal(line);
  // A value beyond pid_t must not wrap round to some other, live, process.
  if (!value || *value <= 0 || *value > std::numeric_limits<pid_t>::max()) return 0;
  return static_cast<pid_t>(*value);
}

Result<pid_t> ReadPidFile(const std::string& path) {
  auto line = ReadFirstLine(path);
  if (!line) return std::unexpected(line.error());
  return ParsePidLine(*line);
}

Result<PidRecord> ReadPidRecord(const std::string& path) {
  auto pid = ReadPidFile(path);
  if (!pid) return std::unexpected(pid.error());
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(SystemError("stat " + path, errno));
  const auto since = std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
  return PidRecord{.pid = *pid,
                   .writtenAt = std::chrono::system_clock::time_point(
                       std::chrono::duration_cast<std::chrono::system_clock::duration>(since))};
}

Status WritePidFile(const std::string& path, pid_t pid) {
  return ReplaceFile(path, std::to_string(pid), constants::kCreationDefaultMode, ReplacedMode::KeepExisting);
}

}  // namespace vanectl
