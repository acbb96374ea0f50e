// How long OpenVPN takes to say goodbye before it ends. With
// explicit-exit-notify it tells the server it is leaving, once a second,
// as many times as the directive says (once when it names no number), and
// ends only after the last; over TCP the connection's close says it, and it
// sends none. A stop that kills it before then also kills the down script
// that gives the resolver back.
#pragma once

#include <chrono>
#include <string_view>

namespace vanectl {

// The seconds the configuration's exit notifications take, read as OpenVPN
// reads `text`: the last explicit-exit-notify and proto directives count,
// and UDP is OpenVPN's protocol unless one names TCP. None for a text that
// does not read.
std::chrono::seconds ExitNotificationTime(std::string_view text);

}  // namespace vanectl
