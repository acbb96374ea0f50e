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

namespace vanectl {
namespace {

TEST(JsonListDecoding, DecodesEveryElementInOrder) {
  std::vector<UserConfig> list;
  ASSERT_TRUE(DecodeJsonText(R"([{"monitorErrors":true},"text",{"MONITORAGREED":true},[1]])", list).has_value());
  ASSERT_EQ(list.size(), 4u);
  EXPECT_TRUE(list[0].MonitorErrors);
  EXPECT_FALSE(list[1].MonitorErrors || list[1].MonitorAgreed);  // not an object: an empty record
  EXPECT_TRUE(list[2].MonitorAgreed);
  EXPECT_FALSE(list[3].MonitorAgreed);
}

TEST(JsonListDecoding, AnswerThatIsNoListLeavesTheListAlone) {
  std::vector<UserConfig> list(2);
  EXPECT_TRUE(DecodeJsonText(R"({"monitorErrors":true})", list).has_value());
  EXPECT_FALSE(DecodeJsonText(R"([{"monitorErrors":true},)", list).has_value());
  EXPECT_FALSE(DecodeJsonText("", list).has_value());
  EXPECT_EQ(list.size(), 2u);
  EXPECT_FALSE(list[0].MonitorErrors);
}

}  // namespace
}  // namespace vanectl
