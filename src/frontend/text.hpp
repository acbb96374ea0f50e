// Small text helpers of the dialogue.
#pragma once

#include <string>
#include <string_view>

namespace vanectl {

// Without white space at either end.
std::string_view TrimSpace(std::string_view text);

// ASCII letters in lower case, every other byte as it is.
std::string ToLower(std::string_view text);

}  // namespace vanectl
