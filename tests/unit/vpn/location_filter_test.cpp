#include "vpn/location_filter.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/data_directory.hpp"
#include "support/files.hpp"
#include "support/json_list.hpp"
#include "support/temp_dir.hpp"

namespace vanectl {
namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

std::vector<std::string> IdsOf(const RecordList<Location>& locations) {
  std::vector<std::string> ids;
  ids.reserve(locations.size());
  for (const Location& location : locations) ids.push_back(location.id);
  return ids;
}

struct FilterCase {
  const char* name;
  std::string statusFile;  // the fallback state the run starts with
  std::vector<std::string> kept;
};

class LocationFilter : public testing::TestWithParam<FilterCase> {
 protected:
  TempDir home_;
};

// While the fallback is on, only locations with an "unrestricted" value remain,
// whatever that value is; only "on" counts.
TEST_P(LocationFilter, KeepsOnlyMarkedLocationsWhileTheFallbackIsOn) {
  const DataDirectory data(home_.Path());
  ASSERT_TRUE(data.CreateDirectories());
  ::mkdir(data.ConnectivityDirectory().c_str(), 0700);
  WriteFile(data.ApiFallbackFile(), GetParam().statusFile);

  RecordList<Location> locations;
  ASSERT_TRUE(testing_support::DecodeList(
      R"([{"id":"false","unrestricted":false},{"id":"null","unrestricted":null},)"
      R"({"id":"true","unrestricted":true},{"id":"missing"},{"id":"zero","unrestricted":0}])",
      locations));
  EXPECT_EQ(IdsOf(FilterLocations(locations, LoadApiFallback(data))), GetParam().kept);
}

const std::vector<std::string> kAll{"false", "null", "true", "missing", "zero"};

INSTANTIATE_TEST_SUITE_P(
    States, LocationFilter,
    testing::Values(FilterCase{"Off", "{}", kAll}, FilterCase{"On", R"({"on":true})", {"false", "true", "zero"}},
                    FilterCase{"RestrictedButOff",
                               R"({"restricted":true,"domain":"https://api.rao.io","countryCode":"IR"})", kAll}),
    [](const auto& instance) { return instance.param.name; });

}  // namespace
}  // namespace vanectl
