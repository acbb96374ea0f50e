// The account operations of the service: sign-in, one-time code, renewal,
// account record, locations, configuration archive and connection status.
// Holds the token pair and tells the HTTP client's fallback state what the
// service says about the user's network.
#pragma once

#include <string>
#include <string_view>

#include "api/http_client.hpp"
#include "api/records.hpp"
#include "common/error.hpp"
#include "common/tokens.hpp"
#include "host/data_directory.hpp"

namespace vanectl {

// The service's two lists of locations.
enum class LocationList { Ordinary, MultiHop };

struct LoginResult {
  bool needsOneTimeCode = false;
};

class Api {
 public:
  // Loads the stored token pair (both empty when that fails).
  Api(const DataDirectory& dataDirectory, HttpClient& client);

  Api(const Api&) = delete;
  Api& operator=(const Api&) = delete;

  bool AreTokensSet() const { return !renewToken_.empty(); }
  const ApiFallback& Fallback() const { return client_.Fallback(); }

  // The pair the service gives is held and stored; a sign-in whose pair
  // cannot be stored fails, so the next run does not ask again in vain. An
  // answer without a whole pair is "Could not login", and nothing is stored.
  Result<LoginResult> Login(const std::string& username, const std::string& password);
  // Sends the code with the access token held now, the one the sign-in gave.
  Status SendOneTimeCode(const std::string& code);
  // A renewal refused, or answered without a whole pair, empties the held
  // pair in memory only: "Could not renew Token".
  Status RenewTokens();

  // Fails on an answer that is not JSON or holds no service credentials.
  Result<Me> GetMe();
  // While the service reports the network as restricted, the list holds the
  // locations for its country.
  Result<RecordList<Location>> GetLocations(LocationList list);
  // Fails on an answer that is not JSON or names no location id.
  Result<Location> GetSuggestedLocation();
  // The raw archive bytes, whatever the status.
  Result<std::string> DownloadConfiguration(const Location& location);
  // A failed request is "Trouble getting connection status" (789). An answer
  // that says restricted is recorded in the fallback state. Asked over a
  // new connection: one opened before a tunnel came up, by this run or
  // beside it, would show the service the way around the tunnel.
  Result<UserInfo> CheckConnectionStatus();

 private:
  Status StoreTokens(const Tokens& tokens);
  void CheckRestricted();
  Result<HttpResponse> AuthorizedGet(const std::string& path, BodySink* answerBody = nullptr);
  Result<LoginResult> LoginOutcome(const Result<HttpResponse>& response);
  Status RenewOutcome(const Result<HttpResponse>& response);
  Status RenewalRefused();
  template <class Record>
  Result<Record> ReadRecord(const std::string& path);
  template <class Record>
  Result<RecordList<Record>> ReadList(const std::string& path);

  const DataDirectory& dataDirectory_;
  HttpClient& client_;
  std::string accessToken_;
  std::string renewToken_;
};

}  // namespace vanectl
