/*
 * Checks how PrepareConfiguration turns an unpacked archive into the one file OpenVPN is started
 * with: it picks a file by connection type, refuses one that brings its own script directives, and
 * puts a block of DNS and IPv6 lines into it. The fixture writes a fresh TCP and UDP file for each
 * test, and two fakes describe the machine, which decides what the block holds. Tests change the
 * fakes before the call and then compare the text, mode, inode and file events with what was there
 * before.
 */
#include "vpn/configuration_preparation.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/constants.hpp"
#include "support/fakes.hpp"
#include "support/file_events.hpp"
#include "support/files.hpp"
#include "support/shipped_configuration.hpp"
#include "support/temp_dir.hpp"

namespace vanectl {
namespace {

using testing_support::DirectoryEvents;
using testing_support::EntriesOf;
using testing_support::FakeNetworkSetup;
using testing_support::FakeResolverSetup;
using testing_support::FileEvents;
using testing_support::HookedConfiguration;
using testing_support::InodeOf;
using testing_support::ModeOf;
using testing_support::ReadFile;
using testing_support::ShippedConfiguration;
using testing_support::TempDir;
using testing_support::WriteFile;

// An unpacked archive in one temporary directory, on a machine with the DNS
// update script and without IPv6.
class Preparation : public testing::Test {
 protected:
  // The body runs after the members are built, so the script appears on machine_ when hooks_
  // already exists. That works because tests ask for Plan() later, at the time of the call.
  Preparation() {
    machine_.present = {std::string(constants::kUpdateResolvConfScript)};
    WriteFile(Config("a-tcp.ovpn"), ShippedConfiguration("tcp"));
    WriteFile(Config("a-udp.ovpn"), ShippedConfiguration("udp"));
  }

  std::string Config(const std::string& name) const { return dir_ / name; }

  // The order counts: shipped_ calls Config, which needs dir_, and hooks_ and ipv6_ are built from
  // the fakes declared just before them.
  TempDir dir_;
  // The position decides the type, not the file name: the first entry is the TCP configuration,
  // the second the UDP one.
  const ConfigurationFiles shipped_{Config("a-tcp.ovpn"), Config("a-udp.ovpn")};
  FakeResolverSetup machine_;
  const DnsHooks hooks_{machine_};
  FakeNetworkSetup network_;  // no IPv6
  const Ipv6Routes ipv6_{network_};
};

class ChosenType : public Preparation, public testing::WithParamInterface<ConnectionType> {};

// The archive lists TCP first, then UDP. Only the chosen configuration gets
// the hook block.
TEST_P(ChosenType, PicksTheConfigurationAndAddsTheHooks) {
  const std::string chosen = GetParam() == ConnectionType::Tcp ? "tcp" : "udp";
  const std::string other = GetParam() == ConnectionType::Tcp ? "udp" : "tcp";
  auto prepared = PrepareConfiguration(shipped_, GetParam(), hooks_.Plan(), ipv6_);
  ASSERT_TRUE(prepared) << prepared.error().Text();
  EXPECT_EQ(*prepared, Config("a-" + chosen + ".ovpn"));
  EXPECT_EQ(ReadFile(Config("a-" + chosen + ".ovpn")), HookedConfiguration(chosen));
  EXPECT_EQ(ReadFile(Config("a-" + other + ".ovpn")), ShippedConfiguration(other));
}

INSTANTIATE_TEST_SUITE_P(Types, ChosenType, testing::Values(ConnectionType::Tcp, ConnectionType::Udp),
                         [](const auto& instance) { return instance.param == ConnectionType::Tcp ? "Tcp" : "Udp"; });

TEST_F(Preparation, ConfigurationThatRunsItsOwnScriptsIsRefused) {
  // The directive is added to the UDP file alone, so that the TCP file can show below that the
  // refusal is limited to the chosen configuration.
  WriteFile(Config("a-udp.ovpn"), ShippedConfiguration("udp") + "up /tmp/x\n");
  auto refused = PrepareConfiguration(shipped_, ConnectionType::Udp, hooks_.Plan(), ipv6_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(),
            "refusing OpenVPN configuration " + Config("a-udp.ovpn") + ": it holds the directive \"up\"");
  EXPECT_EQ(ReadFile(Config("a-udp.ovpn")), ShippedConfiguration("udp") + "up /tmp/x\n");  // no hooks added
  // Succeeds while the offending UDP file is still in place, since the file not chosen isn't
  // judged.
  EXPECT_TRUE(PrepareConfiguration(shipped_, ConnectionType::Tcp, hooks_.Plan(), ipv6_));
}

TEST_F(Preparation, ArchiveWithTooFewFilesHasNoConfigurationToChoose) {
  auto none = PrepareConfiguration({}, ConnectionType::Tcp, hooks_.Plan(), ipv6_);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Text(), "the configuration archive holds no TCP configuration");

