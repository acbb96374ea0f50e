#include "common/json_codec.hpp"

#include <gtest/gtest.h>

#include "host/user_config.hpp"

namespace vanectl {
namespace {

UserConfig Decode(const std::string& text, UserConfig start = {}) {
  (void)DecodeJsonText(text, start);
  return start;
}

TEST(JsonDecoding, MatchesKeysExactlyFirstThenIgnoringCase) {
  EXPECT_TRUE(Decode(R"({"MONITORERRORS":true})").MonitorErrors);
  EXPECT_TRUE(Decode(R"({"monitorErrors":true,"MonitorErrors":false})").MonitorErrors);
  EXPECT_FALSE(Decode(R"({"MonitorErrors":true,"monitorerrors":false})").MonitorErrors);
}

TEST(JsonDecoding, WrongTypesAndUnknownKeysLeaveFieldsAlone) {
  UserConfig agreed{.MonitorErrors = true, .MonitorAgreed = true};
  UserConfig decoded = Decode(R"({"monitorErrors":"no","monitorAgreed":1,"other":[1,2]})", agreed);
  EXPECT_TRUE(decoded.MonitorErrors);
  EXPECT_TRUE(decoded.MonitorAgreed);
}

TEST(JsonDecoding, TextThatIsNotJsonIsAnErrorAndChangesNothing) {
  for (const char* text : {"", "{", "monitorErrors", "{\"monitorErrors\":true"}) {
    UserConfig config;
    EXPECT_FALSE(DecodeJsonText(text, config).has_value()) << text;
    EXPECT_FALSE(config.MonitorErrors) << text;
  }
}

TEST(JsonEncoding, CompactInFieldOrderWithoutFalseKeys) {
  EXPECT_EQ(EncodeJsonText(UserConfig{}), "{}");
  EXPECT_EQ(EncodeJsonText(UserConfig{.MonitorErrors = false, .MonitorAgreed = true}), R"({"monitorAgreed":true})");
  EXPECT_EQ(EncodeJsonText(UserConfig{.MonitorErrors = true, .MonitorAgreed = true}),
            R"({"monitorErrors":true,"monitorAgreed":true})");
}

TEST(JsonEncoding, InvalidUtf8IsReplacedNotRefused) {
  Json value = JsonObjectBuilder().Put("password", std::string("p\xff"), false).Build();
  EXPECT_EQ(DumpJson(value), "{\"password\":\"p\xEF\xBF\xBD\"}");
}

}  // namespace
}  // namespace vanectl
