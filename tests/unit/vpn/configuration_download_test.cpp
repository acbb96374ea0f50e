/*
 * Runs DownloadConfiguration against a scripted transport and then inspects the disk. A location
 * goes in, its archive is requested by id, stored under tmp by connection name and unpacked into a
 * directory of that name under configs. The fixture builds a signed-in data directory first and
 * wires the client on top of it, so a test has only to script an answer before it calls the
 * download. Successful runs are judged by requests, paths, modes and contents, failed ones by the
 * error text and by what earlier downloads left behind.
 */
#include "vpn/configuration_download.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <memory>

#include "api/address_discovery.hpp"
#include "api/http_client.hpp"
#include "common/constants.hpp"
#include "support/fake_transport.hpp"
#include "support/fakes.hpp"
#include "support/file_events.hpp"
#include "support/files.hpp"
#include "support/shipped_configuration.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"

namespace vanectl {
namespace {

using testing_support::DirectoryEvents;
using testing_support::EntriesOf;
using testing_support::FakeTimeProbe;
using testing_support::FakeTransport;
using testing_support::FileEvents;
using testing_support::FileSizeLimit;
using testing_support::FixedResolver;
using testing_support::ModeOf;
using testing_support::ReadFile;
using testing_support::ShippedConfiguration;
using testing_support::TempDir;
using testing_support::WriteFile;
using testing_support::ZipBuilder;

// Fills just the three fields these tests depend on and leaves the rest of Location at its
// defaults. A null transit means the location is entered directly, under its own id and name.
Location LocationOf(std::string id, std::string connectionName, std::shared_ptr<const Location> transit = nullptr) {
  Location location;
  location.id = std::move(id);
  location.connectionName = std::move(connectionName);
  location.transitLocation = std::move(transit);
  return location;
}

// A signed-in account whose service answers from a script, with its data
// directory in a temporary one.
class DownloadTest : public testing::Test {
 protected:
  // Static because it runs as the initializer of data_, while the members declared after that one
  // do not exist yet. It uses EXPECT and not ASSERT, since a fatal assertion can't return from a
  // function that yields a value.
  static DataDirectory SignedIn(const std::string& home) {
    DataDirectory data(home);
    EXPECT_TRUE(data.CreateDirectories());
    EXPECT_TRUE(data.SaveTokens({.renewToken = "renew", .token = "access"}));
    return data;
  }

  // Data("") gives the data directory with a trailing slash, which the error texts of the failure
  // cases rely on.
  std::string Data(const std::string& name) const { return dir_ / (".ostrevane/" + name); }
  // A file unpacked for a location.
  std::string Config(const std::string& location, const std::string& name) const {
    return data_.ConfigurationDirectory() + "/" + location + "/" + name;
  }

  // The archive as the service ships it: TCP first, then UDP.
  std::string ShippedArchive(const std::string& prefix) const {
    // The order of the entries matters: the file list a download returns is expected in this same
    // order.
    return ArchiveBytes(ZipBuilder()
                            .File(prefix + "-tcp.ovpn", ShippedConfiguration("tcp"))
                            .File(prefix + "-udp.ovpn", ShippedConfiguration("udp")));
  }
  // Builds the zip beside the data directory, not in it, so that built.zip stays out of the
  // directory listings the tests compare. Each call writes the same path, so the bytes are read
  // back at once.
  std::string ArchiveBytes(const ZipBuilder& archive) const {
    EXPECT_TRUE(archive.Write(dir_ / "built.zip"));
    return ReadFile(dir_ / "built.zip");
  }
  // Scripts a 200 answer for one id. Tests call it again with the same id to change what the next
  // download receives.
  void ServeArchive(const std::string& id, std::string bytes) {
    transport_.Script("GET /v1/server/configurations/" + id,
                      FakeTransport::Answer{.status = 200, .body = std::move(bytes)});
  }

