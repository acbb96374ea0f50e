// The pid file that names the running OpenVPN process.
// Property: a bad file reads as "no process", never as a wrong one: a
// process id is read only when the first line is exactly its decimal digits
// (a "+" may lead), and such a line is always read.
#include <charconv>
#include <climits>
#include <string>

#include "common/constants.hpp"
#include "host/pid_file.hpp"
#include "support/harness.hpp"

namespace vanectl::fuzzing {
namespace {

// The process id the first line names, or 0.
pid_t NamedProcess(std::string_view bytes) {
  const std::size_t end = bytes.find('\n');
  // A first line over the reader's limit is not read at all.
  if ((end == std::string_view::npos ? bytes.size() : end) >= constants::kLineLimit) return 0;
  std::string_view line = bytes.substr(0, end);
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (line.starts_with('+')) line.remove_prefix(1);
  if (line.empty() || line.find_first_not_of("0123456789") != std::string_view::npos) return 0;
  long long value = 0;
  const auto [stop, error] = std::from_chars(line.data(), line.data() + line.size(), value);
  if (error != std::errc() || value > INT_MAX) return 0;
  return static_cast<pid_t>(value);
}

}  // namespace
}  // namespace vanectl::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vanectl;
  using namespace vanectl::fuzzing;
  const std::string_view bytes = AsText(data, size);
  static const std::string path = RunDirectory() + "/vanectl.pid";
  WriteFileBytes(path, bytes);
  const auto pid = ReadPidFile(path);
  Require(pid.has_value(), "a pid file that opens is read");
  Require(*pid == NamedProcess(bytes), "the process read is the one the first line names, or none");
  return 0;
}
