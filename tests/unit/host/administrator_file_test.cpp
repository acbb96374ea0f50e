/*
 * Checks which files ReadAdministratorFile accepts when run as root. A table of planted files
 * drives one parameterised test: each entry puts something at a path in a fresh temporary
 * directory, and the read must fail with a message containing the entry's text. A separate test
 * covers the accepted case, a root-owned file of exactly the limit. Without root, both tests skip.
 */
#include "host/administrator_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vanectl {
namespace {

using testing::HasSubstr;

// The TooLarge case spells this number out in its expected message, so change both together.
constexpr std::size_t kLimit = 64;
constexpr uid_t kNobody = 65534;

// The name becomes the test's suffix, so it must be unique and hold only letters, digits or
// underscores.
struct PlantedFile {
  const char* name;
  // Makes the file at the path it is given.
  std::function<void(const std::string&, const testing_support::TempDir&)> plant;
  std::string expected;  // part of the refusal
};

class RefusedAdministratorFile : public testing::TestWithParam<PlantedFile> {};

// Each of these could hold roots that root never chose.
TEST_P(RefusedAdministratorFile, IsNotRead) {
  if (::geteuid() != 0) GTEST_SKIP() << "the ownership cases need root";
  testing_support::TempDir dir;
  const std::string path = dir / "ca.pem";
  GetParam().plant(path, dir);
  auto content = ReadAdministratorFile(path, kLimit);
  // Stops here on an unexpected success, since error() may only be called when there is no value.
  ASSERT_FALSE(content.has_value()) << *content;
  EXPECT_THAT(content.error().Text(), HasSubstr(GetParam().expected));
}

// The umask does not apply to chmod, so the mode is exact. Under umask 022, a file created with
// 0666 would end up 0644 and no longer be writable by others.
void WriteWithMode(const std::string& path, const std::string& text, mode_t mode) {
  testing_support::WriteFile(path, text);
  ::chmod(path.c_str(), mode);
}

// The fifo has no writer, so a plain blocking open for reading would hang the test instead of
// failing it.
INSTANTIATE_TEST_SUITE_P(
    Files, RefusedAdministratorFile,
    testing::Values(
        PlantedFile{"Missing", [](const std::string&, const auto&) {}, "No such file or directory"},
        PlantedFile{"Empty", [](const std::string& path, const auto&) { WriteWithMode(path, "", 0644); }, "empty"},
        PlantedFile{
            "TooLarge",
            [](const std::string& path, const auto&) { WriteWithMode(path, std::string(kLimit + 1, 'x'), 0644); },
            "larger than 64 bytes"},
        PlantedFile{"WritableByOthers", [](const std::string& path, const auto&) { WriteWithMode(path, "pem", 0666); },
                    "writable by others than root"},
        PlantedFile{"WritableByTheGroup",
                    [](const std::string& path, const auto&) { WriteWithMode(path, "pem", 0664); },
                    "writable by others than root"},
        PlantedFile{"OwnedBySomeoneElse",
                    [](const std::string& path, const auto&) {
                      // Mode 0644 leaves the owner as the only reason to refuse.
                      WriteWithMode(path, "pem", 0644);
                      (void)::chown(path.c_str(), kNobody, kNobody);
                    },
                    "not owned by root"},
        PlantedFile{"ALink",
                    [](const std::string& path, const auto& dir) {
                      // The target would pass by itself, so the refusal must come from the link.
                      // The expected text is the system's message for ELOOP, which open gives for
                      // a link under O_NOFOLLOW.
                      WriteWithMode(dir / "real.pem", "pem", 0644);
                      (void)::symlink((dir / "real.pem").c_str(), path.c_str());
                    },
                    "Too many levels of symbolic links"},
        PlantedFile{"ADirectory", [](const std::string& path, const auto&) { ::mkdir(path.c_str(), 0755); },
                    "not a regular file"},
        PlantedFile{"AFifo", [](const std::string& path, const auto&) { ::mkfifo(path.c_str(), 0644); },
                    "not a regular file"}),
    [](const auto& testCase) { return testCase.param.name; });

TEST(AdministratorFile, ARootOwnedFileIsReadWhole) {
  if (::geteuid() != 0) GTEST_SKIP() << "the file must be root's";
  testing_support::TempDir dir;
  const std::string path = dir / "ca.pem";
  // 64 bytes is the largest size allowed; TooLarge plants 65, so the two pin the boundary from
  // both sides.
  WriteWithMode(path, std::string(kLimit, 'x'), 0644);
  auto content = ReadAdministratorFile(path, kLimit);
  ASSERT_TRUE(content.has_value()) << content.error().Text();
  EXPECT_EQ(*content, std::string(kLimit, 'x'));
}

}  // namespace
}  // namespace vanectl
