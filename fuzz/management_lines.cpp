// The lines OpenVPN's management interface sends, as the wait and `status`
// read them (TunnelTracker). The first byte says which command's reply
// the lines that are no notification answer ("state" or another).
// Property: the verdict is OpenVPN's first final word, by a second reading
// of each line: a CONNECTED state, a refusal, a fatal error or an exit on
// refused credentials, and nothing else; once given it never changes, and
// the report carries it. The hold shows only while no state was told after it.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/tunnel_tracker.hpp"
#include "support/harness.hpp"

namespace vanectl::fuzzing {
namespace {

std::vector<std::string_view> Fields(std::string_view record) {
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t comma = record.find(',', start);
    fields.push_back(record.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) return fields;
    start = comma + 1;
  }
}

std::optional<std::string_view> StateRecord(std::string_view line, ManagementReply replying) {
  constexpr std::string_view kNotice = ">STATE:";
  if (line.starts_with(kNotice)) return line.substr(kNotice.size());
  if (replying == ManagementReply::State && !line.starts_with('>')) return line;
  return std::nullopt;
}

std::optional<TunnelVerdict> FinalWordOf(std::string_view line, ManagementReply replying) {
  if (auto record = StateRecord(line, replying)) {
    const std::vector<std::string_view> fields = Fields(*record);
    const std::string_view name = fields.size() > 1 ? fields[1] : "";
    const std::string_view reason = fields.size() > 2 ? fields[2] : "";
    if (name == "CONNECTED") return reason == "ERROR" ? TunnelVerdict::UpWithErrors : TunnelVerdict::Up;
    if (name == "EXITING" && reason == "auth-failure") return TunnelVerdict::CredentialsRefused;
    return std::nullopt;
  }
  constexpr std::string_view kRefusal = ">PASSWORD:Verification Failed: ";
  if (line.starts_with(kRefusal)) {
    return line.substr(kRefusal.size()).starts_with("'Auth'") ? TunnelVerdict::CredentialsRefused
                                                              : TunnelVerdict::Fatal;
  }
  if (line.starts_with(">FATAL:")) {
    constexpr std::array<std::string_view, 3> kDevice = {"TUN/TAP", "TUNSETIFF", "/dev/net/tun"};
    for (std::string_view mark : kDevice) {
      if (line.find(mark, 7) != std::string_view::npos) return TunnelVerdict::NoTunnelDevice;
    }
    return TunnelVerdict::Fatal;
  }
  return std::nullopt;
}

ManagementReply ReplyOf(char selector) {
  constexpr std::array<ManagementReply, 2> kReplies = {ManagementReply::Other, ManagementReply::State};
  return kReplies[static_cast<unsigned char>(selector) % kReplies.size()];
}

}  // namespace
}  // namespace vanectl::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vanectl;
  using namespace vanectl::fuzzing;
  std::string_view bytes = AsText(data, size);
  if (bytes.empty()) return 0;
  const ManagementReply replying = ReplyOf(bytes.front());
  bytes.remove_prefix(1);

  TunnelTracker tracker;
  std::optional<TunnelVerdict> expected;
  bool held = false;
  for (const std::string& line : TextLines(bytes)) {
    tracker.Take(line, replying);
    if (!expected) expected = FinalWordOf(line, replying);
    if (line.starts_with(">HOLD:")) held = true;
    if (line.starts_with(">STATE:")) held = false;
    Require(tracker.Verdict() == expected, "the verdict is the first final word, and stays");
    Require((tracker.Phase() == TunnelPhase::Held) == held, "held exactly while no state came after the hold");
  }
  Require(tracker.Report(TunnelVerdict::NotUp).verdict == expected.value_or(TunnelVerdict::NotUp),
          "the report carries the verdict");
  return 0;
}
