/*
 * Checks LoadApiFallback and SaveApiFallback, the pair that carries the fallback state between
 * runs through the status file. Loading gives a plain ApiFallback value and reports no failure: a
 * missing or unusable record comes back empty. Saving takes such a value and returns whether the
 * write succeeded, so the tests look at that result as well as at the file's exact text.
 * StartWith() has to run before the load it is meant to feed.
 */
#include "api/api_fallback.hpp"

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

using ApiFallbackRecord = testing_support::ApiFixture;

TEST_F(ApiFallbackRecord, WithoutAFileStartsEmptyAndSavesBraces) {
  // The mask is fixed around the load and the save, the two calls that create something. 0700 has
  // no bits that 022 would remove, while a file asked for with 0666 would come out as 0644.
  mode_t old = ::umask(022);
  const ApiFallback loaded = LoadApiFallback(dataDirectory_);
  ::umask(old);
  EXPECT_EQ(ModeOf(home_ / ".ostrevane/connectivity"), 0700);
  EXPECT_FALSE(loaded.on);
  EXPECT_FALSE(loaded.restricted);
  // A load leaves no status file behind; the file first appears with the save below.
  EXPECT_EQ(ModeOf(StatusFile()), -1);

  old = ::umask(022);
  EXPECT_TRUE(SaveApiFallback(dataDirectory_, loaded));
  ::umask(old);
  EXPECT_EQ(ReadFile(StatusFile()), "{}");
  EXPECT_EQ(ModeOf(StatusFile()), 0644);
}

// A discovered address alone serves this run only; once the service calls
// the network restricted, the next runs start on it too.
TEST_F(ApiFallbackRecord, KeepsWhatTheRunLearntForTheNext) {
  ApiFallback learnt = LoadApiFallback(dataDirectory_);
  learnt.on = true;
  learnt.domain = "https://api.rao.io";
  EXPECT_TRUE(SaveApiFallback(dataDirectory_, learnt));
  // The value saved had on set, but without restricted that flag is dropped and the address alone
  // is kept.
  EXPECT_EQ(ReadFile(StatusFile()), R"({"domain":"https://api.rao.io"})");

  // The same value is saved again: its on, still true from above, is written this time because
  // restricted now accompanies it.
  learnt.restricted = true;
  learnt.countryCode = "IR";
  EXPECT_TRUE(SaveApiFallback(dataDirectory_, learnt));
  EXPECT_EQ(ReadFile(StatusFile()),
            R"({"on":true,"restricted":true,"domain":"https://api.rao.io","countryCode":"IR"})");
}

// A save that fails half-way, on a full disk say, keeps the address the
// earlier runs found.
TEST_F(ApiFallbackRecord, FailedSaveKeepsTheStoredRecord) {
  const std::string stored = R"({"on":true,"restricted":true,"domain":"https://api.rao.io","countryCode":"IR"})";
  StartWith(stored);
  ApiFallback learnt = LoadApiFallback(dataDirectory_);
  learnt.countryCode = "FD";
  {
    const FileSizeLimit limit(8);
    // The failure must be reported, and the old text must survive it: a file overwritten in place
    // would be left with 8 bytes at most.
    EXPECT_FALSE(SaveApiFallback(dataDirectory_, learnt));
  }
  EXPECT_EQ(ReadFile(StatusFile()), stored);
}

struct LifecycleCase {
  const char* name;
  std::string stored;   // the file at the start of the run
  bool on, restricted;  // as loaded
  std::string saved;    // the file the run leaves, having learnt nothing
};

class ApiFallbackLifecycle : public ApiFallbackRecord, public testing::WithParamInterface<LifecycleCase> {};

TEST_P(ApiFallbackLifecycle, LoadsThenSavesTheExpectedFile) {
  StartWith(GetParam().stored);
  const ApiFallback loaded = LoadApiFallback(dataDirectory_);
  EXPECT_EQ(loaded.on, GetParam().on);
  EXPECT_EQ(loaded.restricted, GetParam().restricted);
  // The loaded value goes back unchanged, so a difference between stored and saved comes from the
  // rules of loading and saving alone.
  EXPECT_TRUE(SaveApiFallback(dataDirectory_, loaded));
  EXPECT_EQ(ReadFile(StatusFile()), GetParam().saved);
}

// The expected flags describe the loaded value, the last text what is written from it.
// {"on":true,"domain":...} loads as on, yet its file keeps just the domain; in the two-line case
// the on of the second line is not seen, so the run starts with restricted alone.
INSTANTIATE_TEST_SUITE_P(
    Files, ApiFallbackLifecycle,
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

// Where the directory belongs stands a file: the save fails, and says so,
// without touching what is there.
TEST_F(ApiFallbackRecord, ASaveThatCannotBeWrittenFailsAndLeavesThePathAlone) {
  WriteFile(home_ / ".ostrevane/connectivity", "a file where the directory belongs");
  const ApiFallback loaded = LoadApiFallback(dataDirectory_);
  // The load cannot reach a status file below a plain file either, and answers with the empty
  // record instead of an error.
  EXPECT_FALSE(loaded.restricted);
  EXPECT_FALSE(
      SaveApiFallback(dataDirectory_, ApiFallback{.on = false, .restricted = true, .domain = "", .countryCode = "IR"}));
  EXPECT_EQ(ReadFile(home_ / ".ostrevane/connectivity"), "a file where the directory belongs");
}

}  // namespace
}  // namespace vanectl
