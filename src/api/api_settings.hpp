// What the API client touches, with the production values as defaults.
// Tests point these at a local service, a throwaway CA, a local time server
// and a resolver of their own.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "api/reverse_resolver.hpp"
#include "api/sntp_probe.hpp"
#include "common/constants.hpp"

namespace vanectl {

struct TransportSettings {
  // A PEM file of trusted roots; empty trusts the system's roots through
  // the hashed directory `caPath`, so no bundle is parsed per connection.
  std::string caFile;
  std::string caPath{constants::kTrustedRootsDir};
  std::chrono::milliseconds timeout = constants::kRequestTimeout;
  // "HOST:PORT:CONNECT-HOST:CONNECT-PORT" entries (curl's connect-to): a test
  // sends every host name to its local service. Empty in production.
  std::vector<std::string> connectTo;
};

struct DiscoverySettings {
  TimeProbeSettings probe;
  std::string lookupAddress{constants::kLookupAddress};
  std::shared_ptr<const ReverseResolver> resolver = std::make_shared<SystemResolver>();
};

struct ApiSettings {
  // Used unless the AnyRoute record says the network is restricted.
  std::string baseUrl{constants::kDefaultBaseUrl};
  TransportSettings transport;
  DiscoverySettings discovery;
};

}  // namespace vanectl
