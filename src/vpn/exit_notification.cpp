#include "vpn/exit_notification.hpp"

#include <algorithm>
#include <cstdint>
#include <string>

#include "common/decimal.hpp"
#include "vpn/openvpn_reader.hpp"

namespace vanectl {

namespace {

// Far above what a service ships (1 to 5): a larger count is taken as this.
constexpr std::int64_t kMostNotifications = 60;

struct Goodbye {
  std::int64_t notifications = 0;
  bool overTcp = false;
};

}  // namespace

std::chrono::seconds ExitNotificationTime(std::string_view text) {
  Goodbye goodbye;
  auto read = ReadConfigurationDirectives(text, "the configuration", [&](const ConfigurationDirective& directive) {
    const auto words = AppliedWords(directive.words);
    if (directive.isInline || words.empty()) return Status();
    const std::string_view name = DirectiveName(words.front());
    if (name == "proto" && words.size() > 1) goodbye.overTcp = words[1].starts_with("tcp");
    if (name == "explicit-exit-notify") {
      // OpenVPN reads a count that is no number as 0: no notification.
      goodbye.notifications = words.size() > 1 ? ParseDecimal(words[1]).value_or(0) : 1;
    }
    return Status();
  });
  if (!read || goodbye.overTcp) return std::chrono::seconds::zero();
  return std::chrono::seconds(std::clamp<std::int64_t>(goodbye.notifications, 0, kMostNotifications));
}

}  // namespace vanectl
