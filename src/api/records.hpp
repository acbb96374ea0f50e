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
  std::string Username;
  std::string Password;
};
void DecodeJson(const Json& value, LoginPayload& payload);
Json EncodeJson(const LoginPayload& payload);

struct OTPPayload {
  std::string OTP;
};
void DecodeJson(const Json& value, OTPPayload& payload);
Json EncodeJson(const OTPPayload& payload);

struct ServiceCredentials {
  std::string Password;
  std::string Username;
};
void DecodeJson(const Json& value, ServiceCredentials& credentials);
Json EncodeJson(const ServiceCredentials& credentials);

struct UserService {
  std::string Expires;
  std::string ServiceID;
};
void DecodeJson(const Json& value, UserService& service);
Json EncodeJson(const UserService& service);

struct Me {
  bool AllowPromotion = false;
  std::string Email;
  std::string ID;
  vanectl::ServiceCredentials ServiceCredentials;
  std::vector<UserService> UserServices;
};
void DecodeJson(const Json& value, Me& me);
Json EncodeJson(const Me& me);

struct Cluster {
  std::string ConnectionName;
  std::string Country;
  std::string CountryCode;
  std::string FlagURL;
  std::string ID;
  std::string Location;
  std::string Region;
  std::string RegionCode;
  // The location a MultiHop connection enters through; null when none.
  std::shared_ptr<const Cluster> TransitCluster;
  std::string Type;
  // Present (any value, false included) marks a location usable while
  // AnyRoute is on; absent or null in the answer leaves it empty.
  std::optional<Json> Unrestricted;
};
void DecodeJson(const Json& value, Cluster& cluster);
Json EncodeJson(const Cluster& cluster);

struct UserInfo {
  std::optional<Json> City;
  std::optional<Json> Country;
  std::string CountryCode;
  std::string IP;
  std::optional<Json> Isp;
  bool Secured = false;
  bool Restricted = false;
};
void DecodeJson(const Json& value, UserInfo& info);
Json EncodeJson(const UserInfo& info);

}  // namespace vanectl
