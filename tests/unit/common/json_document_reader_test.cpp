/*
 * Holds JsonDocumentReader to the readings of the JSON library, over a fixed table and over
 * randomly changed documents. LibraryReading and OurReading both reduce a text to its compact
 * dump, or to nullopt when it is refused, so a single comparison covers acceptance, values and key
 * order. One reader serves all the texts of a test, so anything a refused text left behind would
 * show in the next reading. Separate tests pin down number kinds, repeated keys and very deep
 * nesting.
 */
#include "common/json_document_reader.hpp"

#include <gtest/gtest.h>

#include <random>

namespace vanectl {
namespace {

// What the JSON library makes of the text: its compact form, or nullopt
// when it refuses it. Our reader must agree on every text.
std::optional<std::string> LibraryReading(const std::string& text) {
  // With exceptions off, a refused text comes back as a discarded value, which has to be tested
  // for before dumping.
  Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value.dump();
}

std::optional<std::string> OurReading(JsonDocumentReader& reader, const std::string& text) {
  std::optional<Json> value = reader.Read(text);
  if (!value) return std::nullopt;
  return value->dump();
}

// The two groups are labels for the reader; expected results come from the library, so a new text
// needs no answer beside it. A text with a NUL needs an explicit length, as in the six-byte case.
const std::vector<std::string> kTexts = {
    // accepted
    "{}", "[]", " \t\r\n[ ] ", "0", "-0", "12", "-12", "1.5", "-0.0", "1e3", "1E+3", "2e-3", "1.25e-300",
    "18446744073709551615", "18446744073709551616", "-9223372036854775808", "-9223372036854775809", "1e-400",
    "true", "false", "null", R"("")", R"("plain")", R"("\"\\\/\b\f\n\r\t")", R"("\u00e9\u20AC\ud83d\ude00")",
    "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"", "\xEF\xBB\xBF{}", R"({"a":1,"b":[true,{"c":null}]})",
    R"({"a":1,"A":2,"a":3})", R"([[[[[]]]],{}])", R"({"":""})",
    // refused
    "", " ", "\xEF\xBB", "\xEF\xBB\xBF", "{", "}", "[1,]", "[,1]", "{\"a\"}", "{\"a\":}", "{\"a\":1,}", "{a:1}",
    "01", "-", "1.", ".5", "1e", "1e+", "+1", "0x10", "1e400", "-1e400", "tru", "truex", "nul", "True",
    "\"open", "\"\\x\"", "\"\\u12\"", "\"\\u12G4\"", R"("\ud83d")", R"("\ude00")", R"("\ud83d\u0041")",
    "\"tab\there\"", std::string("\"nul\0\"", 6), "\"\xC0\xAF\"", "\"\xE0\x80\xAF\"", "\"\xED\xA0\x80\"",
    "\"\xF4\x90\x80\x80\"", "\"\xF8\x88\x80\x80\x80\"", "\"\x80\"", "\"\xC3\"", "[1] [2]", "{} x", "[\"a\" \"b\"]",
    "\xEF\xBB\xBF\xEF\xBB\xBF{}", " \xEF\xBB\xBF{}",
};

TEST(JsonDocumentReader, AgreesWithTheJsonLibraryOnEveryCase) {
  JsonDocumentReader reader;
  for (const std::string& text : kTexts) {
    EXPECT_EQ(OurReading(reader, text), LibraryReading(text)) << text;
  }
}

TEST(JsonDocumentReader, AgreesOnMutatedTexts) {
  // Single-byte changes of valid documents reach the corners hand-picked
  // cases miss. The seed is fixed, so a failure repeats.
  const std::vector<std::string> seeds = {
      R"({"connectionName":"de-fra","unrestricted":false,"transitCluster":{"id":"ch","n":[1,-2.5e3,null]}})",
      R"(["\u00e9\ud83d\ude00", "\xC3\xA9", 18446744073709551615, -0, true, {"k":{}}])",
  };
  // Mixes JSON punctuation, digits, letters of the literals and pieces of multi-byte UTF-8, so
  // that edits often land near valid syntax.
  const std::string alphabet = "{}[]\",:\\/ 0123456789-+.eEtruefalsn\xC3\xA9\xED\xA0\x80\xF0\x9F";
  std::mt19937 random(20261217);
  JsonDocumentReader reader;
  for (int round = 0; round < 20000; ++round) {
    std::string text = seeds[static_cast<std::size_t>(round) % seeds.size()];
    // Makes one to three edits. The seeds are far longer than three bytes, so erasing cannot empty
    // the text and the modulo below never divides by zero.
    for (int edits = 1 + static_cast<int>(random() % 3); edits > 0; --edits) {
      const std::size_t at = random() % text.size();
      // Drawn even when the edit turns out to be an erase; adding, dropping or reordering draws
      // changes all later texts.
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

TEST(JsonDocumentReader, KeepsKeyOrderAndIntegerKinds) {
  JsonDocumentReader reader;
  std::optional<Json> value = reader.Read(R"({"z":1,"a":-1,"m":1.0,"z":2})");
  ASSERT_TRUE(value.has_value());
  // The repeated z keeps its first place but takes the later value, and 1.0 does not shrink to 1.
  EXPECT_EQ(value->dump(), R"({"z":2,"a":-1,"m":1.0})");
  EXPECT_TRUE((*value)["z"].is_number_unsigned());
  EXPECT_TRUE((*value)["a"].is_number_integer());
  EXPECT_TRUE((*value)["m"].is_number_float());
}

TEST(JsonDocumentReader, DeepNestingCostsNoStack) {
  // At a million levels, a parser that called itself for each bracket would overflow the stack.
  constexpr std::size_t kDepth = 1'000'000;
  const std::string text = std::string(kDepth, '[') + std::string(kDepth, ']');
  JsonDocumentReader reader;
  std::optional<Json> value = reader.Read(text);
  ASSERT_TRUE(value.has_value());
  // Checks just the outer kind, because dump() recurses into nested values and would itself run
  // out of stack.
  EXPECT_TRUE(value->is_array());
  EXPECT_FALSE(reader.Read(std::string(kDepth, '[')).has_value());
}

}  // namespace
}  // namespace vanectl
