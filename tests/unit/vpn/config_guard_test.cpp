#include "vpn/config_guard.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "allowed_option_lines.hpp"

namespace vanectl {
namespace {

constexpr const char* kShippedConfig =
    "client\ndev tun\nproto udp\nremote 127.0.0.1 1194\nnobind\nauth-user-pass\n"
    "remote-cert-tls server\nverb 3\n<ca>\nup in a certificate is data\n</ca>\n";

// The shipped form with its inline certificate, key and static key as the
// service writes them, the static key's "#" lines included.
constexpr const char* kShippedWithCredentials =
    "client\r\ndev tun\r\nproto udp\r\nremote 127.0.0.1 1194\r\nnobind\r\nauth-user-pass\r\n"
    "remote-cert-tls server\r\nverb 3\r\nignore-unknown-option block-outside-dns\r\nblock-outside-dns\r\n"
    "<ca>\r\n-----BEGIN CERTIFICATE-----\r\n"
    "MIIBfjCCASOgAwIBAgIUY2VydGlmaWNhdGUgb2YgdGhlIHRlc3QgQ0EwCgYIKoZI\r\n"
    "zj0EAwIwFDESMBAGA1UEAwwJdGVzdC1jYS0xMB4XDTI2MDEwMTAwMDAwMFoXDTI2\r\n"
    "-----END CERTIFICATE-----\r\n</ca>\r\n"
    "<cert>\n-----BEGIN CERTIFICATE-----\nMIIBgDCCASWgAwIBAgIBAjAKBggqhkjOPQQDAjAUMRIwEAYDVQQDDAl0ZXN0LWNh\n"
    "-----END CERTIFICATE-----\n</cert>\n"
    "<key>\n-----BEGIN PRIVATE KEY-----\nMIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgdGVzdCBrZXkgb25s\n"
    "-----END PRIVATE KEY-----\n</key>\n"
    "key-direction 1\n<tls-auth>\n#\n# 2048 bit OpenVPN static key\n#\n"
    "-----BEGIN OpenVPN Static key V1-----\n6a5c1f0e2d3b4a5968778695a4b3c2d1\n"
    "-----END OpenVPN Static key V1-----\n</tls-auth>\n";

constexpr const char* kPath = "/configs/c.ovpn";

Status CheckText(const std::string& content) { return CheckConfigurationIsSafe(ReadConfiguration(content, kPath)); }

Status Check(const std::string& content) { return CheckText(std::string(kShippedConfig) + content); }

// Control characters spelled out, so that a failure names its variant.
std::string Shown(const std::string& text) {
  std::string shown;
  for (const char byte : text) {
    const auto c = static_cast<unsigned char>(byte);
    if (c >= 0x20 && c < 0x7f) {
      shown += static_cast<char>(c);
    } else {
      char hex[8];
      (void)std::snprintf(hex, sizeof hex, "\\x%02x", c);
      shown += hex;
    }
  }
  return shown;
}

// Lines added after the shipped form: the guard must refuse the first kind
// and accept the second, which OpenVPN reads as nothing forbidden.
struct Verdicts {
  std::vector<std::string> refused{};
  std::vector<std::string> accepted{};
};

void ExpectVerdicts(const Verdicts& verdicts) {
  for (const std::string& text : verdicts.refused) EXPECT_FALSE(Check(text).has_value()) << Shown(text);
  for (const std::string& text : verdicts.accepted) {
    auto result = Check(text);
    EXPECT_TRUE(result.has_value()) << Shown(text) << ": " << (result ? "" : result.error().Text());
  }
}

TEST(ConfigurationGuard, AcceptsTheShippedForm) { EXPECT_TRUE(Check("").has_value()); }

TEST(ConfigurationGuard, AcceptsTheShippedFormWithItsCredentialsAndWindowsLineEnds) {
  auto result = CheckText(kShippedWithCredentials);
  EXPECT_TRUE(result.has_value()) << result.error().Text();
}

TEST(ConfigurationGuard, RefusesDirectivesThatRunCodeOrOpenFiles) {
  for (const char* line : {"up /tmp/x.sh", "  down /tmp/x", "route-up x", "plugin /lib/x.so", "script-security 3",
                           "tls-verify x", "management 0.0.0.0 7505", "writepid /etc/passwd", "config /tmp/more",
                           "cd /", "chroot /tmp", "--up /tmp/x", "\tlearn-address x", "log-append /etc/x"}) {
    auto result = Check(std::string(line) + "\n");
    EXPECT_FALSE(result.has_value()) << line;
  }
}

TEST(ConfigurationGuard, RefusesWhatLoadsCodeRunsServerProgramsOrOverwritesFiles) {
  ExpectVerdicts(
      {.refused = {"providers /tmp/x.so\n", "pkcs11-providers /tmp/x.so\npkcs11-id x\n", "show-pkcs11-ids /tmp/x.so\n",
                   "genkey secret /etc/shadow\n", "client-crresponse /tmp/x\n", "tls-crypt-v2-verify /tmp/x\n",
                   // Alone it has OpenVPN load the system's PKCS#11 modules.
                   "pkcs11-id x\n"}});
}

TEST(ConfigurationGuard, NamesTheRefusedDirective) {
  auto result = Check("\"up\" /tmp/x\n");
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().Text().find("\"up\""), std::string::npos) << result.error().Text();
}

// The path given only names the file; the lines of the text are what is read.
TEST(ConfigurationGuard, NamesTheFileAndTheLineInItsMessages) {
  struct Case {
    std::string added;
    std::string message;
  };
  const Case cases[] = {
      {"up /tmp/x\n", "refusing OpenVPN configuration /configs/c.ovpn: it holds the directive \"up\""},
      {"http-proxy h 8080 /root/f\n",
       "refusing OpenVPN configuration /configs/c.ovpn: its directive \"http-proxy\" names a local file for the proxy"},
      {"remote 'a\n", "refusing OpenVPN configuration /configs/c.ovpn: OpenVPN cannot read line 12"},
      {"remote " + std::string(248, 'a') + "\n", "refusing OpenVPN configuration /configs/c.ovpn: line 12 is too long"},
      {std::string("remote\0 a\n", 10),
       "refusing OpenVPN configuration /configs/c.ovpn: line 12 holds a NUL character"},
      {"<ca>\nx\n", "refusing OpenVPN configuration /configs/c.ovpn: the block opened on line 12 is never closed"},
      // A line over the 64 KiB every text file of ours may hold is no line at all.
      {std::string(65536, 'a'), "/configs/c.ovpn: line too long"},
  };
  for (const Case& c : cases) {
    auto result = Check(c.added);
    ASSERT_FALSE(result.has_value()) << Shown(c.added);
    EXPECT_EQ(result.error().Text(), c.message);
  }
}

TEST(ConfigurationGuard, SplitsWordsAtEveryWhiteSpaceOfOpenVpn) {
  ExpectVerdicts({.refused = {"up\v/tmp/x\n", "up\f/tmp/x\n", "up\r/tmp/x\n", "\v\fup /tmp/x\n", "up\t/tmp/x\n",
                              "\r up /tmp/x\r\n", "up\n", "up /tmp/x",
                              // Not white space in the "C" locale: one word OpenVPN does not know.
                              "up\xa0/tmp/x\n", "up\x85/tmp/x\n", "up\x1c/tmp/x\n", "up-/tmp/x\n",
                              "up\xa0/etc/openvpn/update-resolv-conf\n"},
                  .accepted = {"up\v/etc/openvpn/update-resolv-conf\n", "down\f/etc/openvpn/update-resolv-conf\n",
                               "\v\fup\r/etc/openvpn/update-resolv-conf\r\n",
                               // The proxy's credential file and its port are one word.
                               "socks-proxy h 1080\xa0/root/f\n", "socks-proxy h 1080\x85/root/f\n",
                               "http-proxy h 8080\x1c/root/f\n"}});
}

TEST(ConfigurationGuard, ReadsQuotedWordsAsOpenVpnDoes) {
  ExpectVerdicts(
      {.refused = {"\"up\" /tmp/x\n", "'up' /tmp/x\n", "\"--up\" x\n", "'script-security' 3\n", "\"up\"\t'/tmp/x'\n",
                   "\"setenv\" 'opt' \"up\" x\n", "up \"/tmp/a b\"\n", "\"\" \nup x\n",
                   // One word with a space in it, quotes inside a word, a quote closed early: names
                   // OpenVPN does not know.
                   "\"up /tmp/x\"\n", "u\"p\" /tmp/x\n", "u'p' /tmp/x\n", "'u'p /tmp/x\n", "\"up\\\" /tmp/x\"\n",
                   "'up\\' /tmp/x\n", "\"\" up /tmp/x\n",
                   // An argument or a second command inside the quotes, a word after them, quotes in the path.
                   "up \"/etc/openvpn/update-resolv-conf /tmp/x\"\n", "up '/etc/openvpn/update-resolv-conf;/tmp/x'\n",
                   "up \"/etc/openvpn/update-resolv-conf\"x\n", "up /etc/openvpn/\"update-resolv-conf\"\n"},
       .accepted = {"\"up\" \"/etc/openvpn/update-resolv-conf\"\n", "'down'\t'/etc/openvpn/update-resolv-conf.sh'\n",
                    "\"up\"'/etc/openvpn/update-systemd-resolved'\n", "\"script-security\" '2'\n"}});
}

TEST(ConfigurationGuard, ReadsBackslashEscapesAsOpenVpnDoes) {
  ExpectVerdicts(
      {// An escaped blank where a word would begin is dropped, one before the newline too.
       .refused = {"\\ up /tmp/x\n", "\\\tup /tmp/x\n", "up /tmp/x \\\n",
                   // A line end escaped into a word, which reads "\r" or "\n" by the file's line ends,
                   // also where the hooks' rewrite keeps a "\r" of it.
                   "up\\\n", "remote a\\\r\n", "dev tun\\\r\n", "remote a\\", "remote a\\\r\r\n",
                   "remote \"a\\\r\r\r\n",
                   // An escaped blank joins words; an escaped quote is a character.
                   "up\\ /tmp/x\n", "\\\"up\\\" /tmp/x\n", "\"\\\\up\" /tmp/x\n", "\\\\up /tmp/x\n",
                   "\"up\\\"\" /tmp/x\n", "up\\ /etc/openvpn/update-resolv-conf\n",
                   "up /etc/openvpn/update-resolv-conf\\ /tmp/x\n", "up /etc/openvpn/update-resolv-conf\\ \n",
                   "up \\\"/etc/openvpn/update-resolv-conf\\\"\n"},
       .accepted = {"remote a \\\r\n", "remote a \\\r\r\n", "\\ up /etc/openvpn/update-resolv-conf\n",
                    "down /etc/openvpn/update-resolv-conf \\\n"}});
}

TEST(ConfigurationGuard, RefusesLinesOpenVpnCannotRead) {
  const std::string fifteenWords = "ignore-unknown-option a b c d e f g h i j k l m n";
  ExpectVerdicts({.refused = {"\\up /tmp/x\n", "\"u\\p\" x\n", "\\'up' x\n", "remote \"a 1\n", "remote 'a\n",
                              fifteenWords + " \"open\n", std::string("remote\0 a\n", 10),
                              "remote " + std::string(248, 'a') + "\n"},
                  // OpenVPN reads 16 words of a line and nothing after them; 254 characters is no long line.
                  .accepted = {fifteenWords + " o \"open\n", fifteenWords + " o up x \\q\n",
                               "remote " + std::string(247, 'a') + "\n"}});
}

TEST(ConfigurationGuard, ReadsCommentsWhereOpenVpnDoes) {
  ExpectVerdicts({.refused = {"up /tmp/x # comment\n", "up /tmp/x ;comment\n", "up /tmp/x#\n", "#\nup /tmp/x\n",
                              // Inside a word "#" and ";" are characters.
                              "up#x /tmp/x\n", "up;x /tmp/x\n", "up /etc/openvpn/update-resolv-conf;/tmp/x\n",
                              "up /etc/openvpn/update-resolv-conf#/tmp/x\n"},
                  // A comment begins wherever a word would, even after a backslash.
                  .accepted = {"# up /tmp/x\n", "; up /tmp/x\n", "  \v#up /tmp/x\n", "\\#up /tmp/x\n", "\\;up /tmp/x\n",
                               "remote a 1 #up /tmp/x\n", "up /etc/openvpn/update-resolv-conf ;/tmp/x\n",
                               "down /etc/openvpn/update-resolv-conf\t# /tmp/x\n"}});
}

TEST(ConfigurationGuard, TakesTheTwoDashesOpenVpnTakes) {
  ExpectVerdicts(
      {.refused = {"--up /tmp/x\n", "--plugin /tmp/x.so\n", "--setenv opt up /tmp/x\n", "--script-security 3\n",
                   // Names OpenVPN does not know.
                   "-up /tmp/x\n", "---up /tmp/x\n", "-- up /tmp/x\n", "-verb 3\n", "---verb 3\n"},
       .accepted = {"--up /etc/openvpn/update-resolv-conf\n", "--script-security 2\n", "--verb 3\n",
                    "--setenv opt down-pre\n"}});
}

TEST(ConfigurationGuard, ReadsConnectionBlocksButNotInlineData) {
  EXPECT_FALSE(Check("<connection>\nremote a 1\nup /tmp/x\n</connection>\n").has_value());
  EXPECT_TRUE(Check("<tls-auth>\nplugin is just text here\n</tls-auth>\n# up /tmp/x\n; down x\n").has_value());
}

TEST(ConfigurationGuard, FindsInlineBlocksWhereOpenVpnDoes) {
  ExpectVerdicts(
      {// Closed by a line that begins with the tag, whatever follows; opened only by a lone tag.
       .refused = {"<ca>\nx\n</ca>x\nup /tmp/x\n", "<ca>\nx\n \v</ca> up\nup /tmp/x\n", "<ca> x\nup /tmp/x\n</ca>\n",
                   "<ca>\n</ca>\n</ca>\nup /tmp/x\n", "<ca>\nup /tmp/x\n", "<>\nx\n", "<ca>\n</cax>\n",
                   // A block without a tag is the inline form of a directive OpenVPN does not know.
                   "<>\nup /tmp/x\n</>\n",
                   // Lines too long, read in pieces of which one can close the block.
                   "<ca>\n" + std::string(255, 'A') + "</ca>\nup /tmp/x\n</ca>\n",
                   "<ca>\n</ca>" + std::string(250, ' ') + "up /tmp/x\n",
                   // The block of a forbidden directive.
                   "<up>\n/tmp/x\n</up>\n", "<plugin>\nx\n</plugin>\n"},
       // Opened by a quoted tag, a dashed one or one with a comment after it.
       .accepted = {"\"<ca>\"\nup /tmp/x\n</ca>\n", "--<ca>\nup /tmp/x\n</ca>\n", "<ca> # comment\nup /tmp/x\n</ca>\n",
                    "'<ca>'\nup /tmp/x\n</ca>\n", "<ca>\n</cax>\nup /tmp/x\n</CA>\n</ca >\n</ca>\n",
                    "<ca>\nup /tmp/x\n  </ca>\n"}});
}

TEST(ConfigurationGuard, ReadsConnectionBlocksAsDirectives) {
  ExpectVerdicts(
      {.refused = {"<connection>\nremote a 1\n\"up\" /tmp/x\n</connection>\n",
                   "<connection>\n<tls-auth>\nx\n</tls-auth>\nsetenv opt up x\n</connection>\n",
                   "<connection>\nsocks-proxy h 1080 /root/f\n</connection>\n",
                   "<connection>\nremote a 1\nup \"/etc/openvpn/update-resolv-conf x\"\n</connection>\n",
                   "<connection>\nscript-security 3\n</connection>\n",
                   "<connection>\nsetenv PATH /tmp\n</connection>\n",
                   "<connection>\n<note>\nx\n</note>\n</connection>\n",
                   // The block ends at its first closing line, even inside a block of its own.
                   "<connection>\n<ca>\n</connection>\nx\n</ca>\n</connection>\n",
                   // Read without their newline, so a final backslash is left open.
                   "<connection>\nremote a\\\n</connection>\n", "--<connection>\nup /tmp/x\n</connection>\n"},
       .accepted = {"<connection>\nremote 127.0.0.1 1194\nhttp-proxy 127.0.0.1 8080 auto\n</connection>\n",
                    "<connection>\nremote a 1\n<tls-auth>\nup /tmp/x\n</tls-auth>\n</connection>\n",
                    "<connection>\n# up /tmp/x\n</connection>\n"}});
}

TEST(ConfigurationGuard, ReadsTheDirectiveAfterSetenvOpt) {
  ExpectVerdicts(
      {.refused = {"setenv opt up /tmp/x\n", "setenv opt plugin /tmp/x.so\n", "setenv opt 'up' x\n",
                   "setenv\topt\vup x\n", "setenv opt socks-proxy h 1080 /root/f\n",
                   "setenv opt up '/etc/openvpn/update-resolv-conf /tmp/x'\n", "setenv opt script-security 3\n",
                   // OpenVPN 2.6 would skip what it does not know; a later one may know it.
                   "setenv opt no-such-option\n", "setenv opt dns-updown /tmp/x\n",
                   // Not applied by OpenVPN 2.6, refused all the same.
                   "setenv opt --up /tmp/x\n",
                   // A second prefix is applied as a variable named "opt" for the scripts.
                   "setenv opt setenv opt up /tmp/x\n", "setenv opt setenv opt block-outside-dns\n",
                   "setenv opt setenv opt\n"},
       .accepted = {"setenv opt block-outside-dns\n", "setenv opt\n", "setenv opt up /etc/openvpn/update-resolv-conf\n",
                    "setenv opt script-security 2\n", "ignore-unknown-option up block-outside-dns\n"}});
}

// A variable set for the scripts OpenVPN runs as root reaches our DNS hook
// scripts too: PATH, LD_PRELOAD or BASH_ENV would have them run code the
// configuration chooses, "dev" or "foreign_option_1" steer what they do. Only
// names that nothing there reads pass, as written: the environment tells
// letter cases apart.
TEST(ConfigurationGuard, SetsOnlyVariablesNoScriptReads) {
  ExpectVerdicts(
      {.refused = {"setenv PATH /root/.ostrevane/configs\n", "setenv LD_PRELOAD /tmp/x.so\n",
                   "setenv BASH_ENV /tmp/x\n", "setenv IFS /\n", "setenv dev tun9\n", "setenv script_type down\n",
                   "setenv foreign_option_1 'dhcp-option DNS 192.0.2.9'\n", "setenv up /tmp/x\n", "setenv OPT up\n",
                   // The harmless names in other cases, or other spellings.
                   "setenv uv_ipv6 no\n", "setenv Uv_IPV6 no\n", "setenv client_cert 0\n", "setenv Client_Cert 0\n",
                   "setenv forward_compatible 1\n", "setenv CLIENT-CERT 0\n", "setenv UV\n", "setenv xUV_IPV6 no\n",
                   "setenv ' UV_IPV6' no\n",
                   // Disguised as the guard sees through.
                   "'setenv' PATH /tmp\n", "setenv\v'LD_PRELOAD'\t/tmp/x.so\n", "--setenv BASH_ENV /tmp/x\n",
                   "setenv opt setenv PATH /tmp\n",
                   // The name "opt" after "setenv opt", no name at all, and setenv-safe,
                   // which no service ships, whatever the name.
                   "setenv opt setenv opt UV_X\n", "setenv\n", "setenv-safe PATH /tmp\n", "setenv-safe UV_X 1\n",
                   "setenv-safe CLIENT_CERT 0\n",
                   // OpenVPN's mark of a template it refuses to run: no setting of a working file.
                   "setenv GENERIC_CONFIG\n"},
       .accepted = {// What services ship.
                    "setenv CLIENT_CERT 0\n", "setenv FORWARD_COMPATIBLE 1\n", "setenv UV_IPV6 no\n",
                    // Any user variable and any value: the value names no variable.
                    "setenv UV_ID 'ab cd'\n", "setenv UV_\n", "setenv UV_X LD_PRELOAD=/tmp/x.so\n",
                    "setenv UV_X\\ LD_PRELOAD /tmp/x.so\n", "setenv UV_PATH /tmp\n",
                    // Older spellings of allowed options.
                    "setenv REMOTE_RANDOM_HOSTNAME\n", "setenv PUSH_PEER_INFO\n", "setenv SERVER_POLL_TIMEOUT 10\n",
                    // Quoted, dashed, after "setenv opt".
                    "setenv \"UV_X\" 1\n", "'setenv'\v'CLIENT_CERT'\t0\r\n", "--setenv UV_X 1\n",
                    "setenv opt setenv CLIENT_CERT 0\n"}});
}

TEST(ConfigurationGuard, RefusesProxyAuthenticationFiles) {
  ExpectVerdicts(
      {.refused = {"http-proxy 127.0.0.1 8080 /root/f\n", "http-proxy h 8080 /root/f ntlm2\n",
                   "http-proxy h 8080 \"\"\n", "http-proxy\vh 8080\f/root/f\n", "socks-proxy h 1080 /root/f\n",
                   "http-proxy h 8080 auto\\ x\n", "http-proxy-user-pass /root/f\n", "'http-proxy-user-pass' /root/f\n",
                   "setenv opt http-proxy-user-pass /root/f\n"},
       // No file: credentials asked for, or written inline.
       .accepted = {"http-proxy h 8080\n", "http-proxy h 8080 auto\n", "http-proxy h 8080 auto-nct basic\n",
                    "http-proxy h 8080 'auto'x\n", "http-proxy h 8080 \"auto\"\n", "http-proxy h 8080 #/root/f\n",
                    "socks-proxy h 1080\n", "socks-proxy h\n",
                    "<http-proxy-user-pass>\nuser\npass\n</http-proxy-user-pass>\n"}});
}

TEST(ConfigurationGuard, RefusesTheDnsHookOfNewerOpenVpn) {
  ExpectVerdicts({.refused = {"dns-updown /tmp/x\n", "dns-updown force\n", "setenv opt dns-updown /tmp/x\n",
                              "\"dns-updown\" /tmp/x\n", "ignore-unknown-option dns-updown\ndns-updown /tmp/x\n",
                              "dns-updown-x /tmp/x\n"},
                  .accepted = {"ignore-unknown-option dns-updown\n"}});
}

TEST(ConfigurationGuard, ReadsPastAByteOrderMarkOnlyAtTheStart) {
  EXPECT_FALSE(CheckText("\xEF\xBB\xBFup /tmp/x\n").has_value());
  EXPECT_TRUE(CheckText("\xEF\xBB\xBF<ca>\nup /tmp/x\n</ca>\n").has_value());
  EXPECT_TRUE(CheckText("\xEF\xBB\xBFup /etc/openvpn/update-resolv-conf\n").has_value());
  // Further on it belongs to a name OpenVPN does not know.
  EXPECT_FALSE(Check("\xEF\xBB\xBFup /tmp/x\n").has_value());
  EXPECT_FALSE(Check("\xEF\xBB\xBFverb 3\n").has_value());
}

TEST(ConfigurationGuard, AcceptsTheClientOptionsThatRunLoadAndOpenNothing) {
  for (const std::string& line : testing_support::kAllowedOptionLines) {
    auto result = Check(line + "\n");
    EXPECT_TRUE(result.has_value()) << Shown(line) << ": " << (result ? "" : result.error().Text());
  }
}

// Every other option of OpenVPN 2.6's manual page, and names it does not
// know, whatever they do: each is refused by its name.
TEST(ConfigurationGuard, RefusesEveryOtherOptionByName) {
  const std::vector<std::string> lines = {
      // Programs and code.
      "up /tmp/x", "down /tmp/x", "route-up /tmp/x", "route-pre-down /tmp/x", "ipchange /tmp/x", "tls-verify /tmp/x",
      "auth-user-pass-verify /tmp/x via-env", "learn-address /tmp/x", "client-connect /tmp/x",
      "client-disconnect /tmp/x", "client-crresponse /tmp/x", "tls-crypt-v2-verify /tmp/x", "iproute /tmp/x",
      "plugin /tmp/x.so", "providers legacy default", "engine dynamic", "script-security 3",
      // PKCS#11 tokens: modules of the system loaded, and their settings.
      "pkcs11-providers /tmp/x.so", "pkcs11-id x", "pkcs11-id-management", "pkcs11-cert-private 1",
      "pkcs11-pin-cache 30", "pkcs11-private-mode 1", "pkcs11-protected-authentication 1",
      // Files and directories written or read as another configuration, devices opened, sockets.
      "config /tmp/x", "cd /tmp", "chroot /tmp", "writepid /tmp/x", "log /tmp/x", "log-append /tmp/x", "status /tmp/x",
      "status-version 2", "replay-persist /tmp/x", "tmp-dir /tmp", "tls-export-cert /tmp", "dev-node /dev/watchdog",
      "syslog", "management 127.0.0.1 7505", "management-client", "management-client-auth", "management-client-group g",
      "management-client-user u", "management-external-cert hint", "management-external-key",
      "management-forget-disconnect", "management-hold", "management-log-cache 100", "management-query-passwords",
      "management-query-proxy", "management-query-remote", "management-signal", "management-up-down",
      // The process we start and track.
      "daemon", "user nobody", "group nogroup", "nice -10", "setcon x", "mktun", "rmtun",
      // Variables for the scripts, and what is only for plugins or for the server to push.
      "setenv PATH /tmp", "setenv-safe PATH /tmp", "keying-material-exporter EXPORTER-x 32", "auth-token x",
      "auth-token-user dXNlcg==",
      // Servers' options.
      "mode server", "tls-server", "server 10.8.0.0 255.255.255.0", "server-bridge", "server-ipv6 fd00::/64",
      "push \"route 10.0.0.0\"", "push-remove route", "push-reset", "auth-gen-token", "auth-gen-token-secret /tmp/x",
      "auth-user-pass-optional", "ccd-exclusive", "client-config-dir ccd", "client-to-client", "disable",
      "connect-freq 10 60", "connect-freq-initial 100 10", "duplicate-cn", "ifconfig-pool 10.8.0.4 10.8.0.255",
      "ifconfig-ipv6-pool fd00::1000/64", "ifconfig-pool-persist ipp.txt", "ifconfig-push 10.8.0.2 10.8.0.1",
      "ifconfig-ipv6-push fd00::2/64", "multihome", "iroute 10.0.0.0 255.0.0.0", "iroute-ipv6 fd01::/64",
      "max-clients 10", "max-routes-per-client 256", "opt-verify", "port-share 127.0.0.1 443", "stale-routes-check 10",
      "username-as-common-name", "verify-client-cert none", "vlan-tagging", "vlan-accept all", "vlan-pvid 1",
      "force-tls-key-material-export", "hash-size 256 256", "bcast-buffers 256",
      // Operations that stand alone.
      "help", "test-crypto", "genkey secret /tmp/x", "show-ciphers", "show-digests", "show-tls", "show-engines",
      "show-groups", "show-pkcs11-ids", "show-gateway", "allow-nonadmin", "show-adapters", "show-net", "show-net-up",
      "show-valid-subnets",
      // Windows options OpenVPN on Linux does not know.
      "cryptoapicert SUBJ:x", "dhcp-release", "dhcp-renew", "ip-win32 dynamic", "pause-exit", "register-dns",
      "service x", "tap-sleep 1", "win-sys env", "windows-driver wintun",
      // What OpenVPN 2.6 refuses or does not know, or knows but leaves out of its manual page.
      "tun-max-mtu 1700", "use-prediction-resistance", "client-cert-not-required", "ifconfig-pool-linear",
      "key-method 2", "keysize 256", "management-client-pf", "ncp-disable", "no-iv", "no-replay", "prng", "tun-ipv6",
      "memstats /tmp/x", "dns-updown /tmp/x", "no-such-option", "UP /etc/openvpn/update-resolv-conf", "VERB 3"};
  // FORWARD_COMPATIBLE 1 would have OpenVPN skip the names it does not know.
  for (const std::string before : {"", "setenv FORWARD_COMPATIBLE 1\n"}) {
    for (const std::string& line : lines) {
      auto result = Check(before + line + "\n");
      ASSERT_FALSE(result.has_value()) << before << line;
      EXPECT_EQ(result.error().Text(), "refusing OpenVPN configuration /configs/c.ovpn: it holds the directive \"" +
                                           line.substr(0, line.find(' ')) + "\"");
    }
  }
}

// The lines services ship for the distribution's DNS scripts pass; their
// neighbours stay refused, in the disguises the guard sees through.
TEST(ConfigurationGuard, TakesTheDistributionsDnsHookLines) {
  ExpectVerdicts(
      {.refused =
           {// Levels that stop our hooks or hand passwords to scripts; only the word "2" passes.
            "script-security 0\n", "script-security 1\n", "script-security 3\n", "script-security 02\n",
            "script-security 2 x\n",
            // Arguments, a second command, other paths, nothing at all.
            "up /etc/openvpn/update-resolv-conf x\n", "up '/etc/openvpn/update-resolv-conf x'\n",
            "down \"/etc/openvpn/update-resolv-conf;/tmp/x\"\n", "up /etc/openvpn/update-resolv-conf.bak\n",
            "up /etc/openvpn/../openvpn/update-resolv-conf\n", "up /etc/openvpn//update-resolv-conf\n",
            "up etc/openvpn/update-resolv-conf\n", "up update-resolv-conf\n", "up /etc/openvpn/Update-Resolv-Conf\n",
            "up\n", "down ''\n",
            // Other script directives, even with a DNS script.
            "route-up /etc/openvpn/update-resolv-conf\n", "route-pre-down /etc/openvpn/update-resolv-conf\n",
            "ipchange /etc/openvpn/update-resolv-conf\n", "tls-verify /etc/openvpn/update-resolv-conf\n",
            "learn-address /etc/openvpn/update-resolv-conf\n", "dns-updown /etc/openvpn/update-resolv-conf\n",
            "<up>\n/etc/openvpn/update-resolv-conf\n</up>\n",
            // Disguised: dashes, setenv opt, a <connection> block, quotes and escapes.
            "--up '/etc/openvpn/update-resolv-conf x'\n", "setenv opt down /etc/openvpn/update-resolv-conf\\ x\n",
            "<connection>\nremote a 1\n--down \"/etc/openvpn/update-resolv-conf /tmp/x\"\n</connection>\n",
            "'up' \"/etc/openvpn/update-resolv-conf\\\" x\"\n", "setenv opt 'script-security' 3\n"},
       .accepted = {
           "script-security 2\nup /etc/openvpn/update-resolv-conf\ndown /etc/openvpn/update-resolv-conf\n",
           "script-security 2\nup /etc/openvpn/update-resolv-conf.sh\ndown /etc/openvpn/update-resolv-conf.sh\n",
           "script-security 2\nup /etc/openvpn/update-systemd-resolved\nup-restart\ndown-pre\n",
           "down /etc/openvpn/update-systemd-resolved\ndhcp-option DOMAIN-ROUTE .\n",
           "--up \"/etc/openvpn/update-resolv-conf\"\n", "setenv opt down '/etc/openvpn/update-resolv-conf'\n",
           "<connection>\nremote a 1\nup /etc/openvpn/update-resolv-conf\n</connection>\n"}});
}

TEST(ConfigurationGuard, TakesInlineBlocksOfFileOptionsOnly) {
  ExpectVerdicts({.refused = {"<note>\nx\n</note>\n", "<remote>\nx\n</remote>\n",
                              "<auth-gen-token-secret>\nx\n</auth-gen-token-secret>\n",
                              "<script-security>\n2\n</script-security>\n", "<config>\nx\n</config>\n",
                              "<CA>\nx\n</CA>\n", "ignore-unknown-option note\n<note>\nx\n</note>\n"},
                  .accepted = {"<ca>\nx\n</ca>\n<ca>\ny\n</ca>\n"}});
}

}  // namespace
}  // namespace vanectl
