// The OpenVPN configuration the service ships for a location.
#pragma once

#include <string>

namespace vanectl::testing_support {

// For `proto` ("tcp" or "udp"). A line follows the credentials line, so the
// DNS hook block has a place to go.
inline std::string ShippedConfiguration(const std::string& proto) {
  return "client\ndev tun\nproto " + proto + "\nremote 127.0.0.1 1194\nnobind\nauth-user-pass\n" +
         "remote-cert-tls server\nverb 3\n";
}

}  // namespace vanectl::testing_support
