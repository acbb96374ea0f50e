// The transport a configuration's tunnel runs over.
#pragma once

#include <string_view>

namespace vanectl {

// Whether `configuration`, read as OpenVPN reads it, runs its tunnel over
// TCP: its last proto directive names TCP in any form ("tcp",
// "tcp-client", "tcp6"). UDP is OpenVPN's default, and a text that does
// not read counts as UDP.
bool RunsOverTcp(std::string_view configuration);

}  // namespace vanectl
