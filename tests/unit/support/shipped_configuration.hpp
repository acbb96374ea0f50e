// The OpenVPN configuration the service ships for a location.
#pragma once

#include <string>

#include "common/constants.hpp"

namespace vanectl::testing_support {

// For `proto` ("tcp" or "udp"). A line follows the credentials line, so the
// DNS hook block has a place to go.
inline std::string ShippedConfiguration(const std::string& proto) {
  return "client\ndev tun\nproto " + proto + "\nremote 127.0.0.1 1194\nnobind\nauth-user-pass\n" +
         "remote-cert-tls server\nverb 3\n";
}

// The same once the DNS hook block that calls update-resolv-conf.sh is in.
inline std::string HookedConfiguration(const std::string& proto) {
  const std::string script(constants::kUpdateResolvConfScript);
  return "client\ndev tun\nproto " + proto + "\nremote 127.0.0.1 1194\nnobind\nauth-user-pass\n" +
         "remote-cert-tls server\nscript-security 2\nup " + script + "\ndown " + script + "\ndown-pre\n\nverb 3\n";
}

}  // namespace vanectl::testing_support
