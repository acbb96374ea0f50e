// Text as the "C" locale sees it, which vanectl never leaves: OpenVPN reads
// its configuration that way, and prompts and command words are plain ASCII.
#pragma once

#include <string>
#include <string_view>

namespace vanectl {

// isspace() of the "C" locale: space, "\t", "\n", "\v", "\f" and "\r".
constexpr bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// An ASCII capital as its small letter, every other byte as it is.
constexpr char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Without white space at either end.
std::string_view TrimSpace(std::string_view text);

// ASCII letters in lower case, every other byte as it is.
std::string ToLower(std::string_view text);

}  // namespace vanectl
