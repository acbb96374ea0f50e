#include "api/api.hpp"

#include "host/os.hpp"

namespace vanectl {

namespace c = constants;

namespace {

constexpr long kOk = 200;
constexpr long kNoContent = 204;
constexpr long kUnauthorized = 401;
constexpr long kLocked = 423;

std::string PathOf(std::string_view prefix, std::string_view rest) { return std::string(prefix) + std::string(rest); }

// An answer nobody reads, dropped as it arrives.
class DroppedBody : public BodySink {
 public:
  void Restart() override {}
  void Append(std::string_view) override {}
};

// A list answer, decoded as it arrives.
template <class Record>
class ListBody : public BodySink {
 public:
  void Restart() override { decoder.Restart(); }
  void Append(std::string_view piece) override { decoder.Feed(piece); }

  JsonListDecoder<Record> decoder;
};

}  // namespace

API::API(OS& os, AnyRoute& ar, ApiSettings settings)
    : client(ar, os.BuildUserAgentString(), std::move(settings)), osManager(os), ar(ar) {
  if (auto stored = osManager.ReadTokens()) {
    accessToken = stored->token;
    renewToken = stored->renewToken;
  }
}

void API::saveTokens(const Tokens& tokens) {
  accessToken = tokens.token;
  renewToken = tokens.renewToken;
  (void)osManager.SaveTokens(tokens);
}

Status API::validateStatusCode(long status) const {
  if (status == kUnauthorized) return Fail("reauthorize");
  return {};
}

void API::checkRestricted() {
  const AnyRouteStatus& status = ar.GetStatus();
  if (status.on && !status.restricted) (void)CheckConnectionStatus();
}

Result<LoginResult> API::Login(const std::string& username, const std::string& password) {
  if (AreTokensSet()) return LoginResult{};
  auto response = client.Post(c::kLoginPath, "", EncodeJson(LoginPayload{username, password}));
  auto outcome = loginOutcome(response);
  checkRestricted();
  return outcome;
}

Result<LoginResult> API::loginOutcome(const Result<HttpResponse>& response) {
  if (!response) return std::unexpected(response.error());
  if (response->status == kUnauthorized) return Fail("Bad credentials");
  if (response->status != kOk && response->status != kLocked) return Fail("Could not login");
  Tokens tokens;
  (void)DecodeJsonText(response->body, tokens);
  saveTokens(tokens);
  return LoginResult{tokens, response->status == kLocked};
}

Status API::TwoFA(const std::string& code, const Tokens& /*tokens*/) {
  auto response = client.Post(c::kActivatePath, accessToken, EncodeJson(OTPPayload{code}));
  if (!response) return std::unexpected(response.error());
  if (response->status != kNoContent) return Fail("Could not login");
  return {};
}

Status API::RenewToken() {
  auto response = client.Post(c::kRenewPath, renewToken);
  auto outcome = renewOutcome(response);
  checkRestricted();
  return outcome;
}

Status API::renewOutcome(const Result<HttpResponse>& response) {
  if (!response) return std::unexpected(response.error());
  if (response->status != kOk) {
    // In memory only: the next run starts again with the stored pair.
    accessToken.clear();
    renewToken.clear();
    return Fail("Could not renew Token");
  }
  Tokens tokens;
  (void)DecodeJsonText(response->body, tokens);
  saveTokens(tokens);
  return {};
}

// Two GETs: the first only tells whether the access token still works (a
// 401 renews it); the second's answer is the one returned.
Result<HttpResponse> API::authorizedEndpoint(const std::string& path, BodySink* answerBody) {
  DroppedBody probeBody;
  auto probe = client.Get(path, accessToken, &probeBody);
  if (!probe) {
    checkRestricted();
    return std::unexpected(probe.error());
  }
  if (!validateStatusCode(probe->status)) (void)RenewToken();
  auto answer = client.Get(path, accessToken, answerBody);
  checkRestricted();
  return answer;
}

template <class Record>
Result<Record> API::readRecord(const std::string& path) {
  auto response = authorizedEndpoint(path);
  if (!response) return std::unexpected(response.error());
  Record record{};
  (void)DecodeJsonText(response->body, record);
  return record;
}

// A list of any length costs memory for its records only: the answer is
// decoded as it arrives.
template <class Record>
Result<std::vector<Record>> API::readList(const std::string& path) {
  ListBody<Record> body;
  auto response = authorizedEndpoint(path, &body);
  if (!response) return std::unexpected(response.error());
  std::vector<Record> list;
  (void)body.decoder.Finish(list);
  return list;
}

Result<Me> API::GetMe() { return readRecord<Me>(std::string(c::kMePath)); }

Result<std::vector<Cluster>> API::GetClusters(std::string_view listType) {
  std::string path = PathOf(c::kClustersPath, listType);
  if (const std::string& country = ar.GetStatus().countryCode; !country.empty()) {
    path += PathOf(c::kCountryCodeQuery, country);
  }
  return readList<Cluster>(path);
}

Result<Cluster> API::QuickCluster() { return readRecord<Cluster>(std::string(c::kSuggestPath)); }

Result<std::string> API::DownloadOpenVPNConfig(const Cluster& cluster) {
  auto response = authorizedEndpoint(PathOf(c::kConfigurationsPath, cluster.id));
  if (!response) return std::unexpected(response.error());
  return std::move(response->body);
}

Result<UserInfo> API::CheckConnectionStatus() {
  auto response = client.Get(c::kConnectionStatusPath, "");
  if (!response) return Fail(contextError("Trouble getting connection status", c::kConnectionStatusExitCode));
  UserInfo info;
  (void)DecodeJsonText(response->body, info);
  if (info.restricted) {
    AnyRouteStatus& status = ar.GetStatus();
    status.restricted = true;
    status.countryCode = info.countryCode;
  }
  return info;
}

std::unique_ptr<API> NewAPI(OS& os, AnyRoute& ar, ApiSettings settings) {
  return std::make_unique<API>(os, ar, std::move(settings));
}

}  // namespace vanectl
