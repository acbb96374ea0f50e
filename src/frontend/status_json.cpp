#include "frontend/status_json.hpp"

#include <array>
#include <filesystem>
#include <string_view>

#include "common/constants.hpp"
#include "common/json.hpp"
#include "frontend/dns_warning.hpp"
#include "frontend/failure_path.hpp"
#include "frontend/ipv6_warning.hpp"
#include "vpn/transport_protocol.hpp"

namespace vanectl {

namespace {

// OpenVPN's own name for the step its tunnel is at, as its management
// interface gives it, in lower case; "held" while it waits for a release.
std::string_view OpenVpnStateWord(TunnelPhase phase) {
  switch (phase) {
    case TunnelPhase::Starting: return "connecting";
    case TunnelPhase::Held: return "held";
    case TunnelPhase::Resolving: return "resolve";
    case TunnelPhase::ConnectingTcp: return "tcp_connect";
    case TunnelPhase::Waiting: return "wait";
    case TunnelPhase::Authenticating: return "auth";
    case TunnelPhase::AuthPending: return "auth_pending";
    case TunnelPhase::GettingSettings: return "get_config";
    case TunnelPhase::AssigningAddress: return "assign_ip";
    case TunnelPhase::AddingRoutes: return "add_routes";
    case TunnelPhase::Up: return "connected";
    case TunnelPhase::Reconnecting: return "reconnecting";
    case TunnelPhase::Exiting: return "exiting";
  }
  return "connecting";
}

std::string_view DnsFindingName(DnsGap gap) {
  switch (gap) {
    case DnsGap::None: return "none";
    case DnsGap::NoScript: return "no-update-script";
    case DnsGap::NoResolvconf: return "no-resolvconf";
    case DnsGap::ResolvConfNotResolvconfs: return "resolv-conf-not-resolvconfs";
    case DnsGap::ResolvedWithoutScript: return "resolved-without-script";
    case DnsGap::TunnelServersUnused: return "tunnel-servers-unused";
  }
  return "none";
}

std::string_view Ipv6FindingName(Ipv6Gap gap) {
  switch (gap) {
    case Ipv6Gap::None: return "none";
    case Ipv6Gap::TunnelWithoutIpv6: return "tunnel-without-ipv6";
    case Ipv6Gap::Bypassed: return "bypassed";
    case Ipv6Gap::CutOff: return "cut-off";
  }
  return "none";
}

// A finding as programs read it: its name, and the lines the text status
// warns with.
Json Finding(std::string_view name, const std::vector<std::string>& warning) {
  return Json{{"finding", name}, {"warning", warning}};
}

template <class Value>
Json ValueOrNull(const Result<Value>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// "connected" once OpenVPN says its tunnel is up (or, when it cannot be
// asked, once the service sees the traffic protected), "connecting" while
// our OpenVPN runs without it.
std::string_view ConnectionState(const std::optional<TunnelReport>& tunnel, bool secured) {
  if (!tunnel) return "disconnected";
  switch (tunnel->verdict) {
    case TunnelVerdict::Up:
    case TunnelVerdict::UpWithErrors: return "connected";
    case TunnelVerdict::StateUnknown: return secured ? "connected" : "connecting";
    default: return "connecting";
  }
}

// The location is the directory the configuration was unpacked into.
Json LocationOf(const Session& session, const Result<std::string>& configurationFile) {
  if (!configurationFile) return nullptr;
  const std::filesystem::path locationDirectory = std::filesystem::path(*configurationFile).parent_path();
  if (locationDirectory.parent_path() != session.dataDirectory.ConfigurationDirectory()) return nullptr;
  return locationDirectory.filename().string();
}

Json ProtocolOf(const Result<std::string>& configuration) {
  if (!configuration) return nullptr;
  return RunsOverTcp(*configuration) ? "tcp" : "udp";
}

// What our running OpenVPN tells of itself and of the machine's routes.
Json TunnelFields(Session& session, const VpnHandle& vpn) {
  VpnProcess& process = session.vpnProcess;
  const Result<std::string> device = process.TunnelDevice(vpn);
  const Result<TrafficCounts> counts = process.ReadTrafficCounts(vpn);
  const DnsPlan plan = session.dnsHooks.Plan();
  const DnsGap dns = FindDnsGap(session, device, plan);
  Json fields = {
      {"location", LocationOf(session, process.ConfigurationFile(vpn))},
      {"protocol", ProtocolOf(process.ReadConfiguration(vpn))},
      {"pid", vpn.pid},
      {"device", ValueOrNull(device)},
      {"bytesReceived", counts ? Json(counts->received) : Json(nullptr)},
      {"bytesSent", counts ? Json(counts->sent) : Json(nullptr)},
      {"dns", Finding(DnsFindingName(dns), DnsWarning(dns, plan, device.value_or("")))},
      {"ipv6", nullptr},
  };
  if (device) {
    const Ipv6Check ipv6 = session.ipv6Routes.Check(*device);
    fields["ipv6"] = Finding(Ipv6FindingName(ipv6.gap), Ipv6Warning(ipv6, *device, session.invocationName));
  }
  return fields;
}

// The keys TunnelFields gives, null without an OpenVPN of ours, so that
// every object has the same keys.
constexpr auto kTunnelKeys = std::to_array<std::string_view>(
    {"location", "protocol", "pid", "device", "bytesReceived", "bytesSent", "dns", "ipv6"});

}  // namespace

ExitCode PrintStatusJson(Session& session, const std::optional<VpnHandle>& running) {
  const Result<UserInfo> answer = session.api.CheckConnectionStatus();
  std::optional<TunnelReport> tunnel;
  if (running) tunnel = session.vpnProcess.ReadTunnelState(*running);
  const bool secured = answer && answer->secured;

  Json status = {
      {"version", constants::kStatusJsonVersion},
      {"state", ConnectionState(tunnel, secured)},
      {"openvpnState", tunnel && tunnel->verdict != TunnelVerdict::StateUnknown ? Json(OpenVpnStateWord(tunnel->phase))
                                                                                : Json(nullptr)},
      {"secured", answer ? Json(answer->secured) : Json(nullptr)},
      {"ip", answer && !answer->ip.empty() ? Json(answer->ip) : Json(nullptr)},
      {"serviceError", answer ? Json(nullptr) : Json(answer.error().Cause())},
  };
  for (std::string_view key : kTunnelKeys) status[key] = nullptr;
  if (running) status.update(TunnelFields(session, *running));
  session.console.PrintLine(DumpJson(status));
  return answer ? ExitCode::Success : ReportFailure(session, answer.error());
}

}  // namespace vanectl
