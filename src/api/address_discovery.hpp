// Finds the alternate API base URL on a network that blocks the service:
// a time probe must pass, then the published reverse name of the lookup
// address is decoded into the URL.
#pragma once

#include <string>

#include "api/cypher.hpp"
#include "api/reverse_resolver.hpp"
#include "api/time_probe.hpp"
#include "common/constants.hpp"
#include "common/error.hpp"

namespace vanectl {

class AddressDiscovery {
 public:
  AddressDiscovery(TimeProbe& probe, const ReverseResolver& resolver,
                   std::string lookupAddress = std::string(constants::kLookupAddress));

  // Every call repeats every step; nothing is remembered.
  Result<std::string> DiscoverBaseUrl() const;

 private:
  TimeProbe& probe_;
  const ReverseResolver& resolver_;
  std::string lookupAddress_;
  Cypher cypher_;
};

}  // namespace vanectl