  // One file fills the TCP position and leaves the UDP position empty, so the same list fails for
  // one type and works for the other.
  const ConfigurationFiles onlyOne{Config("a-tcp.ovpn")};
  auto noUdp = PrepareConfiguration(onlyOne, ConnectionType::Udp, hooks_.Plan(), ipv6_);
  ASSERT_FALSE(noUdp);
  EXPECT_EQ(noUdp.error().Text(), "the configuration archive holds no UDP configuration");
  // Has to come before the next call, which does add the hooks to this file.
  EXPECT_EQ(ReadFile(Config("a-tcp.ovpn")), ShippedConfiguration("tcp"));
  // value_or turns an error into a text that is no path, so one comparison covers both success and
  // the result.
  EXPECT_EQ(PrepareConfiguration(onlyOne, ConnectionType::Tcp, hooks_.Plan(), ipv6_).value_or("failed"),
            Config("a-tcp.ovpn"));
}

// The hooked text replaces the file whole: a new file with the old one's
// mode, nothing left beside it.
TEST_F(Preparation, HooksReplaceTheConfigurationWhole) {
  ::chmod(Config("a-tcp.ovpn").c_str(), 0640);
  // The inode tells replacing from rewriting: writing into the old file would keep the number,
  // while a new file renamed over it brings another.
  const ino_t before = InodeOf(Config("a-tcp.ovpn"));
  ASSERT_EQ(PrepareConfiguration(shipped_, ConnectionType::Tcp, hooks_.Plan(), ipv6_).value_or("failed"),
            Config("a-tcp.ovpn"));
  EXPECT_EQ(ReadFile(Config("a-tcp.ovpn")), HookedConfiguration("tcp"));
  // A new file doesn't inherit the mode of the one it replaces, so 0640 has to be carried over
  // explicitly.
  EXPECT_EQ(ModeOf(Config("a-tcp.ovpn")), 0640);
  EXPECT_NE(InodeOf(Config("a-tcp.ovpn")), before);
  EXPECT_EQ(EntriesOf(dir_.Path()), (std::vector<std::string>{"a-tcp.ovpn", "a-udp.ovpn"}));
}

// Right after the credentials line, the block would be the certificate's
// text: it goes after the certificate instead.
TEST_F(Preparation, CredentialsLineRightBeforeTheCertificate) {
  // In the shipped text the block follows remote-cert-tls server, the line below auth-user-pass.
  // Here the line below is <ca>, so the same spot would be inside the certificate, where OpenVPN
  // reads no directives.
  const std::string head = "client\ndev tun\nremote 127.0.0.1 1194\nauth-user-pass\n<ca>\nnot a certificate\n</ca>\n";
  WriteFile(Config("a-udp.ovpn"), head + "verb 3\n");
  ASSERT_TRUE(PrepareConfiguration(shipped_, ConnectionType::Udp, hooks_.Plan(), ipv6_));
  const std::string script(constants::kUpdateResolvConfScript);
  // script-security 2 belongs to the block because OpenVPN won't run user-defined scripts below
  // that level. An empty line closes the block.
  EXPECT_EQ(ReadFile(Config("a-udp.ovpn")),
            head + "script-security 2\nup " + script + "\ndown " + script + "\ndown-pre\n\nverb 3\n");
}

TEST_F(Preparation, WithNothingToAddTheConfigurationIsNotEvenRewritten) {
  // A machine without the update script, and the fixture has no IPv6 route, so neither source has
  // lines for the block.
  const FakeResolverSetup withoutScripts;
  const DnsHooks noScript(withoutScripts);
  // CRLF line ends and a missing final newline would easily be lost if the text were split into
  // lines and written back.
  const std::string shipped = "client\r\nauth-user-pass\r\nremote 127.0.0.1 1194\r\nverb 3";
  WriteFile(Config("a-tcp.ovpn"), shipped);
  const ino_t before = InodeOf(Config("a-tcp.ovpn"));
  EXPECT_EQ(PrepareConfiguration(shipped_, ConnectionType::Tcp, noScript.Plan(), ipv6_).value_or("failed"),
            Config("a-tcp.ovpn"));
  EXPECT_EQ(ReadFile(Config("a-tcp.ovpn")), shipped);
  // Equal text alone wouldn't rule out a rewrite with the same content; the unchanged inode rules
  // out a replaced file.
  EXPECT_EQ(InodeOf(Config("a-tcp.ovpn")), before);
}

// On a machine that reaches the internet over IPv6, the block routes IPv6
// into the tunnel too, after the DNS lines or alone.
TEST_F(Preparation, Ipv6LinesJoinTheBlock) {
  // A route for the probe address is what makes the machine count as having IPv6. It is set after
  // ipv6_ was built, which reads network_ at the time of the call.
  network_.routes[std::string(constants::kIpv6RouteProbe)] = {.device = "eth0", .source = "2001:db8::2"};
  // 2000::/4 and 3000::/4 together span 2000::/3, the global unicast range. As longer prefixes
  // than a ::/0 default route they win over it, so the existing default route can stay.
  const std::string ipv6 =
      "ifconfig-ipv6 fdf6:c01b:da37::2/64 fdf6:c01b:da37::1\nroute-ipv6 ::/3\nroute-ipv6 2000::/4\n"
      "route-ipv6 3000::/4\nroute-ipv6 fc00::/7\n";
  ASSERT_TRUE(PrepareConfiguration(shipped_, ConnectionType::Udp, hooks_.Plan(), ipv6_));
  std::string hooked = HookedConfiguration("udp");
  // "down-pre\n" has 9 characters, so the lines go right behind it and before the empty line that
  // ends the block.
  hooked.insert(hooked.find("down-pre\n") + 9, ipv6);
  EXPECT_EQ(ReadFile(Config("a-udp.ovpn")), hooked);

  // The second half takes the TCP file, which is still as shipped, while the UDP file already
  // holds a block.
  const FakeResolverSetup withoutScripts;
  ASSERT_TRUE(PrepareConfiguration(shipped_, ConnectionType::Tcp, DnsHooks(withoutScripts).Plan(), ipv6_));
  EXPECT_EQ(ReadFile(Config("a-tcp.ovpn")),
            "client\ndev tun\nproto tcp\nremote 127.0.0.1 1194\nnobind\nauth-user-pass\nremote-cert-tls server\n" +
                ipv6 + "\nverb 3\n");
}

// The guard, the IPv6 lines and the hook block's place all take one reading
// of the chosen file, which the hooked text then replaces once; the other
// file is not touched. With nothing to add, the one reading is all.
TEST_F(Preparation, ChosenConfigurationIsReadOnceAndWrittenOnce) {
  network_.routes[std::string(constants::kIpv6RouteProbe)] = {.device = "eth0", .source = "2001:db8::2"};
  // Created after the constructor has written both files, so that those writes aren't counted.
  const DirectoryEvents events(dir_.Path());
  ASSERT_TRUE(events.Watched());
  ASSERT_TRUE(PrepareConfiguration(shipped_, ConnectionType::Udp, hooks_.Plan(), ipv6_));
  const auto prepared = events.Take();
  // No entry at all means that the file not chosen wasn't even opened.
  EXPECT_EQ(prepared.count("a-tcp.ovpn"), 0);
  EXPECT_EQ(prepared.at("a-udp.ovpn"), (FileEvents{.opened = 1, .replaced = 1}));

  const FakeResolverSetup withoutScripts;
  // Both sources have to be empty for the file to stay untouched: no script and no IPv6 route. The
  // second Take() reports just what happened since the first.
  network_.routes.clear();
  ASSERT_TRUE(PrepareConfiguration(shipped_, ConnectionType::Tcp, DnsHooks(withoutScripts).Plan(), ipv6_));
  const auto untouched = events.Take();
  EXPECT_EQ(untouched.count("a-udp.ovpn"), 0);
  EXPECT_EQ(untouched.at("a-tcp.ovpn"), (FileEvents{.opened = 1, .replaced = 0}));
}

TEST_F(Preparation, UnreadableConfigurationIsAnError) {
  // Two ways to fail at different steps: a missing file can't be opened, whereas a directory can
  // be opened for reading and fails at the read. The error text names the step and the path.
  const ConfigurationFiles unusable{Config("missing.ovpn"), dir_.Path()};
  auto missing = PrepareConfiguration(unusable, ConnectionType::Tcp, hooks_.Plan(), ipv6_);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), "open " + Config("missing.ovpn") + ": No such file or directory");
  auto directory = PrepareConfiguration(unusable, ConnectionType::Udp, hooks_.Plan(), ipv6_);
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().Text(), "read " + dir_.Path() + ": Is a directory");
}

}  // namespace
}  // namespace vanectl
