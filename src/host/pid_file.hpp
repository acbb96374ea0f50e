// The pid file: the recorded OpenVPN process id as decimal digits.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>

#include "common/error.hpp"

namespace vanectl {

// The process id a pid-file line names, or 0 (no process) when the line is
// not a decimal number (a leading "+" is accepted, a blank is not) or not a
// positive process id.
pid_t ParsePidLine(std::string_view line);

// Reads the first line of the pid file and parses it; only opening can fail.
Result<pid_t> ReadPidFile(const std::string& path);

// The recorded id and when it was recorded: the file's modification time,
// which every start sets as it replaces the file.
struct PidRecord {
  pid_t pid = 0;
  std::chrono::system_clock::time_point writtenAt;
};
Result<PidRecord> ReadPidRecord(const std::string& path);

// Replaces the file whole with the id in decimal, nothing after it (a new
// file gets 0666 reduced by the umask).
Status WritePidFile(const std::string& path, pid_t pid);

}  // namespace vanectl
