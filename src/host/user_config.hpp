// The error-report consent, kept in user_config.json.
#pragma once

#include <tuple>

#include "common/json_codec.hpp"

namespace vanectl {

struct UserConfig {
  bool monitorErrors = false;  // reports may be sent
  bool monitorAgreed = false;  // the consent question has been answered
};

template <>
inline constexpr auto kJsonFields<UserConfig> = std::tuple{
    JsonField{"monitorErrors", &UserConfig::monitorErrors, kOmittedWhenEmpty},
    JsonField{"monitorAgreed", &UserConfig::monitorAgreed, kOmittedWhenEmpty},
};

}  // namespace vanectl
