// The account's token pair, stored by the host and used by the API client.
#pragma once

#include <string>

namespace vanectl {

struct Tokens {
  std::string renewToken;
  std::string token;
};

}  // namespace vanectl
