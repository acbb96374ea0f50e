#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/paths.hpp"
#include "host/archive_entry_kind.hpp"
#include "test_host.hpp"
#include "support/zip_builder.hpp"

namespace vanectl {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing_support::ModeOf;
using testing_support::ReadFile;
using testing_support::TestHost;
using testing_support::WriteFile;
using testing_support::ZipBuilder;

bool IsSymlink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

class ArchiveExtraction : public testing::Test {
 protected:
  ArchiveExtraction() : savedMask(::umask(022)) {}
  ~ArchiveExtraction() override { ::umask(savedMask); }

  ExtractionResult Unzip(const ZipBuilder& archive) {
    EXPECT_TRUE(archive.Write(ArchivePath()));
    return host.os->Unzip(ArchivePath());
  }
  std::string ArchivePath() const { return host.dir / "config.zip"; }
  std::string Outside(const std::string& name) const { return host.os->GetBasePath() + "/" + name; }

  mode_t savedMask;
  TestHost host;
};

TEST_F(ArchiveExtraction, UnpacksEntriesInArchiveOrder) {
  auto result = Unzip(ZipBuilder().Directory("de/").File("de/tcp.ovpn", "tcp\n").File("de/udp.ovpn", "udp\n"));
  ASSERT_FALSE(result.error) << result.error->text();
  EXPECT_THAT(result.paths, ElementsAre(host.Config("de"), host.Config("de/tcp.ovpn"), host.Config("de/udp.ovpn")));
  EXPECT_EQ(ModeOf(host.Config("de")), 0755);
  EXPECT_EQ(ReadFile(host.Config("de/tcp.ovpn")), "tcp\n");
  EXPECT_EQ(ReadFile(host.Config("de/udp.ovpn")), "udp\n");
}

TEST_F(ArchiveExtraction, MakesMissingParentsWithTheOpenMode) {
  auto result = Unzip(ZipBuilder().File("/sub/deeper/x.ovpn", "x"));  // a leading "/" stays inside
  ASSERT_FALSE(result.error) << result.error->text();
  EXPECT_THAT(result.paths, ElementsAre(host.Config("sub/deeper/x.ovpn")));
  EXPECT_EQ(ModeOf(host.Config("sub")), 0755);
  EXPECT_EQ(ReadFile(host.Config("sub/deeper/x.ovpn")), "x");
}

TEST_F(ArchiveExtraction, MakesTheConfigurationDirectoryWhenMissing) {
  ::rmdir(host.os->GetConfigPath().c_str());
  auto result = Unzip(ZipBuilder().File("x.ovpn", "x"));
  ASSERT_FALSE(result.error) << result.error->text();
  EXPECT_EQ(ReadFile(host.Config("x.ovpn")), "x");
}

TEST_F(ArchiveExtraction, RewritesNamedFilesAndLeavesOthersAlone) {
  WriteFile(host.Config("x.ovpn"), "old and longer content");
  ::chmod(host.Config("x.ovpn").c_str(), 0600);
  WriteFile(host.Config("other"), "kept");
  auto result = Unzip(ZipBuilder().File("x.ovpn", "new", 0100644));
  ASSERT_FALSE(result.error) << result.error->text();
  EXPECT_EQ(ReadFile(host.Config("x.ovpn")), "new");
  EXPECT_EQ(ModeOf(host.Config("x.ovpn")), 0600);  // an existing file keeps its mode
  EXPECT_EQ(ReadFile(host.Config("other")), "kept");
}

struct HostileName {
  std::string name;
  std::string destination;  // relative to the data directory
};

class HostileEntry : public ArchiveExtraction, public testing::WithParamInterface<HostileName> {};

TEST_P(HostileEntry, IsRefusedAfterTheEntriesBeforeIt) {
  auto result = Unzip(ZipBuilder().File("first.ovpn", "1").File(GetParam().name, "evil").File("last.ovpn", "2"));
  const std::string destination = CleanPath(host.os->GetBasePath() + "/" + GetParam().destination);
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->text(), destination + ": illegal file path");
  EXPECT_THAT(result.paths, ElementsAre(host.Config("first.ovpn")));
  EXPECT_EQ(ReadFile(host.Config("first.ovpn")), "1");
  EXPECT_EQ(ModeOf(destination), destination == host.os->GetConfigPath() ? 0700 : -1);
  EXPECT_EQ(ModeOf(host.Config("last.ovpn")), -1);
}

INSTANTIATE_TEST_SUITE_P(Names, HostileEntry,
                         testing::Values(HostileName{"../x", "x"}, HostileName{"a/../../x", "x"},
                                         HostileName{"../configs2/x", "configs2/x"},
                                         HostileName{"../../../../../../x", "../../../../../x"},
                                         HostileName{"", "configs"}, HostileName{"./", "configs"},
                                         HostileName{"a/..", "configs"}));

