#include "common/json_reader.hpp"

#include <gtest/gtest.h>

#include <random>

#include "common/json.hpp"

namespace vanectl {
namespace {

// Finds integers beyond 64 bits, which the JSON library takes as doubles
// and simdjson refuses, as RFC 8259 lets a reader limit numbers.
struct WideIntegerFinder : nlohmann::json_sax<Json> {
  bool number_float(number_float_t /*value*/, const string_t& token) override {
    wide = wide || token.find_first_of(".eE") == std::string::npos;
    return true;
  }
  bool null() override { return true; }
  bool boolean(bool /*value*/) override { return true; }
  bool number_integer(number_integer_t /*value*/) override { return true; }
  bool number_unsigned(number_unsigned_t /*value*/) override { return true; }
  bool string(string_t& /*value*/) override { return true; }
  bool binary(binary_t& /*value*/) override { return true; }
  bool start_object(std::size_t /*size*/) override { return true; }
  bool key(string_t& /*value*/) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t /*size*/) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t /*at*/, const std::string& /*token*/, const Json::exception& /*error*/) override {
    return false;
  }

  bool wide = false;
};

// What the JSON library makes of a whole text: its compact form, or nullopt
// when it refuses it or it holds an integer beyond 64 bits. Our reader must
// agree on every text.
std::optional<std::string> LibraryReading(const std::string& text) {
  Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  WideIntegerFinder finder;
  Json::sax_parse(text, &finder);
  if (finder.wide) return std::nullopt;
  return value.dump();
}

// Read as a whole text is, and the value's compact text read back by the
// JSON library, so that the two compare as documents.
std::optional<std::string> OurReading(JsonReader& reader, const std::string& text) {
  std::optional<std::string> reading;
  auto read = reader.Read(WithoutByteOrderMark(text),
                          [&](JsonValue value) { reading = Json::parse(value.Text().text).dump(); });
  EXPECT_EQ(read.has_value(), reading.has_value()) << text;
  return reading;
}

const std::vector<std::string> kTexts = {
    // accepted
    "{}", "[]", " \t\r\n[ ] ", "0", "-0", "12", "-12", "1.5", "-0.0", "1e3", "1E+3", "2e-3", "1.25e-300",
    "18446744073709551615", "-9223372036854775808", "1e-400", "true", "false", "null", R"("")", R"("plain")",
    R"("\"\\\/\b\f\n\r\t")", R"("\u00e9\u20AC\ud83d\ude00")", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"",
    "\xEF\xBB\xBF{}", R"({"a":1,"b":[true,{"c":null}]})", R"({"a":1,"A":2,"a":3})", R"([[[[[]]]],{}])", R"({"":""})",
    R"(["\u0000"])",
    // refused
    "", " ", "\xEF\xBB", "\xEF\xBB\xBF", "{", "}", "[1,]", "[,1]", "{\"a\"}", "{\"a\":}", "{\"a\":1,}", "{a:1}", "01",
    "-", "1.", ".5", "1e", "1e+", "+1", "0x10", "1e400", "-1e400", "tru", "truex", "nul", "True", "\"open", "\"\\x\"",
    "\"\\u12\"", "\"\\u12G4\"", R"("\ud83d")", R"("\ude00")", R"("\ud83d\u0041")", "\"tab\there\"",
    std::string("\"nul\0\"", 6), "\"\xC0\xAF\"", "\"\xE0\x80\xAF\"", "\"\xED\xA0\x80\"", "\"\xF4\x90\x80\x80\"",
    "\"\xF8\x88\x80\x80\x80\"", "\"\x80\"", "\"\xC3\"", "[1] [2]", "{} x", "[\"a\" \"b\"]",
    "\xEF\xBB\xBF\xEF\xBB\xBF{}", " \xEF\xBB\xBF{}", "{\"a\":1}\x80",
    // refused by simdjson only: integers beyond 64 bits
    "18446744073709551616", "-9223372036854775809", "[123456789012345678901234567890]"};

TEST(JsonReader, AgreesWithTheJsonLibraryOnEveryCase) {
  JsonReader reader;
  for (const std::string& text : kTexts) {
    EXPECT_EQ(OurReading(reader, text), LibraryReading(text)) << text;
  }
}

TEST(JsonReader, AgreesOnMutatedTexts) {
  // Single-byte changes of valid documents reach the corners hand-picked
  // cases miss. The seed is fixed, so a failure repeats.
  const std::vector<std::string> seeds = {
      R"({"connectionName":"de-fra","unrestricted":false,"transitCluster":{"id":"ch","n":[1,-2.5e3,null]}})",
      "[\"\\u00e9\\ud83d\\ude00\", \"\xC3\xA9\", 18446744073709551615, -0, true, {\"k\":{}}]",
  };
  const std::string alphabet = "{}[]\",:\\/ 0123456789-+.eEtruefalsn\xC3\xA9\xED\xA0\x80\xF0\x9F";
  std::mt19937 random(20261217);
  JsonReader reader;
  for (std::size_t round = 0; round < 20000; ++round) {
    std::string text = seeds[round % seeds.size()];
    for (int edits = 1 + static_cast<int>(random() % 3); edits > 0; --edits) {
      const std::size_t at = random() % text.size();
      const char byte = alphabet[random() % alphabet.size()];
      switch (random() % 3) {
        case 0: text[at] = byte; break;
        case 1: text.insert(at, 1, byte); break;
        default: text.erase(at, 1); break;
      }
    }
    ASSERT_EQ(OurReading(reader, text), LibraryReading(text)) << text;
  }
}

TEST(JsonReader, ANulAfterTheValueIsNoJson) {
  // The JSON library stops reading at a NUL, so the table above cannot
  // hold this case.
  JsonReader reader;
  EXPECT_FALSE(reader.Read(std::string("[1]\0", 4), [](JsonValue) {}));
}

TEST(JsonReader, ATextPastTheCapIsRefusedUnread) {
  JsonReader reader(4);
  EXPECT_TRUE(reader.Read("[12]", [](JsonValue) {}));
  auto refused = reader.Read("[123]", [](JsonValue) { ADD_FAILURE() << "read past the cap"; });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(), "JSON text of 5 bytes, more than 4");
}

TEST(JsonReader, NestingIsBoundedAndDeepValuesCostLittleStack) {
  JsonReader reader;
  constexpr std::size_t kAllowed = 1024;
  const std::string deepest = std::string(kAllowed, '[') + std::string(kAllowed, ']');
  std::string text;
  EXPECT_TRUE(reader.Read(deepest, [&](JsonValue value) { text = value.Text().text; }));
  EXPECT_EQ(text, deepest);
  EXPECT_FALSE(reader.Read("[" + deepest + "]", [](JsonValue) {}));
  EXPECT_FALSE(reader.Read(std::string(1'000'000, '['), [](JsonValue) {}));
}

}  // namespace
}  // namespace vanectl
