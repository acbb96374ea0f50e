#include "vpn/vpn_manager.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>

#include "api/address_discovery.hpp"
#include "api/http_client.hpp"
#include "support/fake_transport.hpp"
#include "support/fakes.hpp"
#include "support/files.hpp"
#include "support/json_list.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"

namespace vanectl {
namespace {

using testing_support::FakeTimeProbe;
using testing_support::FakeTransport;
using testing_support::FixedResolver;
using testing_support::ModeOf;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;
using testing_support::ZipBuilder;

std::string ShippedConfig(const std::string& proto) {
  return "client\ndev tun\nproto " + proto + "\nremote 127.0.0.1 1194\nnobind\nauth-user-pass\n" +
         "remote-cert-tls server\nverb 3\n";
}

Cluster Location(std::string id, std::string connectionName, std::shared_ptr<const Cluster> transit = nullptr) {
  Cluster cluster;
  cluster.id = std::move(id);
  cluster.connectionName = std::move(connectionName);
  cluster.transitCluster = std::move(transit);
  return cluster;
}

std::vector<std::string> EntriesOf(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) names.push_back(entry.path().filename());
  std::ranges::sort(names);
  return names;
}

// A signed-in account whose service answers from a script, with the data
// directory and the DNS update script in one temporary directory.
class VpnManagerTest : public testing::Test {
 protected:
  VpnManagerTest() { WriteFile(UpdateScript(), "#!/bin/sh\n"); }

  static DataDirectory SignedIn(const std::string& home) {
    DataDirectory data(home);
    data.CreateDirectories();
    EXPECT_TRUE(data.SaveTokens({.renewToken = "renew", .token = "access"}));
    return data;
  }

  std::string UpdateScript() const { return dir_ / "update.sh"; }
  std::string Data(const std::string& name) const { return data_.Base() + "/" + name; }
  std::string Config(const std::string& name) const { return data_.ConfigurationDirectory() + "/" + name; }

  // The archive as the service ships it: TCP first, then UDP.
  std::string ShippedArchive(const std::string& prefix) const {
    return ArchiveBytes(
        ZipBuilder().File(prefix + "-tcp.ovpn", ShippedConfig("tcp")).File(prefix + "-udp.ovpn", ShippedConfig("udp")));
  }
  std::string ArchiveBytes(const ZipBuilder& archive) const {
    EXPECT_TRUE(archive.Write(dir_ / "built.zip"));
    return ReadFile(dir_ / "built.zip");
  }
  void ServeArchive(const std::string& id, std::string bytes) {
    transport_.Script("GET /v1/server/configurations/" + id,
                      FakeTransport::Answer{.status = 200, .body = std::move(bytes)});
  }

  std::string HookedConfig(const std::string& proto) const {
    return "client\ndev tun\nproto " + proto + "\nremote 127.0.0.1 1194\nnobind\nauth-user-pass\n" +
           "remote-cert-tls server\nscript-security 2\nup " + UpdateScript() + "\ndown " + UpdateScript() +
           "\ndown-pre\n\nverb 3\n";
  }

