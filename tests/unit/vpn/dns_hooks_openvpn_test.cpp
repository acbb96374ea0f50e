// The hook block where OpenVPN reads it: a configuration with the block added
// holds in force, to the real OpenVPN (run as vpn/support/openvpn_runs.hpp
// runs it), exactly what the configuration as it came holds with the hook
// lines given on the command line after it. Shown for the files where the
// block goes after the last line, after an inline block the credentials line
// comes right before, and for the shipped form.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/constants.hpp"
#include "vpn/dns_hooks.hpp"
#include "vpn/hook_block.hpp"
#include "vpn/ipv6_routes.hpp"
#include "vpn/support/openvpn_runs.hpp"

namespace vanectl {
namespace {

using testing_support::OpenVpnInput;

// The openvpn package's script, which OpenVPN finds and shows in force.
const DnsHook kHook{.script = std::string(constants::kUpdateResolvConfFallback)};
// Timestamps would tell two runs apart.
const std::vector<std::string> kQuiet = {"--suppress-timestamps"};
const std::vector<std::string> kQuietWithHookLines = {
    "--suppress-timestamps", "--script-security", "2", "--up", kHook.script, "--down", kHook.script, "--down-pre"};

// The shipped form's lines up to its credentials directive, and after it.
const std::string kHead = "client\ndev tun\nproto udp\nremote 127.0.0.1 1194\nnobind\n";
const std::string kTail = "remote-cert-tls server\nverb 3\n";
const std::string kCa = "<ca>\nnot a certificate\n</ca>\n";
const std::string kTlsAuth = "<tls-auth>\nnot a key\n</tls-auth>\n";

struct Shape {
  std::string what;
  std::string config;
};

const std::vector<Shape> kShapes = {
    {"shipped", kHead + "auth-user-pass\n" + kTail + kCa},
    {"without auth-user-pass, ending with inline blocks", kHead + kTail + kCa + kTlsAuth},
    {"without a final newline after the block", kHead + kTail + kCa.substr(0, kCa.size() - 1)},
    {"auth-user-pass last", kHead + kTail + kCa + "auth-user-pass"},
    {"auth-user-pass second to last", kHead + kTail + kCa + "auth-user-pass\nverb 4\n"},
    {"auth-user-pass right before inline blocks", kHead + kTail + "auth-user-pass\n" + kCa + kTlsAuth + "verb 4\n"},
    {"auth-user-pass right before a connection block",
     kHead + "auth-user-pass\n<connection>\nremote 127.0.0.1 1195\n</connection>\n" + kTail + kCa},
};

class DnsHooksAgainstOpenVpn : public testing_support::OpenVpnTest {
 protected:
  // The output but for the configuration's own name, which tells the runs apart.
  std::string WithoutFileName(std::string output, std::size_t run) const {
    const std::string config = "  config = '" + File(run, ".ovpn") + "'\n";
    if (auto at = output.find(config); at != std::string::npos) output.erase(at, config.size());
    return output;
  }
};

TEST_F(DnsHooksAgainstOpenVpn, HookedFileHoldsItsSettingsAndTheHookLines) {
  std::vector<OpenVpnInput> inputs;
  for (const Shape& shape : kShapes) {
    auto hooked = AddHookBlock(ReadConfiguration(shape.config, "c.ovpn"), HookBlock(kHook, {}));
    ASSERT_TRUE(hooked.has_value()) << shape.what;
    inputs.push_back({hooked->text, kQuiet});
    inputs.push_back({shape.config, kQuietWithHookLines});
  }
  const std::vector<std::string> outputs = Run(inputs);
  for (std::size_t i = 0; i < outputs.size(); i += 2) {
    const std::string& what = kShapes[i / 2].what;
    EXPECT_NE(outputs[i].find("  up_script = '" + kHook.script + "'"), std::string::npos) << what << ":\n"
                                                                                          << outputs[i];
    EXPECT_EQ(WithoutFileName(outputs[i], i), WithoutFileName(outputs[i + 1], i + 1)) << what;
  }
}

// With the IPv6 lines after the hook's, OpenVPN holds them in force too: the
// tunnel's address of ours, as the command line gives it.
TEST_F(DnsHooksAgainstOpenVpn, HookedFileHoldsTheIpv6LinesToo) {
  const std::string& shipped = kShapes.front().config;
  auto hooked = AddHookBlock(ReadConfiguration(shipped, "c.ovpn"), HookBlock(kHook, TunnelIpv6Lines()));
  ASSERT_TRUE(hooked.has_value());
  std::vector<std::string> onCommandLine = kQuietWithHookLines;
  for (const std::string& line : TunnelIpv6Lines()) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    onCommandLine.push_back("--" + word);
    while (words >> word) onCommandLine.push_back(word);
  }
  const std::vector<std::string> outputs = Run({{hooked->text, kQuiet}, {shipped, onCommandLine}});
  EXPECT_NE(outputs[0].find("  ifconfig_ipv6_local = '" + std::string(constants::kTunnelIpv6Address) + "'"),
            std::string::npos)
      << outputs[0];
  EXPECT_EQ(WithoutFileName(outputs[0], 0), WithoutFileName(outputs[1], 1));
}

}  // namespace
}  // namespace vanectl
