// The block of directives vanectl adds to an OpenVPN configuration before
// OpenVPN starts: the DNS hook's lines, which have OpenVPN call the
// distribution's update script, and the lines that keep IPv6 inside the
// tunnel. One block, placed once, where OpenVPN reads it as directives.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/error.hpp"
#include "vpn/dns_hooks.hpp"
#include "vpn/openvpn_reader.hpp"

namespace vanectl {

// The block's text: the lines calling `dns`'s script when there is one, then
// `ipv6Lines`, each ended by "\n", then an empty line. Empty when there is
// nothing to add.
std::string HookBlock(const std::optional<DnsHook>& dns, std::span<const std::string> ipv6Lines);

// A configuration with the hook block in it.
struct HookedText {
  std::string text;
  std::size_t blockStart = 0;  // the number of lines before the block
};

// The text read, with every line ended by "\n" and `block` before the line
// after the line that follows the first line containing "auth-user-pass";
// when no line contains it, or the file has no line at that place, after
// the last line. Where that place is inside an inline block, or
// <connection> block, of a text OpenVPN reads whole, the block goes after
// that block's closing line instead. A line over 64 KiB with its line end
// is the error of the reading's lines.
Result<HookedText> AddHookBlock(const ConfigurationReading& reading, std::string_view block);

// Reads `hooked` as OpenVPN will, and fails unless every line of `block`
// but the empty one is a directive of its own there: a line inside an
// inline block would be a certificate's text, and the tunnel would come up
// without the DNS hooks or the IPv6 routes while the run reported it whole.
Status CheckHookBlockIsRead(const HookedText& hooked, std::string_view block, const std::string& path);

}  // namespace vanectl
