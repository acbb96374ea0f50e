#include "vpn/configuration_preparation.hpp"

#include "common/constants.hpp"
#include "common/file_io.hpp"
#include "vpn/config_guard.hpp"
#include "vpn/hook_block.hpp"
#include "vpn/openvpn_reader.hpp"

namespace vanectl {

namespace {

// Reads the file once, and as OpenVPN will once: the guard judges that
// reading, the IPv6 lines and the hook block's place are chosen from it. The
// text with the hook block, once read back as OpenVPN will read it, replaces
// the file whole, so that a failure leaves the file as it came. With nothing
// to add it is not even rewritten.
Status GuardAndAddHooks(const std::string& path, const DnsPlan& plan, const Ipv6Routes& ipv6) {
  auto text = ReadWholeFile(path);
  if (!text) return std::unexpected(text.error());
  const ConfigurationReading reading = ReadConfiguration(*text, path);
  if (auto safe = CheckConfigurationIsSafe(reading); !safe) return safe;
  auto ipv6Lines = Ipv6LinesFor(reading, ipv6.Facts());
  if (!ipv6Lines) return std::unexpected(ipv6Lines.error());
  const std::string block = HookBlock(plan.hook, *ipv6Lines);
  if (block.empty()) return {};
  auto hooked = AddHookBlock(reading, block);
  if (!hooked) return std::unexpected(hooked.error());
  if (auto read = CheckHookBlockIsRead(*hooked, block, path); !read) return read;
  return ReplaceFile(path, hooked->text, constants::kRewrittenConfigMode, ReplacedMode::KeepExisting);
}

}  // namespace

Result<std::string> PrepareConfiguration(const ConfigurationFiles& files, ConnectionType type, const DnsPlan& plan,
                                         const Ipv6Routes& ipv6) {
  const std::size_t index = type == ConnectionType::Tcp ? 0 : 1;
  if (index >= files.size()) {
    return Fail(std::string("the configuration archive holds no ") + (type == ConnectionType::Tcp ? "TCP" : "UDP") +
                " configuration");
  }
  const std::string& chosen = files[index];
  if (auto prepared = GuardAndAddHooks(chosen, plan, ipv6); !prepared) return std::unexpected(prepared.error());
  return chosen;
}

}  // namespace vanectl