  // The declaration order is the construction order and has to stay: data_ needs the path of dir_,
  // discovery_ needs the probe and resolver, client_ reads from data_ and is given transport_ and
  // discovery_, and api_ comes last.
  TempDir dir_;
  DataDirectory data_ = SignedIn(dir_.Path());
  FakeTransport transport_;
  FakeTimeProbe probe_;
  FixedResolver resolver_;
  AddressDiscovery discovery_{probe_, resolver_};
  HttpClient client_{LoadApiFallback(data_), transport_, discovery_};
  Api api_{data_, client_};
};

struct DownloadCase {
  const char* name;
  Location location;
  // The id expected in the request path, which for a MultiHop location is the transit location's
  // and not its own.
  std::string requestedId;
  std::string connectionName;  // of the archive fetched
};

class ConfigurationDownload : public DownloadTest, public testing::WithParamInterface<DownloadCase> {};

// The request names the location by id, the stored archive by connection
// name; a MultiHop location is entered through its transit location, so that
// one's archive is the one fetched.
TEST_P(ConfigurationDownload, FetchesStoresAndUnpacksTheArchive) {
  const DownloadCase& c = GetParam();
  const std::string archive = ShippedArchive("x");
  ServeArchive(c.requestedId, archive);
  // Watching starts after the fixture has made the directory and before the download, so the
  // counts below belong to the download alone.
  const DirectoryEvents archiveEvents(data_.ArchiveDirectory());
  // Without a working watch, the zero opens expected below would prove nothing.
  ASSERT_TRUE(archiveEvents.Watched());
  auto files = DownloadConfiguration(api_, data_, c.location);
  ASSERT_TRUE(files) << files.error().Text();
  const std::string archiveName = c.connectionName + ".zip";
  // Stored once, whole, and unpacked from the bytes fetched: never opened
  // again to be read back.
  EXPECT_EQ(archiveEvents.Take()[archiveName], (FileEvents{.opened = 0, .replaced = 1}));

  // With no request sent, the loop below would pass without checking anything and back() would be
  // undefined.
  ASSERT_FALSE(transport_.sent.empty());
  for (const std::string& line : transport_.SentLines()) {
    EXPECT_EQ(line, "GET /v1/server/configurations/" + c.requestedId);
  }
  EXPECT_EQ(transport_.sent.back().token, "access");
  // A single entry also shows that no temporary copy is left beside the archive.
  EXPECT_EQ(EntriesOf(data_.ArchiveDirectory()), std::vector<std::string>{archiveName});
  EXPECT_EQ(ReadFile(Data("tmp/" + archiveName)), archive);
  EXPECT_EQ(ModeOf(Data("tmp/" + archiveName)), 0600);
  EXPECT_EQ(*files,
            (ConfigurationFiles{Config(c.connectionName, "x-tcp.ovpn"), Config(c.connectionName, "x-udp.ovpn")}));
  // Hooks come only with the choice.
  EXPECT_EQ(ReadFile(Config(c.connectionName, "x-udp.ovpn")), ShippedConfiguration("udp"));
  // For the MultiHop case this also shows that no directory was made under the name of the
  // location asked for, de-fra.
  EXPECT_EQ(EntriesOf(data_.ConfigurationDirectory()), std::vector<std::string>{c.connectionName});
  EXPECT_EQ(ModeOf(data_.ConfigurationDirectory() + "/" + c.connectionName), 0700);
}

// In the MultiHop case location 23, de-fra, has transit location 5, ch-zrh-de. The request must
// end in /5, the archive must be ch-zrh-de.zip and the files must lie in configs/ch-zrh-de, so
// neither 23 nor de-fra shows up in the results.
INSTANTIATE_TEST_SUITE_P(Locations, ConfigurationDownload,
                         testing::Values(DownloadCase{"Plain", LocationOf("17", "nl-ams"), "17", "nl-ams"},
                                         DownloadCase{
                                             "MultiHop",
                                             LocationOf("23", "de-fra",
                                                        std::make_shared<const Location>(LocationOf("5", "ch-zrh-de"))),
                                             "5", "ch-zrh-de"}),
                         [](const auto& instance) { return instance.param.name; });

// The first archive is made the longer one on purpose. Its prefix has 15 characters against 1, and
// a zip holds each name twice, so with two entries the names alone add 56 bytes. Writing the
// second over the first without truncation would leave a tail that the comparison finds.
TEST_F(DownloadTest, SecondDownloadRewritesTheStoredArchive) {
  // A umask of 077 would turn a file created with 0666 into 0600 and hide the mistake. With 0 the
  // file gets exactly the mode asked for. The umask belongs to the whole process, hence the saved
  // value.
  const mode_t saved = ::umask(0);  // the archive is private whatever the umask
  ServeArchive("17", ShippedArchive("long-name-first"));
  ASSERT_TRUE(DownloadConfiguration(api_, data_, LocationOf("17", "nl-ams")));
  ::umask(saved);
  EXPECT_EQ(ModeOf(Data("tmp/nl-ams.zip")), 0600);

  const std::string second = ShippedArchive("b");
  ServeArchive("17", second);
  auto files = DownloadConfiguration(api_, data_, LocationOf("17", "nl-ams"));
  ASSERT_TRUE(files);
  EXPECT_EQ(ReadFile(Data("tmp/nl-ams.zip")), second);  // truncated, not overlaid
  EXPECT_EQ(ModeOf(Data("tmp/nl-ams.zip")), 0600);
  EXPECT_EQ(*files, (ConfigurationFiles{Config("nl-ams", "b-tcp.ovpn"), Config("nl-ams", "b-udp.ovpn")}));
  // The location's directory is the second archive's alone.
  EXPECT_EQ(EntriesOf(data_.ConfigurationDirectory() + "/nl-ams"),
            (std::vector<std::string>{"b-tcp.ovpn", "b-udp.ovpn"}));
  EXPECT_EQ(EntriesOf(data_.ConfigurationDirectory()), std::vector<std::string>{"nl-ams"});
}

// Two locations' archives name their files alike, a certificate beside the
// configurations most often: each location keeps its own.
TEST_F(DownloadTest, LocationsKeepTheirOwnFilesOfTheSameName) {
  // The location's name serves as id, as connection name and as file content, so a file that ended
  // up with the wrong location gives itself away by its text.
  for (const std::string location : {"nl-ams", "de-fra"}) {
    ServeArchive(location, ArchiveBytes(ZipBuilder().File("client.ovpn", location).File("ca.crt", location + " CA")));
    ASSERT_TRUE(DownloadConfiguration(api_, data_, LocationOf(location, location)));
  }
  // A second loop, because the files of nl-ams have to be read after de-fra has been unpacked;
  // checked inside the first loop, an overwrite would go unnoticed.
  for (const std::string location : {"nl-ams", "de-fra"}) {
    EXPECT_EQ(ReadFile(Config(location, "client.ovpn")), location);
    EXPECT_EQ(ReadFile(Config(location, "ca.crt")), location + " CA");
  }
}

// A disk that fills while the archive is stored leaves the earlier one whole.
TEST_F(DownloadTest, ArchiveThatCannotBeStoredKeepsTheEarlierOne) {
  const std::string first = ShippedArchive("a");
  ServeArchive("17", first);
  ASSERT_TRUE(DownloadConfiguration(api_, data_, LocationOf("17", "nl-ams")));

  // The new archive is built before the limit below applies, since building it writes a file too.
  ServeArchive("17", ShippedArchive("b"));
  // Declared outside the block so that the result outlives the limit and the checks run with
  // normal file sizes again.
  Result<ConfigurationFiles> files;
  {
    // Sixteen bytes is less than any zip archive takes, as its end record alone is 22, so storing
    // the archive has to fail.
    const FileSizeLimit limit(16);
    files = DownloadConfiguration(api_, data_, LocationOf("17", "nl-ams"));
  }
  ASSERT_FALSE(files);
  // The error names the archive's final path, although the earlier file there is still whole.
  EXPECT_EQ(files.error().Text(), "write " + Data("tmp/nl-ams.zip") + ": File too large");
  EXPECT_EQ(ReadFile(Data("tmp/nl-ams.zip")), first);
  EXPECT_EQ(EntriesOf(data_.ArchiveDirectory()), std::vector<std::string>{"nl-ams.zip"});
}

// What the service answers. Nothing leaves the request unscripted, Page is a 200 answer that is no
// zip, HostileArchive has an entry that climbs out of its directory, and TooManyEntries goes one
// past the limit.
enum class Served { Nothing, Page, HostileArchive, TooManyEntries };

struct FailedDownloadCase {
  const char* name;
  Location location;
  std::string requestedId;
  Served served;
  // Tells how far the download got: empty if it failed before storing, one name if the archive was
  // stored and the unpacking failed.
  std::vector<std::string> storedArchives;  // what the archive directory holds afterwards
  std::string error;                        // "<data>/" stands for the data directory
};

class FailedDownload : public DownloadTest, public testing::WithParamInterface<FailedDownloadCase> {};

// The location's directory stays as it was, and nothing of the failed
// unpacking is left beside it.
TEST_P(FailedDownload, KeepsTheFilesOfEarlierArchives) {
  const FailedDownloadCase& c = GetParam();
  // The Unreachable case expects this very text as the download's error.
  probe_.answer = Fail("no time server answered");  // no alternate address either
  if (c.served == Served::Page) ServeArchive(c.requestedId, "<html>Not Found</html>");
  if (c.served == Served::HostileArchive) {
    // The bad entry stands between two ordinary ones, so anything unpacked from first.ovpn before
    // the failure must be gone again as well.
    ServeArchive(c.requestedId,
                 ArchiveBytes(ZipBuilder().File("first.ovpn", "1").File("../escape.ovpn", "2").File("last.ovpn", "3")));
  }
  if (c.served == Served::TooManyEntries) {
    ZipBuilder many;
    // The bound is inclusive to get one entry too many: with a limit of 256, i runs from 0 to 256
    // and makes 257 entries.
    for (std::size_t i = 0; i <= constants::kMaxArchiveEntries; ++i) many.File(std::to_string(i) + ".ovpn", "x");
    ServeArchive(c.requestedId, ArchiveBytes(many));
  }
  ::mkdir((data_.ConfigurationDirectory() + "/nl-ams").c_str(), 0700);
  // Stands for an earlier download. It lies under nl-ams in every case, also in those whose
  // connection name is a different one.
  WriteFile(Config("nl-ams", "previous.ovpn"), ShippedConfiguration("udp"));
  auto downloaded = DownloadConfiguration(api_, data_, c.location);
  ASSERT_FALSE(downloaded);
  std::string error = c.error;
  // Replaces 7 characters though the search text has 6, because Data("") brings its own slash.
  // "<data>/tmp/nl-ams.zip" thus becomes the data directory's path followed by "tmp/nl-ams.zip".
  // Texts without the marker stay as they are.
  if (const std::size_t at = error.find("<data>"); at != std::string::npos) error.replace(at, 7, Data(""));
  EXPECT_EQ(downloaded.error().Text(), error);
  EXPECT_EQ(ReadFile(Config("nl-ams", "previous.ovpn")), ShippedConfiguration("udp"));
  EXPECT_EQ(EntriesOf(data_.ConfigurationDirectory() + "/nl-ams"), std::vector<std::string>{"previous.ovpn"});
  EXPECT_EQ(EntriesOf(data_.ConfigurationDirectory()), std::vector<std::string>{"nl-ams"});
  EXPECT_EQ(EntriesOf(data_.ArchiveDirectory()), c.storedArchives);
  // The places a climbing name could reach: "../escape.ovpn" seen from configs or from
  // configs/nl-ams, and "../escape" with .zip added seen from tmp.
  EXPECT_EQ(ModeOf(Data("escape.ovpn")), -1);
  EXPECT_EQ(ModeOf(Data("configs/escape.ovpn")), -1);
  EXPECT_EQ(ModeOf(Data("escape.zip")), -1);
}

// The slash is in the transit location's name while the location itself has the plain name de-fra,
// so a refusal shows that the name checked is the one the paths are built from.
const auto kTransitWithSlash = std::make_shared<const Location>(LocationOf("17", "ch/zrh"));

// The cases fail at three stages. Unreachable gets no archive; the next three store it and fail in
// unpacking; the rest are refused for their name, with nothing stored although an archive is
// served. "../escape" breaks both name rules, and its expected text shows that the slash is
// reported first. In HostileEntry, "../escape.ovpn" is resolved against configs/nl-ams, which
// gives the configs/escape.ovpn in the error.
INSTANTIATE_TEST_SUITE_P(
    Failures, FailedDownload,
    testing::Values(
        FailedDownloadCase{
            "Unreachable", LocationOf("17", "nl-ams"), "17", Served::Nothing, {}, "no time server answered"},
        FailedDownloadCase{"NotAnArchive",
                           LocationOf("17", "nl-ams"),
                           "17",
                           Served::Page,
                           {"nl-ams.zip"},
                           "<data>/tmp/nl-ams.zip: Not a zip archive"},
        FailedDownloadCase{"HostileEntry",
                           LocationOf("17", "nl-ams"),
                           "17",
                           Served::HostileArchive,
                           {"nl-ams.zip"},
                           "<data>/configs/escape.ovpn: illegal file path"},
        FailedDownloadCase{"TooManyEntries",
                           LocationOf("17", "nl-ams"),
                           "17",
                           Served::TooManyEntries,
                           {"nl-ams.zip"},
                           "<data>/tmp/nl-ams.zip: it holds 257 entries, more than 256"},
        FailedDownloadCase{"SlashInName",
                           LocationOf("17", "../escape"),
                           "17",
                           Served::HostileArchive,
                           {},
                           "refusing connection name \"../escape\": it holds \"/\""},
        FailedDownloadCase{"SlashInTransitName",
                           LocationOf("23", "de-fra", kTransitWithSlash),
                           "17",
                           Served::HostileArchive,
                           {},
                           "refusing connection name \"ch/zrh\": it holds \"/\""},
        // Names of no directory of their own, or hidden as new copies are.
        FailedDownloadCase{"EmptyName",
                           LocationOf("17", ""),
                           "17",
                           Served::HostileArchive,
                           {},
                           "refusing connection name \"\": it is empty or starts with \".\""},
        FailedDownloadCase{"ParentName",
                           LocationOf("17", ".."),
                           "17",
                           Served::HostileArchive,
                           {},
                           "refusing connection name \"..\": it is empty or starts with \".\""},
        FailedDownloadCase{"HiddenName",
                           LocationOf("17", ".nl-ams.Abc123"),
                           "17",
                           Served::HostileArchive,
                           {},
                           "refusing connection name \".nl-ams.Abc123\": it is empty or starts with \".\""}),
    [](const auto& instance) { return instance.param.name; });

}  // namespace
}  // namespace vanectl
