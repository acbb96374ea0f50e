#include "api/api.hpp"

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
  void Append(std::string_view /*piece*/) override {}
};

// A list answer, decoded as it arrives.
template <class Record>
class ListBody : public BodySink {
 public:
  explicit ListBody(std::size_t maxLength) : decoder(maxLength) {}
  void Restart() override { decoder.Restart(); }
  void Append(std::string_view piece) override { decoder.Feed(piece); }

  JsonListDecoder<Record> decoder;
};

// What an answer's record lacks for its use, or an empty text when it lacks
// nothing. Only a record that lacks nothing replaces what the run holds.
std::string_view Missing(const Tokens& tokens) {
  // Half a pair would sign the next run out (no renew token) or send every
  // read without a token (no access token).
  return tokens.token.empty() || tokens.renewToken.empty() ? "token pair" : "";
}

std::string_view Missing(const Me& me) {
  const ServiceCredentials& credentials = me.serviceCredentials;
  return credentials.username.empty() || credentials.password.empty() ? "service credentials" : "";
}

// Without an id the download would ask for no location at all, and store
// whatever came back as the location's archive.
std::string_view Missing(const Location& location) { return location.id.empty() ? "location id" : ""; }

// The record an answer holds, read leniently (unknown keys ignored); text
// that is not JSON, or a record without what it is read for, is an error.
template <class Record>
Result<Record> DecodeAnswer(std::string_view body, std::string_view path) {
  const std::string answer = "the answer to " + std::string(path);
  Record record{};
  if (auto decoded = DecodeJsonText(body, record); !decoded) return Fail(answer + ": " + decoded.error().Text());
  if (std::string_view missing = Missing(record); !missing.empty()) {
    return Fail(answer + " holds no " + std::string(missing));
  }
  return record;
}

}  // namespace

Api::Api(const DataDirectory& dataDirectory, HttpClient& client) : dataDirectory_(dataDirectory), client_(client) {
  if (auto stored = dataDirectory_.ReadTokens()) {
    accessToken_ = stored->token;
    renewToken_ = stored->renewToken;
  }
}

Status Api::StoreTokens(const Tokens& tokens) {
  accessToken_ = tokens.token;
  renewToken_ = tokens.renewToken;
  return dataDirectory_.SaveTokens(tokens);
}

// While a discovered address is in use, every answer may be the one that
// tells the network is restricted: ask the service.
void Api::CheckRestricted() {
  const ApiFallback& state = client_.Fallback();
  if (state.on && !state.restricted) (void)CheckConnectionStatus();
}

Result<LoginResult> Api::Login(const std::string& username, const std::string& password) {
  if (AreTokensSet()) return LoginResult{};
  auto response = client_.Post(c::kLoginPath, "", EncodeJsonText(LoginPayload{username, password}));
  auto outcome = LoginOutcome(response);
  CheckRestricted();
  return outcome;
}

Result<LoginResult> Api::LoginOutcome(const Result<HttpResponse>& response) {
  if (!response) return std::unexpected(response.error());
  if (response->status == kUnauthorized) return Fail("Bad credentials");
  if (response->status != kOk && response->status != kLocked) return Fail("Could not login");
  auto tokens = DecodeAnswer<Tokens>(response->body, c::kLoginPath);
  if (!tokens) return Fail("Could not login");
  if (auto stored = StoreTokens(*tokens); !stored) return std::unexpected(stored.error());
  return LoginResult{.needsOneTimeCode = response->status == kLocked};
}

Status Api::SendOneTimeCode(const std::string& code) {
  auto response = client_.Post(c::kActivatePath, accessToken_, EncodeJsonText(OtpPayload{code}));
  if (!response) return std::unexpected(response.error());
  if (response->status != kNoContent) return Fail("Could not login");
  return {};
}

Status Api::RenewTokens() {
  auto response = client_.Post(c::kRenewPath, renewToken_);
  auto outcome = RenewOutcome(response);
  CheckRestricted();
  return outcome;
}

Status Api::RenewOutcome(const Result<HttpResponse>& response) {
  if (!response) return std::unexpected(response.error());
  if (response->status != kOk) return RenewalRefused();
  auto tokens = DecodeAnswer<Tokens>(response->body, c::kRenewPath);
  if (!tokens) return RenewalRefused();
  // The renewed pair serves this run whether or not it could be stored.
  (void)StoreTokens(*tokens);
  return {};
}

// In memory only: the next run starts again with the stored pair.
Status Api::RenewalRefused() {
  accessToken_.clear();
  renewToken_.clear();
  return Fail("Could not renew Token");
}

// Two GETs: the first only tells whether the access token still works (a
// 401 renews it); the second's answer is the one returned.
Result<HttpResponse> Api::AuthorizedGet(const std::string& path, BodySink* answerBody) {
  DroppedBody probeBody;
  auto probe = client_.Get(path, accessToken_, &probeBody);
  if (!probe) {
    CheckRestricted();
    return std::unexpected(probe.error());
  }
  if (probe->status == kUnauthorized) (void)RenewTokens();
  auto answer = client_.Get(path, accessToken_, answerBody);
  CheckRestricted();
  return answer;
}

template <class Record>
Result<Record> Api::ReadRecord(const std::string& path) {
  auto response = AuthorizedGet(path);
  if (!response) return std::unexpected(response.error());
  return DecodeAnswer<Record>(response->body, path);
}

// A list of any length costs memory for its records only: the answer is
// decoded as it arrives.
template <class Record>
Result<RecordList<Record>> Api::ReadList(const std::string& path) {
  ListBody<Record> body(c::kMaxListLength);
  auto response = AuthorizedGet(path, &body);
  if (!response) return std::unexpected(response.error());
  // Records cost memory; no real list comes near this length.
  if (body.decoder.Overflowed()) {
    return Fail("the answer to " + path + " lists more than " + std::to_string(c::kMaxListLength) + " entries");
  }
  RecordList<Record> list;
  (void)body.decoder.Finish(list);
  return list;
}

Result<Me> Api::GetMe() { return ReadRecord<Me>(std::string(c::kMePath)); }

Result<RecordList<Location>> Api::GetLocations(LocationList list) {
  std::string path = PathOf(c::kLocationsPath, list == LocationList::MultiHop ? c::kMultiHopList : c::kGenericList);
  if (const std::string& country = client_.Fallback().countryCode; !country.empty()) {
    path += PathOf(c::kCountryCodeQuery, country);
  }
  return ReadList<Location>(path);
}

Result<Location> Api::GetSuggestedLocation() { return ReadRecord<Location>(std::string(c::kSuggestPath)); }

Result<std::string> Api::DownloadConfiguration(const Location& location) {
  auto response = AuthorizedGet(PathOf(c::kConfigurationsPath, location.id));
  if (!response) return std::unexpected(response.error());
  return std::move(response->body);
}

Result<UserInfo> Api::CheckConnectionStatus() {
  auto response = client_.GetOverNewConnection(c::kConnectionStatusPath, "");
  if (!response) {
    return std::unexpected(
        Error("Trouble getting connection status", ErrorKind::StatusUnavailable).CausedBy(response.error()));
  }
  UserInfo info;
  // Text that is not JSON reads as a connection neither secured nor
  // restricted, which records nothing.
  (void)DecodeJsonText(response->body, info);
  if (info.restricted) client_.RecordRestrictedNetwork(info.countryCode);
  return info;
}

}  // namespace vanectl
