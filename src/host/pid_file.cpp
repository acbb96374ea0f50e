#include "host/pid_file.hpp"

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

Status WritePidFile(const std::string& path, pid_t pid) {
  return ReplaceFile(path, std::to_string(pid), constants::kCreationDefaultMode, ReplacedMode::KeepExisting);
}

}  // namespace vanectl
