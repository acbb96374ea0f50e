// Text as the "C" locale sees it, which vanectl never leaves: OpenVPN reads
// its configuration that way, and prompts and command words are plain ASCII.
// And the one cleaning of words from outside before a terminal shows them.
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

// Words from outside (the service's, OpenVPN's, a configuration's or an
// archive's) made safe to show on a terminal, which would take a control
// character as a command: to move the cursor, retitle the window, or worse.
// Each C0 control, DEL and C1 control (encoded in UTF-8 or as a raw 8-bit
// byte) becomes "?", and so does each piece of text that is no UTF-8 (each
// maximal subpart of an ill-formed sequence, as Unicode counts them, is one
// "?"). Well-formed UTF-8 without controls passes unchanged.
std::string Printable(std::string_view text);

}  // namespace vanectl
