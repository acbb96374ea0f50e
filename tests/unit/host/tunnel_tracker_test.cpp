// OpenVPN's management lines as the tracker reads them: the lines come from
// real OpenVPN 2.6 runs against the end-to-end sandbox's servers.
#include "host/tunnel_tracker.hpp"

#include "support/tunnel_report_print.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vanectl {
namespace {

struct TrackCase {
  std::string name;
  std::vector<std::string> lines;
  TunnelReport report;  // NotUp: no verdict yet
};

class Tracking : public testing::TestWithParam<TrackCase> {};

TEST_P(Tracking, ReadsVerdictPhaseAndWords) {
  TunnelTracker tracker;
  for (const std::string& line : GetParam().lines) tracker.Take(line);
  const TunnelReport& expected = GetParam().report;
  EXPECT_EQ(tracker.Verdict(),
            expected.verdict == TunnelVerdict::NotUp ? std::nullopt : std::optional(expected.verdict));
  EXPECT_EQ(tracker.Report(TunnelVerdict::NotUp), expected);
}

const std::string kHold = ">HOLD:Waiting for hold release:0";
const std::string kHandshakeFailed =
    ">LOG:1797542371,N,TLS Error: TLS key negotiation failed to occur within 60 seconds (check your network "
    "connectivity)";

INSTANTIATE_TEST_SUITE_P(
    Lines, Tracking,
    testing::Values(
        TrackCase{"Held",
                  {">INFO:OpenVPN Management Interface Version 5 -- type 'help' for more info", kHold},
                  {.verdict = TunnelVerdict::NotUp, .phase = TunnelPhase::Held, .detail = ""}},
        TrackCase{"Up",
                  {kHold, "SUCCESS: hold release succeeded", ">STATE:1797542504,WAIT,,,,,,",
                   ">STATE:1797542504,AUTH,,,,,,", ">STATE:1797542504,ASSIGN_IP,,198.18.0.2,,,,",
                   ">STATE:1797542504,CONNECTED,SUCCESS,198.18.0.2,127.0.0.1,1194,,"},
                  {.verdict = TunnelVerdict::Up, .phase = TunnelPhase::Up, .detail = ""}},
        // "Initialization Sequence Completed With Errors"
        TrackCase{"UpWithErrors",
                  {">LOG:1797542504,N,ERROR: Linux route add command failed",
                   ">STATE:1797542504,CONNECTED,ERROR,10.8.0.2,,,,"},
                  {.verdict = TunnelVerdict::UpWithErrors,
                   .phase = TunnelPhase::Up,
                   .detail = "ERROR: Linux route add command failed"}},
        TrackCase{"CredentialsRefused",
                  {">STATE:1797542304,AUTH,,,,,,", ">LOG:1797542304,,AUTH: Received control message: AUTH_FAILED",
                   ">PASSWORD:Verification Failed: 'Auth'",
                   ">LOG:1797542304,I,SIGTERM[soft,auth-failure] received, process exiting",
                   ">STATE:1797542304,EXITING,auth-failure,,,,,"},
                  {.verdict = TunnelVerdict::CredentialsRefused, .phase = TunnelPhase::Exiting, .detail = ""}},
        TrackCase{"CredentialsRefusedWithTheServersReason",
                  {">PASSWORD:Verification Failed: 'Auth' ['subscription expired']"},
                  {.verdict = TunnelVerdict::CredentialsRefused,
                   .phase = TunnelPhase::Starting,
                   .detail = "subscription expired"}},
        // Refused credentials seen only in the exit's reason.
        TrackCase{"ExitOnAuthFailure",
                  {">STATE:1797542304,EXITING,auth-failure,,,,,"},
                  {.verdict = TunnelVerdict::CredentialsRefused, .phase = TunnelPhase::Exiting, .detail = ""}},
        // A private key's passphrase is no account credential.
        TrackCase{"KeyPassphraseRefused",
                  {">PASSWORD:Verification Failed: 'Private Key'"},
                  {.verdict = TunnelVerdict::Fatal,
                   .phase = TunnelPhase::Starting,
                   .detail = "Verification Failed: 'Private Key'"}},
        TrackCase{"NoTunnelDevice",
                  {">STATE:1797542483,AUTH,,,,,,",
                   ">LOG:1797542483,F,ERROR: Cannot ioctl TUNSETIFF tun: Inappropriate ioctl for device (errno=25)",
                   ">FATAL:ERROR: Cannot ioctl TUNSETIFF tun: Inappropriate ioctl for device (errno=25)"},
                  {.verdict = TunnelVerdict::NoTunnelDevice,
                   .phase = TunnelPhase::Authenticating,
                   .detail = "ERROR: Cannot ioctl TUNSETIFF tun: Inappropriate ioctl for device (errno=25)"}},
        TrackCase{"Fatal",
                  {">FATAL:Cannot load inline certificate file"},
                  {.verdict = TunnelVerdict::Fatal,
                   .phase = TunnelPhase::Starting,
                   .detail = "Cannot load inline certificate file"}},
        // The first final word stands.
        TrackCase{"FatalAfterRefusal",
                  {">PASSWORD:Verification Failed: 'Auth'", ">FATAL:exiting"},
                  {.verdict = TunnelVerdict::CredentialsRefused, .phase = TunnelPhase::Starting, .detail = ""}},
        // A server that never answers: OpenVPN keeps trying; the last error it
        // logged explains more than the reconnection's reason.
        TrackCase{"NoAnswer",
                  {">STATE:1797542311,WAIT,,,,,,",
                   ">LOG:1797542313,N,read UDPv4 [ECONNREFUSED]: Connection refused (fd=5,code=111)", kHandshakeFailed,
                   ">LOG:1797542371,I,SIGUSR1[soft,tls-error] received, process restarting",
                   ">STATE:1797542371,RECONNECTING,tls-error,,,,,", ">STATE:1797542372,WAIT,,,,,,",
                   ">LOG:1797542372,W,WARNING: a warning is no error"},
                  {.verdict = TunnelVerdict::NotUp,
                   .phase = TunnelPhase::Waiting,
                   .detail = "TLS Error: TLS key negotiation failed to occur within 60 seconds (check your network "
                             "connectivity)"}},
        TrackCase{"Reconnecting",
                  {">STATE:1797542505,RECONNECTING,ping-restart,,,,,"},
                  {.verdict = TunnelVerdict::NotUp, .phase = TunnelPhase::Reconnecting, .detail = "ping-restart"}},
        // Once released, states come as notifications and the hold is over.
        TrackCase{"Released",
                  {kHold, ">STATE:1797542504,RESOLVE,,,,,,"},
                  {.verdict = TunnelVerdict::NotUp, .phase = TunnelPhase::Resolving, .detail = ""}},
        // Replies to commands, echoes of notifications in the log, unknown
        // states and broken lines change nothing.
        TrackCase{"Noise",
                  {"1797542301,CONNECTED,SUCCESS,,,,,,", "END", "ERROR: unknown command", ">BYTECOUNT:1,2",
                   ">LOG:1797542293,,MANAGEMENT: >STATE:1797542293,CONNECTED,SUCCESS,198.18.0.2,127.0.0.1,1194,,",
                   ">STATE:", ">STATE:1", ">STATE:1,SLEEPING,,,", ">STATE:1,connected,SUCCESS", ">FATAL", ">LOG:1,F",
                   ">PASSWORD:Need 'Auth' username/password", "", ">"},
                  {.verdict = TunnelVerdict::NotUp, .phase = TunnelPhase::Starting, .detail = ""}}),
    [](const auto& instance) { return instance.param.name; });

// A state record looks like any reply's line (see "Noise"): the asker says
// it sent the "state" command.
TEST(TrackingReplies, ReadsStateRecordsAsAnswersToTheStateCommand) {
  TunnelTracker held;
  held.Take(kHold);
  held.Take("1797542490,CONNECTING,,,,,,", ManagementReply::State);
  held.Take("END", ManagementReply::State);
  EXPECT_EQ(held.Phase(), TunnelPhase::Held);  // a record of the past ends no hold

  TunnelTracker up;
  up.Take("1797542301,CONNECTED,SUCCESS,198.18.0.2,127.0.0.1,1194,,", ManagementReply::State);
  EXPECT_EQ(up.Report(TunnelVerdict::NotUp).phase, TunnelPhase::Up);
}

}  // namespace
}  // namespace vanectl
