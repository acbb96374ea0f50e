// Follows OpenVPN's tunnel through the lines of its management interface:
// the state notifications, the log, the refusals and fatal errors. It reads
// text only, so the wait, `status` and the fuzzer share it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/tunnel_report.hpp"

namespace vanectl {

// What a line that is no notification (">...") answers: a record of the
// "state" command looks like any other reply's line, so the asker says
// whether it sent that command.
enum class ManagementReply { Other, State };

class TunnelTracker {
 public:
  // Takes one line without its line end; a line it cannot read changes nothing.
  void Take(std::string_view line, ManagementReply replying = ManagementReply::Other);

  TunnelPhase Phase() const { return held_ ? TunnelPhase::Held : phase_; }
  // Set once OpenVPN's word is final: the tunnel is up, or it will not come
  // up by OpenVPN's own doing (refused credentials, a fatal error).
  std::optional<TunnelVerdict> Verdict() const { return verdict_; }
  // The report: the verdict, else `otherwise`, with the words that explain it.
  TunnelReport Report(TunnelVerdict otherwise) const;

 private:
  void TakeState(std::string_view record);
  void TakeLog(std::string_view record);
  void TakePasswordNotice(std::string_view notice);
  void TakeFatal(std::string_view text);
  void Decide(TunnelVerdict verdict, std::string_view words);
  std::string Explanation() const;

  TunnelPhase phase_ = TunnelPhase::Starting;
  bool held_ = false;
  std::optional<TunnelVerdict> verdict_;
  std::string finalWords_;  // of the verdict: the fatal error, the server's reason for a refusal
  std::string lastError_;   // the last error OpenVPN logged
  std::string reason_;      // of the last reconnection or of the exit
};

}  // namespace vanectl
