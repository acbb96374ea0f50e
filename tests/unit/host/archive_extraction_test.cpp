/*
 * Unpacks small zip archives and compares the returned paths and error with what lands on disk,
 * then tests the unpacking budget and the classification of a single entry on their own. The
 * extraction tests build an archive, store it beside the data directory and feed its bytes to the
 * extractor, whose target is the configuration directory. Paths and error are read together,
 * because an extraction that fails can still list entries it reached. A mode of -1 means that
 * nothing exists at that path. Some expected messages spell out the limits as digits, so changing
 * a limit constant means changing those texts too.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common/constants.hpp"
#include "common/paths.hpp"
#include "host/archive_entry_kind.hpp"
#include "host/archive_extractor.hpp"
#include "host/data_directory.hpp"
#include "host/unpacking_budget.hpp"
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

// lstat looks at the link itself, where stat would follow it and report on its target. A missing
// path gives false.
bool IsSymlink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Archives unpack into the configuration directory of a data directory
// made as the program makes it, so "outside" is the rest of that directory.
class ArchiveExtraction : public testing::Test {
 protected:
  // The mask is pinned because the tests expect exact modes: a file asked for as 0777 must come
  // out as 0755 whatever mask the test run inherited.
  ArchiveExtraction() : savedMask_(::umask(022)) { EXPECT_TRUE(data_.CreateDirectories()); }
  // The mask belongs to the whole process, so it has to be put back for the tests that run
  // afterwards.
  ~ArchiveExtraction() override { ::umask(savedMask_); }

  // The archive stored at `archivePath`, unpacked from its bytes.
  ExtractionResult Extract(const std::string& archivePath) const {
    // The extractor gets the bytes and the path separately; the path serves to name the archive in
    // error texts.
    return ArchiveExtractor(ConfigPath()).Extract(ReadFile(archivePath), archivePath);
  }
  // Fatal assertions cannot be used in a function that returns a value, so a failed write is
  // recorded and the extraction goes ahead regardless.
  ExtractionResult Unzip(const ZipBuilder& archive) const {
    EXPECT_TRUE(archive.Write(ArchivePath()));
    return Extract(ArchivePath());
  }
  std::string ArchivePath() const { return dir_ / "config.zip"; }
  const std::string& ConfigPath() const { return data_.ConfigurationDirectory(); }
  std::string Config(const std::string& name) const { return ConfigPath() + "/" + name; }
  // One level above the configuration directory: an entry named "../x" would land at Outside("x").
  std::string Outside(const std::string& name) const { return dir_ / (".ostrevane/" + name); }

  // Members are initialised in this order: the mask is set before any directory is made, and data_
  // needs the path of dir_.
  mode_t savedMask_;
  TempDir dir_;
  DataDirectory data_{dir_.Path()};
};

TEST_F(ArchiveExtraction, UnpacksEntriesInArchiveOrder) {
  auto result = Unzip(ZipBuilder().Directory("de/").File("de/tcp.ovpn", "tcp\n").File("de/udp.ovpn", "udp\n"));
  ASSERT_FALSE(result.error) << result.error->Text();
  // The directory is listed without the trailing slash that its entry name carries.
  EXPECT_THAT(result.paths, ElementsAre(Config("de"), Config("de/tcp.ovpn"), Config("de/udp.ovpn")));
  EXPECT_EQ(ModeOf(Config("de")), 0755);
  EXPECT_EQ(ReadFile(Config("de/tcp.ovpn")), "tcp\n");
  EXPECT_EQ(ReadFile(Config("de/udp.ovpn")), "udp\n");
}

TEST_F(ArchiveExtraction, MakesMissingParentsWithTheOpenMode) {
  auto result = Unzip(ZipBuilder().File("/sub/deeper/x.ovpn", "x"));  // a leading "/" stays inside
  ASSERT_FALSE(result.error) << result.error->Text();
  // Only the entry itself is listed; the parents "sub" and "sub/deeper", made on the way, are not.
  EXPECT_THAT(result.paths, ElementsAre(Config("sub/deeper/x.ovpn")));
  EXPECT_EQ(ModeOf(Config("sub")), 0755);
  EXPECT_EQ(ReadFile(Config("sub/deeper/x.ovpn")), "x");
}

TEST_F(ArchiveExtraction, MakesTheConfigurationDirectoryWhenMissing) {
  ::rmdir(ConfigPath().c_str());
  // The directory removed above was still empty, so rmdir succeeds and the extractor has to make
  // it again for the file to exist.
  auto result = Unzip(ZipBuilder().File("x.ovpn", "x"));
  ASSERT_FALSE(result.error) << result.error->Text();
  EXPECT_EQ(ReadFile(Config("x.ovpn")), "x");
}

TEST_F(ArchiveExtraction, RewritesNamedFilesAndLeavesOthersAlone) {
  // The old content is longer on purpose: without truncation the file would end up as "new and
  // longer content".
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

// The refused entry stands between two good ones, which shows that extraction stops there: the
// first file stays on disk, while the last is never written. The refused name itself is not listed
// among the paths.
TEST_P(HostileEntry, IsRefusedAfterTheEntriesBeforeIt) {
  auto result = Unzip(ZipBuilder().File("first.ovpn", "1").File(GetParam().name, "evil").File("last.ovpn", "2"));
  // Cleaning resolves the ".." parts, so the expected message holds the final destination and not
  // the raw entry name.
  const std::string destination = CleanPath(Outside(GetParam().destination));
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->Text(), destination + ": illegal file path");
  EXPECT_THAT(result.paths, ElementsAre(Config("first.ovpn")));
  EXPECT_EQ(ReadFile(Config("first.ovpn")), "1");
  // For names that resolve to the configuration directory itself, the destination exists already
  // and must keep its mode of 0700; any other destination must not have come into being.
  EXPECT_EQ(ModeOf(destination), destination == ConfigPath() ? 0700 : -1);
  EXPECT_EQ(ModeOf(Config("last.ovpn")), -1);
}

// "a/../../x" escapes only once "a/.." has cancelled out. "../configs2/x" shares the leading text
// of the configuration directory, so a prefix comparison that ignores the separator would let it
// through. The last three names resolve to the directory itself, which is no place for a file.
INSTANTIATE_TEST_SUITE_P(Names, HostileEntry,
                         testing::Values(HostileName{"../x", "x"}, HostileName{"a/../../x", "x"},
                                         HostileName{"../configs2/x", "configs2/x"},
                                         HostileName{"../../../../../../x", "../../../../../x"},
                                         HostileName{"", "configs"}, HostileName{"./", "configs"},
                                         HostileName{"a/..", "configs"}));

TEST_F(ArchiveExtraction, DropsSetIdAndStickyBits) {
  // The leading 010 marks a regular file. Of 06755 the set-id bits go and 0755 stays; 01777 loses
  // the sticky bit, and the mask of 022 then turns 0777 into 0755; 0750 passes unchanged.
  auto result = Unzip(ZipBuilder().File("suid", "x", 0106755).File("sticky", "x", 0101777).File("exec", "x", 0100750));
  ASSERT_FALSE(result.error) << result.error->Text();
  EXPECT_EQ(ModeOf(Config("suid")), 0755);
  EXPECT_EQ(ModeOf(Config("sticky")), 0755);
  EXPECT_EQ(ModeOf(Config("exec")), 0750);
}

TEST_F(ArchiveExtraction, WritesASymlinkEntryAsAPlainFile) {
  // Mode 0120777 marks a symbolic link, whose target a zip archive keeps as the entry's content.
  // That text must end up as ordinary file content.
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
  // The path is listed although the write failed, unlike an illegal name, which is refused before
  // it gets that far.
  EXPECT_THAT(result.paths, ElementsAre(Config("x.ovpn")));
  EXPECT_EQ(ReadFile(Outside("target")), "untouched");
}

TEST_F(ArchiveExtraction, NeverFollowsAPlantedSymlinkedDirectory) {
  ::mkdir(Outside("elsewhere").c_str(), 0700);
  // Here the link is a parent of the file and not the file itself, so a check of the last path
  // component alone would miss it.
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
  // The second path shows that the failed directory entry did not stop the extraction; the error
  // comes with the file that needs the directory.
  EXPECT_THAT(result.paths, ElementsAre(Config("d"), Config("d/x.ovpn")));
}

TEST_F(ArchiveExtraction, ReportsACorruptedEntryAndKeepsWhatWasWritten) {
  const std::string content(100000, 'k');
  ASSERT_TRUE(ZipBuilder().File("ok.ovpn", "fine").File("bad.ovpn", content).Write(ArchivePath()));
  std::string bytes = ReadFile(ArchivePath());
  // Overwriting one byte keeps the archive's length and offsets valid, so only the recorded
  // checksum can disagree.
  bytes[bytes.find(content) + 70000] = 'X';  // stored, so the content is there verbatim
  WriteFile(ArchivePath(), bytes);

  auto result = Extract(ArchivePath());
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->Text(), Config("bad.ovpn") + ": CRC error");
  EXPECT_THAT(result.paths, ElementsAre(Config("ok.ovpn"), Config("bad.ovpn")));
  EXPECT_EQ(ReadFile(Config("ok.ovpn")), "fine");
}

TEST_F(ArchiveExtraction, EmptyArchiveGivesNothing) {
  // An end record is 22 bytes: four of signature and 18 more, which as zeros announce no entries
  // and no comment.
  WriteFile(ArchivePath(), std::string("PK\x05\x06", 4) + std::string(18, '\0'));  // just the end record
  auto result = Extract(ArchivePath());
  EXPECT_FALSE(result.error);
  EXPECT_THAT(result.paths, IsEmpty());
}

// No bytes at all are no archive, as an empty file is to the reader of
// files, rather than the empty archive that its reader of memory makes of
// them.
TEST_F(ArchiveExtraction, UnreadableArchivesGiveTheReadersError) {
  ASSERT_TRUE(ZipBuilder().File("x.ovpn", std::string(5000, 'x')).Write(ArchivePath()));
  const std::string whole = ReadFile(ArchivePath());
  // Half of the archive has lost its central directory, and cutting ten bytes breaks into the
  // 22-byte end record. The path handed over need not exist, as the content is passed directly.
  for (const std::string& content : {std::string(), std::string("not a zip archive at all"),
                                     whole.substr(0, whole.size() / 2), whole.substr(0, whole.size() - 10)}) {
    auto result = ArchiveExtractor(ConfigPath()).Extract(content, "/stored/x.zip");
    ASSERT_TRUE(result.error) << content.size();
    EXPECT_EQ(result.error->Text(), "/stored/x.zip: Not a zip archive") << content.size();
    EXPECT_THAT(result.paths, IsEmpty());
    EXPECT_EQ(ModeOf(Config("x.ovpn")), -1);
  }
}

// What the bounds let through, at each of them and one byte past it.
struct BudgetEntry {
  std::uint64_t packed;
  std::vector<std::uint64_t> chunks;  // unpacked bytes, as they come
};

struct BudgetCase {
  std::string name;
  std::vector<BudgetEntry> entries;
  std::string error;  // of the last chunk taken; empty when every chunk passes
};

class Budget : public testing::TestWithParam<BudgetCase> {};

TEST_P(Budget, StopsOnlyPastABound) {
  UnpackingBudget budget;
  Status last;
  for (const BudgetEntry& entry : GetParam().entries) {
    budget.StartEntry(entry.packed);
    for (const std::uint64_t chunk : entry.chunks) {
      // A default Status is a success, so the first chunk passes this check. After that only the
      // final chunk of a case may fail, otherwise a bound was hit too early.
      ASSERT_TRUE(last) << "a chunk after a failed one: " << last.error().Text();
      last = budget.Take(chunk);
    }
  }
  EXPECT_EQ(last ? "" : last.error().Text(), GetParam().error);
}

constexpr std::uint64_t kTotal = constants::kMaxUnpackedBytes;
constexpr std::uint64_t kRatioFree = constants::kRatioFreeEntryBytes;
// Spelled out in digits, so it holds only while kTotal is 4194304.
const std::string kPastTotal = "the archive unpacks to more than 4194304 bytes";

// The total runs on across entries: two halves and one more byte exceed it. The ratio starts
// afresh with each entry: 1000 packed bytes allow 100000, so 65536 + 34465 = 100001 fails, yet two
// entries of 100000 each pass. An entry packed into 10 bytes would get 1000 by the ratio, but the
// ratio-free size lets it go further.
INSTANTIATE_TEST_SUITE_P(
    Bounds, Budget,
    testing::Values(BudgetCase{"TotalAtBound", {{kTotal, {kTotal}}}, ""},
                    BudgetCase{"TotalPastBound", {{kTotal, {kTotal + 1}}}, kPastTotal},
                    BudgetCase{"TotalOverEntries", {{kTotal, {kTotal / 2}}, {kTotal, {kTotal / 2, 1}}}, kPastTotal},
                    // Compresses so well that only the total stops it.
                    BudgetCase{"TotalOfAClaimedHugePackedSize",
                               {{std::numeric_limits<std::uint64_t>::max(), {kTotal, 1}}},
                               kPastTotal},
                    BudgetCase{"RatioAtBound", {{1000, {100000}}}, ""},
                    BudgetCase{"RatioPastBound",
                               {{1000, {65536, 34465}}},
                               "unpacks to more than 100 times its packed size of 1000 bytes"},
                    BudgetCase{"RatioOfEachEntryAlone", {{1000, {100000}}, {1000, {100000}}}, ""},
                    // Small entries, whatever they pack to, run up to the
                    // ratio-free size and no further.
                    BudgetCase{"SmallEntryAtRatioFreeSize", {{0, {kRatioFree}}}, ""},
                    BudgetCase{"SmallEntryPastRatioFreeSize",
                               {{10, {kRatioFree, 1}}},
                               "unpacks to more than 100 times its packed size of 10 bytes"}),
    [](const auto& instance) { return instance.param.name; });

TEST(BudgetEntries, AdmitsArchivesUpToTheBound) {
  const UnpackingBudget budget;
  EXPECT_TRUE(budget.CheckEntryCount(0));
  EXPECT_TRUE(budget.CheckEntryCount(constants::kMaxArchiveEntries));
  const Status past = budget.CheckEntryCount(constants::kMaxArchiveEntries + 1);
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error().Text(), "it holds 257 entries, more than 256");
}

// A lying directory entry: the sizes in the entry's local header and in the
// central directory claim `claimed` unpacked bytes.
std::string WithClaimedSize(std::string archive, std::uint32_t claimed) {
  // Only the first header of each kind is changed, which is enough for an archive of one entry. A
  // failed assertion leaves just this lambda, not the test.
  const auto patch = [&](const std::string& signature, std::size_t offset) {
    const std::size_t at = archive.find(signature);
    ASSERT_NE(at, std::string::npos) << "no header";
    // Zip numbers are little-endian: 1000 is 0x3e8 and is written as e8 03 00 00.
    for (std::size_t i = 0; i < 4; ++i) archive[at + offset + i] = static_cast<char>((claimed >> (8 * i)) & 0xff);
  };
  // The unpacked size lies 22 bytes into a local header and 24 bytes into a central directory
  // record.
  patch(std::string("PK\x03\x04", 4), 22);
  patch(std::string("PK\x01\x02", 4), 24);
  return archive;
}

// Bytes that deflate does not shrink.
std::string Incompressible(std::size_t size) {
  // A fixed seed gives the same bytes on every run.
  std::mt19937 random(7);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

// Past a bound the extraction stops, and what it wrote of the entry that
// passed it stays within the bound.
TEST_F(ArchiveExtraction, ManyTinyEntriesUpToTheBound) {
  ZipBuilder atBound;
  for (std::size_t i = 0; i < constants::kMaxArchiveEntries; ++i) atBound.File(std::to_string(i), "x");
  auto result = Unzip(atBound);
  ASSERT_FALSE(result.error) << result.error->Text();
  EXPECT_EQ(result.paths.size(), constants::kMaxArchiveEntries);

  // The builder keeps its entries, so this archive holds one more than allowed. The count is
  // checked before any entry is unpacked, hence an error that names the archive and an empty list.
  // The files of the first round are still there, so only the new name can show that nothing was
  // written.
  auto past = Unzip(atBound.Directory("one-more/"));
  ASSERT_TRUE(past.error);
  EXPECT_EQ(past.error->Text(), ArchivePath() + ": it holds 257 entries, more than 256");
  EXPECT_THAT(past.paths, IsEmpty());
  EXPECT_EQ(ModeOf(Config("one-more")), -1);  // nothing of it unpacked
}

TEST_F(ArchiveExtraction, TotalSizeUpToTheBound) {
  // Stored, as archivers keep what does not compress: a ratio of one.
  const std::string quarter(kTotal / 4, 'q');
  // Four quarters of 1048576 bytes make exactly 4194304, which still passes.
  ZipBuilder atBound;
  for (const char* name : {"a", "b", "c", "d"}) atBound.File(name, quarter);
  auto result = Unzip(atBound);
  ASSERT_FALSE(result.error) << result.error->Text();
  EXPECT_EQ(ReadFile(Config("d")), quarter);

  auto past = Unzip(atBound.File("e", "!"));
  ASSERT_TRUE(past.error);
  EXPECT_EQ(past.error->Text(), Config("e") + ": " + kPastTotal);
  // The chunk is charged before it is written, so the byte past the bound never reaches the file.
  EXPECT_EQ(ReadFile(Config("e")), "");
}

TEST_F(ArchiveExtraction, ZipBombStopsAtTheRatio) {
  // Zeros deflate at roughly a thousand to one, so 16 MiB pack into some 16 KB, and a hundred
  // times that is about 1.6 MB. The ratio therefore stops the entry well before the total does.
  auto result = Unzip(ZipBuilder().File("tcp.ovpn", "tcp").Deflated("bomb", std::string(std::size_t{16} << 20, '\0')));
  ASSERT_TRUE(result.error);
  // The message goes on with the packed size, which depends on the compressor, so only its
  // beginning is compared.
  EXPECT_THAT(result.error->Text(), testing::StartsWith(Config("bomb") + ": unpacks to more than 100 times"));
  EXPECT_THAT(result.paths, ElementsAre(Config("tcp.ovpn"), Config("bomb")));
  EXPECT_LE(ReadFile(Config("bomb")).size(), kTotal / 2);
}

// The directory says a thousand bytes; the bytes inflated are counted.
TEST_F(ArchiveExtraction, HeaderThatLiesAboutItsSizeStopsAtTheTotal) {
  // Content that does not shrink keeps the ratio near one, leaving the total as the only bound to
  // hit: the entry holds a quarter more than it allows.
  ASSERT_TRUE(ZipBuilder().Deflated("liar", Incompressible(kTotal + (kTotal / 4))).Write(ArchivePath()));
  WriteFile(ArchivePath(), WithClaimedSize(ReadFile(ArchivePath()), 1000));
  auto result = Extract(ArchivePath());
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->Text(), Config("liar") + ": " + kPastTotal);
  EXPECT_LE(ReadFile(Config("liar")).size(), kTotal);
}

struct KindCase {
  std::string name;
  std::uint8_t system;
  // Unix systems keep the file mode in the upper 16 bits, DOS-like ones their attribute flags in
  // the low byte.
  std::uint32_t attributes;
  bool directory;
  mode_t permissions;
};

class EntryKind : public testing::TestWithParam<KindCase> {};

TEST_P(EntryKind, FollowsTheRecordedAttributes) {
  const KindCase& c = GetParam();
  const ArchiveEntryKind kind = ClassifyArchiveEntry(c.name, c.system, c.attributes);
  EXPECT_EQ(kind.directory, c.directory);
  // Permissions carry no expectation for directories; the zeros in those cases are placeholders.
  if (!c.directory) {
    EXPECT_EQ(kind.permissions, c.permissions);
  }
}

// A trailing slash makes a directory even when the mode says regular file. On DOS-like systems
// 0x10 marks a directory and 0x01 a read-only file, so 0x21 gives 0444 while 0x20 gives 0666.
// Attributes from a system that is not interpreted are ignored: all bits set still means a plain
// file with 0666.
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
