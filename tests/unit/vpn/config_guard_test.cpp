#include "vpn/config_guard.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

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

Status CheckText(const std::string& content) { return CheckConfigurationIsSafe(content, kPath); }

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
  std::vector<std::string> refused;
  std::vector<std::string> accepted;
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
                   "genkey secret /etc/shadow\n", "client-crresponse /tmp/x\n", "tls-crypt-v2-verify /tmp/x\n"},
       .accepted = {"pkcs11-id x\n"}});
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
                              "\r up /tmp/x\r\n", "up\n", "up /tmp/x"},
                  // Not white space in the "C" locale: one word OpenVPN does not know.
                  .accepted = {"up\xa0/tmp/x\n", "up\x85/tmp/x\n", "up\x1c/tmp/x\n", "up-/tmp/x\n"}});
}

TEST(ConfigurationGuard, ReadsQuotedWordsAsOpenVpnDoes) {
  ExpectVerdicts(
      {.refused = {"\"up\" /tmp/x\n", "'up' /tmp/x\n", "\"--up\" x\n", "'script-security' 2\n", "\"up\"\t'/tmp/x'\n",
                   "\"setenv\" 'opt' \"up\" x\n", "up \"/tmp/a b\"\n", "\"\" \nup x\n"},
       // One word with a space in it, quotes inside a word, a quote closed early.
       .accepted = {"\"up /tmp/x\"\n", "u\"p\" /tmp/x\n", "u'p' /tmp/x\n", "'u'p /tmp/x\n", "\"up\\\" /tmp/x\"\n",
                    "'up\\' /tmp/x\n", "\"\" up /tmp/x\n"}});
}

TEST(ConfigurationGuard, ReadsBackslashEscapesAsOpenVpnDoes) {
  ExpectVerdicts({// An escaped blank where a word would begin is dropped, one before the newline too.
                  .refused = {"\\ up /tmp/x\n", "\\\tup /tmp/x\n", "up /tmp/x \\\n",
                              // A line end escaped into a word, which reads "\r" or "\n" by the file's line ends.
                              "up\\\n", "remote a\\\r\n", "dev tun\\\r\n", "remote a\\"},
                  // An escaped blank joins words; an escaped quote is a character.
                  .accepted = {"up\\ /tmp/x\n", "\\\"up\\\" /tmp/x\n", "\"\\\\up\" /tmp/x\n", "\\\\up /tmp/x\n",
                               "\"up\\\"\" /tmp/x\n", "remote a \\\r\n"}});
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
  ExpectVerdicts({.refused = {"up /tmp/x # comment\n", "up /tmp/x ;comment\n", "up /tmp/x#\n", "#\nup /tmp/x\n"},
                  // A comment begins wherever a word would, even after a backslash.
                  .accepted = {"# up /tmp/x\n", "; up /tmp/x\n", "  \v#up /tmp/x\n", "\\#up /tmp/x\n", "\\;up /tmp/x\n",
                               "remote a 1 #up /tmp/x\n", "up#x /tmp/x\n", "up;x /tmp/x\n"}});
}

TEST(ConfigurationGuard, TakesTheTwoDashesOpenVpnTakes) {
  ExpectVerdicts({.refused = {"--up /tmp/x\n", "--plugin /tmp/x.so\n", "--setenv opt up /tmp/x\n"},
                  .accepted = {"-up /tmp/x\n", "---up /tmp/x\n", "-- up /tmp/x\n"}});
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
                   // Lines too long, read in pieces of which one can close the block.
                   "<ca>\n" + std::string(255, 'A') + "</ca>\nup /tmp/x\n</ca>\n",
                   "<ca>\n</ca>" + std::string(250, ' ') + "up /tmp/x\n",
                   // The block of a forbidden directive.
                   "<up>\n/tmp/x\n</up>\n", "<plugin>\nx\n</plugin>\n"},
       // Opened by a quoted tag, a dashed one or one with a comment after it.
       .accepted = {"\"<ca>\"\nup /tmp/x\n</ca>\n", "--<ca>\nup /tmp/x\n</ca>\n", "<ca> # comment\nup /tmp/x\n</ca>\n",
                    "'<ca>'\nup /tmp/x\n</ca>\n", "<ca>\n</cax>\nup /tmp/x\n</CA>\n</ca >\n</ca>\n",
                    "<>\nup /tmp/x\n</>\n", "<ca>\nup /tmp/x\n  </ca>\n"}});
}

TEST(ConfigurationGuard, ReadsConnectionBlocksAsDirectives) {
  ExpectVerdicts(
      {.refused = {"<connection>\nremote a 1\n\"up\" /tmp/x\n</connection>\n",
                   "<connection>\n<tls-auth>\nx\n</tls-auth>\nsetenv opt up x\n</connection>\n",
                   "<connection>\nsocks-proxy h 1080 /root/f\n</connection>\n",
                   // The block ends at its first closing line, even inside a block of its own.
                   "<connection>\n<ca>\n</connection>\nx\n</ca>\n</connection>\n",
                   // Read without their newline, so a final backslash is left open.
                   "<connection>\nremote a\\\n</connection>\n", "--<connection>\nup /tmp/x\n</connection>\n"},
       .accepted = {"<connection>\nremote 127.0.0.1 1194\nhttp-proxy 127.0.0.1 8080 auto\n</connection>\n",
                    "<connection>\nremote a 1\n<tls-auth>\nup /tmp/x\n</tls-auth>\n</connection>\n",
                    "<connection>\n# up /tmp/x\n</connection>\n"}});
}

TEST(ConfigurationGuard, ReadsTheDirectiveAfterSetenvOpt) {
  ExpectVerdicts({.refused = {"setenv opt up /tmp/x\n", "setenv opt plugin /tmp/x.so\n", "setenv opt 'up' x\n",
                              "setenv\topt\vup x\n", "setenv opt socks-proxy h 1080 /root/f\n",
                              // Not applied by OpenVPN 2.6, refused all the same.
                              "setenv opt --up /tmp/x\n", "setenv opt setenv opt up /tmp/x\n"},
                  .accepted = {"setenv opt block-outside-dns\n", "setenv opt\n", "setenv up /tmp/x\n",
                               "setenv OPT up\n", "ignore-unknown-option up block-outside-dns\n"}});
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
                              "\"dns-updown\" /tmp/x\n", "ignore-unknown-option dns-updown\ndns-updown /tmp/x\n"},
                  .accepted = {"ignore-unknown-option dns-updown\n", "dns-updown-x /tmp/x\n"}});
}

TEST(ConfigurationGuard, ReadsPastAByteOrderMarkOnlyAtTheStart) {
  EXPECT_FALSE(CheckText("\xEF\xBB\xBFup /tmp/x\n").has_value());
  EXPECT_TRUE(CheckText("\xEF\xBB\xBF<ca>\nup /tmp/x\n</ca>\n").has_value());
  EXPECT_TRUE(Check("\xEF\xBB\xBFup /tmp/x\n").has_value());
}

}  // namespace
}  // namespace vanectl
