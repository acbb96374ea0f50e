#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/paths.hpp"
#include "host/archive_entry_kind.hpp"
#include "host/archive_extractor.hpp"
#include "host/data_directory.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"

namespace vanectl {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing_support::ModeOf;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;
using testing_support::ZipBuilder;

bool IsSymlink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Archives unpack into the configuration directory of a data directory
// made as the program makes it, so "outside" is the rest of that directory.
class ArchiveExtraction : public testing::Test {
 protected:
  ArchiveExtraction() : savedMask_(::umask(022)) { data_.CreateDirectories(); }
  ~ArchiveExtraction() override { ::umask(savedMask_); }

  ExtractionResult Extract(const std::string& archivePath) const {
    return ArchiveExtractor(ConfigPath()).Extract(archivePath);
  }
  ExtractionResult Unzip(const ZipBuilder& archive) const {
    EXPECT_TRUE(archive.Write(ArchivePath()));
    return Extract(ArchivePath());
  }
  std::string ArchivePath() const { return dir_ / "config.zip"; }
  const std::string& ConfigPath() const { return data_.ConfigurationDirectory(); }
  std::string Config(const std::string& name) const { return ConfigPath() + "/" + name; }
  std::string Outside(const std::string& name) const { return data_.Base() + "/" + name; }

  mode_t savedMask_;
  TempDir dir_;
  DataDirectory data_{dir_.Path()};
};

TEST_F(ArchiveExtraction, UnpacksEntriesInArchiveOrder) {
  auto result = Unzip(ZipBuilder().Directory("de/").File("de/tcp.ovpn", "tcp\n").File("de/udp.ovpn", "udp\n"));
  ASSERT_FALSE(result.error) << result.error->Text();
  EXPECT_THAT(result.paths, ElementsAre(Config("de"), Config("de/tcp.ovpn"), Config("de/udp.ovpn")));
  EXPECT_EQ(ModeOf(Config("de")), 0755);
  EXPECT_EQ(ReadFile(Config("de/tcp.ovpn")), "tcp\n");
  EXPECT_EQ(ReadFile(Config("de/udp.ovpn")), "udp\n");
}

TEST_F(ArchiveExtraction, MakesMissingParentsWithTheOpenMode) {
  auto result = Unzip(ZipBuilder().File("/sub/deeper/x.ovpn", "x"));  // a leading "/" stays inside
  ASSERT_FALSE(result.error) << result.error->Text();
  EXPECT_THAT(result.paths, ElementsAre(Config("sub/deeper/x.ovpn")));
  EXPECT_EQ(ModeOf(Config("sub")), 0755);
  EXPECT_EQ(ReadFile(Config("sub/deeper/x.ovpn")), "x");
}

TEST_F(ArchiveExtraction, MakesTheConfigurationDirectoryWhenMissing) {
  ::rmdir(ConfigPath().c_str());
  auto result = Unzip(ZipBuilder().File("x.ovpn", "x"));
  ASSERT_FALSE(result.error) << result.error->Text();
  EXPECT_EQ(ReadFile(Config("x.ovpn")), "x");
}

TEST_F(ArchiveExtraction, RewritesNamedFilesAndLeavesOthersAlone) {
  WriteFile(Config("x.ovpn"), "old and longer content");
  ::chmod(Config("x.ovpn").c_str(), 0600);
  WriteFile(Config("other"), "kept");
  auto result = Unzip(ZipBuilder().File("x.ovpn", "new", 0100644));
  ASSERT_FALSE(result.error) << result.error->Text();
  EXPECT_EQ(ReadFile(Config("x.ovpn")), "new");
  EXPECT_EQ(ModeOf(Config("x.ovpn")), 0600);  // an existing file keeps its mode
  EXPECT_EQ(ReadFile(Config("other")), "kept");
}

struct HostileName {
  std::string name;
  std::string destination;  // relative to the data directory
};

class HostileEntry : public ArchiveExtraction, public testing::WithParamInterface<HostileName> {};

TEST_P(HostileEntry, IsRefusedAfterTheEntriesBeforeIt) {
  auto result = Unzip(ZipBuilder().File("first.ovpn", "1").File(GetParam().name, "evil").File("last.ovpn", "2"));
  const std::string destination = CleanPath(data_.Base() + "/" + GetParam().destination);
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->Text(), destination + ": illegal file path");
  EXPECT_THAT(result.paths, ElementsAre(Config("first.ovpn")));
  EXPECT_EQ(ReadFile(Config("first.ovpn")), "1");
  EXPECT_EQ(ModeOf(destination), destination == ConfigPath() ? 0700 : -1);
  EXPECT_EQ(ModeOf(Config("last.ovpn")), -1);
}

INSTANTIATE_TEST_SUITE_P(Names, HostileEntry,
                         testing::Values(HostileName{"../x", "x"}, HostileName{"a/../../x", "x"},
                                         HostileName{"../configs2/x", "configs2/x"},
                                         HostileName{"../../../../../../x", "../../../../../x"},
                                         HostileName{"", "configs"}, HostileName{"./", "configs"},
                                         HostileName{"a/..", "configs"}));

TEST_F(ArchiveExtraction, DropsSetIdAndStickyBits) {
  auto result = Unzip(ZipBuilder().File("suid", "x", 0106755).File("sticky", "x", 0101777).File("exec", "x", 0100750));
  ASSERT_FALSE(result.error) << result.error->Text();
  EXPECT_EQ(ModeOf(Config("suid")), 0755);
  EXPECT_EQ(ModeOf(Config("sticky")), 0755);
  EXPECT_EQ(ModeOf(Config("exec")), 0750);
}

