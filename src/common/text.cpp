#include "common/text.hpp"

#include <algorithm>

namespace vanectl {

namespace {

unsigned char Byte(char c) { return static_cast<unsigned char>(c); }

// The first character of a text, or what stands in its place.
struct Utf8Piece {
  std::size_t length;  // at least 1
  bool wellFormed;
};

// Unicode's table of well-formed UTF-8 (Table 3-7): after each lead byte,
// the range of its first continuation byte; every later one is 80..BF. The
// narrow ranges leave out overlong forms, surrogates and what lies past
// U+10FFFF. An ill-formed piece is the longest start that could still have
// become a character, and at least one byte.
Utf8Piece FirstUtf8Piece(std::string_view text) {
  const unsigned char lead = Byte(text.front());
  if (lead < 0x80) return {.length = 1, .wellFormed = true};
  std::size_t continuations = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuations = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuations = 2;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuations = 3;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {.length = 1, .wellFormed = false};
  }
  for (std::size_t i = 1; i <= continuations; ++i) {
    if (i == text.size() || Byte(text[i]) < low || Byte(text[i]) > high) return {.length = i, .wellFormed = false};
    low = 0x80;
    high = 0xBF;
  }
  return {.length = continuations + 1, .wellFormed = true};
}

// C0 controls, DEL, and the C1 controls U+0080..U+009F, which UTF-8 writes
// as C2 80..C2 9F.
bool IsControl(std::string_view character) {
  const unsigned char lead = Byte(character.front());
  if (character.size() == 1) return lead < 0x20 || lead == 0x7F;
  return lead == 0xC2 && Byte(character[1]) <= 0x9F;
}

}  // namespace

std::string_view TrimSpace(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

std::string ToLower(std::string_view text) {
  std::string lowered(text);
  std::ranges::transform(lowered, lowered.begin(), LowerAscii);
  return lowered;
}

std::string Printable(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  while (!text.empty()) {
    const Utf8Piece piece = FirstUtf8Piece(text);
    const std::string_view bytes = text.substr(0, piece.length);
    if (piece.wellFormed && !IsControl(bytes)) {
      shown += bytes;
    } else {
      shown += '?';
    }
    text.remove_prefix(piece.length);
  }
  return shown;
}

}  // namespace vanectl
