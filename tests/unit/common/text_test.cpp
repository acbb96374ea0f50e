#include "common/text.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

namespace vanectl {
namespace {

// The C library of the test process, which never sets a locale, is the
// reference: every byte, those of other encodings included.
TEST(CLocaleText, ClassifiesAndLowersEveryByteAsTheCLibraryDoes) {
  for (int byte = 0; byte < 256; ++byte) {
    const auto c = static_cast<char>(byte);
    EXPECT_EQ(IsSpace(c), std::isspace(byte) != 0) << byte;
    EXPECT_EQ(LowerAscii(c), static_cast<char>(std::tolower(byte))) << byte;
  }
}

TEST(TrimSpace, RemovesWhiteSpaceAtBothEnds) {
  EXPECT_EQ(TrimSpace("  ann@example.com \t\r"), "ann@example.com");
  EXPECT_EQ(TrimSpace(" \n "), "");
  EXPECT_EQ(TrimSpace("a b"), "a b");
  EXPECT_EQ(TrimSpace("\v\fa\xa0"), "a\xa0");
}

// Command words and the consent answer are compared after lowering; bytes
// of other encodings pass unchanged.
TEST(ToLower, LowersAsciiLettersOnly) {
  EXPECT_EQ(ToLower("--HeLP"), "--help");
  EXPECT_EQ(ToLower("NO\r"), "no\r");
  EXPECT_EQ(ToLower("\xC3\x84\xC9"), "\xC3\x84\xC9");
}

// What a terminal would take for a command, or cannot read as UTF-8, shows
// as "?"; each ill-formed piece once, as Unicode counts its maximal subparts.
struct PrintableCase {
  const char* name;
  std::string_view text;
  std::string_view shown;
};

const PrintableCase kPrintableCases[] = {
    {"plain ASCII", "Frankfurt am Main (DE) 10.0.0.1", "Frankfurt am Main (DE) 10.0.0.1"},
    {"empty", "", ""},
    {"two-byte characters", "Z\xC3\xBCrich, S\xC3\xA3o Paulo", "Z\xC3\xBCrich, S\xC3\xA3o Paulo"},
    {"three-byte characters", "\xE6\x9D\xB1\xE4\xBA\xAC \xE2\x82\xAC", "\xE6\x9D\xB1\xE4\xBA\xAC \xE2\x82\xAC"},
    {"four-byte character", "\xF0\x9F\x87\xA8\xF0\x9F\x87\xAD", "\xF0\x9F\x87\xA8\xF0\x9F\x87\xAD"},
    {"no-break space after the C1 block",
     "a\xC2\xA0"
     "b",
     "a\xC2\xA0"
     "b"},
    {"last character before the surrogates", "\xED\x9F\xBF", "\xED\x9F\xBF"},
    {"last code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
    {"title and colour escapes", "\x1B]0;TITLE\x07\x1B[31mRED", "?]0;TITLE??[31mRED"},
    {"NUL", std::string_view("a\0b", 3), "a?b"},
    {"tab, line end, carriage return", "a\tb\nc\rd", "a?b?c?d"},
    {"last C0 control", "\x1F", "?"},
    {"DEL", "a\x7F", "a?"},
    {"C1 in UTF-8: first, CSI, last", "\xC2\x80\xC2\x9B\xC2\x9F", "???"},
    {"C1 as raw bytes", "\x80\x9B\x9F", "???"},
    {"other raw 8-bit bytes", "\xA0\xFE\xFF", "???"},
    {"overlong two-byte NUL and slash", "\xC0\x80\xC1\xAF", "????"},
    {"overlong three-byte", "\xE0\x80\xAF", "???"},
    {"overlong four-byte", "\xF0\x80\x80\xAF", "????"},
    {"surrogates in UTF-8", "\xED\xA0\x80\xED\xBF\xBF", "??????"},
    {"past the last code point", "\xF4\x90\x80\x80\xF5\x80", "??????"},
    {"truncated two-byte at the end", "a\xC3", "a?"},
    {"truncated three-byte before ASCII",
     "\xE2\x82"
     "A",
     "?A"},
    {"truncated four-byte before a character", "\xF0\x9F\x98\xC3\xA9", "?\xC3\xA9"},
    {"continuation byte alone",
     "\xBF"
     "a",
     "?a"},
    {"lead byte before a control", "\xE2\x1B", "??"},
};

TEST(Printable, ShowsControlsAndIllFormedUtf8AsQuestionMarks) {
  for (const PrintableCase& c : kPrintableCases) EXPECT_EQ(Printable(c.text), c.shown) << c.name;
}

// Every byte alone: ASCII but its controls passes, every byte above 0x7F is
// half a character at most.
TEST(Printable, TakesEachByteAloneAsTheTerminalWould) {
  for (int byte = 0; byte < 256; ++byte) {
    const std::string text(1, static_cast<char>(byte));
    const bool shown = byte >= 0x20 && byte < 0x7F;
    EXPECT_EQ(Printable(text), shown ? text : "?") << byte;
  }
}

// Every Unicode scalar value, encoded here by the bit patterns rather than
// the table the cleaning reads: only the controls change.
std::string EncodeUtf8(char32_t code) {
  const auto byte = [](char32_t bits) { return static_cast<char>(bits); };
  if (code < 0x80) return std::string(1, byte(code));
  if (code < 0x800) return {byte(0xC0 | (code >> 6)), byte(0x80 | (code & 0x3F))};
  if (code < 0x10000) return {byte(0xE0 | (code >> 12)), byte(0x80 | ((code >> 6) & 0x3F)), byte(0x80 | (code & 0x3F))};
  return {byte(0xF0 | (code >> 18)), byte(0x80 | ((code >> 12) & 0x3F)), byte(0x80 | ((code >> 6) & 0x3F)),
          byte(0x80 | (code & 0x3F))};
}

TEST(Printable, KeepsEveryCharacterButTheControls) {
  for (char32_t code = 0; code <= 0x10FFFF; ++code) {
    if (code >= 0xD800 && code <= 0xDFFF) continue;
    const std::string text = EncodeUtf8(code);
    const bool control = code < 0x20 || (code >= 0x7F && code <= 0x9F);
    ASSERT_EQ(Printable(text), control ? "?" : text) << std::hex << static_cast<std::uint32_t>(code);
  }
}

}  // namespace
}  // namespace vanectl
