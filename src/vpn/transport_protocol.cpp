/*
 * Lets each proto directive overwrite the answer of the one before, so the last one decides.
 */
#include "vpn/transport_protocol.hpp"

#include "vpn/openvpn_reader.hpp"

namespace vanectl {

bool RunsOverTcp(std::string_view configuration) {
  bool overTcp = false;
  auto read =
      ReadConfigurationDirectives(configuration, "the configuration", [&](const ConfigurationDirective& directive) {
        // Makes "setenv opt proto tcp" count as "proto tcp" does.
        const auto words = AppliedWords(directive.words);
        if (!directive.isInline && words.size() > 1 && DirectiveName(words.front()) == "proto") {
          overTcp = words[1].starts_with("tcp");
        }
        return Status();
      });
  return read && overTcp;
}

}  // namespace vanectl
