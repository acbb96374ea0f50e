#include "host/process_identity.hpp"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/decimal.hpp"
#include "common/file_io.hpp"
#include "common/line_reader.hpp"
#include "common/paths.hpp"

namespace vanectl {

namespace {

// The fields of /proc/<pid>/stat after the command name, which stands in
// parentheses and may hold any character: the state, then the start time
// 19 fields on, in clock ticks since boot.
constexpr std::size_t kStateField = 0;
constexpr std::size_t kStartTimeField = 19;
// Of /proc/<pid>/status, the line of the user ids, the real one first.
constexpr std::string_view kUidLabel = "Uid:";
constexpr std::string_view kRootUid = "0";

std::vector<std::string_view> SplitArguments(std::string_view cmdline) {
  std::vector<std::string_view> arguments;
  while (!cmdline.empty()) {
    std::size_t end = cmdline.find('\0');
    if (end == std::string_view::npos) end = cmdline.size();
    arguments.push_back(cmdline.substr(0, end));
    cmdline.remove_prefix(end == cmdline.size() ? end : end + 1);
  }
  return arguments;
}

std::vector<std::string_view> StatFields(std::string_view stat) {
  std::vector<std::string_view> fields;
  const std::size_t nameEnd = stat.rfind(')');
  if (nameEnd == std::string_view::npos) return fields;
  stat.remove_prefix(nameEnd + 1);
  while (!stat.empty()) {
    const std::size_t start = stat.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    stat.remove_prefix(start);
    const std::size_t end = std::min(stat.find(' '), stat.size());
    fields.push_back(stat.substr(0, end));
    stat.remove_prefix(end);
  }
  return fields;
}

std::chrono::nanoseconds SinceEpoch(const timespec& time) {
  return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

}  // namespace

std::chrono::system_clock::time_point BootTime() {
  timespec now{};
  timespec sinceBoot{};
  // Both clocks always exist on Linux; the calls cannot fail.
  (void)::clock_gettime(CLOCK_REALTIME, &now);
  (void)::clock_gettime(CLOCK_BOOTTIME, &sinceBoot);
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(SinceEpoch(now) - SinceEpoch(sinceBoot)));
}

ProcessIdentity::ProcessIdentity(std::string program, std::string statusPath, std::string procRoot,
                                 std::chrono::system_clock::time_point bootTime)
    : program_(std::move(program)),
      statusPath_(std::move(statusPath)),
      procRoot_(std::move(procRoot)),
      bootTime_(bootTime) {}

std::string ProcessIdentity::ProcFile(pid_t pid, std::string_view name) const {
  return JoinPath({procRoot_, std::to_string(pid), name});
}

bool ProcessIdentity::IsOurOpenVpn(pid_t pid, std::chrono::system_clock::time_point recordedAt) const {
  auto cmdline = ReadWholeFile(ProcFile(pid, "cmdline"));
  return cmdline && MatchesCommandLine(*cmdline) && IsRootsAndAlive(pid) && StartedBy(pid, recordedAt);
}

bool ProcessIdentity::IsRootsAndAlive(pid_t pid) const {
  bool roots = false;
  (void)ForEachLine(ProcFile(pid, "status"), constants::kLineLimit, [&](std::string_view line) -> Result<LineFlow> {
    if (!line.starts_with(kUidLabel)) return LineFlow::Continue;
    const std::string_view ids = line.substr(kUidLabel.size());
    const std::size_t first = ids.find_first_not_of(" \t");
    roots = first != std::string_view::npos && ids.substr(first, ids.find_first_of(" \t", first) - first) == kRootUid;
    return LineFlow::Stop;
  });
  return roots;
}

bool ProcessIdentity::StartedBy(pid_t pid, std::chrono::system_clock::time_point recordedAt) const {
  auto stat = ReadWholeFile(ProcFile(pid, "stat"));
  if (!stat) return false;
  const std::vector<std::string_view> fields = StatFields(*stat);
  if (fields.size() <= kStartTimeField || fields[kStateField] == "Z" || fields[kStateField] == "X") return false;
  auto ticks = ParseDecimal(fields[kStartTimeField]);
  const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
  if (!ticks || *ticks < 0 || ticksPerSecond <= 0) return false;
  const auto sinceBoot = std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::duration<double>(static_cast<double>(*ticks) / static_cast<double>(ticksPerSecond)));
  return bootTime_ + sinceBoot <= recordedAt + constants::kStartTimeSlack;
}

bool ProcessIdentity::MatchesCommandLine(std::string_view cmdline) const {
  const std::vector<std::string_view> arguments = SplitArguments(cmdline);
  bool programSeen = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    programSeen = programSeen || arguments[i] == program_;
    if (programSeen && arguments[i] == constants::kOpenVpnStatusOption && i + 1 < arguments.size() &&
        arguments[i + 1] == statusPath_) {
      return true;
    }
  }
  return false;
}

std::optional<std::string> ProcessIdentity::ConfigurationFile(pid_t pid) const {
  auto cmdline = ReadWholeFile(ProcFile(pid, "cmdline"));
  if (!cmdline) return std::nullopt;
  const std::vector<std::string_view> arguments = SplitArguments(*cmdline);
  for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
    if (arguments[i] != constants::kOpenVpnConfigOption) continue;
    const std::string_view file = arguments[i + 1];
    // Through the link to its working directory, as the kernel follows it:
    // a lexical join would take "cwd/.." for the process's own directory.
    return file.starts_with('/') ? std::string(file) : ProcFile(pid, "cwd") + "/" + std::string(file);
  }
  return std::nullopt;
}

}  // namespace vanectl