TEST_F(ArchiveExtraction, WritesASymlinkEntryAsAPlainFile) {
  auto result = Unzip(ZipBuilder().File("link", "/etc/passwd", 0120777));
  ASSERT_FALSE(result.error) << result.error->Text();
  EXPECT_FALSE(IsSymlink(Config("link")));
  EXPECT_EQ(ReadFile(Config("link")), "/etc/passwd");
}

TEST_F(ArchiveExtraction, NeverWritesThroughAPlantedSymlink) {
  WriteFile(Outside("target"), "untouched");
  ASSERT_EQ(::symlink(Outside("target").c_str(), Config("x.ovpn").c_str()), 0);
  auto result = Unzip(ZipBuilder().File("x.ovpn", "evil"));
  ASSERT_TRUE(result.error);
  EXPECT_THAT(result.paths, ElementsAre(Config("x.ovpn")));
  EXPECT_EQ(ReadFile(Outside("target")), "untouched");
}

TEST_F(ArchiveExtraction, NeverFollowsAPlantedSymlinkedDirectory) {
  ::mkdir(Outside("elsewhere").c_str(), 0700);
  ASSERT_EQ(::symlink(Outside("elsewhere").c_str(), Config("sub").c_str()), 0);
  auto result = Unzip(ZipBuilder().File("sub/x.ovpn", "evil"));
  ASSERT_TRUE(result.error);
  EXPECT_THAT(result.paths, ElementsAre(Config("sub/x.ovpn")));
  EXPECT_EQ(ModeOf(Outside("elsewhere/x.ovpn")), -1);
}

TEST_F(ArchiveExtraction, DirectoryEntryFailureShowsOnlyInTheFileBelowIt) {
  WriteFile(Config("d"), "a file where a directory should go");
  auto result = Unzip(ZipBuilder().Directory("d/").File("d/x.ovpn", "x"));
  ASSERT_TRUE(result.error);
  EXPECT_THAT(result.paths, ElementsAre(Config("d"), Config("d/x.ovpn")));
}

TEST_F(ArchiveExtraction, ReportsACorruptedEntryAndKeepsWhatWasWritten) {
  const std::string content(100000, 'k');
  ASSERT_TRUE(ZipBuilder().File("ok.ovpn", "fine").File("bad.ovpn", content).Write(ArchivePath()));
  std::string bytes = ReadFile(ArchivePath());
  bytes[bytes.find(content) + 70000] = 'X';  // stored, so the content is there verbatim
  WriteFile(ArchivePath(), bytes);

  auto result = Extract(ArchivePath());
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->Text(), Config("bad.ovpn") + ": CRC error");
  EXPECT_THAT(result.paths, ElementsAre(Config("ok.ovpn"), Config("bad.ovpn")));
  EXPECT_EQ(ReadFile(Config("ok.ovpn")), "fine");
}

TEST_F(ArchiveExtraction, EmptyArchiveGivesNothing) {
  WriteFile(ArchivePath(), std::string("PK\x05\x06", 4) + std::string(18, '\0'));  // just the end record
  auto result = Extract(ArchivePath());
  EXPECT_FALSE(result.error);
  EXPECT_THAT(result.paths, IsEmpty());
}

TEST_F(ArchiveExtraction, UnreadableArchivesGiveTheReadersError) {
  ASSERT_TRUE(ZipBuilder().File("x.ovpn", std::string(5000, 'x')).Write(ArchivePath()));
  const std::string whole = ReadFile(ArchivePath());
  for (const std::string& content : {std::string(), std::string("not a zip archive at all"),
                                     whole.substr(0, whole.size() / 2), whole.substr(0, whole.size() - 10)}) {
    WriteFile(ArchivePath(), content);
    auto result = Extract(ArchivePath());
    ASSERT_TRUE(result.error) << content.size();
    EXPECT_THAT(result.paths, IsEmpty());
    EXPECT_EQ(ModeOf(Config("x.ovpn")), -1);
  }
  auto missing = Extract(dir_ / "missing.zip");
  EXPECT_TRUE(missing.error);
}

struct KindCase {
  std::string name;
  std::uint8_t system;
  std::uint32_t attributes;
  bool directory;
  mode_t permissions;
};

class EntryKind : public testing::TestWithParam<KindCase> {};

TEST_P(EntryKind, FollowsTheRecordedAttributes) {
  const KindCase& c = GetParam();
  const ArchiveEntryKind kind = ClassifyArchiveEntry(c.name, c.system, c.attributes);
  EXPECT_EQ(kind.directory, c.directory);
  if (!c.directory) {
    EXPECT_EQ(kind.permissions, c.permissions);
  }
}

INSTANTIATE_TEST_SUITE_P(Attributes, EntryKind,
                         testing::Values(KindCase{"f", ZIP_OPSYS_UNIX, 0100640u << 16, false, 0640},
                                         KindCase{"f", ZIP_OPSYS_OS_X, 0104755u << 16, false, 0755},
                                         KindCase{"d", ZIP_OPSYS_UNIX, 040700u << 16, true, 0},
                                         KindCase{"d/", ZIP_OPSYS_UNIX, 0100644u << 16, true, 0},
                                         KindCase{"f", ZIP_OPSYS_UNIX, 0, false, 0666},  // no mode recorded
                                         KindCase{"f", ZIP_OPSYS_DOS, 0x20, false, 0666},
                                         KindCase{"f", ZIP_OPSYS_DOS, 0x21, false, 0444},
                                         KindCase{"f", ZIP_OPSYS_WINDOWS_NTFS, 0x01, false, 0444},
                                         KindCase{"d", ZIP_OPSYS_VFAT, 0x10, true, 0},
                                         KindCase{"f", ZIP_OPSYS_AMIGA, 0xffffffffu, false, 0666}));

}  // namespace
}  // namespace vanectl
