// The fixed values a user or an administrator may look for in one place:
// the version, paths, endpoints, time-outs and waits, and the limits and
// modes several layers share. A detail of one protocol or file format lives
// beside the one file that speaks it. Classes take these as constructor
// defaults so tests can override them; the production binary has no other
// source for them.
#pragma once

#include <array>
#include <chrono>
#include <string_view>

#include "common/build_config.hpp"

namespace vanectl::constants {

using namespace std::chrono_literals;

// Program identity.
inline constexpr std::string_view kVersion = build::kVersion;
inline constexpr std::string_view kOperatingSystem = "linux";
// The layout of `status --json`: raised whenever a key changes its meaning
// or goes, never for a key added.
inline constexpr int kStatusJsonVersion = 1;
inline constexpr std::string_view kUserAgentPrefix = "OstreaneLinux/";
inline constexpr std::string_view kDefaultInvocationName = "vanectl";

// Error reports (build settings, see CMakeLists.txt).
inline constexpr std::string_view kReleaseTag = build::kReleaseTag;
inline constexpr std::string_view kReportDsn = build::kReportDsn;
inline constexpr auto kReportTimeout = 5s;

// Data directory, relative to the user's home directory.
inline constexpr std::string_view kDataDirName = ".ostrevane";
inline constexpr std::string_view kCredentialsDir = "credentials";
inline constexpr std::string_view kCredentialsFile = "authpass.txt";
inline constexpr std::string_view kTokensFile = "tokens.txt";
inline constexpr std::string_view kTmpDir = "tmp";
inline constexpr std::string_view kConfigsDir = "configs";
inline constexpr std::string_view kRunDir = "run";
inline constexpr std::string_view kPidFile = "vanectl.pid";
inline constexpr std::string_view kLockFile = "vanectl.lock";
// The tunnel device of the recorded OpenVPN, once its tunnel is up: what
// its DNS settings are found by, should it end without removing them.
inline constexpr std::string_view kTunnelDeviceFile = "vanectl.device";
inline constexpr std::string_view kReportConsentFile = "user_config.json";
inline constexpr std::string_view kConnectivityDir = "connectivity";
inline constexpr std::string_view kApiFallbackFile = "status.json";
inline constexpr unsigned kDataDirMode = 0700;
inline constexpr unsigned kSecretFileMode = 0600;
inline constexpr unsigned kArchiveFileMode = 0600;
// What one configuration archive may unpack to. The service's archives hold
// a handful of files of a few kilobytes each; these bounds stay far above
// them and far below what would fill the disk that holds the home directory.
inline constexpr std::size_t kMaxArchiveEntries = 256;
inline constexpr std::size_t kMaxUnpackedBytes = std::size_t{4} << 20;
// An entry may unpack to at most this many times its packed size, once it
// is past kRatioFreeEntryBytes: a small entry compresses or stores with a
// header and framing that make its ratio meaningless (a kilobyte of blank
// lines deflates to a dozen bytes), and cannot fill anything anyway.
inline constexpr std::size_t kMaxUnpackRatio = 100;
inline constexpr std::size_t kRatioFreeEntryBytes = std::size_t{64} * 1024;
// A stored file or unpacked directory is replaced by a new copy made beside
// it under a hidden random name: this many letters, and this many names
// tried before giving up.
inline constexpr std::size_t kNewCopyLetters = 6;
inline constexpr int kNewCopyNameAttempts = 100;

// Line limits of the files we read (bytes, line end included).
inline constexpr std::size_t kLineLimit = std::size_t{64} * 1024;
inline constexpr std::size_t kTokenLineLimit = 4096;

// The longest JSON text parsed at once: an answer held whole, one element of
// a list answer, a stored record. Parsing takes several times the text's
// size, so a longer one is refused unread; real ones stay under a kilobyte.
inline constexpr std::size_t kMaxJsonTextBytes = std::size_t{1} << 20;

// A byte-order mark may open a configuration or a JSON text; the readers skip it.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The OpenVPN program interface.
inline constexpr std::string_view kOpenVpnExec = "/usr/sbin/openvpn";
inline constexpr std::string_view kOpenVpnLogPath = "/var/log/ostrevane-vpn.log";
inline constexpr std::string_view kOpenVpnStatusPath = "/var/lib/ostrevane.status";
// Our OpenVPN is told from strangers by this option followed by our status
// path on its command line, so the start and the identity check share it.
inline constexpr std::string_view kOpenVpnStatusOption = "--status";
// The configuration a running OpenVPN reads follows this option.
inline constexpr std::string_view kOpenVpnConfigOption = "--config";
inline constexpr std::string_view kOpenVpnStatusInterval = "1";
inline constexpr std::string_view kUpdateResolvConfScript = "/etc/openvpn/update-resolv-conf.sh";
inline constexpr std::string_view kUpdateResolvConfFallback = "/etc/openvpn/update-resolv-conf";
inline constexpr std::string_view kUpdateSystemdResolvedScript = "/etc/openvpn/update-systemd-resolved";
// OpenVPN tells its state on a Unix socket in our run directory, to root alone.
inline constexpr std::string_view kManagementSocket = "openvpn.sock";
// How long a start waits for that socket to answer; where it never does (a
// program that is not OpenVPN), the whole wait before the service is asked.
inline constexpr auto kLaunchWait = 8s;
inline constexpr auto kManagementLookInterval = 20ms;
// How long OpenVPN is given to bring the tunnel up once it answers: its own
// TLS handshake window (hand-window), after which it gives the attempt up
// and starts another. A link slow enough to need longer fails there anyway.
inline constexpr auto kTunnelWaitBound = 60s;
// How long `status` waits for a running OpenVPN to say where its tunnel
// stands: another run may hold its interface, which serves one at a time.
inline constexpr auto kStateQueryTimeout = 1s;
// How long a stopped OpenVPN may take to end before it is killed, and how
// often it is looked at meanwhile.
inline constexpr auto kKillWait = 3s;
inline constexpr auto kStopLookInterval = 20ms;
// A configuration's exit notifications (explicit-exit-notify) take a second
// each; the stop waits for them and this much more, up to the ceiling,
// before it kills OpenVPN and with it the down script.
inline constexpr auto kExitNotificationMargin = 2s;
inline constexpr auto kStopWaitCeiling = 10s;
// How long a killed OpenVPN may take to be gone, with its tunnel's device.
inline constexpr auto kKilledEndWait = 1s;
// The recorded process must have started by the time the pid file was
// written, give or take this: the clock ticks its start is counted in, and
// the coarser clock the file's time comes from.
inline constexpr auto kStartTimeSlack = 1s;
// The helper programs run by their paths as Debian installs them, never
// searched on PATH, as OpenVPN is: a directory early on root's PATH must not
// decide what runs as root.
inline constexpr std::string_view kClearCommand = "/usr/bin/clear";
inline constexpr std::string_view kNullDevice = "/dev/null";
inline constexpr std::string_view kProcRoot = "/proc";

// How the machine resolves names, which decides the DNS hook and whether
// lookups follow the tunnel.
inline constexpr std::string_view kResolvConfPath = "/etc/resolv.conf";
// systemd-resolved's stub resolver.
inline constexpr std::string_view kResolvedStubFile = "/run/systemd/resolve/stub-resolv.conf";
// The path update-resolv-conf calls resolvconf by.
inline constexpr std::string_view kResolvconfProgram = "/sbin/resolvconf";
// Debian's resolvconf writes here, and /etc/resolv.conf links to it.
inline constexpr std::string_view kResolvconfOutput = "/run/resolvconf/resolv.conf";
// Where resolvconf keeps the name servers each interface gave it: Debian's
// resolvconf, then openresolv.
inline constexpr std::string_view kResolvconfRecords = "/run/resolvconf/interface";
inline constexpr std::string_view kOpenresolvRecords = "/run/resolvconf/interfaces";
// The program that asks systemd-resolved about a link on the system bus.
inline constexpr std::string_view kBusctlProgram = "/usr/bin/busctl";

// IPv6 beside a tunnel that takes the IPv4 default route. The tunnel's own
// address and its peer when the server gives it none: a unique local prefix
// of vanectl's own (random, as RFC 4193 has it), so that no network of the
// user's or of a VPN server's is likely to use it, and a source from which
// the server forwards nothing.
inline constexpr std::string_view kTunnelIpv6Address = "fdf6:c01b:da37::2";
inline constexpr std::string_view kTunnelIpv6Prefix = "/64";
inline constexpr std::string_view kTunnelIpv6Peer = "fdf6:c01b:da37::1";
// Addresses whose routes stand for the internet's: a root name server's,
// which every machine that reaches the internet routes, whatever its network.
inline constexpr std::string_view kIpv4RouteProbe = "198.41.0.4";
inline constexpr std::string_view kIpv6RouteProbe = "2001:503:ba3e::2:30";
// Where Linux keeps each device's IPv6 settings; "default" holds those a new
// device, the tunnel's, starts with.
inline constexpr std::string_view kIpv6ConfDir = "/proc/sys/net/ipv6/conf";
inline constexpr std::string_view kNewDevices = "default";

// Files the host and the DNS hooks create (permission bits before the umask).
inline constexpr unsigned kCreationDefaultMode = 0666;
inline constexpr unsigned kExtractedDirMode = 0777;
inline constexpr unsigned kRewrittenConfigMode = 0644;

// Service API.
inline constexpr std::string_view kDefaultBaseUrl = "https://api.ostrevane.com";
inline constexpr auto kRequestTimeout = 10s;
// No answer of the service comes near these: a list, read as it arrives, is
// 22 MB for 100,000 locations; every other answer is held whole and stays
// far below a megabyte.
inline constexpr std::size_t kMaxAnswerBytes = std::size_t{64} << 20;
inline constexpr std::size_t kMaxHeldAnswerBytes = std::size_t{8} << 20;
// Ten times any real server count: a longer list is refused, not held.
inline constexpr std::size_t kMaxListLength = 200000;
inline constexpr std::string_view kTrustedRootsDir = "/etc/ssl/certs";
// The service's own CA, the only one trusted for a discovered API address:
// a network that answers the reverse lookup names an address, never vouches
// for it. A configuration file of the package, root's alone to change.
inline constexpr std::string_view kAlternateApiCaFile = "/etc/vanectl/alternate-api-ca.pem";
// A CA file is a few certificates; a larger file is refused unread.
inline constexpr std::size_t kMaxCaFileBytes = std::size_t{256} * 1024;
inline constexpr std::string_view kJsonContentType = "application/json";
inline constexpr std::string_view kJsonNull = "null";  // the body of a POST that carries nothing
// A transit location nests a location; deeper chains than this are not decoded.
inline constexpr int kMaxTransitDepth = 8;

// Service API paths.
inline constexpr std::string_view kLoginPath = "/v1/auth/login";
inline constexpr std::string_view kActivatePath = "/v1/auth/activate";
inline constexpr std::string_view kRenewPath = "/v1/auth/renew";
inline constexpr std::string_view kMePath = "/v1/account/users/me";
inline constexpr std::string_view kLocationsPath = "/v1/server/clusters/";
inline constexpr std::string_view kGenericList = "generic";  // ordinary locations
inline constexpr std::string_view kMultiHopList = "double";  // MultiHop locations
inline constexpr std::string_view kCountryCodeQuery = "?countryCode=";
inline constexpr std::string_view kSuggestPath = "/v1/server/suggest";
inline constexpr std::string_view kConfigurationsPath = "/v1/server/configurations/";
inline constexpr std::string_view kConnectionStatusPath = "/v1/server/user";

// Restricted-network discovery.
inline constexpr std::string_view kProbeHost = "pool.ntp.org";
inline constexpr unsigned short kProbePort = 123;
inline constexpr auto kProbeTimeout = 5s;
inline constexpr std::string_view kLookupAddress = "198.51.100.53";
inline constexpr std::string_view kDiscoveredUrlPrefix = "https://api.";

}  // namespace vanectl::constants
