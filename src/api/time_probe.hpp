// The probe that tells whether ordinary traffic leaves the network, behind
// an interface so that tests answer it themselves.
#pragma once

#include "common/error.hpp"

namespace vanectl {

class TimeProbe {
 public:
  virtual ~TimeProbe() = default;
  // One query to the time server; no error when a valid answer came.
  virtual Status Query() = 0;
};

}  // namespace vanectl
