#include "common/error.hpp"

#include <cstring>

namespace vanectl {

Error SystemError(const std::string& what, int errnum) { return Error(what + ": " + std::strerror(errnum)); }

}  // namespace vanectl
