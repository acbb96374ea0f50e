/*
 * Chains probe, reverse lookup and decoding: each step runs only if the one before succeeded, and
 * the first error ends the call.
 */
#include "api/address_discovery.hpp"

#include "api/discovered_url.hpp"

namespace vanectl {

AddressDiscovery::AddressDiscovery(TimeProbe& probe, const ReverseResolver& resolver, std::string lookupAddress)
    : probe_(probe), resolver_(resolver), lookupAddress_(std::move(lookupAddress)), cypher_(LoadCypher()) {}

Result<std::string> AddressDiscovery::DiscoverBaseUrl() const {
  // Only the probe's success matters here; its answer is not used.
  if (auto answered = probe_.Query(); !answered) return std::unexpected(answered.error());
  auto names = resolver_.LookUpNames(lookupAddress_);
  if (!names) return std::unexpected(names.error());
  // A lookup may succeed with no names, and front() below needs one.
  if (names->empty()) return Fail("lookup " + lookupAddress_ + ": no name published");
  // Further names are never tried, even if the first fails to decode.
  return DiscoveredBaseUrl(cypher_, names->front());
}

}  // namespace vanectl
