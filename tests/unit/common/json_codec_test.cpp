/*
 * Decodes JSON text into two small records and encodes one of them back, checking which fields
 * change and which stay as they were. A kJsonFields table ties keys to members, and DecodeJsonText
 * fills an existing record through it. DecodeProbe and Decode take that record by value and return
 * it afterwards, so a test can preset fields and see what was kept. DecodeProbe also expects the
 * text to be valid JSON, while Decode drops the result and leaves the fields to tell. The last
 * tests read whole lists through DecodeList.
 */
#include "common/json_codec.hpp"

#include <gtest/gtest.h>

#include "common/json.hpp"
#include "support/json_list.hpp"

namespace vanectl {
namespace {

// Two flags left out when false, as the stored records have them.
struct ReportConsent {
  bool monitorErrors = false;
  bool monitorAgreed = false;
};

}  // namespace

// The unnamed namespace closes before this because an explicit specialization must stand in a
// namespace that encloses the template. The order of the entries is also the order of the keys in
// encoded text.
template <>
inline constexpr auto kJsonFields<ReportConsent> = std::tuple{
    JsonField{"monitorErrors", &ReportConsent::monitorErrors, kOmittedWhenEmpty},
    JsonField{"monitorAgreed", &ReportConsent::monitorAgreed, kOmittedWhenEmpty},
};

namespace {

// One member of each kind a field table takes.
struct Probe {
  // A name that still reads "start" after decoding shows that no value was stored.
  std::string name = "start";
  bool flag = false;
  // Keeps the value as JSON text instead of decoding it, so the number 1 is held as "1".
  std::optional<JsonText> any;
  ReportConsent nested;
  std::vector<ReportConsent> list;
  // A pointer lets a Probe refer to another Probe; a plain member could not, as the type is
  // incomplete here.
  std::shared_ptr<const Probe> link;
};

}  // namespace

template <>
inline constexpr auto kJsonFields<Probe> = std::tuple{
    JsonField{"name", &Probe::name},     JsonField{"flag", &Probe::flag}, JsonField{"any", &Probe::any},
    JsonField{"nested", &Probe::nested}, JsonField{"list", &Probe::list}, JsonField{"link", &Probe::link},
};

namespace {

using testing_support::DecodeList;

Probe DecodeProbe(const std::string& text, Probe start = {}) {
  // A value of the wrong type is no error, so this holds for {"name":5} too; broken syntax fails
  // it.
  EXPECT_TRUE(DecodeJsonText(text, start).has_value()) << text;
  return start;
}

// Ignoring the result lets tests pass malformed text and check that the flags kept their starting
// values.
ReportConsent Decode(const std::string& text, ReportConsent start = {}) {
  (void)DecodeJsonText(text, start);
  return start;
}

struct KeyCase {
  std::string json;
  std::string name;  // as decoded, from "start"
};

class KeyMatching : public testing::TestWithParam<KeyCase> {};

// Take Name=1, nAme=2, Name=3: the repeat puts 3 in the first place, nAme stays second, and as no
// key is exact the last place wins with "2". With name=1, name=5 the number replaces "1" before
// types are checked, so the field keeps "start".
TEST_P(KeyMatching, ExactKeyFirstThenTheLastEqualButForCase) {
  EXPECT_EQ(DecodeProbe(GetParam().json).name, GetParam().name) << GetParam().json;
}

// A repeated key counts where it first occurs, with the value it last has.
INSTANTIATE_TEST_SUITE_P(Objects, KeyMatching,
                         testing::Values(KeyCase{R"({"name":"a"})", "a"}, KeyCase{R"({"NAME":"a"})", "a"},
                                         KeyCase{R"({"name":"exact","Name":"folded"})", "exact"},
                                         KeyCase{R"({"Name":"folded","name":"exact"})", "exact"},
                                         KeyCase{R"({"Name":"1","NAME":"2"})", "2"},
                                         KeyCase{R"({"name":"1","name":"2"})", "2"},
                                         KeyCase{R"({"name":"1","name":5})", "start"},
                                         KeyCase{R"({"Name":"1","nAme":"2","Name":"3"})", "2"},
                                         KeyCase{R"({"Name":"1","nAme":"2","nAme":"3"})", "3"},
                                         KeyCase{R"({"Name":"1","nAme":"2","Name":"3","nAMe":"4","nAme":"5"})", "4"},
                                         KeyCase{R"({"name":null,"other":"x","names":"y","nam":"z"})", "start"},
                                         KeyCase{R"({"na\u006De":"escaped"})", "escaped"}));

TEST(JsonDecoding, MatchesKeysExactlyFirstThenIgnoringCase) {
  EXPECT_TRUE(Decode(R"({"MONITORERRORS":true})").monitorErrors);
  EXPECT_TRUE(Decode(R"({"monitorErrors":true,"MonitorErrors":false})").monitorErrors);
  // Neither key is exact here, so the later false wins over the earlier true.
  EXPECT_FALSE(Decode(R"({"MonitorErrors":true,"monitorerrors":false})").monitorErrors);
}

TEST(JsonDecoding, WrongTypesAndUnknownKeysLeaveFieldsAlone) {
  // Both flags start true, so a reset to the default or a reading of "no" as false would show.
  ReportConsent agreed{.monitorErrors = true, .monitorAgreed = true};
  ReportConsent decoded = Decode(R"({"monitorErrors":"no","monitorAgreed":1,"other":[1,2]})", agreed);
  EXPECT_TRUE(decoded.monitorErrors);
  EXPECT_TRUE(decoded.monitorAgreed);

  Probe filled = DecodeProbe(R"({"name":"n","flag":true,"any":1,"nested":{"monitorErrors":true},"list":[{}]})");
  // Set by hand so that the check below can compare pointers: the very same object must remain,
  // not an equal copy.
  filled.link = std::make_shared<const Probe>();
  // The key "any" is left out because that field takes a value of whatever kind and would be
  // overwritten.
  Probe kept = DecodeProbe(R"({"name":1,"flag":"yes","nested":[true],"list":{"a":1},"link":"l"})", filled);
  EXPECT_EQ(kept.name, "n");
  EXPECT_TRUE(kept.flag);
  EXPECT_EQ(kept.any, JsonText{"1"});
  EXPECT_TRUE(kept.nested.monitorErrors);
  EXPECT_EQ(kept.list.size(), 1u);
  EXPECT_EQ(kept.link, filled.link);
}

TEST(JsonDecoding, NullEmptiesAnyValueAndLinkOnly) {
  Probe filled = DecodeProbe(R"({"any":{"x":[1,"y"]},"link":{"name":"l"},"list":[{}]})");
  EXPECT_EQ(filled.any, JsonText{R"({"x":[1,"y"]})"});
  ASSERT_NE(filled.link, nullptr);
  EXPECT_EQ(filled.link->name, "l");
  // For the list and the name, null is just another wrong type, so both keep what they had.
  Probe emptied = DecodeProbe(R"({"any":null,"link":null,"list":null,"name":null})", filled);
  EXPECT_FALSE(emptied.any.has_value());
  EXPECT_EQ(emptied.link, nullptr);
  EXPECT_EQ(emptied.list.size(), 1u);
  EXPECT_EQ(emptied.name, "start");
}

TEST(JsonDecoding, NestedRecordsReadIntoTheMemberListsIntoFreshRecords) {
  Probe start;
  start.nested.monitorAgreed = true;
  // Three old elements tell replacing from the alternatives: appending two would give five, and
  // overwriting in place would leave three.
  start.list.resize(3);
  Probe decoded = DecodeProbe(R"({"nested":{"monitorErrors":true},"list":[{"monitorAgreed":true},7]})", start);
  EXPECT_TRUE(decoded.nested.monitorErrors);
  EXPECT_TRUE(decoded.nested.monitorAgreed);
  ASSERT_EQ(decoded.list.size(), 2u);
  EXPECT_TRUE(decoded.list[0].monitorAgreed);
  EXPECT_FALSE(decoded.list[1].monitorAgreed);  // not an object: an empty record
}

TEST(JsonDecoding, StringsKeepANulAndInvalidUtf8IsNoJson) {
  // The length is given because a string built from the bare literal would end at the NUL.
  EXPECT_EQ(DecodeProbe(R"({"name":"a\u0000b"})").name, std::string("a\0b", 3));
  Probe probe;
  EXPECT_FALSE(DecodeJsonText("{\"name\":\"p\xff\"}", probe).has_value());
  EXPECT_EQ(probe.name, "start");
}

TEST(JsonDecoding, AByteOrderMarkMayOpenTheTextOnly) {
  EXPECT_TRUE(Decode("\xEF\xBB\xBF{\"monitorErrors\":true}").monitorErrors);
  // The mark stands after a space, twice, and at the end. Each text holds a true flag, so a flag
  // left false shows that nothing was stored.
  for (const char* text : {" \xEF\xBB\xBF{\"monitorErrors\":true}", "\xEF\xBB\xBF\xEF\xBB\xBF{\"monitorErrors\":true}",
                           "{\"monitorErrors\":true}\xEF\xBB\xBF"}) {
    EXPECT_FALSE(Decode(text).monitorErrors) << text;
  }
}

TEST(JsonDecoding, TextThatIsNotJsonIsAnErrorAndChangesNothing) {
  // In the last text a good flag comes before 1e400, which is beyond the range of a double. The
  // flag must still stay false, so no field may be written until the whole text has proved valid.
  for (const char* text :
       {"", "{", "monitorErrors", "{\"monitorErrors\":true", "{\"monitorErrors\":true,\"n\":1e400}"}) {
    ReportConsent config;
    EXPECT_FALSE(DecodeJsonText(text, config).has_value()) << text;
    EXPECT_FALSE(config.monitorErrors) << text;
  }
}

TEST(JsonEncoding, CompactInFieldOrderWithoutFalseKeys) {
  EXPECT_EQ(EncodeJsonText(ReportConsent{}), "{}");
  EXPECT_EQ(EncodeJsonText(ReportConsent{.monitorErrors = false, .monitorAgreed = true}), R"({"monitorAgreed":true})");
  EXPECT_EQ(EncodeJsonText(ReportConsent{.monitorErrors = true, .monitorAgreed = true}),
            R"({"monitorErrors":true,"monitorAgreed":true})");
}

// Elements that are not objects still take up a place, so list indexes match those in the text.
TEST(JsonListDecoding, DecodesEveryElementInOrder) {
  RecordList<ReportConsent> list;
  ASSERT_TRUE(DecodeList(R"([{"monitorErrors":true},"text",{"MONITORAGREED":true},[1]])", list).has_value());
  ASSERT_EQ(list.size(), 4u);
  EXPECT_TRUE(list[0].monitorErrors);
  EXPECT_FALSE(list[1].monitorErrors || list[1].monitorAgreed);  // not an object: an empty record
  EXPECT_TRUE(list[2].monitorAgreed);
  EXPECT_FALSE(list[3].monitorAgreed);
}

TEST(JsonListDecoding, AnswerThatIsNoListLeavesTheListAlone) {
  RecordList<ReportConsent> list(2);
  // Valid JSON that is not a list counts as success, unlike the broken texts below, but it too
  // leaves the list untouched.
  EXPECT_TRUE(DecodeList(R"({"monitorErrors":true})", list).has_value());
  // The text breaks off after a complete element, which must not reach the list.
  EXPECT_FALSE(DecodeList(R"([{"monitorErrors":true},)", list).has_value());
  EXPECT_FALSE(DecodeList("", list).has_value());
  EXPECT_EQ(list.size(), 2u);
  EXPECT_FALSE(list[0].monitorErrors);
}

}  // namespace
}  // namespace vanectl
