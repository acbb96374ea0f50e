#include "vpn/config_guard.hpp"

#include <array>
#include <span>
#include <string_view>

#include "common/constants.hpp"
#include "common/contains.hpp"
#include "vpn/openvpn_reader.hpp"

namespace vanectl {

namespace {

// The directives a configuration may hold: OpenVPN 2.6 client options that
// run no program, load no code and open no file or socket beyond the
// tunnel's own and the certificate and key files they name. Everything else
// is refused by name, whatever OpenVPN makes of it: a name it does not know
// today may run a program in a later release (2.7's "dns-updown" does), and
// "setenv opt" or "ignore-unknown-option" would have 2.6 skip it unread.
//
// Left out on purpose, among others: "setenv NAME VALUE" for any name but
// those below, and "setenv-safe", whose variables reach the environment of
// the scripts OpenVPN runs as root (PATH, LD_PRELOAD ...); "pkcs11-id", which
// loads the system's PKCS#11 modules even without "pkcs11-providers", and
// "engine"; "dev-node", which opens any file read-write as the tunnel device;
// "user", "group", "nice", "daemon", "syslog", "setcon", "tmp-dir" and
// "tls-export-cert", which change the process we start and track or write
// where we do not look; the server's options, the standalone operations and
// the Windows options OpenVPN on Linux does not know.
constexpr auto kAllowedDirectives = std::to_array<std::string_view>(
    {// The way to the server: where it is and how long to try. They shape the
     // tunnel's own socket; a proxy is checked for credential files below.
     "remote", "remote-random", "remote-random-hostname", "resolv-retry", "proto", "proto-force", "port", "rport",
     "lport", "local", "bind", "nobind", "bind-dev", "float", "connect-retry", "connect-retry-max", "connect-timeout",
     "server-poll-timeout", "explicit-exit-notify", "http-proxy", "http-proxy-option", "http-proxy-user-pass",
     "socks-proxy",
     // The link: packet sizes, buffers, marks, keep-alives, time-outs and
     // replay protection, numbers and flags of that socket and of the device.
     "mark", "socket-flags", "tcp-nodelay", "rcvbuf", "sndbuf", "passtos", "mtu-disc", "mtu-test", "link-mtu",
     "fragment", "mssfix", "max-packet-size", "tun-mtu", "tun-mtu-extra", "txqueuelen", "fast-io", "shaper",
     "tcp-queue-limit", "keepalive", "ping", "ping-exit", "ping-restart", "ping-timer-rem", "inactive",
     "session-timeout", "single-session", "persist-remote-ip", "persist-local-ip", "replay-window",
     // Client mode and what the server may push: OpenVPN applies a pushed
     // option only from its own list of pushable ones, none of them a program.
     "client", "pull", "tls-client", "pull-filter", "push-peer-info", "allow-pull-fqdn", "allow-recursive-routing",
     "route-nopull",
     // The tunnel device, its addresses and routes, set through the kernel's
     // netlink; DNS settings only become variables for the DNS hook scripts.
     "dev", "dev-type", "topology", "ifconfig", "ifconfig-ipv6", "ifconfig-noexec", "ifconfig-nowarn", "lladdr",
     "route", "route-ipv6", "route-gateway", "route-ipv6-gateway", "route-metric", "route-delay", "route-noexec",
     "redirect-gateway", "redirect-private", "block-ipv6", "client-nat", "persist-tun", "up-delay", "dhcp-option",
     "dns", "disable-dco",
     // Ciphers, digests, compression, key renewal and the checks of the
     // server's certificate: choices inside OpenVPN's own crypto library.
     "auth", "cipher", "data-ciphers", "data-ciphers-fallback", "ncp-ciphers", "allow-compression", "compress",
     "comp-lzo", "comp-noadapt", "key-direction", "tls-cipher", "tls-ciphersuites", "tls-groups", "tls-cert-profile",
     "tls-version-min", "tls-version-max", "ecdh-curve", "remote-cert-tls", "remote-cert-eku", "remote-cert-ku",
     "ns-cert-type", "verify-x509-name", "x509-username-field", "x509-track", "verify-hash", "peer-fingerprint",
     "compat-mode", "hand-window", "tran-window", "reneg-bytes", "reneg-pkts", "reneg-sec", "tls-timeout", "tls-exit",
     // Certificate, key and pass phrase files: read, inline or by name, and
     // never written or sent anywhere.
     "ca", "capath", "cert", "key", "extra-certs", "pkcs12", "dh", "crl-verify", "tls-auth", "tls-crypt",
     "tls-crypt-v2", "secret", "askpass",
     // The account's credentials and how to ask for them again. Our command
     // line's --auth-user-pass comes after the configuration and replaces any
     // file or block it names, so only our credentials file is ever sent.
     "auth-user-pass", "auth-retry", "auth-nocache", "static-challenge",
     // How much OpenVPN writes to the log our command line names, and how.
     "verb", "mute", "mute-replay-warnings", "suppress-timestamps", "machine-readable-output", "errors-to-stderr",
     "echo",
     // The process's memory, signals and option checks. An option that
     // "ignore-unknown-option" names is still judged on its own line.
     "persist-key", "mlock", "remap-usr1", "disable-occ", "ignore-unknown-option",
     // When the DNS hook scripts run; which scripts may run is checked below.
     "down-pre", "up-restart",
     // Windows options that services ship to all their users: OpenVPN on Linux
     // takes route-method and does nothing with it; block-outside-dns, a
     // firewall rule against DNS leaks on Windows, it does not know and skips
     // when told to.
     "route-method", "block-outside-dns"});

// The variables "setenv" may set: names that neither our DNS scripts nor the
// programs they run (the shell, the dynamic loader, resolvconf) read, matched
// as written, letter case included, as the environment matches names: "dev"
// and "foreign_option_1" steer the scripts, and "uv_x" is no user variable.
// OpenVPN's user variables ("UV_" and any name) go only to the server, with
// push-peer-info. Services set CLIENT_CERT for other clients, and
// FORWARD_COMPATIBLE 1, which has OpenVPN skip the options it does not know:
// the allow-list refuses those by name all the same. The last three OpenVPN
// reads as older spellings of allowed options. "setenv-safe" stays refused:
// no service ships it, and the names it sets (OPENVPN_ and the name given)
// are none of these.
constexpr auto kHarmlessVariables = std::to_array<std::string_view>(
    {"CLIENT_CERT", "FORWARD_COMPATIBLE", "REMOTE_RANDOM_HOSTNAME", "PUSH_PEER_INFO", "SERVER_POLL_TIMEOUT"});
constexpr std::string_view kUserVariablePrefix = "UV_";

// The file options OpenVPN also takes as an inline block of the
// configuration, with the file's content between the tags.
constexpr auto kInlineFiles = std::to_array<std::string_view>(
    {"ca", "cert", "key", "extra-certs", "pkcs12", "dh", "crl-verify", "tls-auth", "tls-crypt", "tls-crypt-v2",
     "secret", "http-proxy-user-pass", "auth-user-pass", "peer-fingerprint", "verify-hash"});

// The distribution's DNS scripts, which our own hook block runs too: files
// of the system, owned by root, the same for every configuration.
constexpr auto kDnsHookScripts =
    std::to_array<std::string_view>({constants::kUpdateResolvConfScript, constants::kUpdateResolvConfFallback,
                                     constants::kUpdateSystemdResolvedScript});

bool IsHarmlessVariable(std::string_view name) {
  return name.starts_with(kUserVariablePrefix) || Contains(kHarmlessVariables, name);
}

// Whether OpenVPN reads a local file named here and sends what it holds to
// the proxy that the configuration names. Credentials written inline in the
// configuration itself are no secret of ours.
bool SendsLocalFile(std::string_view name, std::span<const std::string> words, bool isInline) {
  if (name == "http-proxy") return words.size() > 3 && words[3] != "auto" && words[3] != "auto-nct";
  if (name == "socks-proxy") return words.size() > 3;
  return name == "http-proxy-user-pass" && !isInline;
}

// Whether OpenVPN applying these words, the first named `name`, runs nothing
// but the DNS hook scripts and opens nothing of its own.
bool IsAllowed(std::string_view name, std::span<const std::string> words, bool isInline) {
  if (isInline) return Contains(kInlineFiles, name);
  // Level 2 is what our hook block sets: 0 or 1 after it would keep our
  // scripts from running, and 3 would hand them passwords.
  if (name == "script-security") return words.size() == 2 && words[1] == "2";
  // The word is the whole command OpenVPN runs, its arguments included.
  if (name == "up" || name == "down") return words.size() == 2 && Contains(kDnsHookScripts, words[1]);
  if (name == "setenv") return words.size() >= 2 && IsHarmlessVariable(words[1]);
  return Contains(kAllowedDirectives, name);
}

Status CheckDirective(const std::string& path, const ConfigurationDirective& directive) {
  const std::span<const std::string> words = AppliedWords(directive.words);
  if (words.empty()) return {};
  const std::string name(DirectiveName(words[0]));
  if (!IsAllowed(name, words, directive.isInline)) {
    return RefuseConfiguration(path, "it holds the directive \"" + name + "\"");
  }
  if (SendsLocalFile(name, words, directive.isInline)) {
    return RefuseConfiguration(path, "its directive \"" + name + "\" names a local file for the proxy");
  }
  return {};
}

}  // namespace

// The directives come in file order, up to where the reading stopped: the
// first refused one is the first that OpenVPN would meet, and a line it
// cannot read counts only after all of them.
Status CheckConfigurationIsSafe(const ConfigurationReading& reading) {
  for (const ConfigurationDirective& directive : reading.directives) {
    if (auto allowed = CheckDirective(reading.path, directive); !allowed) return allowed;
  }
  return reading.read;
}

}  // namespace vanectl
