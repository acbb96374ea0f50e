#include "host/tunnel_tracker.hpp"

#include <array>
#include <utility>

#include "common/text.hpp"

namespace vanectl {

namespace {

constexpr std::string_view kStateNotice = ">STATE:";
constexpr std::string_view kLogNotice = ">LOG:";
constexpr std::string_view kPasswordNotice = ">PASSWORD:";
constexpr std::string_view kFatalNotice = ">FATAL:";
constexpr std::string_view kHoldNotice = ">HOLD:";

// A refused secret: the user name and password are 'Auth'; a private key's
// passphrase would be 'Private Key'.
constexpr std::string_view kVerificationFailed = "Verification Failed: ";
constexpr std::string_view kAccountCredentials = "'Auth'";
// The reason an exit after refused credentials gives.
constexpr std::string_view kAuthFailureExit = "auth-failure";
// CONNECTED's second field when a step of the start failed.
constexpr std::string_view kConnectedWithErrors = "ERROR";
// A fatal error of the tunnel device's, as the Linux driver code words it.
constexpr std::array<std::string_view, 3> kTunnelDeviceMarks = {"TUN/TAP", "TUNSETIFF", "/dev/net/tun"};
// A log record's flags: I information, F fatal, N non-fatal error, W
// warning, D debug; F and N mark errors.
constexpr std::string_view kLogFlags = "IFNWD";
constexpr std::string_view kErrorFlags = "FN";

constexpr std::array<std::pair<std::string_view, TunnelPhase>, 12> kPhases = {{
    {"CONNECTING", TunnelPhase::Starting},
    {"RESOLVE", TunnelPhase::Resolving},
    {"TCP_CONNECT", TunnelPhase::ConnectingTcp},
    {"WAIT", TunnelPhase::Waiting},
    {"AUTH", TunnelPhase::Authenticating},
    {"AUTH_PENDING", TunnelPhase::AuthPending},
    {"GET_CONFIG", TunnelPhase::GettingSettings},
    {"ASSIGN_IP", TunnelPhase::AssigningAddress},
    {"ADD_ROUTES", TunnelPhase::AddingRoutes},
    {"CONNECTED", TunnelPhase::Up},
    {"RECONNECTING", TunnelPhase::Reconnecting},
    {"EXITING", TunnelPhase::Exiting},
}};

// The text before the first comma, and the rest after it.
std::pair<std::string_view, std::string_view> SplitField(std::string_view text) {
  const std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) return {text, {}};
  return {text.substr(0, comma), text.substr(comma + 1)};
}

bool Mentions(std::string_view text, std::string_view what) { return text.find(what) != std::string_view::npos; }

// A server's reason for a refusal, as the notice quotes it: " ['reason']".
std::string_view QuotedReason(std::string_view text) {
  text = TrimSpace(text);
  if (text.starts_with("['") && text.ends_with("']")) text = text.substr(2, text.size() - 4);
  return text;
}

}  // namespace

void TunnelTracker::Take(std::string_view line, ManagementReply replying) {
  if (line.starts_with(kStateNotice)) {
    held_ = false;  // states are told only once OpenVPN runs free
    TakeState(line.substr(kStateNotice.size()));
  } else if (line.starts_with(kLogNotice)) {
    TakeLog(line.substr(kLogNotice.size()));
  } else if (line.starts_with(kPasswordNotice)) {
    TakePasswordNotice(line.substr(kPasswordNotice.size()));
  } else if (line.starts_with(kFatalNotice)) {
    TakeFatal(line.substr(kFatalNotice.size()));
  } else if (line.starts_with(kHoldNotice)) {
    held_ = true;
  } else if (!line.starts_with('>') && replying == ManagementReply::State) {
    TakeState(line);
  }
}

// "time,NAME,reason,..." of a state record.
void TunnelTracker::TakeState(std::string_view record) {
  const auto [name, fields] = SplitField(SplitField(record).second);
  const auto reason = SplitField(fields).first;
  for (const auto& [known, phase] : kPhases) {
    if (name != known) continue;
    phase_ = phase;
    if (phase == TunnelPhase::Up) {
      Decide(reason == kConnectedWithErrors ? TunnelVerdict::UpWithErrors : TunnelVerdict::Up, lastError_);
    }
    if (phase == TunnelPhase::Reconnecting || phase == TunnelPhase::Exiting) reason_ = reason;
    if (phase == TunnelPhase::Exiting && reason == kAuthFailureExit) Decide(TunnelVerdict::CredentialsRefused, {});
  }
}

// "time,flags,message" of a log record; the message may hold commas.
void TunnelTracker::TakeLog(std::string_view record) {
  const auto [flags, message] = SplitField(SplitField(record).second);
  const bool readable = flags.find_first_not_of(kLogFlags) == std::string_view::npos;
  if (readable && flags.find_first_of(kErrorFlags) != std::string_view::npos && !message.empty()) lastError_ = message;
}

void TunnelTracker::TakePasswordNotice(std::string_view notice) {
  if (!notice.starts_with(kVerificationFailed)) return;
  const std::string_view secret = notice.substr(kVerificationFailed.size());
  if (secret.starts_with(kAccountCredentials)) {
    Decide(TunnelVerdict::CredentialsRefused, QuotedReason(secret.substr(kAccountCredentials.size())));
  } else {
    Decide(TunnelVerdict::Fatal, notice);
  }
}

void TunnelTracker::TakeFatal(std::string_view text) {
  bool device = false;
  for (std::string_view mark : kTunnelDeviceMarks) device = device || Mentions(text, mark);
  Decide(device ? TunnelVerdict::NoTunnelDevice : TunnelVerdict::Fatal, text);
}

// The first final word stands: a fatal error after a refusal is its echo.
void TunnelTracker::Decide(TunnelVerdict verdict, std::string_view words) {
  if (verdict_) return;
  verdict_ = verdict;
  finalWords_ = words;
}

// A final word explains itself; while OpenVPN tries, its last error, else
// the reason it gave for starting over, says most.
TunnelReport TunnelTracker::Report(TunnelVerdict otherwise) const {
  return {.verdict = verdict_.value_or(otherwise), .phase = Phase(), .detail = Explanation()};
}

std::string TunnelTracker::Explanation() const {
  if (verdict_) return finalWords_;
  return lastError_.empty() ? reason_ : lastError_;
}

}  // namespace vanectl