  TempDir dir_;
  DataDirectory data_ = SignedIn(dir_.Path());
  AnyRoute anyRoute_{data_};
  FakeTransport transport_;
  FakeTimeProbe probe_;
  FixedResolver resolver_;
  AddressDiscovery discovery_{probe_, resolver_};
  HttpClient client_{anyRoute_, transport_, discovery_};
  Api api_{data_, anyRoute_, client_};
  VpnProfile profile_;
  VpnManager manager_{data_, api_, anyRoute_, profile_, DnsHooks(UpdateScript(), dir_ / "update-fallback")};
};

struct DownloadCase {
  const char* name;
  Cluster cluster;
  std::string requestedId;
  std::string archiveName;
};

class ConfigurationDownload : public VpnManagerTest, public testing::WithParamInterface<DownloadCase> {};

// The request names the location by id, the stored archive by connection
// name; a MultiHop location is entered through its transit cluster, so that
// one's archive is the one fetched.
TEST_P(ConfigurationDownload, FetchesStoresAndUnpacksTheArchive) {
  const DownloadCase& c = GetParam();
  const std::string archive = ShippedArchive("x");
  ServeArchive(c.requestedId, archive);
  ASSERT_TRUE(manager_.DownloadConfiguration(c.cluster));

  ASSERT_FALSE(transport_.sent.empty());
  for (const std::string& line : transport_.SentLines()) {
    EXPECT_EQ(line, "GET /v1/server/configurations/" + c.requestedId);
  }
  EXPECT_EQ(transport_.sent.back().token, "access");
  EXPECT_EQ(EntriesOf(data_.ArchiveDirectory()), std::vector<std::string>{c.archiveName});
  EXPECT_EQ(ReadFile(Data("tmp/" + c.archiveName)), archive);
  EXPECT_EQ(ModeOf(Data("tmp/" + c.archiveName)), 0600);
  EXPECT_EQ(profile_.configurationFiles, (std::vector<std::string>{Config("x-tcp.ovpn"), Config("x-udp.ovpn")}));
  EXPECT_EQ(ReadFile(Config("x-udp.ovpn")), ShippedConfig("udp"));  // hooks come only with the choice
}

INSTANTIATE_TEST_SUITE_P(
    Locations, ConfigurationDownload,
    testing::Values(DownloadCase{"Plain", Location("17", "nl-ams"), "17", "nl-ams.zip"},
                    DownloadCase{"MultiHop",
                                 Location("23", "de-fra", std::make_shared<const Cluster>(Location("5", "ch-zrh-de"))),
                                 "5", "ch-zrh-de.zip"}),
    [](const auto& instance) { return instance.param.name; });

TEST_F(VpnManagerTest, SecondDownloadRewritesTheStoredArchive) {
  const mode_t saved = ::umask(0);  // the archive is private whatever the umask
  ServeArchive("17", ShippedArchive("long-name-first"));
  ASSERT_TRUE(manager_.DownloadConfiguration(Location("17", "nl-ams")));
  ::umask(saved);
  EXPECT_EQ(ModeOf(Data("tmp/nl-ams.zip")), 0600);

  const std::string second = ShippedArchive("b");
  ServeArchive("17", second);
  ASSERT_TRUE(manager_.DownloadConfiguration(Location("17", "nl-ams")));
  EXPECT_EQ(ReadFile(Data("tmp/nl-ams.zip")), second);  // truncated, not overlaid
  EXPECT_EQ(ModeOf(Data("tmp/nl-ams.zip")), 0600);
  EXPECT_EQ(profile_.configurationFiles, (std::vector<std::string>{Config("b-tcp.ovpn"), Config("b-udp.ovpn")}));
}

enum class Served { Nothing, Page, HostileArchive };

struct FailedDownloadCase {
  const char* name;
  Cluster cluster;
  std::string requestedId;
  Served served;
  std::vector<std::string> storedArchives;  // what the archive directory holds afterwards
  std::string error;                        // "<data>" stands for the data directory
};

class FailedDownload : public VpnManagerTest, public testing::WithParamInterface<FailedDownloadCase> {};

TEST_P(FailedDownload, KeepsTheFilesOfTheLastArchive) {
  const FailedDownloadCase& c = GetParam();
  probe_.answer = Fail("no time server answered");  // no alternate address either
  if (c.served == Served::Page) ServeArchive(c.requestedId, "<html>Not Found</html>");
  if (c.served == Served::HostileArchive) {
    ServeArchive(c.requestedId,
                 ArchiveBytes(ZipBuilder().File("first.ovpn", "1").File("../escape.ovpn", "2").File("last.ovpn", "3")));
  }
  profile_.configurationFiles = {"previous-tcp.ovpn", "previous-udp.ovpn"};
  auto downloaded = manager_.DownloadConfiguration(c.cluster);
  ASSERT_FALSE(downloaded);
  std::string error = c.error;
  if (const std::size_t at = error.find("<data>"); at != std::string::npos) error.replace(at, 6, data_.Base());
  EXPECT_EQ(downloaded.error().Text(), error);
  EXPECT_EQ(profile_.configurationFiles, (std::vector<std::string>{"previous-tcp.ovpn", "previous-udp.ovpn"}));
  EXPECT_EQ(EntriesOf(data_.ArchiveDirectory()), c.storedArchives);
  EXPECT_EQ(ModeOf(Data("escape.ovpn")), -1);
  EXPECT_EQ(ModeOf(Data("escape.zip")), -1);
}

const auto kTransitWithSlash = std::make_shared<const Cluster>(Location("17", "ch/zrh"));

INSTANTIATE_TEST_SUITE_P(Failures, FailedDownload,
                         testing::Values(FailedDownloadCase{"Unreachable",
                                                            Location("17", "nl-ams"),
                                                            "17",
                                                            Served::Nothing,
                                                            {},
                                                            "no time server answered"},
                                         FailedDownloadCase{"NotAnArchive",
                                                            Location("17", "nl-ams"),
                                                            "17",
                                                            Served::Page,
                                                            {"nl-ams.zip"},
                                                            "<data>/tmp/nl-ams.zip: Not a zip archive"},
                                         FailedDownloadCase{"HostileEntry",
                                                            Location("17", "nl-ams"),
                                                            "17",
                                                            Served::HostileArchive,
                                                            {"nl-ams.zip"},
                                                            "<data>/escape.ovpn: illegal file path"},
                                         FailedDownloadCase{"SlashInName",
                                                            Location("17", "../escape"),
                                                            "17",
                                                            Served::HostileArchive,
                                                            {},
                                                            "refusing connection name \"../escape\": it holds \"/\""},
                                         FailedDownloadCase{"SlashInTransitName",
                                                            Location("23", "de-fra", kTransitWithSlash),
                                                            "17",
                                                            Served::HostileArchive,
                                                            {},
                                                            "refusing connection name \"ch/zrh\": it holds \"/\""}),
                         [](const auto& instance) { return instance.param.name; });

class ConnectionType : public VpnManagerTest, public testing::WithParamInterface<std::int64_t> {
 protected:
  ConnectionType() {
    WriteFile(Config("a-tcp.ovpn"), ShippedConfig("tcp"));
    WriteFile(Config("a-udp.ovpn"), ShippedConfig("udp"));
    profile_.configurationFiles = {Config("a-tcp.ovpn"), Config("a-udp.ovpn")};
  }
};

// 0 is TCP; every other answer, the default included, is UDP. Only the
// chosen configuration gets the hook block.
TEST_P(ConnectionType, PicksTheConfigurationAndAddsTheHooks) {
  const std::int64_t type = GetParam();
  const std::string chosen = type == 0 ? "tcp" : "udp";
  const std::string other = type == 0 ? "udp" : "tcp";
  auto prepared = manager_.PrepareConfiguration(type);
  ASSERT_TRUE(prepared) << prepared.error().Text();
  EXPECT_EQ(*prepared, Config("a-" + chosen + ".ovpn"));
  EXPECT_EQ(ReadFile(Config("a-" + chosen + ".ovpn")), HookedConfig(chosen));
  EXPECT_EQ(ReadFile(Config("a-" + other + ".ovpn")), ShippedConfig(other));
}

INSTANTIATE_TEST_SUITE_P(Answers, ConnectionType,
                         testing::Values(0, 1, 2, -1, std::numeric_limits<std::int64_t>::max(),
                                         std::numeric_limits<std::int64_t>::min()));

TEST_F(VpnManagerTest, ConfigurationThatRunsItsOwnScriptsIsRefused) {
  WriteFile(Config("evil-tcp.ovpn"), ShippedConfig("tcp"));
  WriteFile(Config("evil-udp.ovpn"), ShippedConfig("udp") + "up /tmp/x\n");
  profile_.configurationFiles = {Config("evil-tcp.ovpn"), Config("evil-udp.ovpn")};
  auto refused = manager_.PrepareConfiguration(1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(),
            "refusing OpenVPN configuration " + Config("evil-udp.ovpn") + ": it holds the directive \"up\"");
  EXPECT_EQ(ReadFile(Config("evil-udp.ovpn")), ShippedConfig("udp") + "up /tmp/x\n");  // no hooks added
  EXPECT_TRUE(manager_.PrepareConfiguration(0));
}

ino_t InodeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The hooked text replaces the file whole: a new file with the old one's
// mode, nothing left beside it.
TEST_F(VpnManagerTest, HooksReplaceTheConfigurationWhole) {
  WriteFile(Config("a-tcp.ovpn"), ShippedConfig("tcp"));
  ::chmod(Config("a-tcp.ovpn").c_str(), 0640);
  const ino_t before = InodeOf(Config("a-tcp.ovpn"));
  profile_.configurationFiles = {Config("a-tcp.ovpn")};
  ASSERT_EQ(manager_.PrepareConfiguration(0).value_or("failed"), Config("a-tcp.ovpn"));
  EXPECT_EQ(ReadFile(Config("a-tcp.ovpn")), HookedConfig("tcp"));
  EXPECT_EQ(ModeOf(Config("a-tcp.ovpn")), 0640);
  EXPECT_NE(InodeOf(Config("a-tcp.ovpn")), before);
  EXPECT_EQ(EntriesOf(data_.ConfigurationDirectory()), std::vector<std::string>{"a-tcp.ovpn"});
}

TEST_F(VpnManagerTest, WithoutAnUpdateScriptTheConfigurationIsNotEvenRewritten) {
  ::unlink(UpdateScript().c_str());
  const std::string shipped = "client\r\nauth-user-pass\r\nremote 127.0.0.1 1194\r\nverb 3";
  WriteFile(Config("a-tcp.ovpn"), shipped);
  const ino_t before = InodeOf(Config("a-tcp.ovpn"));
  profile_.configurationFiles = {Config("a-tcp.ovpn")};
  ASSERT_EQ(manager_.PrepareConfiguration(0).value_or("failed"), Config("a-tcp.ovpn"));
  EXPECT_EQ(ReadFile(Config("a-tcp.ovpn")), shipped);
  EXPECT_EQ(InodeOf(Config("a-tcp.ovpn")), before);
}

TEST_F(VpnManagerTest, UnreadableConfigurationIsAnError) {
  ::mkdir(Config("a-udp.ovpn").c_str(), 0700);
  profile_.configurationFiles = {Config("a-tcp.ovpn"), Config("a-udp.ovpn")};
  auto missing = manager_.PrepareConfiguration(0);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), "open " + Config("a-tcp.ovpn") + ": No such file or directory");
  auto directory = manager_.PrepareConfiguration(1);
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().Text(), "read " + Config("a-udp.ovpn") + ": Is a directory");
}

