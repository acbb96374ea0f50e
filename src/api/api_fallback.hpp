// The restricted-network fallback state: a value loaded from its status file
// at the start of a run, held and changed by the HTTP client alone while the
// run lasts, and saved once at its end. A run killed before that end leaves
// the stored file as the earlier run saved it.
#pragma once

#include <string>
#include <tuple>

#include "common/error.hpp"
#include "common/json_codec.hpp"
#include "host/data_directory.hpp"

namespace vanectl {

struct ApiFallback {
  bool on = false;          // a discovered API base URL is in use
  bool restricted = false;  // the service reported the network as restricted
  std::string domain;       // the last discovered API base URL
  std::string countryCode;  // the country of the last restricted report
};

template <>
inline constexpr auto kJsonFields<ApiFallback> = std::tuple{
    JsonField{"on", &ApiFallback::on, kOmittedWhenEmpty},
    JsonField{"restricted", &ApiFallback::restricted, kOmittedWhenEmpty},
    JsonField{"domain", &ApiFallback::domain, kOmittedWhenEmpty},
    JsonField{"countryCode", &ApiFallback::countryCode, kOmittedWhenEmpty},
};

// Creates the connectivity directory and reads the status file; a missing or
// unreadable file gives the empty state.
ApiFallback LoadApiFallback(const DataDirectory& dataDirectory);

// Saves what the next run starts from: `on` is kept only while the network
// is restricted, since a discovered address alone serves the run that found
// it. The file is replaced whole: a failed save leaves the earlier record.
Status SaveApiFallback(const DataDirectory& dataDirectory, ApiFallback state);

}  // namespace vanectl
