// Every way a run of vanectl can end. The shell sees the code modulo 256.
#pragma once

namespace vanectl {

enum class ExitCode : int {
  Success = 0,
  Usage = 2,                // a command line it cannot follow, or a question nobody can answer
  NotRoot = 666,            // the command needs root
  Failure = 678,            // any failure without a code of its own
  AlreadyRunning = 777,     // our OpenVPN already runs
  StatusUnavailable = 789,  // `status` could not get the connection status
  OpenVpnMissing = 888,     // the OpenVPN program is not installed
  ConnectionFailed = 999,   // the connection did not come up (or was interrupted)
};

}  // namespace vanectl
