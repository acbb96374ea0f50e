#include "api/records.hpp"

#include "common/constants.hpp"

namespace vanectl {

namespace {

void PutAny(JsonObjectBuilder& builder, std::string_view key, const std::optional<Json>& value) {
  if (value) builder.Put(key, *value);
}

// The transit chain is followed only so deep, so a hostile answer cannot
// exhaust the stack.
void decodeCluster(const Json& value, Cluster& cluster, int depth) {
  JsonFields fields(value);
  fields.Read("connectionName", cluster.connectionName);
  fields.Read("country", cluster.country);
  fields.Read("countryCode", cluster.countryCode);
  fields.Read("flagUrl", cluster.flagUrl);
  fields.Read("id", cluster.id);
  fields.Read("location", cluster.location);
  fields.Read("region", cluster.region);
  fields.Read("regionCode", cluster.regionCode);
  if (const Json* transit = fields.Find("transitCluster"); transit != nullptr) {
    if (transit->is_null()) {
      cluster.transitCluster.reset();
    } else if (transit->is_object() && depth < constants::kMaxTransitDepth) {
      auto nested = std::make_shared<Cluster>();
      decodeCluster(*transit, *nested, depth + 1);
      cluster.transitCluster = std::move(nested);
    }
  }
  fields.Read("type", cluster.type);
  fields.Read("unrestricted", cluster.unrestricted);
}

}  // namespace

void DecodeJson(const Json& value, Tokens& tokens) {
  JsonFields fields(value);
  fields.Read("renewToken", tokens.renewToken);
  fields.Read("token", tokens.token);
}

Json EncodeJson(const Tokens& tokens) {
  return JsonObjectBuilder().Put("renewToken", tokens.renewToken, true).Put("token", tokens.token, true).Build();
}

void DecodeJson(const Json& value, LoginPayload& payload) {
  JsonFields fields(value);
  fields.Read("username", payload.username);
  fields.Read("password", payload.password);
}

Json EncodeJson(const LoginPayload& payload) {
  return JsonObjectBuilder()
      .Put("username", payload.username, false)
      .Put("password", payload.password, false)
      .Build();
}

void DecodeJson(const Json& value, OTPPayload& payload) { JsonFields(value).Read("otp", payload.otp); }

Json EncodeJson(const OTPPayload& payload) { return JsonObjectBuilder().Put("otp", payload.otp, false).Build(); }

void DecodeJson(const Json& value, ServiceCredentials& credentials) {
  JsonFields fields(value);
  fields.Read("password", credentials.password);
  fields.Read("username", credentials.username);
}

Json EncodeJson(const ServiceCredentials& credentials) {
  return JsonObjectBuilder()
      .Put("password", credentials.password, true)
      .Put("username", credentials.username, true)
      .Build();
}

void DecodeJson(const Json& value, UserService& service) {
  JsonFields fields(value);
  fields.Read("expires", service.expires);
  fields.Read("serviceId", service.serviceId);
}

Json EncodeJson(const UserService& service) {
  return JsonObjectBuilder()
      .Put("expires", service.expires, true)
      .Put("serviceId", service.serviceId, true)
      .Build();
}

void DecodeJson(const Json& value, Me& me) {
  JsonFields fields(value);
  fields.Read("allowPromotion", me.allowPromotion);
  fields.Read("email", me.email);
  fields.Read("id", me.id);
  fields.Read("serviceCredentials", me.serviceCredentials);
  fields.Read("userServices", me.userServices);
}

Json EncodeJson(const Me& me) {
  JsonObjectBuilder builder;
  builder.Put("allowPromotion", me.allowPromotion, true).Put("email", me.email, true).Put("id", me.id, true);
  if (!me.serviceCredentials.password.empty() || !me.serviceCredentials.username.empty()) {
    builder.Put("serviceCredentials", EncodeJson(me.serviceCredentials));
  }
  if (!me.userServices.empty()) {
    Json services = Json::array();
    for (const UserService& service : me.userServices) services.push_back(EncodeJson(service));
    builder.Put("userServices", std::move(services));
  }
  return builder.Build();
}

void DecodeJson(const Json& value, Cluster& cluster) { decodeCluster(value, cluster, 0); }

Json EncodeJson(const Cluster& cluster) {
  JsonObjectBuilder builder;
  builder.Put("connectionName", cluster.connectionName, true)
      .Put("country", cluster.country, true)
      .Put("countryCode", cluster.countryCode, true)
      .Put("flagUrl", cluster.flagUrl, true)
      .Put("id", cluster.id, true)
      .Put("location", cluster.location, true)
      .Put("region", cluster.region, true)
      .Put("regionCode", cluster.regionCode, true);
  if (cluster.transitCluster) builder.Put("transitCluster", EncodeJson(*cluster.transitCluster));
  builder.Put("type", cluster.type, true);
  PutAny(builder, "unrestricted", cluster.unrestricted);
  return builder.Build();
}

void DecodeJson(const Json& value, UserInfo& info) {
  JsonFields fields(value);
  fields.Read("city", info.city);
  fields.Read("country", info.country);
  fields.Read("countryCode", info.countryCode);
  fields.Read("ip", info.ip);
  fields.Read("isp", info.isp);
  fields.Read("secured", info.secured);
  fields.Read("restricted", info.restricted);
}

Json EncodeJson(const UserInfo& info) {
  JsonObjectBuilder builder;
  PutAny(builder, "city", info.city);
  PutAny(builder, "country", info.country);
  builder.Put("countryCode", info.countryCode, true).Put("ip", info.ip, true);
  PutAny(builder, "isp", info.isp);
  builder.Put("secured", info.secured, true).Put("restricted", info.restricted, true);
  return builder.Build();
}

}  // namespace vanectl