TEST_F(ArchiveExtraction, DropsSetIdAndStickyBits) {
  auto result = Unzip(ZipBuilder().File("suid", "x", 0106755).File("sticky", "x", 0101777).File("exec", "x", 0100750));
  ASSERT_FALSE(result.error) << result.error->text();
  EXPECT_EQ(ModeOf(host.Config("suid")), 0755);
  EXPECT_EQ(ModeOf(host.Config("sticky")), 0755);
  EXPECT_EQ(ModeOf(host.Config("exec")), 0750);
}

TEST_F(ArchiveExtraction, WritesASymlinkEntryAsAPlainFile) {
  auto result = Unzip(ZipBuilder().File("link", "/etc/passwd", 0120777));
  ASSERT_FALSE(result.error) << result.error->text();
  EXPECT_FALSE(IsSymlink(host.Config("link")));
  EXPECT_EQ(ReadFile(host.Config("link")), "/etc/passwd");
}

TEST_F(ArchiveExtraction, NeverWritesThroughAPlantedSymlink) {
  WriteFile(Outside("target"), "untouched");
  ASSERT_EQ(::symlink(Outside("target").c_str(), host.Config("x.ovpn").c_str()), 0);
  auto result = Unzip(ZipBuilder().File("x.ovpn", "evil"));
  ASSERT_TRUE(result.error);
  EXPECT_THAT(result.paths, ElementsAre(host.Config("x.ovpn")));
  EXPECT_EQ(ReadFile(Outside("target")), "untouched");
}

TEST_F(ArchiveExtraction, NeverFollowsAPlantedSymlinkedDirectory) {
  ::mkdir(Outside("elsewhere").c_str(), 0700);
  ASSERT_EQ(::symlink(Outside("elsewhere").c_str(), host.Config("sub").c_str()), 0);
  auto result = Unzip(ZipBuilder().File("sub/x.ovpn", "evil"));
  ASSERT_TRUE(result.error);
  EXPECT_THAT(result.paths, ElementsAre(host.Config("sub/x.ovpn")));
  EXPECT_EQ(ModeOf(Outside("elsewhere/x.ovpn")), -1);
}

TEST_F(ArchiveExtraction, DirectoryEntryFailureShowsOnlyInTheFileBelowIt) {
  WriteFile(host.Config("d"), "a file where a directory should go");
  auto result = Unzip(ZipBuilder().Directory("d/").File("d/x.ovpn", "x"));
  ASSERT_TRUE(result.error);
  EXPECT_THAT(result.paths, ElementsAre(host.Config("d"), host.Config("d/x.ovpn")));
}

TEST_F(ArchiveExtraction, ReportsACorruptedEntryAndKeepsWhatWasWritten) {
  const std::string content(100000, 'k');
  ASSERT_TRUE(ZipBuilder().File("ok.ovpn", "fine").File("bad.ovpn", content).Write(ArchivePath()));
  std::string bytes = ReadFile(ArchivePath());
  bytes[bytes.find(content) + 70000] = 'X';  // stored, so the content is there verbatim
  WriteFile(ArchivePath(), bytes);

  auto result = host.os->Unzip(ArchivePath());
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->text(), host.Config("bad.ovpn") + ": CRC error");
  EXPECT_THAT(result.paths, ElementsAre(host.Config("ok.ovpn"), host.Config("bad.ovpn")));
  EXPECT_EQ(ReadFile(host.Config("ok.ovpn")), "fine");
}

TEST_F(ArchiveExtraction, EmptyArchiveGivesNothing) {
  WriteFile(ArchivePath(), std::string("PK\x05\x06", 4) + std::string(18, '\0'));  // just the end record
  auto result = host.os->Unzip(ArchivePath());
  EXPECT_FALSE(result.error);
  EXPECT_THAT(result.paths, IsEmpty());
}

TEST_F(ArchiveExtraction, UnreadableArchivesGiveTheReadersError) {
  ASSERT_TRUE(ZipBuilder().File("x.ovpn", std::string(5000, 'x')).Write(ArchivePath()));
  const std::string whole = ReadFile(ArchivePath());
  for (const std::string& content : {std::string(), std::string("not a zip archive at all"),
                                     whole.substr(0, whole.size() / 2), whole.substr(0, whole.size() - 10)}) {
    WriteFile(ArchivePath(), content);
    auto result = host.os->Unzip(ArchivePath());
    ASSERT_TRUE(result.error) << content.size();
    EXPECT_THAT(result.paths, IsEmpty());
    EXPECT_EQ(ModeOf(host.Config("x.ovpn")), -1);
  }
  auto missing = host.os->Unzip(host.dir / "missing.zip");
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

INSTANTIATE_TEST_SUITE_P(
    Attributes, EntryKind,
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
