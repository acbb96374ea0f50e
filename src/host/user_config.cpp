#include "host/user_config.hpp"

namespace vanectl {

void DecodeJson(const Json& value, UserConfig& config) {
  JsonFields fields(value);
  fields.Read("monitorErrors", config.monitorErrors);
  fields.Read("monitorAgreed", config.monitorAgreed);
}

Json EncodeJson(const UserConfig& config) {
  return JsonObjectBuilder()
      .Put("monitorErrors", config.monitorErrors, true)
      .Put("monitorAgreed", config.monitorAgreed, true)
      .Build();
}

}  // namespace vanectl
