// `locations`: what the wizard would offer, as text and as JSON.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/json.hpp"
#include "frontend/support/session_fixture.hpp"
#include "support/files.hpp"

namespace vanectl {
namespace {

using testing_support::SessionFixture;
using testing_support::WriteFile;

// Starts each test signed in, with the demo account served; the tests then replace or remove the
// one thing they are about.
class Locations : public SessionFixture {
 protected:
  void SetUp() override {
    AgreeToReports(false);
    StoreTokens();
    ServeDemoAccount();
  }
};

TEST_F(Locations, ListsWhatTheWizardOffers) {
  auto text = Run({"vanectl", "locations"});
  EXPECT_EQ(text.exitCode, ExitCode::Success);
  EXPECT_EQ(text.Lines(), (std::vector<std::string>{"de-fra DE Germany Frankfurt", "nl-ams NL Netherlands Amsterdam",
                                                    "us-nyc US United States New York", "jp-tyo JP Japan Tokyo"}));

  // While the fallback is on, only the locations marked unrestricted.
  ::mkdir(Data("connectivity").c_str(), 0700);
  // Written only after the text run, which must still see all four locations. The account stays
  // the same, so the drop to de-fra and nl-ams comes from this file alone.
  WriteFile(Data("connectivity/status.json"), R"({"on":true})");
  auto json = Run({"vanectl", "locations", "--json"});
  EXPECT_EQ(json.exitCode, ExitCode::Success);
  const Json expected = Json::array({{{"id", "de-fra"},
                                      {"connectionName", "de-fra"},
                                      {"country", "Germany"},
                                      {"countryCode", "DE"},
                                      {"location", "Frankfurt"}},
                                     {{"id", "nl-ams"},
                                      {"connectionName", "nl-ams"},
                                      {"country", "Netherlands"},
                                      {"countryCode", "NL"},
                                      {"location", "Amsterdam"}}});
  // Compared as parsed values, so spacing is free but the order of the locations is not. The raw
  // text is held only to its ending.
  EXPECT_EQ(Json::parse(json.output), expected) << json.output;
  EXPECT_TRUE(json.output.ends_with("]\n"));
}

TEST_F(Locations, ServiceWordsReachTheTerminalSafely) {
  ServeLocations({testing_support::LocationJson("a\x1b[2J", "Ger\nmany", "Frank\tfurt")});
  auto text = Run({"vanectl", "locations"});
  // ESC, newline and tab each become one question mark. The two spaces after the id enclose an
  // empty country code.
  EXPECT_EQ(text.Lines(), std::vector<std::string>{"a?[2J  Ger?many Frank?furt"});
  auto json = Run({"vanectl", "locations", "--json"});
  // Programs get the id unchanged: once parsed, it holds the ESC byte again.
  EXPECT_EQ(Json::parse(json.output)[0]["id"], "a\x1b[2J");
}

TEST_F(Locations, NeedsASignInAndItsOwnOptions) {
  // Still signed in here, so only the option can cause the usage error.
  auto unknown = Run({"vanectl", "locations", "--xml"});
  EXPECT_EQ(unknown.exitCode, ExitCode::Usage);
  EXPECT_EQ(unknown.ErrorLines(), std::vector<std::string>{"Unknown option: --xml"});

  ::unlink(Data("credentials/tokens.txt").c_str());
  auto signedOut = Run({"vanectl", "locations", "--json"});
  EXPECT_EQ(signedOut.exitCode, ExitCode::Usage);
  EXPECT_EQ(signedOut.output, "");
  EXPECT_EQ(signedOut.ErrorLines(), std::vector<std::string>{"Not signed in: sign in first with vanectl login"});
  // Covers both runs: neither may send a request before it fails.
  EXPECT_TRUE(RequestLines().empty());
}

}  // namespace
}  // namespace vanectl
