// Words from outside as the terminal is shown them (Printable): the
// service's, OpenVPN's, a configuration's, an archive's.
// Property: whatever the bytes, what is shown is well-formed UTF-8 holding
// no C0 control, DEL or C1 control, and no longer than the bytes; bytes
// that already are such text are shown unchanged. Both by a second reading
// of UTF-8 by its bit patterns, apart from the table the cleaning reads.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.hpp"
#include "support/harness.hpp"

namespace vanectl::fuzzing {
namespace {

// The character a lead byte opens: the bits it carries, how many
// continuation bytes follow, and the least value that needs them all.
struct Lead {
  char32_t bits;
  std::size_t continuations;
  char32_t least;
};

std::optional<Lead> ReadLead(unsigned char byte) {
  if ((byte & 0x80) == 0) return Lead{.bits = byte, .continuations = 0, .least = 0};
  if ((byte & 0xE0) == 0xC0) return Lead{.bits = byte & 0x1FU, .continuations = 1, .least = 0x80};
  if ((byte & 0xF0) == 0xE0) return Lead{.bits = byte & 0x0FU, .continuations = 2, .least = 0x800};
  if ((byte & 0xF8) == 0xF0) return Lead{.bits = byte & 0x07U, .continuations = 3, .least = 0x10000};
  return std::nullopt;
}

// The code points of `text`, or nothing when it is no well-formed UTF-8: a
// continuation byte out of place, a character cut short, an overlong form,
// a surrogate, a value past U+10FFFF.
std::optional<std::vector<char32_t>> DecodeUtf8(std::string_view text) {
  std::vector<char32_t> codes;
  for (std::size_t i = 0; i < text.size();) {
    const std::optional<Lead> lead = ReadLead(static_cast<unsigned char>(text[i++]));
    if (!lead || text.size() - i < lead->continuations) return std::nullopt;
    char32_t code = lead->bits;
    for (std::size_t k = 0; k < lead->continuations; ++k) {
      const auto byte = static_cast<unsigned char>(text[i++]);
      if ((byte & 0xC0) != 0x80) return std::nullopt;
      code = (code << 6) | (byte & 0x3FU);
    }
    if (code < lead->least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
    codes.push_back(code);
  }
  return codes;
}

bool IsControl(char32_t code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F); }

// Well-formed UTF-8 without a control: what a terminal may be shown as it is.
bool IsShowable(std::string_view text) {
  const auto codes = DecodeUtf8(text);
  return codes && std::ranges::none_of(*codes, IsControl);
}

}  // namespace
}  // namespace vanectl::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vanectl;
  using namespace vanectl::fuzzing;
  const std::string_view bytes = AsText(data, size);
  const std::string shown = Printable(bytes);
  Require(IsShowable(shown), "what is shown is well-formed UTF-8 without a control character");
  Require(shown.size() <= bytes.size(), "each piece shown is the piece itself or one \"?\"");
  if (IsShowable(bytes)) Require(shown == bytes, "text a terminal may show passes unchanged");
  return 0;
}
