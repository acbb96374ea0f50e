#include "frontend/support/session_fixture.hpp"

#include <fcntl.h>
#include <pty.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <sstream>

#include "common/constants.hpp"
#include "common/file_io.hpp"
#include "common/unique_fd.hpp"
#include "frontend/run.hpp"
#include "host/console.hpp"
#include "host/current_user.hpp"
#include "host/openvpn_process.hpp"
#include "support/files.hpp"
#include "support/zip_builder.hpp"
#include "vpn/dns_hooks.hpp"
#include "vpn/ipv6_routes.hpp"

namespace vanectl::testing_support {

namespace {

struct DemoPlace {
  std::string country;
  std::string countryCode;
  std::string location;
  std::string region;
  std::string regionCode;
};

Json DemoLocation(const std::string& id, const DemoPlace& place, const std::string& type) {
  std::string flag = place.countryCode;
  // tolower is undefined for negative values other than EOF, so each char goes through unsigned
  // char first.
  for (char& c : flag) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return {{"connectionName", id},
          {"country", place.country},
          {"countryCode", place.countryCode},
          {"flagUrl", "https://flags.example/" + flag + ".png"},
          {"id", id},
          {"location", place.location},
          {"region", place.region},
          {"regionCode", place.regionCode},
          {"type", type}};
}

Json DemoLocations() {
  Json frankfurt = DemoLocation("de-fra", {"Germany", "DE", "Frankfurt", "Europe", "eu"}, "generic");
  frankfurt["unrestricted"] = true;
  Json amsterdam = DemoLocation("nl-ams", {"Netherlands", "NL", "Amsterdam", "Europe", "eu"}, "generic");
  amsterdam["unrestricted"] = false;
  Json newYork = DemoLocation("us-nyc", {"United States", "US", "New York", "America", "am"}, "generic");
  Json tokyo = DemoLocation("jp-tyo", {"Japan", "JP", "Tokyo", "Asia", "as"}, "generic");
  // The key is present with a JSON null here, while New York has no such key at all. Neither
  // counts as marked when only unrestricted locations are offered; Amsterdam's false does.
  tokyo["unrestricted"] = nullptr;
  return Json::array({frankfurt, amsterdam, newYork, tokyo});
}

Json DemoMultiHopLocations() {
  Json viaZurich = DemoLocation("ch-de", {"Germany", "DE", "Frankfurt via Zurich", "Europe", "eu"}, "double");
  // The transit record has an id of its own, and the archive is downloaded under that id,
  // "ch-zrh-de", not under the outer "ch-de".
  viaZurich["transitCluster"] = DemoLocation("ch-zrh-de", {"Switzerland", "CH", "Zurich", "Europe", "eu"}, "transit");
  return Json::array({viaZurich});
}

Json DemoAccountRecord() {
  return {{"allowPromotion", false},
          {"email", "demo@example.com"},
          {"id", "u-1001"},
          {"serviceCredentials", {{"password", "svc-secret"}, {"username", "svc-demo"}}},
          {"userServices", Json::array({{{"expires", "2031-01-01T00:00:00Z"}, {"serviceId", "vpn"}}})}};
}

// The service's generated archive: nothing follows the credentials line.
ArchiveFiles DemoArchive(const std::string& id) {
  ArchiveFiles files;
  // `proto` is a std::string because the content below starts by joining it to a literal, which
  // two character pointers could not do. TCP comes first, as in ShippedArchive, since the menu's
  // choice 0 takes the first file.
  for (const std::string proto : {"tcp", "udp"}) {
    files.emplace_back(id + "-" + proto + ".ovpn",
                       "client\ndev tun\nproto " + proto + "\nremote 127.0.0.1 1194\nauth-user-pass\n");
  }
  return files;
}

// The whole input goes in before the run starts: the inputs are far below
// what a pipe or a terminal holds.
void Feed(int fd, const std::string& input) {
  const Status fed = WriteAll(fd, input, "the run's input");
  EXPECT_TRUE(fed) << fed.error().Text();
}

// Everything the run wrote into the file `fd`.
std::string Written(int fd, const std::string& what) {
  ::lseek(fd, 0, SEEK_SET);
  // The run's writes moved the file offset to the end, so without the rewind above there would be
  // nothing left to read.
  auto text = ReadToEnd(fd, what);
  EXPECT_TRUE(text) << text.error().Text();
  return text.value_or("");
}

// Empty lines are kept, but a final newline adds none: "a\n\nb\n" gives "a", "" and "b". Empty
// text gives no lines, and a last line without a newline still counts.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

std::vector<std::string> RunOutcome::Lines() const { return SplitLines(output); }

std::vector<std::string> RunOutcome::ErrorLines() const { return SplitLines(errors); }

Json LocationJson(const std::string& id, const std::string& country, const std::string& location) {
  return {{"id", id}, {"connectionName", id}, {"country", country}, {"location", location}};
}

FakeTransport::Answer JsonAnswer(long status, const Json& body) {
  return {.status = status, .body = body.dump(), .unreachable = false};
}

FakeTransport::Answer ConnectionStatus(bool secured) {
  return JsonAnswer(200, {{"city", "Springfield"},
                          {"country", "Freedonia"},
                          {"countryCode", "FD"},
                          {"ip", "198.18.0.2"},
                          {"isp", "Example Telecom"},
                          {"secured", secured}});
}

ArchiveFiles ShippedArchive(const std::string& id) {
  return {{id + "-tcp.ovpn", ShippedConfiguration("tcp")}, {id + "-udp.ovpn", ShippedConfiguration("udp")}};
}

// `openVpnProgram_` is built from `tools_`, so `tools_` must stay declared before it in the class.
SessionFixture::SessionFixture() : openVpnProgram_(tools_ / "openvpn") {
  machine_.present = {std::string(constants::kUpdateResolvConfScript), std::string(constants::kResolvconfProgram)};
  machine_.resolvConf = {.target = std::string(constants::kResolvconfOutput), .text = "nameserver 10.8.0.1\n"};
  machine_.resolvconfServers["tun0"] = {"10.8.0.1"};
  WriteFile(openVpnProgram_, "#!/bin/sh\n");
  vpnProcess_.journal = &journal_;
  runLock_.journal = &journal_;
}

void SessionFixture::ServeArchive(const std::string& id, const ArchiveFiles& files) {
  ZipBuilder archive;
  for (const auto& [name, content] : files) archive.File(name, content);
  const std::string path = tools_ / (id + ".zip");
  // A failed assertion returns from this method only: the caller carries on, with no answer
  // scripted for this archive.
  ASSERT_TRUE(archive.Write(path)) << path;
  transport_.Script("GET /v1/server/configurations/" + id, FakeTransport::Answer{.body = ReadFile(path)});
}

void SessionFixture::ServeDemoAccount() {
  transport_.Script("GET /v1/account/users/me", JsonAnswer(200, DemoAccountRecord()));
  const Json locations = DemoLocations();
  const Json multiHop = DemoMultiHopLocations();
  transport_.Script("GET /v1/server/clusters/generic", JsonAnswer(200, locations));
  transport_.Script("GET /v1/server/clusters/double", JsonAnswer(200, multiHop));
  // The suggestion is Frankfurt, so `attack` downloads the "de-fra" archive served by the loop
  // below.
  transport_.Script("GET /v1/server/suggest", JsonAnswer(200, locations[0]));
  for (const Json& location : locations) {
    const std::string id = location["id"].get<std::string>();
    ServeArchive(id, DemoArchive(id));
  }
  ServeArchive("ch-zrh-de", DemoArchive("ch-zrh-de"));
  transport_.Script("GET /v1/server/user", ConnectionStatus(false));
}

void SessionFixture::ServeConfirmedConnection() {
  AgreeToReports(false);
  StoreTokens();
  ServeDemoAccount();
  // This and the status answer below replace what ServeDemoAccount scripted for the same requests,
  // so they must come after it.
  ServeArchive("de-fra", ShippedArchive("de-fra"));
  transport_.Script("GET /v1/server/user", ConnectionStatus(true));
}

Warnings SessionFixture::ConnectAndShowStatus() {
  // The single newline accepts the default UDP. The checks do not stop the method, so `status`
  // still runs and both sets of warnings are returned after a mismatch.
  auto connection = Run({"vanectl", "attack"}, "\n");
  EXPECT_EQ(connection.exitCode, ExitCode::Success);
  EXPECT_EQ(connection.Lines(), kConfirmedConnection);
  auto status = Run({"vanectl", "status"});
  EXPECT_EQ(status.exitCode, ExitCode::Success);
  EXPECT_EQ(status.Lines(), kConfirmedStatus);
  return {.connection = connection.ErrorLines(), .status = status.ErrorLines()};
}

// Replaces the ordinary list only; the MultiHop list and the suggestion stay as they were. Each
// record needs a string `id`, which names its archive.
void SessionFixture::ServeLocations(const std::vector<Json>& locations) {
  transport_.Script("GET /v1/server/clusters/generic", JsonAnswer(200, Json(locations)));
  for (const Json& location : locations) {
    const std::string id = location["id"].get<std::string>();
    ServeArchive(id, ShippedArchive(id));
  }
}

void SessionFixture::AgreeToReports(bool allowed) {
  ::mkdir((home_ / ".ostrevane").c_str(), 0700);
  // Both forms record that the question was answered; a refusal is shown by leaving
  // `monitorErrors` out. Without this file the run asks for consent first and takes a line of the
  // input for it.
  WriteFile(Data("user_config.json"),
            allowed ? R"({"monitorErrors":true,"monitorAgreed":true})" : R"({"monitorAgreed":true})");
}

void SessionFixture::StoreTokens() {
  ::mkdir((home_ / ".ostrevane").c_str(), 0700);
  ::mkdir(Data("credentials").c_str(), 0700);
  // The access token is the first line and the renewal token the second, the order in which
  // sign-in stores them.
  WriteFile(Data("credentials/tokens.txt"), "demo-access-token\ndemo-renew-token\n");
}

// Recorded but not running stands for a pid file whose process is gone, which must not block a new
// connection.
void SessionFixture::LeaveOpenVpnRecorded(bool running) {
  vpnProcess_.pidRecorded = true;
  vpnProcess_.running = running;
}

RunOutcome SessionFixture::Run(const std::vector<std::string>& args, const std::string& input, uid_t uid,
                               int terminalRows) {
  UniqueFd in;
  UniqueFd feed;  // our end of the input: a pipe's write end, or the terminal's master
  if (terminalRows > 0) {
    struct winsize size{};
    size.ws_row = static_cast<unsigned short>(terminalRows);
    size.ws_col = 80;
    int master = -1;
    int slave = -1;
    EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
    feed = UniqueFd(master);
    in = UniqueFd(slave);
    // Only the run's own input and output may reach the clear command.
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    struct termios settings{};
    ::tcgetattr(in.get(), &settings);
    // The end-of-file character ends the input only at the start of a line, hence whole lines in
    // `input`. The master stays open until Run returns, because closing it would hang up the
    // terminal under the run.
    Feed(feed.get(), input + static_cast<char>(settings.c_cc[VEOF]));
  } else {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    in = UniqueFd(fds[0]);
    feed = UniqueFd(fds[1]);
    Feed(feed.get(), input);
    // A pipe's reader sees the end only once every write end is closed; left open, a run wanting
    // more input would wait for ever.
    feed.reset();
  }
  // The clear command writes here too, so the output must be a file it can
  // be given, not a buffer of ours.
  UniqueFd out(::memfd_create("vanectl-output", MFD_CLOEXEC));
  UniqueFd err(::memfd_create("vanectl-errors", MFD_CLOEXEC));
  EXPECT_TRUE(out.valid() && err.valid());

  RunOutcome outcome;
  {
    // The console and the other parts built for this run live in this block, so they are gone
    // before the output files are read.
    Console console(in.get(), out.get(), "true", err.get());
    const DnsHooks dnsHooks(machine_);
    const Ipv6Routes ipv6Routes(network_);
    const RunParts parts{.console = console,
                         .lookUpUser = [&]() -> Result<UserRecord> {
                           // The failure is handed on as the lookup's own result, so the run meets
                           // it where it asks for the user. Otherwise any `uid` gets the same
                           // temporary home.
                           if (!userLookup_) return std::unexpected(userLookup_.error());
                           return UserRecord{.uid = uid, .home = home_.Path()};
                         },
                         .checkOpenVpnInstalled = [&] { return CheckOpenVpnInstalled(openVpnProgram_); },
                         .apiTransport = transport_,
                         .timeProbe = probe_,
                         .resolver = resolver_,
                         .dnsHooks = dnsHooks,
                         .ipv6Routes = ipv6Routes,
                         .vpnProcess = [&](const DataDirectory&) -> VpnProcess& { return vpnProcess_; },
                         .runLock = [&](const DataDirectory&) -> RunLock& { return runLock_; },
                         .reporter = reporter_};
    outcome.exitCode = RunVanectl(parts, args);
  }
  outcome.output = Written(out.get(), "the run's output");
  outcome.errors = Written(err.get(), "the run's errors");
  return outcome;
}

}  // namespace vanectl::testing_support
