// The account operations of the service: sign-in, one-time code, renewal,
// account record, locations, configuration archive and connection status.
// Holds the token pair and keeps the AnyRoute record up to date with what
// the service says about the user's network.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/anyroute.hpp"
#include "api/api_settings.hpp"
#include "api/http_client.hpp"
#include "api/records.hpp"
#include "common/error.hpp"
#include "common/tokens.hpp"

namespace vanectl {

class OS;

struct LoginResult {
  std::optional<Tokens> tokens;  // none when already signed in
  bool needsOTP = false;         // the account asks for a one-time code
};

class API {
 public:
  // Loads the stored token pair (both empty when that fails).
  API(OS& os, AnyRoute& ar, ApiSettings settings = {});

  API(const API&) = delete;
  API& operator=(const API&) = delete;

  bool AreTokensSet() const { return !renewToken.empty(); }

  Result<LoginResult> Login(const std::string& username, const std::string& password);
  // Sends the code with the access token held now; `tokens` is not read.
  Status TwoFA(const std::string& code, const Tokens& tokens);
  Status RenewToken();

  Result<Me> GetMe();
  Result<std::vector<Cluster>> GetClusters(std::string_view listType);
  Result<Cluster> QuickCluster();
  // The raw archive bytes, whatever the status.
  Result<std::string> DownloadOpenVPNConfig(const Cluster& cluster);
  // A failed request is the contextError "Trouble getting connection status"
  // (789). An answer that says restricted is recorded in the AnyRoute record.
  Result<UserInfo> CheckConnectionStatus();

 private:
  void saveTokens(const Tokens& tokens);
  Status validateStatusCode(long status) const;
  void checkRestricted();
  Result<HttpResponse> authorizedEndpoint(const std::string& path, BodySink* answerBody = nullptr);
  Result<LoginResult> loginOutcome(const Result<HttpResponse>& response);
  Status renewOutcome(const Result<HttpResponse>& response);
  template <class Record>
  Result<Record> readRecord(const std::string& path);
  template <class Record>
  Result<std::vector<Record>> readList(const std::string& path);

  HttpClient client;
  OS& osManager;
  AnyRoute& ar;
  std::string accessToken;
  std::string renewToken;
};

std::unique_ptr<API> NewAPI(OS& os, AnyRoute& ar, ApiSettings settings = {});

}  // namespace vanectl
