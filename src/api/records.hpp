// The JSON records of the service API, each with its one field table (see
// common/json_codec.hpp). The service leaves out the keys marked "omitted
// when empty".
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "common/json_codec.hpp"
#include "common/tokens.hpp"

namespace vanectl {

template <>
inline constexpr auto kJsonFields<Tokens> = std::tuple{
    JsonField{"renewToken", &Tokens::renewToken, kOmittedWhenEmpty},
    JsonField{"token", &Tokens::token, kOmittedWhenEmpty},
};

struct LoginPayload {
  std::string username;
  std::string password;
};
template <>
inline constexpr auto kJsonFields<LoginPayload> = std::tuple{
    JsonField{"username", &LoginPayload::username},
    JsonField{"password", &LoginPayload::password},
};

struct OtpPayload {
  std::string otp;
};
template <>
inline constexpr auto kJsonFields<OtpPayload> = std::tuple{
    JsonField{"otp", &OtpPayload::otp},
};

struct ServiceCredentials {
  std::string password;
  std::string username;
};
template <>
inline constexpr auto kJsonFields<ServiceCredentials> = std::tuple{
    JsonField{"password", &ServiceCredentials::password, kOmittedWhenEmpty},
    JsonField{"username", &ServiceCredentials::username, kOmittedWhenEmpty},
};

struct UserService {
  std::string expires;
  std::string serviceId;
};
template <>
inline constexpr auto kJsonFields<UserService> = std::tuple{
    JsonField{"expires", &UserService::expires, kOmittedWhenEmpty},
    JsonField{"serviceId", &UserService::serviceId, kOmittedWhenEmpty},
};

struct Me {
  bool allowPromotion = false;
  std::string email;
  std::string id;
  ServiceCredentials serviceCredentials;
  std::vector<UserService> userServices;
};
template <>
inline constexpr auto kJsonFields<Me> = std::tuple{
    JsonField{"allowPromotion", &Me::allowPromotion, kOmittedWhenEmpty},
    JsonField{"email", &Me::email, kOmittedWhenEmpty},
    JsonField{"id", &Me::id, kOmittedWhenEmpty},
    JsonField{"serviceCredentials", &Me::serviceCredentials, kOmittedWhenEmpty},
    JsonField{"userServices", &Me::userServices, kOmittedWhenEmpty},
};

// A location keeps only what vanectl uses: a list runs to a hundred thousand
// of them. The service's other keys (its flag, region and type) are ignored
// like any unknown key.
struct Location {
  std::string connectionName;
  std::string country;
  std::string countryCode;  // a location named by its country is its first one
  std::string id;
  std::string city;  // the service calls it "location"
  // The location a MultiHop connection enters through ("transitCluster");
  // null when none.
  std::shared_ptr<const Location> transitLocation;
  // Present (any value, false included) marks a location usable while
  // the API fallback is on; absent or null in the answer leaves it empty.
  JsonPresence unrestricted;
};
template <>
inline constexpr auto kJsonFields<Location> = std::tuple{
    JsonField{"connectionName", &Location::connectionName, kOmittedWhenEmpty},
    JsonField{"country", &Location::country, kOmittedWhenEmpty},
    JsonField{"countryCode", &Location::countryCode, kOmittedWhenEmpty},
    JsonField{"id", &Location::id, kOmittedWhenEmpty},
    JsonField{"location", &Location::city, kOmittedWhenEmpty},
    JsonField{"transitCluster", &Location::transitLocation, kOmittedWhenEmpty},
    JsonField{"unrestricted", &Location::unrestricted, kOmittedWhenEmpty},
};

struct UserInfo {
  std::optional<JsonText> city;
  std::optional<JsonText> country;
  std::string countryCode;
  std::string ip;
  std::optional<JsonText> isp;
  bool secured = false;
  bool restricted = false;
};
template <>
inline constexpr auto kJsonFields<UserInfo> = std::tuple{
    JsonField{"city", &UserInfo::city, kOmittedWhenEmpty},
    JsonField{"country", &UserInfo::country, kOmittedWhenEmpty},
    JsonField{"countryCode", &UserInfo::countryCode, kOmittedWhenEmpty},
    JsonField{"ip", &UserInfo::ip, kOmittedWhenEmpty},
    JsonField{"isp", &UserInfo::isp, kOmittedWhenEmpty},
    JsonField{"secured", &UserInfo::secured, kOmittedWhenEmpty},
    JsonField{"restricted", &UserInfo::restricted, kOmittedWhenEmpty},
};

}  // namespace vanectl
