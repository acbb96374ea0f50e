#include "common/json_list_splitter.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/constants.hpp"
#include "common/json.hpp"

namespace vanectl {
namespace {

// What a text fed in pieces came to: the compact elements handed over and
// how the text ended ("list", "other", or the error's text).
struct Outcome {
  std::vector<std::string> elements;
  std::string end;
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  out << outcome.end << ':';
  for (const std::string& element : outcome.elements) out << ' ' << element;
  return out;
}

// The element as the JSON library writes it, to compare with its reading.
std::string Compact(JsonValue element) { return Json::parse(element.Text().text).dump(); }

Outcome Split(const std::vector<std::string_view>& pieces, std::size_t maxTextBytes = constants::kMaxJsonTextBytes) {
  Outcome outcome;
  JsonListSplitter splitter([&](JsonValue element) { outcome.elements.push_back(Compact(element)); }, maxTextBytes);
  for (std::string_view piece : pieces) splitter.Feed(piece);
  auto isList = splitter.Finish();
  if (isList) {
    outcome.end = *isList ? "list" : "other";
  } else {
    outcome.end = isList.error().Text();
    outcome.elements.clear();  // those before the fault may have gone out
  }
  return outcome;
}

// How many levels the value nests, a list or an object being one.
int Depth(const Json& value) {
  if (!value.is_structured()) return 0;
  int deepest = 0;
  for (const Json& inner : value) deepest = std::max(deepest, Depth(inner));
  return deepest + 1;
}

// The outcome the JSON library's reading of the whole text implies, held
// to our reader's nesting limit, which the library does not have.
Outcome Expected(const std::string& text) {
  Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded() || Depth(value) > kMaxJsonDepth) {
    return {{}, text.empty() ? "unexpected end of JSON input" : "invalid JSON"};
  }
  if (!value.is_array()) return {{}, "other"};
  Outcome outcome{{}, "list"};
  for (const Json& element : value) outcome.elements.push_back(element.dump());
  return outcome;
}

const std::vector<std::string> kTexts = {
    "[]", " [ ] \n", "\xEF\xBB\xBF[1]", R"([{"a":"]}\"[{"},"x\"]",-1.5e2,true,null,[],[[1],{}]])",
    R"([ {"n":[1,2]} , "s" ,3 ])", R"({"not":"a list"})", R"("text")", "5", "\xEF\xBB\xBF{}",
    // faults
    "", " ", "[", "[1", "[1,", "[1,]", "[,1]", "[1 2]", "[1]]", "[1] x", "[{]", "[{\"a\":}]", "[tru]", "[\"\\u12\"]",
    "\xEF\xBB[]", " \xEF\xBB\xBF[]", "{", "[1]\xEF\xBB\xBF", std::string("[\xEF\xBB\xBF") + "1]", "[1,\xEF\xBB\xBF{}]",
    // nesting: the list's own bracket is one of the levels
    std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']'),
    std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']'),
    "[1,{\"a\":" + std::string(kMaxJsonDepth - 1, '[') + std::string(kMaxJsonDepth - 1, ']') + "}]"};

TEST(JsonListSplitter, AnyCutOfTheTextGivesTheWholeTextsReading) {
  for (const std::string& text : kTexts) {
    const Outcome expected = Expected(text);
    EXPECT_EQ(Split({text}), expected) << text;
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      const std::string_view whole(text);
      EXPECT_EQ(Split({whole.substr(0, cut), whole.substr(cut)}), expected) << text << " cut at " << cut;
    }
    std::vector<std::string_view> bytes;
    bytes.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) bytes.push_back(std::string_view(text).substr(at, 1));
    EXPECT_EQ(Split(bytes), expected) << text << " byte by byte";
  }
}

// Each element is read on its own, and so is a text that is no list: the
// cap holds for each, not for the list, and whatever the cuts.
TEST(JsonListSplitter, AnElementOrOtherTextPastTheCapIsAFault) {
  constexpr std::size_t kCap = 8;
  const Outcome refused{{}, "invalid JSON"};
  const std::vector<std::pair<std::string, Outcome>> cases = {
      {R"(["123456",{"a":12},7])", {{R"("123456")", R"({"a":12})", "7"}, "list"}},
      {R"(["1234567"])", refused},
      {R"([{"a":123}])", refused},
      {"[123456789]", refused},
      {R"({"a":12})", {{}, "other"}},
      {R"({"a":123})", refused},
  };
  for (const auto& [text, expected] : cases) {
    const std::string_view whole(text);
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      EXPECT_EQ(Split({whole.substr(0, cut), whole.substr(cut)}, kCap), expected) << text << " cut at " << cut;
    }
  }
}

TEST(JsonListSplitter, HandsOverEachElementAsSoonAsItEnds) {
  std::vector<std::string> seen;
  JsonListSplitter splitter([&](JsonValue element) { seen.push_back(Compact(element)); });
  splitter.Feed(R"([{"a":1},{"b")");
  EXPECT_EQ(seen, std::vector<std::string>{R"({"a":1})"});
  splitter.Feed(R"(:2}, 3)");
  EXPECT_EQ(seen.size(), 2u);  // the 3 could go on: 34
  splitter.Feed("]");
  EXPECT_EQ(seen.back(), "3");
  EXPECT_EQ(splitter.Finish(), true);
}

TEST(JsonListSplitter, RestartForgetsTheTextSoFar) {
  std::vector<std::string> seen;
  JsonListSplitter splitter([&](JsonValue element) { seen.push_back(Compact(element)); });
  for (std::string_view before : {"<html>blocked", "\xEF\xBB", "[1,"}) {
    splitter.Feed(before);
    splitter.Restart();
    seen.clear();
    splitter.Feed("\xEF\xBB\xBF[\"a\"]");
    EXPECT_EQ(splitter.Finish(), true) << before;
    EXPECT_EQ(seen, std::vector<std::string>{R"("a")"}) << before;
    splitter.Restart();
  }
}

}  // namespace
}  // namespace vanectl
