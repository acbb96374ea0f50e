// Adds the resolv.conf update hooks to an OpenVPN configuration, so that
// name lookups use the VPN's DNS servers while the tunnel is up.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/constants.hpp"
#include "common/error.hpp"

namespace vanectl {

class DnsHooks {
 public:
  // The update script to use, and the one to use when that one is missing.
  explicit DnsHooks(std::string script = std::string(constants::kUpdateResolvConfScript),
                    std::string fallbackScript = std::string(constants::kUpdateResolvConfFallback));

  // The first script that may exist (a path that cannot be looked at counts
  // as there); none when neither does, and then the configuration is left
  // as it came.
  std::optional<std::string> ChooseScript() const;

 private:
  std::string script_;
  std::string fallbackScript_;
};

// `text`, the content of the file at `path`, with every line ended by "\n"
// and the hook block calling `script` before the line after the line that
// follows the first line containing "auth-user-pass"; nothing goes in when
// no line contains it, or when the file has no line at that place. A line
// over 64 KiB with its line end is an error naming `path`.
Result<std::string> AddHookBlock(std::string_view text, std::string_view script, const std::string& path);

}  // namespace vanectl
