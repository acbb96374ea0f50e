// A password kept in a file of its own, so that it never passes through a
// pipe, the command line or the process list. Only a file of the user's
// that nobody else may open is taken: a password others can read is no
// secret, and one behind a link may be anybody's.
#pragma once

#include <string>

#include "common/error.hpp"

namespace vanectl {

// The password: the file's first line, white space around it removed.
// Refused, with the reason, when the file is missing or unreadable, is a
// link or no regular file, is another user's or open to the group or
// others, or holds no password.
Result<std::string> ReadPasswordFile(const std::string& path);

}  // namespace vanectl
