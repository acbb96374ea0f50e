/*
 * Checks what one run hands to the next about the fallback address, by comparing the exact text of
 * the status file. A test puts a stored file in place, if it wants one, before Route() yields the
 * AnyRoute that loads it; it then records what the run learnt and calls SaveForNextRun(). That
 * order matters, since a file written after the load would not show in State().
 */
#include "api/anyroute.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "api/support/api_fixture.hpp"
#include "support/files.hpp"

namespace vanectl {
namespace {

using testing_support::FileSizeLimit;
using testing_support::ModeOf;
using testing_support::ReadFile;
using testing_support::WriteFile;

using AnyRouteRecord = testing_support::ApiFixture;

TEST_F(AnyRouteRecord, WithoutAFileStartsEmptyAndSavesBraces) {
  // The umask takes bits away from the modes of new files and directories, so a fixed 022 keeps
  // the mode checks independent of the environment.
  mode_t old = ::umask(022);
  AnyRoute& ar = Route();
  ::umask(old);
  EXPECT_EQ(ModeOf(home_ / ".ostrevane/connectivity"), 0700);
  EXPECT_FALSE(ar.State().on);
  EXPECT_FALSE(ar.State().restricted);
  // Loading creates the directory but no file; ModeOf gives -1 for the missing path.
  EXPECT_EQ(ModeOf(StatusFile()), -1);

  old = ::umask(022);
  ar.SaveForNextRun();
  ::umask(old);
  EXPECT_EQ(ReadFile(StatusFile()), "{}");
  EXPECT_EQ(ModeOf(StatusFile()), 0644);
}

// A discovered address alone serves this run only; once the service calls
// the network restricted, the next runs start on it too.
TEST_F(AnyRouteRecord, KeepsWhatTheRunLearntForTheNext) {
  AnyRoute& ar = Route();
  ar.UseDiscoveredAddress("https://api.rao.io");
  EXPECT_TRUE(ar.State().on);
  ar.SaveForNextRun();
  // The flag on is set in memory yet absent here: without restricted it is not carried over, while
  // the address is.
  EXPECT_EQ(ReadFile(StatusFile()), R"({"domain":"https://api.rao.io"})");

  ar.UseDiscoveredAddress("https://api.rao.io");
  ar.RecordRestrictedNetwork("IR");
  ar.SaveForNextRun();
  EXPECT_EQ(ReadFile(StatusFile()),
            R"({"on":true,"restricted":true,"domain":"https://api.rao.io","countryCode":"IR"})");
}

// A save that fails half-way, on a full disk say, keeps the address the
// earlier runs found.
TEST_F(AnyRouteRecord, FailedSaveKeepsTheStoredRecord) {
  const std::string stored = R"({"on":true,"restricted":true,"domain":"https://api.rao.io","countryCode":"IR"})";
  StartWith(stored);
  AnyRoute& ar = Route();
  // A country other than the stored IR, so that a save which got through would show in the file.
  ar.RecordRestrictedNetwork("FD");
  {
    // The record is far longer than 8 bytes, so the write cannot finish; the block confines the
    // limit to the save.
    const FileSizeLimit limit(8);
    ar.SaveForNextRun();
  }
  EXPECT_EQ(ReadFile(StatusFile()), stored);
}

struct LifecycleCase {
  const char* name;
  std::string stored;   // the file at the start of the run
  bool on, restricted;  // as loaded
  std::string saved;    // the file written by SaveForNextRun
};

class AnyRouteLifecycle : public AnyRouteRecord, public testing::WithParamInterface<LifecycleCase> {};

TEST_P(AnyRouteLifecycle, LoadsThenSavesTheExpectedFile) {
  StartWith(GetParam().stored);
  AnyRoute& ar = Route();
  EXPECT_EQ(ar.State().on, GetParam().on);
  EXPECT_EQ(ar.State().restricted, GetParam().restricted);
  ar.SaveForNextRun();
  EXPECT_EQ(ReadFile(StatusFile()), GetParam().saved);
}

// Keys come out in the order on, restricted, domain, countryCode, with false and empty ones left
// out. For example, "on":"yes" and "domain":7 have the wrong type and load as off and no address,
// so of that file just restricted and the country FR are saved.
INSTANTIATE_TEST_SUITE_P(
    Files, AnyRouteLifecycle,
    testing::Values(
        LifecycleCase{"AllKeysInFieldOrder",
                      R"({"countryCode":"DE","domain":"https://api.rao.io","restricted":true,"on":true})", true, true,
                      R"({"on":true,"restricted":true,"domain":"https://api.rao.io","countryCode":"DE"})"},
        LifecycleCase{"OnWithoutRestrictedIsClearedAtTheEnd", R"({"on":true,"domain":"https://api.rao.io"})", true,
                      false, R"({"domain":"https://api.rao.io"})"},
        LifecycleCase{"RestrictedKeepsOffAsSaved", R"({"restricted":true})", false, true, R"({"restricted":true})"},
        LifecycleCase{"KeysMatchWithoutRegardToCase", R"({"ON":true,"Restricted":true,"DOMAIN":"d"})", true, true,
                      R"({"on":true,"restricted":true,"domain":"d"})"},
        LifecycleCase{"WrongTypesAndUnknownKeysAreIgnored",
                      R"({"on":"yes","restricted":true,"domain":7,"countryCode":"FR","extra":1})", false, true,
                      R"({"restricted":true,"countryCode":"FR"})"},
        LifecycleCase{"NotJsonIsEmptyAndReplaced", "on=true", false, false, "{}"},
        LifecycleCase{"OnlyTheFirstLineIsRead", "{\"restricted\":true}\n{\"on\":true}\n", false, true,
                      R"({"restricted":true})"}),
    [](const auto& testCase) { return testCase.param.name; });

TEST_F(AnyRouteRecord, ASaveThatCannotBeWrittenIsIgnored) {
  // With a file on the directory's path, the status file can be neither read nor written.
  WriteFile(home_ / ".ostrevane/connectivity", "a file where the directory belongs");
  AnyRoute& ar = Route();
  ar.RecordRestrictedNetwork("IR");
  ar.SaveForNextRun();  // nothing to observe but that it returns
  EXPECT_EQ(ReadFile(home_ / ".ostrevane/connectivity"), "a file where the directory belongs");
}

}  // namespace
}  // namespace vanectl
