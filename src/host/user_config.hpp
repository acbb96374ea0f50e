// The error-report consent, kept in user_config.json.
#pragma once

#include "common/json_codec.hpp"

namespace vanectl {

struct UserConfig {
  bool monitorErrors = false;  // reports may be sent
  bool monitorAgreed = false;  // the consent question has been answered
};

void DecodeJson(const Json& value, UserConfig& config);
Json EncodeJson(const UserConfig& config);

}  // namespace vanectl
