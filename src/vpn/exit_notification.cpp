#include "vpn/exit_notification.hpp"

#include <algorithm>
#include <cstdint>
#include <string>

#include "common/decimal.hpp"
#include "vpn/openvpn_reader.hpp"
#include "vpn/transport_protocol.hpp"

namespace vanectl {

namespace {

// Far above what a service ships (1 to 5): a larger count is taken as this.
constexpr std::int64_t kMostNotifications = 60;

}  // namespace

std::chrono::seconds ExitNotificationTime(std::string_view text) {
  std::int64_t notifications = 0;
  auto read = ReadConfigurationDirectives(text, "the configuration", [&](const ConfigurationDirective& directive) {
    const auto words = AppliedWords(directive.words);
    if (directive.isInline || words.empty()) return Status();
    const std::string_view name = DirectiveName(words.front());
    if (name == "explicit-exit-notify") {
      // OpenVPN reads a count that is no number as 0: no notification.
      notifications = words.size() > 1 ? ParseDecimal(words[1]).value_or(0) : 1;
    }
    return Status();
  });
  if (!read || RunsOverTcp(text)) return std::chrono::seconds::zero();
  return std::chrono::seconds(std::clamp<std::int64_t>(notifications, 0, kMostNotifications));
}

}  // namespace vanectl
