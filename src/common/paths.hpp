// Lexical path handling: no file system access.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace vanectl {

// Cleans a path lexically: repeated "/" collapse, "." elements go, ".." removes
// the element before it (at the root it stays at the root), no trailing "/".
// An empty result is ".".
std::string CleanPath(std::string_view path);

// Joins the non-empty elements with "/" and cleans the result. Joining only
// empty elements gives "".
std::string JoinPath(std::initializer_list<std::string_view> elements);

}  // namespace vanectl