TEST_F(VpnManagerTest, ArchiveWithTooFewFilesHasNoConfigurationToChoose) {
  auto none = manager_.PrepareConfiguration(0);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Text(), "the configuration archive holds no TCP configuration");

  WriteFile(Config("only.ovpn"), ShippedConfig("tcp"));
  profile_.configurationFiles = {Config("only.ovpn")};
  auto noUdp = manager_.PrepareConfiguration(7);
  ASSERT_FALSE(noUdp);
  EXPECT_EQ(noUdp.error().Text(), "the configuration archive holds no UDP configuration");
  EXPECT_EQ(ReadFile(Config("only.ovpn")), ShippedConfig("tcp"));
  EXPECT_EQ(manager_.PrepareConfiguration(0).value_or("failed"), Config("only.ovpn"));
}

TEST_F(VpnManagerTest, DownloadedArchiveIsReadyToPrepare) {
  ServeArchive("17", ShippedArchive("nl-ams"));
  ASSERT_TRUE(manager_.DownloadConfiguration(Location("17", "nl-ams")));
  EXPECT_EQ(manager_.PrepareConfiguration(0).value_or("failed"), Config("nl-ams-tcp.ovpn"));
  EXPECT_EQ(ReadFile(Config("nl-ams-tcp.ovpn")), HookedConfig("tcp"));
}

