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
  fields.Read("connectionName", cluster.ConnectionName);
  fields.Read("country", cluster.Country);
  fields.Read("countryCode", cluster.CountryCode);
  fields.Read("flagUrl", cluster.FlagURL);
  fields.Read("id", cluster.ID);
  fields.Read("location", cluster.Location);
  fields.Read("region", cluster.Region);
  fields.Read("regionCode", cluster.RegionCode);
  if (const Json* transit = fields.Find("transitCluster"); transit != nullptr) {
    if (transit->is_null()) {
      cluster.TransitCluster.reset();
    } else if (transit->is_object() && depth < constants::kMaxTransitDepth) {
      auto nested = std::make_shared<Cluster>();
      decodeCluster(*transit, *nested, depth + 1);
      cluster.TransitCluster = std::move(nested);
    }
  }
  fields.Read("type", cluster.Type);
  fields.Read("unrestricted", cluster.Unrestricted);
}

}  // namespace

void DecodeJson(const Json& value, Tokens& tokens) {
  JsonFields fields(value);
  fields.Read("renewToken", tokens.RenewToken);
  fields.Read("token", tokens.Token);
}

Json EncodeJson(const Tokens& tokens) {
  return JsonObjectBuilder().Put("renewToken", tokens.RenewToken, true).Put("token", tokens.Token, true).Build();
}

void DecodeJson(const Json& value, LoginPayload& payload) {
  JsonFields fields(value);
  fields.Read("username", payload.Username);
  fields.Read("password", payload.Password);
}

Json EncodeJson(const LoginPayload& payload) {
  return JsonObjectBuilder()
      .Put("username", payload.Username, false)
      .Put("password", payload.Password, false)
      .Build();
}

void DecodeJson(const Json& value, OTPPayload& payload) { JsonFields(value).Read("otp", payload.OTP); }

Json EncodeJson(const OTPPayload& payload) { return JsonObjectBuilder().Put("otp", payload.OTP, false).Build(); }

void DecodeJson(const Json& value, ServiceCredentials& credentials) {
  JsonFields fields(value);
  fields.Read("password", credentials.Password);
  fields.Read("username", credentials.Username);
}

Json EncodeJson(const ServiceCredentials& credentials) {
  return JsonObjectBuilder()
      .Put("password", credentials.Password, true)
      .Put("username", credentials.Username, true)
      .Build();
}

void DecodeJson(const Json& value, UserService& service) {
  JsonFields fields(value);
  fields.Read("expires", service.Expires);
  fields.Read("serviceId", service.ServiceID);
}

Json EncodeJson(const UserService& service) {
  return JsonObjectBuilder()
      .Put("expires", service.Expires, true)
      .Put("serviceId", service.ServiceID, true)
      .Build();
}

void DecodeJson(const Json& value, Me& me) {
  JsonFields fields(value);
  fields.Read("allowPromotion", me.AllowPromotion);
  fields.Read("email", me.Email);
  fields.Read("id", me.ID);
  fields.Read("serviceCredentials", me.ServiceCredentials);
  fields.Read("userServices", me.UserServices);
}

Json EncodeJson(const Me& me) {
  JsonObjectBuilder builder;
  builder.Put("allowPromotion", me.AllowPromotion, true).Put("email", me.Email, true).Put("id", me.ID, true);
  if (!me.ServiceCredentials.Password.empty() || !me.ServiceCredentials.Username.empty()) {
    builder.Put("serviceCredentials", EncodeJson(me.ServiceCredentials));
  }
  if (!me.UserServices.empty()) {
    Json services = Json::array();
    for (const UserService& service : me.UserServices) services.push_back(EncodeJson(service));
    builder.Put("userServices", std::move(services));
  }
  return builder.Build();
}

void DecodeJson(const Json& value, Cluster& cluster) { decodeCluster(value, cluster, 0); }

Json EncodeJson(const Cluster& cluster) {
  JsonObjectBuilder builder;
  builder.Put("connectionName", cluster.ConnectionName, true)
      .Put("country", cluster.Country, true)
      .Put("countryCode", cluster.CountryCode, true)
      .Put("flagUrl", cluster.FlagURL, true)
      .Put("id", cluster.ID, true)
      .Put("location", cluster.Location, true)
      .Put("region", cluster.Region, true)
      .Put("regionCode", cluster.RegionCode, true);
  if (cluster.TransitCluster) builder.Put("transitCluster", EncodeJson(*cluster.TransitCluster));
  builder.Put("type", cluster.Type, true);
  PutAny(builder, "unrestricted", cluster.Unrestricted);
  return builder.Build();
}

void DecodeJson(const Json& value, UserInfo& info) {
  JsonFields fields(value);
  fields.Read("city", info.City);
  fields.Read("country", info.Country);
  fields.Read("countryCode", info.CountryCode);
  fields.Read("ip", info.IP);
  fields.Read("isp", info.Isp);
  fields.Read("secured", info.Secured);
  fields.Read("restricted", info.Restricted);
}

Json EncodeJson(const UserInfo& info) {
  JsonObjectBuilder builder;
  PutAny(builder, "city", info.City);
  PutAny(builder, "country", info.Country);
  builder.Put("countryCode", info.CountryCode, true).Put("ip", info.IP, true);
  PutAny(builder, "isp", info.Isp);
  builder.Put("secured", info.Secured, true).Put("restricted", info.Restricted, true);
  return builder.Build();
}

}  // namespace vanectl
