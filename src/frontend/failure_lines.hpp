// What the user sees when a run fails, and the exit code it ends with.
#pragma once

#include "common/error.hpp"
#include "host/console.hpp"

namespace vanectl {

inline constexpr int kGenericFailureCode = 678;

// Prints the failure's own message when it carries an exit code, else the
// two generic lines (its text goes only to the error report). Returns the
// exit code.
int PrintFailure(Console& console, const Error& error);

}  // namespace vanectl
