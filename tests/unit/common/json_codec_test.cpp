#include "common/json_codec.hpp"

#include <gtest/gtest.h>

namespace vanectl {
namespace {

// A record of two flags, as the stored records have them.
struct UserConfig {
  bool monitorErrors = false;
  bool monitorAgreed = false;
};

void DecodeJson(const Json& value, UserConfig& config) {
  JsonFields fields(value);
  fields.Read("monitorErrors", config.monitorErrors);
  fields.Read("monitorAgreed", config.monitorAgreed);
}

Json EncodeJson(const UserConfig& config) {
  return JsonObjectBuilder()
      .Put("monitorErrors", config.monitorErrors, true)
      .Put("monitorAgreed", config.monitorAgreed, true)
      .Build();
}

UserConfig Decode(const std::string& text, UserConfig start = {}) {
  (void)DecodeJsonText(text, start);
  return start;
}

TEST(JsonDecoding, MatchesKeysExactlyFirstThenIgnoringCase) {
  EXPECT_TRUE(Decode(R"({"MONITORERRORS":true})").monitorErrors);
  EXPECT_TRUE(Decode(R"({"monitorErrors":true,"MonitorErrors":false})").monitorErrors);
  EXPECT_FALSE(Decode(R"({"MonitorErrors":true,"monitorerrors":false})").monitorErrors);
}

TEST(JsonDecoding, WrongTypesAndUnknownKeysLeaveFieldsAlone) {
  UserConfig agreed{.monitorErrors = true, .monitorAgreed = true};
  UserConfig decoded = Decode(R"({"monitorErrors":"no","monitorAgreed":1,"other":[1,2]})", agreed);
  EXPECT_TRUE(decoded.monitorErrors);
  EXPECT_TRUE(decoded.monitorAgreed);
}

TEST(JsonDecoding, TextThatIsNotJsonIsAnErrorAndChangesNothing) {
  for (const char* text : {"", "{", "monitorErrors", "{\"monitorErrors\":true"}) {
    UserConfig config;
    EXPECT_FALSE(DecodeJsonText(text, config).has_value()) << text;
    EXPECT_FALSE(config.monitorErrors) << text;
  }
}

TEST(JsonEncoding, CompactInFieldOrderWithoutFalseKeys) {
  EXPECT_EQ(EncodeJsonText(UserConfig{}), "{}");
  EXPECT_EQ(EncodeJsonText(UserConfig{.monitorErrors = false, .monitorAgreed = true}), R"({"monitorAgreed":true})");
  EXPECT_EQ(EncodeJsonText(UserConfig{.monitorErrors = true, .monitorAgreed = true}),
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
  EXPECT_TRUE(list[0].monitorErrors);
  EXPECT_FALSE(list[1].monitorErrors || list[1].monitorAgreed);  // not an object: an empty record
  EXPECT_TRUE(list[2].monitorAgreed);
  EXPECT_FALSE(list[3].monitorAgreed);
}

TEST(JsonListDecoding, AnswerThatIsNoListLeavesTheListAlone) {
  std::vector<UserConfig> list(2);
  EXPECT_TRUE(DecodeJsonText(R"({"monitorErrors":true})", list).has_value());
  EXPECT_FALSE(DecodeJsonText(R"([{"monitorErrors":true},)", list).has_value());
  EXPECT_FALSE(DecodeJsonText("", list).has_value());
  EXPECT_EQ(list.size(), 2u);
  EXPECT_FALSE(list[0].monitorErrors);
}

}  // namespace
}  // namespace vanectl
