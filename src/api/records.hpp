// The JSON records of the service API. Decoding follows the rules of
// common/json_codec.hpp; encoding keeps the documented key order and leaves
// out the fields marked "omitted when empty".
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/json_codec.hpp"
#include "common/tokens.hpp"

namespace vanectl {

void DecodeJson(const Json& value, Tokens& tokens);
Json EncodeJson(const Tokens& tokens);

struct LoginPayload {
  std::string username;
  std::string password;
};
void DecodeJson(const Json& value, LoginPayload& payload);
Json EncodeJson(const LoginPayload& payload);

struct OTPPayload {
  std::string otp;
};
void DecodeJson(const Json& value, OTPPayload& payload);
Json EncodeJson(const OTPPayload& payload);

struct ServiceCredentials {
  std::string password;
  std::string username;
};
void DecodeJson(const Json& value, ServiceCredentials& credentials);
Json EncodeJson(const ServiceCredentials& credentials);

struct UserService {
  std::string expires;
  std::string serviceId;
};
void DecodeJson(const Json& value, UserService& service);
Json EncodeJson(const UserService& service);

struct Me {
  bool allowPromotion = false;
  std::string email;
  std::string id;
  ServiceCredentials serviceCredentials;
  std::vector<UserService> userServices;
};
void DecodeJson(const Json& value, Me& me);
Json EncodeJson(const Me& me);

struct Cluster {
  std::string connectionName;
  std::string country;
  std::string countryCode;
  std::string flagUrl;
  std::string id;
  std::string location;
  std::string region;
  std::string regionCode;
  // The location a MultiHop connection enters through; null when none.
  std::shared_ptr<const Cluster> transitCluster;
  std::string type;
  // Present (any value, false included) marks a location usable while
  // AnyRoute is on; absent or null in the answer leaves it empty.
  std::optional<Json> unrestricted;
};
void DecodeJson(const Json& value, Cluster& cluster);
Json EncodeJson(const Cluster& cluster);

struct UserInfo {
  std::optional<Json> city;
  std::optional<Json> country;
  std::string countryCode;
  std::string ip;
  std::optional<Json> isp;
  bool secured = false;
  bool restricted = false;
};
void DecodeJson(const Json& value, UserInfo& info);
Json EncodeJson(const UserInfo& info);

}  // namespace vanectl
