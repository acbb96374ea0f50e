// Adds the resolv.conf update hooks to an OpenVPN configuration, so that
// name lookups use the VPN's DNS servers while the tunnel is up.
#pragma once

#include <string>
#include <vector>

#include "common/constants.hpp"
#include "common/error.hpp"

namespace vanectl {

class DNSHooks {
 public:
  DNSHooks() = default;
  // The update script to use, and the one to use when that one is missing.
  DNSHooks(std::string script, std::string fallbackScript);

  // Puts the hook block for the first update script present after the line
  // that follows the first "auth-user-pass" line. Without any script the file
  // is left alone; without a match it is still rewritten (line ends become
  // "\n" throughout).
  Status appendDNSLeakConfiguration(const std::string& path) const;

  // k + 1 when the k-th line (from 1) is the first to contain
  // "auth-user-pass"; -1 when none does.
  Result<int> getLineInFile(const std::string& path) const;

  // Rewrites the file's lines, each ended by "\n", with `text` before the
  // line at the 0-based `position` (nowhere when no line has it). The new
  // content replaces the old at once: never a half-written file.
  Status insertStringToFile(const std::string& path, const std::string& text, int position) const;

  Result<std::vector<std::string>> file2lines(const std::string& path) const;

  // Lines end at "\n", one "\r" before it is dropped, a final line without
  // "\n" counts when not empty; a line over 65,535 bytes before its "\n" is
  // an error.
  Result<std::vector<std::string>> linesFromReader(int fd, const std::string& what) const;

 private:
  std::string script_{constants::kUpdateResolvConfScript};
  std::string fallbackScript_{constants::kUpdateResolvConfFallback};
};

}  // namespace vanectl
