// Adds the resolv.conf update hooks to an OpenVPN configuration, so that
// name lookups use the VPN's DNS servers while the tunnel is up.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "common/constants.hpp"
#include "common/error.hpp"

namespace vanectl {

class DnsHooks {
 public:
  // The update script to use, and the one to use when that one is missing.
  explicit DnsHooks(std::string script = std::string(constants::kUpdateResolvConfScript),
                    std::string fallbackScript = std::string(constants::kUpdateResolvConfFallback));

  // Puts the hook block for the first update script present after the line
  // that follows the first "auth-user-pass" line. Without any script the file
  // is left alone; without a match it is still rewritten (line ends become
  // "\n" throughout).
  Status AddTo(const std::string& path) const;

 private:
  std::string script_;
  std::string fallbackScript_;
};

// The 0-based index of the line the hook block goes before: the one after
// the line that follows the first line containing "auth-user-pass"; none
// when no line does.
Result<std::optional<std::size_t>> HookLineIndex(const std::string& path);

// Rewrites the file's lines, each ended by "\n", with `text` before the line
// at `index` (nowhere when there is no such line). The new content replaces
// the old at once: never a half-written file.
Status InsertBeforeLine(const std::string& path, const std::string& text, std::optional<std::size_t> index);

}  // namespace vanectl
