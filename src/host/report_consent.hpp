// The error-report consent, kept in user_config.json.
#pragma once

#include <tuple>

#include "common/json_codec.hpp"

namespace vanectl {

struct ReportConsent {
  bool monitorErrors = false;  // reports may be sent
  bool monitorAgreed = false;  // the consent question has been answered
};

template <>
inline constexpr auto kJsonFields<ReportConsent> = std::tuple{
    JsonField{"monitorErrors", &ReportConsent::monitorErrors, kOmittedWhenEmpty},
    JsonField{"monitorAgreed", &ReportConsent::monitorAgreed, kOmittedWhenEmpty},
};

}  // namespace vanectl
