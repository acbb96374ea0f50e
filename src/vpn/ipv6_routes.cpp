#include "vpn/ipv6_routes.hpp"

#include <optional>

#include "common/constants.hpp"
#include "common/contains.hpp"
#include "vpn/openvpn_reader.hpp"

namespace vanectl {

namespace {

// The routes OpenVPN's "redirect-gateway ipv6" adds: every address the
// internet uses, in pieces more specific than any default route.
constexpr std::array<std::string_view, 4> kIpv6InternetRoutes = {"::/3", "2000::/4", "3000::/4", "fc00::/7"};

namespace c = constants;

constexpr std::string_view kRedirectGateway = "redirect-gateway";

// What a configuration decides about the tunnel's routes by its own
// directives.
class ConfiguredRoutes {
 public:
  void Take(const ConfigurationDirective& directive) {
    const std::vector<std::string>& words = directive.words;
    if (directive.isInline || words.empty()) return;
    const std::string& name = words.front();
    if (name == "ifconfig-ipv6" || name == "route-ipv6" || name == "block-ipv6") setsIpv6_ = true;
    if ((name == kRedirectGateway || name == "redirect-private") && Contains(words, "ipv6")) setsIpv6_ = true;
    if (name == kRedirectGateway && !Contains(words, "!ipv4")) redirectsIpv4_ = true;
    if (name == "client" || name == "pull") pulls_ = true;
    if (name == "route-nopull") refusesPushedRedirect_ = true;
    if (name == "pull-filter") TakeFilter(words);
  }

  bool SetsIpv6() const { return setsIpv6_; }

  // Neither takes the IPv4 default route itself nor lets the server push it.
  bool KeepsIpv4DefaultOut() const {
    return !redirectsIpv4_ && (!pulls_ || refusesPushedRedirect_ || filterRefusesRedirect_.value_or(false));
  }

 private:
  // OpenVPN holds each pushed option against the filters in order, and the
  // first whose text begins the option decides; a filter whose text begins
  // "redirect-gateway" decides for every pushed form of it. Longer texts
  // catch some forms only, and are passed over.
  void TakeFilter(const std::vector<std::string>& words) {
    if (filterRefusesRedirect_ || words.size() < 3 || !kRedirectGateway.starts_with(words[2])) return;
    filterRefusesRedirect_ = words[1] != "accept";
  }

  bool setsIpv6_ = false;
  bool redirectsIpv4_ = false;
  bool pulls_ = false;
  bool refusesPushedRedirect_ = false;
  std::optional<bool> filterRefusesRedirect_;
};

}  // namespace

Result<std::vector<std::string>> Ipv6LinesFor(const ConfigurationReading& reading, const Ipv6Facts& machine) {
  if (!machine.routesToInternet || !machine.newDevicesGetIpv6) return std::vector<std::string>{};
  if (!reading.read) return std::unexpected(reading.read.error());
  ConfiguredRoutes configured;
  for (const ConfigurationDirective& directive : reading.directives) configured.Take(directive);
  if (configured.SetsIpv6() || configured.KeepsIpv4DefaultOut()) return std::vector<std::string>{};
  return TunnelIpv6Lines();
}

Ipv6Routes::Ipv6Routes(const NetworkSetup& machine) : machine_(machine) {}

Ipv6Facts Ipv6Routes::Facts() const {
  const bool routesToInternet = machine_.RouteTo(std::string(c::kIpv6RouteProbe)).has_value();
  return {.routesToInternet = routesToInternet,
          .newDevicesGetIpv6 = routesToInternet && !machine_.Ipv6Disabled(std::string(c::kNewDevices))};
}

Ipv6Check Ipv6Routes::Check(const std::string& device) const {
  auto ipv6 = machine_.RouteTo(std::string(c::kIpv6RouteProbe));
  if (!ipv6) return {};  // no IPv6 to the internet: nothing leaks, nothing is cut off
  auto ipv4 = machine_.RouteTo(std::string(c::kIpv4RouteProbe));
  const bool ipv4Follows = ipv4 && ipv4->device == device;
  const bool ipv6Follows = ipv6->device == device;
  if (ipv4Follows && !ipv6Follows) {
    return {.gap = machine_.Ipv6Disabled(device) ? Ipv6Gap::TunnelWithoutIpv6 : Ipv6Gap::Bypassed,
            .exit = ipv6->device};
  }
  // From our address, IPv6 ends at a server that gave the tunnel none.
  if (!ipv4Follows && ipv6Follows && ipv6->source == c::kTunnelIpv6Address) return {.gap = Ipv6Gap::CutOff};
  return {};
}

std::vector<std::string> TunnelIpv6Lines() {
  std::vector<std::string> lines{"ifconfig-ipv6 " + std::string(c::kTunnelIpv6Address) +
                                 std::string(c::kTunnelIpv6Prefix) + " " + std::string(c::kTunnelIpv6Peer)};
  for (const std::string_view route : kIpv6InternetRoutes) lines.push_back("route-ipv6 " + std::string(route));
  return lines;
}

}  // namespace vanectl
