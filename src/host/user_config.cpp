#include "host/user_config.hpp"

namespace vanectl {

void DecodeJson(const Json& value, UserConfig& config) {
  JsonFields fields(value);
  fields.Read("monitorErrors", config.MonitorErrors);
  fields.Read("monitorAgreed", config.MonitorAgreed);
}

Json EncodeJson(const UserConfig& config) {
  return JsonObjectBuilder()
      .Put("monitorErrors", config.MonitorErrors, true)
      .Put("monitorAgreed", config.MonitorAgreed, true)
      .Build();
}

}  // namespace vanectl
