// `status --json`: what programs read of the connection, whatever state it
// is in, with the same keys every time.
#include <gtest/gtest.h>

#include "common/constants.hpp"
#include "frontend/support/session_fixture.hpp"

namespace vanectl {
namespace {

using testing_support::ConnectionStatus;
using testing_support::FakeTransport;
using testing_support::FakeVpnProcess;
using testing_support::SessionFixture;

class StatusJson : public SessionFixture {
 protected:
  void SetUp() override {
    AgreeToReports(false);
    StoreTokens();
    transport_.Script("GET /v1/server/user", ConnectionStatus(true));
  }

  // Our OpenVPN runs Frankfurt's TCP configuration on tun0.
  void RunFrankfurtOverTcp() {
    LeaveOpenVpnRecorded(/*running=*/true);
    vpnProcess_.configurationFile = Data("configs/de-fra/de-fra-tcp.ovpn");
    vpnProcess_.configuration = "client\nproto tcp-client\nremote 192.0.2.10 443\n";
    vpnProcess_.liveCounts = TrafficCounts{.received = 40960, .sent = 2048};
  }

  // The object printed, checked to be the one line of standard output.
  Json Status(ExitCode expected = ExitCode::Success) {
    auto outcome = Run({"vanectl", "status", "--json"});
    EXPECT_EQ(outcome.exitCode, expected);
    EXPECT_EQ(outcome.Lines().size(), 1u) << outcome.output;
    return Json::parse(outcome.output);
  }
};

TEST_F(StatusJson, ConnectedTunnelWithItsLiveCounts) {
  RunFrankfurtOverTcp();
  const Json expected = {
      {"version", 1},
      {"state", "connected"},
      {"openvpnState", "connected"},
      {"secured", true},
      {"ip", "198.18.0.2"},
      {"serviceError", nullptr},
      {"location", "de-fra"},
      {"protocol", "tcp"},
      {"pid", FakeVpnProcess::kStartedPid},
      {"device", "tun0"},
      {"bytesReceived", 40960},
      {"bytesSent", 2048},
      {"dns", {{"finding", "none"}, {"warning", Json::array()}}},
      {"ipv6", {{"finding", "none"}, {"warning", Json::array()}}},
  };
  EXPECT_EQ(Status(), expected);
}

// Without an OpenVPN of ours every key is there, null where only a running
// one could tell.
TEST_F(StatusJson, DisconnectedHasTheSameKeys) {
  RunFrankfurtOverTcp();
  const Json connected = Status();
  EndLeftOpenVpn();
  transport_.Script("GET /v1/server/user", ConnectionStatus(false));
  const Json disconnected = Status();
  ASSERT_EQ(disconnected.size(), connected.size()) << disconnected;
  for (const auto& [key, value] : connected.items()) EXPECT_TRUE(disconnected.contains(key)) << key;
  EXPECT_EQ(disconnected["state"], "disconnected");
  EXPECT_EQ(disconnected["secured"], false);
  for (const char* key : {"openvpnState", "location", "protocol", "pid", "device", "bytesReceived", "dns", "ipv6"}) {
    EXPECT_TRUE(disconnected[key].is_null()) << key;
  }
}

// The state follows OpenVPN's word on its tunnel; the service's answer
// decides only when OpenVPN cannot be asked.
TEST_F(StatusJson, StateFollowsOpenVpnsWord) {
  struct Case {
    TunnelReport tunnel;
    bool secured;
    std::string state;
    Json openvpnState;
  };
  const Case cases[] = {
      {{.verdict = TunnelVerdict::NotUp, .phase = TunnelPhase::Reconnecting, .detail = "ping-restart"},
       false,
       "connecting",
       "reconnecting"},
      {{.verdict = TunnelVerdict::NotUp, .phase = TunnelPhase::Held, .detail = ""}, false, "connecting", "held"},
      {{.verdict = TunnelVerdict::NotUp, .phase = TunnelPhase::Waiting, .detail = ""}, true, "connecting", "wait"},
      {{.verdict = TunnelVerdict::UpWithErrors, .phase = TunnelPhase::Up, .detail = ""},
       true,
       "connected",
       "connected"},
      {{.verdict = TunnelVerdict::StateUnknown, .phase = TunnelPhase::Starting, .detail = ""},
       true,
       "connected",
       nullptr},
      {{.verdict = TunnelVerdict::StateUnknown, .phase = TunnelPhase::Starting, .detail = ""},
       false,
       "connecting",
       nullptr},
  };
  RunFrankfurtOverTcp();
  for (const Case& c : cases) {
    vpnProcess_.state = c.tunnel;
    transport_.Script("GET /v1/server/user", ConnectionStatus(c.secured));
    const Json status = Status();
    EXPECT_EQ(status["state"], c.state) << status;
    EXPECT_EQ(status["openvpnState"], c.openvpnState) << status;
  }
}

// The object comes even when the service cannot be asked: "secured" is
// null, the reason beside it, and the exit status that of the text.
TEST_F(StatusJson, ServiceThatCannotBeAsked) {
  RunFrankfurtOverTcp();
  transport_.Script("GET /v1/server/user", FakeTransport::Answer{.status = 503, .body = ""});
  resolver_.answer = Fail("lookup 198.51.100.53: no such host");
  const Json status = Status(ExitCode::StatusUnavailable);
  EXPECT_TRUE(status["secured"].is_null());
  EXPECT_TRUE(status["ip"].is_null());
  EXPECT_FALSE(status["serviceError"].get<std::string>().empty());
  EXPECT_EQ(status["state"], "connected");  // OpenVPN's own word still counts
  EXPECT_EQ(status["bytesReceived"], 40960);
}

// A finding carries the very lines the text status warns with.
TEST_F(StatusJson, FindingsAreTheTextWarnings) {
  RunFrankfurtOverTcp();
  machine_.present.clear();  // no DNS update script at all
  // The tunnel takes IPv4; IPv6 leaves through the uplink.
  network_.routes[std::string(constants::kIpv4RouteProbe)] = {.device = "tun0", .source = "10.8.0.2"};
  network_.routes[std::string(constants::kIpv6RouteProbe)] = {.device = "eth0", .source = "2001:db8::2"};
  const std::vector<std::string> warned = Run({"vanectl", "status"}).ErrorLines();
  const Json status = Status();
  EXPECT_EQ(status["dns"]["finding"], "no-update-script");
  EXPECT_EQ(status["ipv6"]["finding"], "bypassed");
  std::vector<std::string> findings = status["dns"]["warning"];
  const std::vector<std::string> ipv6 = status["ipv6"]["warning"];
  findings.insert(findings.end(), ipv6.begin(), ipv6.end());
  EXPECT_EQ(findings, warned);
}

TEST_F(StatusJson, TakesNoOtherOption) {
  auto outcome = Run({"vanectl", "status", "--yaml"});
  EXPECT_EQ(outcome.exitCode, ExitCode::Usage);
  EXPECT_EQ(outcome.ErrorLines(), std::vector<std::string>{"Unknown option: --yaml"});
}

}  // namespace
}  // namespace vanectl
