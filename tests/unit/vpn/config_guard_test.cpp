#include "vpn/config_guard.hpp"

#include <gtest/gtest.h>

#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vanectl {
namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

constexpr const char* kShippedConfig =
    "client\ndev tun\nproto udp\nremote 127.0.0.1 1194\nnobind\nauth-user-pass\n"
    "remote-cert-tls server\nverb 3\n<ca>\nup in a certificate is data\n</ca>\n";

Status Check(const std::string& content) {
  TempDir dir;
  WriteFile(dir / "c.ovpn", content);
  return CheckConfigurationIsSafe(dir / "c.ovpn");
}

TEST(ConfigurationGuard, AcceptsTheShippedForm) { EXPECT_TRUE(Check(kShippedConfig).has_value()); }

TEST(ConfigurationGuard, RefusesDirectivesThatRunCodeOrOpenFiles) {
  for (const char* line : {"up /tmp/x.sh", "  down /tmp/x", "route-up x", "plugin /lib/x.so", "script-security 3",
                           "tls-verify x", "management 0.0.0.0 7505", "writepid /etc/passwd", "config /tmp/more",
                           "cd /", "chroot /tmp", "--up /tmp/x", "\tlearn-address x", "log-append /etc/x"}) {
    auto result = Check(std::string(kShippedConfig) + line + "\n");
    EXPECT_FALSE(result.has_value()) << line;
  }
}

TEST(ConfigurationGuard, ReadsConnectionBlocksButNotInlineData) {
  EXPECT_FALSE(Check("<connection>\nremote a 1\nup /tmp/x\n</connection>\n").has_value());
  EXPECT_TRUE(Check("<tls-auth>\nplugin is just text here\n</tls-auth>\n# up /tmp/x\n; down x\n").has_value());
}

TEST(ConfigurationGuard, UnreadableFileIsAnError) {
  TempDir dir;
  EXPECT_FALSE(CheckConfigurationIsSafe(dir / "missing").has_value());
  EXPECT_FALSE(CheckConfigurationIsSafe(dir.path()).has_value());
}

}  // namespace
}  // namespace vanectl