std::vector<std::string> IdsOf(const RecordList<Cluster>& clusters) {
  std::vector<std::string> ids;
  ids.reserve(clusters.size());
  for (const Cluster& cluster : clusters) ids.push_back(cluster.id);
  return ids;
}

// While AnyRoute is on, only locations with an "unrestricted" value remain,
// whatever that value is.
TEST_F(VpnManagerTest, FilterLocationsKeepsOnlyMarkedLocationsWhileTheFallbackIsOn) {
  RecordList<Cluster> clusters;
  ASSERT_TRUE(testing_support::DecodeList(
      R"([{"id":"false","unrestricted":false},{"id":"null","unrestricted":null},)"
      R"({"id":"true","unrestricted":true},{"id":"missing"},{"id":"zero","unrestricted":0}])",
      clusters));
  EXPECT_EQ(IdsOf(manager_.FilterLocations(clusters)),
            (std::vector<std::string>{"false", "null", "true", "missing", "zero"}));
  anyRoute_.State().on = true;
  EXPECT_EQ(IdsOf(manager_.FilterLocations(clusters)), (std::vector<std::string>{"false", "true", "zero"}));
  anyRoute_.State() = {.on = false, .restricted = true, .domain = "https://api.rao.io", .countryCode = "IR"};
  EXPECT_EQ(IdsOf(manager_.FilterLocations(clusters)).size(), 5u);  // only "on" counts
}

}  // namespace
}  // namespace vanectl
