/*
 * Runs the account and server calls of Api against a scripted transport and checks the requests
 * sent, the tokens they carry, the tokens file and the errors returned. A test scripts answers by
 * request line, builds the Api over the fixture's data directory and then makes its calls.
 * Scripted answers are used up in order and the last one repeats, so their number must fit the
 * requests a call sends: an authorized read sends its GET twice. Stored state, both tokens and
 * fallback record, has to be in place before the part that loads it is built.
 */
#include "api/api.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "api/support/api_fixture.hpp"
#include "common/constants.hpp"
#include "common/json.hpp"
#include "support/files.hpp"

namespace vanectl {
namespace {

using testing::ElementsAre;
using testing_support::Answered;
using testing_support::FakeTransport;
using testing_support::kDiscoveredBaseUrl;
using testing_support::kNoAnswer;
using testing_support::ModeOf;
using testing_support::ReadFile;

// The demo account: its token pairs, and the answers the service gives it.
const Tokens kValid{.renewToken = "demo-renew-token", .token = "demo-access-token"};
// The transport answers by script and does not judge tokens; the differing texts let a test see
// which token each request carried and which pair the file holds.
const Tokens kExpired{.renewToken = "demo-renew-token", .token = "expired-access-token"};
const Tokens kRevoked{.renewToken = "revoked-renew-token", .token = "expired-access-token"};

const std::string kTokensAnswer = R"({"token":"demo-access-token","renewToken":"demo-renew-token"})";
const std::string kUnauthorizedAnswer = R"({"message":"unauthorized"})";
const std::string kMeAnswer = R"({"allowPromotion":false,"email":"demo@example.com","id":"u-1001",)"
                              R"("serviceCredentials":{"password":"svc-secret","username":"svc-demo"},)"
                              R"("userServices":[{"expires":"2031-01-01T00:00:00Z","serviceId":"vpn"}]})";
const std::string kSuggestedAnswer =
    R"({"connectionName":"de-fra","country":"Germany","countryCode":"DE","id":"de-fra","type":"generic",)"
    R"("unrestricted":true})";
// The four entries cover the forms of unrestricted: true, false, missing and null.
const std::string kGenericList =
    "[" + kSuggestedAnswer +
    R"(,{"connectionName":"nl-ams","countryCode":"NL","id":"nl-ams","unrestricted":false},)"
    R"({"connectionName":"us-nyc","countryCode":"US","id":"us-nyc"},)"
    R"({"connectionName":"jp-tyo","countryCode":"JP","id":"jp-tyo","unrestricted":null}])";
// The nested transitCluster is what a decoded location offers as transitLocation.
const std::string kDoubleList =
    R"([{"connectionName":"ch-de","id":"ch-de","type":"double",)"
    R"("transitCluster":{"connectionName":"ch-zrh-de","id":"ch-zrh-de","type":"transit"}}])";
const std::string kConnectionStatusAnswer =
    R"({"city":"Springfield","country":"Freedonia","countryCode":"FD","ip":"203.0.113.7",)"
    R"("isp":"Example Telecom","secured":false})";

// Request lines as Line() gives them, used both as script keys and as the expected traffic. A
// query belongs to the line, so a request with an added countryCode needs a key of its own.
constexpr const char* kLogin = "POST /v1/auth/login";
constexpr const char* kRenew = "POST /v1/auth/renew";
constexpr const char* kMe = "GET /v1/account/users/me";
constexpr const char* kSuggest = "GET /v1/server/suggest";
constexpr const char* kStatusCheck = "GET /v1/server/user";

class AccountApi : public testing_support::ApiFixture {
 protected:
  // Saves the pair first, because the Api takes its tokens from the data directory when it is
  // constructed. A second call replaces api_ and so ends the life of the Api an earlier reference
  // points to; the data directory, with the tokens stored so far, stays.
  Api& Build(std::optional<Tokens> stored = std::nullopt) {
    if (stored) {
      EXPECT_TRUE(dataDirectory_.SaveTokens(*stored));
    }
    api_ = std::make_unique<Api>(dataDirectory_, Http());
    return *api_;
  }
  // Holds two lines, the access token first and the renew token second.
  std::string TokensFile() { return home_ / ".ostrevane/credentials/tokens.txt"; }
  // The service refuses discovery's way out: a blocked answer is then final.
  void BlockTheProbe() { probe_.answer = Fail("ntp: read 127.0.0.1:123: i/o timeout"); }

  // Null until Build() has run.
  std::unique_ptr<Api> api_;
};

// The case without tokens has to come first, since a stored pair would be found by the later
// builds. Half a pair counts as none: with an empty renew token the access token "a" is not
// enough.
TEST_F(AccountApi, StartsWithTheStoredTokensOrNone) {
  EXPECT_FALSE(Build().AreTokensSet());
  EXPECT_TRUE(Build(kValid).AreTokensSet());
  EXPECT_FALSE(Build(Tokens{.renewToken = "", .token = "a"}).AreTokensSet());
}

TEST_F(AccountApi, SignInSavesThePair) {
  transport_.Script(kLogin, Answered(200, kTokensAnswer));
  auto login = Build().Login("demo@example.com", "demo-password");
  ASSERT_TRUE(login.has_value()) << login.error().Text();
  EXPECT_FALSE(login->needsOneTimeCode);
  EXPECT_TRUE(api_->AreTokensSet());
  EXPECT_EQ(ReadFile(TokensFile()), "demo-access-token\ndemo-renew-token\n");
  EXPECT_THAT(transport_.SentLines(), ElementsAre(kLogin));
  EXPECT_EQ(transport_.sent[0].body, R"({"username":"demo@example.com","password":"demo-password"})");
  // The sign-in goes out without a token, as there is none yet.
  EXPECT_EQ(transport_.sent[0].token, "");
}

// 423 is a sign-in that still lacks its one-time code. The pair it brings is stored at once, since
// the activation request has to carry the new access token.
TEST_F(AccountApi, SignInAnswered423AsksForTheCodeSentWithTheNewAccessToken) {
  transport_.Script(kLogin, Answered(423, R"({"token":"demo-access-token","renewToken":"r"})"));
  // The two answers serve the two codes sent below in turn: 204 accepts the first, 403 refuses the
  // second.
  transport_.Script("POST /v1/auth/activate", {Answered(204), Answered(403, R"({"message":"wrong code"})")});
  auto login = Build().Login("demo@example.com", "demo-password");
  ASSERT_TRUE(login.has_value()) << login.error().Text();
  EXPECT_TRUE(login->needsOneTimeCode);
  EXPECT_EQ(ReadFile(TokensFile()), "demo-access-token\nr\n");

  ASSERT_TRUE(api_->SendOneTimeCode("123456"));
  ASSERT_EQ(transport_.sent.size(), 2u);
  EXPECT_EQ(transport_.sent[1].Line(), "POST /v1/auth/activate");
  EXPECT_EQ(transport_.sent[1].body, R"({"otp":"123456"})");
  EXPECT_EQ(transport_.sent[1].token, "demo-access-token");

  // The service's own message, "wrong code", is not passed on; the caller gets the general sign-in
  // text.
  auto wrong = api_->SendOneTimeCode("000000");
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error().Text(), "Could not login");
}

struct RefusedLogin {
  long status;
  std::string error;
};

class SignInRefused : public AccountApi, public testing::WithParamInterface<RefusedLogin> {};

TEST_P(SignInRefused, GivesItsTextAndKeepsNoTokens) {
  // The body holds a token although the sign-in is refused, to show that the status decides and
  // nothing of the body is kept.
  transport_.Script(kLogin, Answered(GetParam().status, R"({"token":"t"})"));
  auto login = Build().Login("demo@example.com", "wrong");
  ASSERT_FALSE(login.has_value());
  EXPECT_EQ(login.error().Text(), GetParam().error);
  EXPECT_FALSE(api_->AreTokensSet());
  EXPECT_EQ(ReadFile(TokensFile()), "");
}

// Of these statuses 401 alone has its own text. 204 is a success by its class but still no
// sign-in.
INSTANTIATE_TEST_SUITE_P(Statuses, SignInRefused,
                         testing::Values(RefusedLogin{401, "Bad credentials"}, RefusedLogin{403, "Could not login"},
                                         RefusedLogin{500, "Could not login"}, RefusedLogin{204, "Could not login"}));

// Answers with no whole pair in them: text that is not JSON, JSON that is
// no object, half a pair, a token that is not a string.
const std::vector<std::string> kNoPairAnswers = {
    "<html>", "", "null", "[]", R"({"token":"t"})", R"({"renewToken":"r"})", R"({"token":7,"renewToken":"r"})"};

class SignInWithoutAPair : public AccountApi, public testing::WithParamInterface<std::tuple<long, std::string>> {};

// Without a whole pair a good status is worth nothing. 423 needs the pair just as 200 does,
// because the one-time code is sent with its access token.
TEST_P(SignInWithoutAPair, CouldNotLoginAndStoresNothing) {
  const auto& [status, body] = GetParam();
  transport_.Script(kLogin, Answered(status, body));
  auto login = Build().Login("demo@example.com", "demo-password");
  ASSERT_FALSE(login.has_value());
  EXPECT_EQ(login.error().Text(), "Could not login");
  EXPECT_FALSE(api_->AreTokensSet());
  // The file must not even be created: an empty one would be a store that took place.
  EXPECT_EQ(ModeOf(TokensFile()), -1);
}

// Two statuses with seven answers make 14 cases.
INSTANTIATE_TEST_SUITE_P(Answers, SignInWithoutAPair,
                         testing::Combine(testing::Values(200, 423), testing::ValuesIn(kNoPairAnswers)));

// A pair that cannot be stored would have the next run ask for the password
// again: the sign-in fails, after the status check that ends every sign-in.
TEST_F(AccountApi, SignInWhosePairCannotBeStoredFails) {
  transport_.Script(kLogin, Answered(200, kTokensAnswer));
  transport_.Script(kStatusCheck, Answered(200, kConnectionStatusAnswer));
  // With the fallback on and the network not known to be restricted, a status check follows the
  // sign-in.
  StartWith(R"({"on":true})");
  Api& account = Build();
  // rmdir removes an empty directory only, which holds here because Build() was given no tokens.
  // The plain file put in its place makes opening tokens.txt below it fail with "Not a directory".
  ASSERT_EQ(::rmdir((home_ / ".ostrevane/credentials").c_str()), 0);
  testing_support::WriteFile(home_ / ".ostrevane/credentials", "a file where the directory belongs");
  auto login = account.Login("demo@example.com", "demo-password");
  ASSERT_FALSE(login.has_value());
  EXPECT_EQ(login.error().Text(), "open " + TokensFile() + ": Not a directory");
  // The check was sent although the pair could not be stored, and its success does not hide the
  // storage error.
  EXPECT_THAT(transport_.SentLines(), ElementsAre(kLogin, kStatusCheck));
}

// A stored pair ends the call early as a success that needs no code, so the password does not
// leave the machine.
TEST_F(AccountApi, SignInWhileSignedInSendsNothing) {
  auto login = Build(kValid).Login("demo@example.com", "demo-password");
  ASSERT_TRUE(login.has_value());
  EXPECT_FALSE(login->needsOneTimeCode);
  EXPECT_TRUE(transport_.sent.empty());
}

TEST_F(AccountApi, ATransportFailureOfTheSignInIsItsError) {
  BlockTheProbe();
  // A request without an answer sets off discovery, which the blocked probe then makes fail.
  transport_.Script(kLogin, kNoAnswer);
  auto login = Build().Login("demo@example.com", "demo-password");
  ASSERT_FALSE(login.has_value());
  // The discovery it set off failed last: its error is the one returned.
  EXPECT_EQ(login.error().Text(), "ntp: read 127.0.0.1:123: i/o timeout");
  EXPECT_EQ(login.error().Kind(), ErrorKind::TextHidden);
}

TEST_F(AccountApi, RenewalReplacesBothTokens) {
  transport_.Script(kRenew, Answered(200, kTokensAnswer));
  ASSERT_TRUE(Build(kExpired).RenewTokens());
  EXPECT_THAT(transport_.SentLines(), ElementsAre(kRenew));
  // The renewal has no content of its own and sends the JSON text null as its body.
  EXPECT_EQ(transport_.sent[0].body, "null");
  // The renew token travels in the place where other requests carry the access token.
  EXPECT_EQ(transport_.sent[0].token, "demo-renew-token");
  EXPECT_EQ(ReadFile(TokensFile()), "demo-access-token\ndemo-renew-token\n");
}

// Once the service refuses the renew token, the pair is useless to this run, so AreTokensSet()
// turns false. The file keeps both lines, and a later run loads them again.
TEST_F(AccountApi, ARefusedRenewalEmptiesTheTokensInMemoryOnly) {
  transport_.Script(kRenew, Answered(401, kUnauthorizedAnswer));
  auto renewal = Build(kRevoked).RenewTokens();
  ASSERT_FALSE(renewal.has_value());
  EXPECT_EQ(renewal.error().Text(), "Could not renew Token");
  EXPECT_FALSE(api_->AreTokensSet());
  EXPECT_EQ(ReadFile(TokensFile()), "expired-access-token\nrevoked-renew-token\n");
}

class RenewalWithoutAPair : public AccountApi, public testing::WithParamInterface<std::string> {};

// Stored, the empty pair would lose the renew token: the next run would ask
// for the password again.
TEST_P(RenewalWithoutAPair, IsARefusedRenewal) {
  transport_.Script(kRenew, Answered(200, GetParam()));
  auto renewal = Build(kExpired).RenewTokens();
  ASSERT_FALSE(renewal.has_value());
  EXPECT_EQ(renewal.error().Text(), "Could not renew Token");
  EXPECT_FALSE(api_->AreTokensSet());
  EXPECT_EQ(ReadFile(TokensFile()), "expired-access-token\ndemo-renew-token\n");
}

INSTANTIATE_TEST_SUITE_P(Answers, RenewalWithoutAPair, testing::ValuesIn(kNoPairAnswers));

// Silence says nothing about the renew token, unlike a refusal, so the pair stays usable in memory
// and on disk.
TEST_F(AccountApi, ARenewalThatGetsNoAnswerKeepsTheTokens) {
  BlockTheProbe();
  transport_.Script(kRenew, kNoAnswer);
  transport_.Script(kMe, Answered(200, kMeAnswer));
  ASSERT_FALSE(Build(kValid).RenewTokens().has_value());
  EXPECT_TRUE(api_->AreTokensSet());
  // The read shows that the old access token is not just reported as set but still sent.
  ASSERT_TRUE(api_->GetMe());
  EXPECT_EQ(transport_.sent.back().token, "demo-access-token");
  EXPECT_EQ(ReadFile(TokensFile()), "demo-access-token\ndemo-renew-token\n");
}

// The first GET tells whether the access token is still accepted, and the answer to the second is
// the one decoded. Both carry the same token when no renewal comes between them.
TEST_F(AccountApi, AnAuthorizedReadSendsTwoGets) {
  transport_.Script(kMe, Answered(200, kMeAnswer));
  auto me = Build(kValid).GetMe();
  ASSERT_TRUE(me.has_value()) << me.error().Text();
  EXPECT_EQ(me->email, "demo@example.com");
  EXPECT_EQ(me->serviceCredentials.username, "svc-demo");
  EXPECT_THAT(transport_.SentLines(), ElementsAre(kMe, kMe));
  EXPECT_THAT(SentTokens(), ElementsAre("demo-access-token", "demo-access-token"));
}

TEST_F(AccountApi, A401RenewsAndRepeatsWithTheNewToken) {
  // The 401 answers the first GET. The renewal follows, and the second GET, with the new token,
  // gets the account: three requests in all.
  transport_.Script(kMe, {Answered(401, kUnauthorizedAnswer), Answered(200, kMeAnswer)});
  transport_.Script(kRenew, Answered(200, kTokensAnswer));
  auto me = Build(kExpired).GetMe();
  ASSERT_TRUE(me.has_value()) << me.error().Text();
  EXPECT_EQ(me->id, "u-1001");
  EXPECT_THAT(transport_.SentLines(), ElementsAre(kMe, kRenew, kMe));
  EXPECT_THAT(SentTokens(), ElementsAre("expired-access-token", "demo-renew-token", "demo-access-token"));
  EXPECT_EQ(ReadFile(TokensFile()), "demo-access-token\ndemo-renew-token\n");
}

TEST_F(AccountApi, AfterARefusedRenewalTheRepeatGoesWithoutToken) {
  transport_.Script(kMe, Answered(401, kUnauthorizedAnswer));
  // The refusal empties the tokens in memory, which is why the second GET goes out with an empty
  // token.
  transport_.Script(kRenew, Answered(401, kUnauthorizedAnswer));
  auto me = Build(kRevoked).GetMe();
  ASSERT_FALSE(me.has_value());  // the 401 body holds no account
  // The repeat is not judged by its status: its body is decoded as an account, and the error names
  // what that body lacks.
  EXPECT_EQ(me.error().Text(), "the answer to /v1/account/users/me holds no service credentials");
  EXPECT_THAT(SentTokens(), ElementsAre("expired-access-token", "revoked-renew-token", ""));
}

TEST_F(AccountApi, AFailedFirstReadIsTheError) {
  BlockTheProbe();
  // With discovery refused, the 502 is final and ends the read at its first GET: no renewal and no
  // second GET follow.
  transport_.Script(kSuggest, Answered(502));
  auto location = Build(kValid).GetSuggestedLocation();
  ASSERT_FALSE(location.has_value());
  EXPECT_THAT(transport_.SentLines(), ElementsAre(kSuggest));
}

TEST_F(AccountApi, TheLocationListCarriesTheCountryOnlyWhileOneIsHeld) {
  // Keyed with the query: a list request carrying it where it should not
  // (or lacking it) goes unanswered.
  transport_.Script("GET /v1/server/clusters/generic", Answered(200, kGenericList));
  transport_.Script("GET /v1/server/clusters/double?countryCode=DE", Answered(200, kDoubleList));
  Api& account = Build(kValid);
  auto plain = account.GetLocations(LocationList::Ordinary);
  ASSERT_TRUE(plain.has_value()) << plain.error().Text();
  ASSERT_EQ(plain->size(), 4u);
  EXPECT_EQ((*plain)[0].id, "de-fra");
  // Recorded after the Api was built, so the next list shows that the country is looked up when a
  // request is made and not when the Api is constructed.
  Http().RecordRestrictedNetwork("DE");
  auto multi = account.GetLocations(LocationList::MultiHop);
  ASSERT_TRUE(multi.has_value()) << multi.error().Text();
  ASSERT_EQ(multi->size(), 1u);
  // Checked with ASSERT because the next line follows the pointer.
  ASSERT_NE((*multi)[0].transitLocation, nullptr);
  EXPECT_EQ((*multi)[0].transitLocation->id, "ch-zrh-de");
  EXPECT_THAT(transport_.SentLines(), ElementsAre("GET /v1/server/clusters/generic", "GET /v1/server/clusters/generic",
                                                  "GET /v1/server/clusters/double?countryCode=DE",
                                                  "GET /v1/server/clusters/double?countryCode=DE"));
}

// The parameter is the number of bytes the transport hands over at a time.
class LongList : public AccountApi, public testing::WithParamInterface<std::size_t> {};

TEST_P(LongList, ArrivesInPiecesAndDecodesWhole) {
  Json list = Json::array();
  for (int i = 0; i < 3000; ++i) list.push_back({{"id", "loc-" + std::to_string(i)}, {"country", "Land \u00e9"}});
  // The list is the second answer, since the first GET of a read serves the token check and its
  // body is not decoded. The "[]" there would show as an empty result if the wrong answer were
  // read.
  transport_.Script("GET /v1/server/clusters/generic", {Answered(200, "[]"), Answered(200, DumpJson(list))});
  transport_.pieceSize = GetParam();
  auto locations = Build(kValid).GetLocations(LocationList::Ordinary);
  ASSERT_TRUE(locations.has_value()) << locations.error().Text();
  ASSERT_EQ(locations->size(), 3000u);
  // First and last entry together show that the order is kept and that the final piece is not
  // lost.
  EXPECT_EQ(locations->front().id, "loc-0");
  EXPECT_EQ(locations->back().id, "loc-2999");
  EXPECT_EQ(locations->back().country, "Land \u00e9");
}

// One byte splits every token and the two bytes of the "é"; 16 KiB is a
// piece as libcurl hands it on.
INSTANTIATE_TEST_SUITE_P(PieceSizes, LongList, testing::Values(1, 7, 16 * 1024));

// The second GET is answered 503 with a body that is itself a valid list, then repeated on the
// discovered address. A decoder not reset in between would return two locations or fail, instead
// of the single de-fra.
TEST_F(AccountApi, ABlockedListAnswerLeavesNothingInTheRepeatedOne) {
  transport_.Script(
      "GET /v1/server/clusters/generic",
      {Answered(200, "[]"), Answered(503, R"([{"id":"from-the-block-page"}])"), Answered(200, R"([{"id":"de-fra"}])")});
  // On the discovered address the service is asked whether the network is restricted.
  transport_.Script(kStatusCheck, Answered(200, kConnectionStatusAnswer));
  // Small pieces spread the block page's body over several deliveries, so that it could leave a
  // half-read state behind.
  transport_.pieceSize = 5;
  auto locations = Build(kValid).GetLocations(LocationList::Ordinary);
  ASSERT_TRUE(locations.has_value()) << locations.error().Text();
  ASSERT_EQ(locations->size(), 1u);
  EXPECT_EQ(locations->front().id, "de-fra");
  EXPECT_EQ(probe_.queries, 1);
  // The two GETs go to the default address; the repeat of the second and the status check go to
  // the discovered one.
  EXPECT_THAT(Hosts(), ElementsAre(testing_support::kDefaultBaseUrl, testing_support::kDefaultBaseUrl,
                                   kDiscoveredBaseUrl, kDiscoveredBaseUrl));
}

// Each record costs memory, so a list longer than any real one is refused
// rather than held; up to the cap it is read whole.
TEST_F(AccountApi, AListLongerThanTheCapIsAnError) {
  // Builds a list of that many empty objects: 3 gives [{},{},{}]. The first is written
  // unconditionally, so the length must be at least 1.
  const auto listOf = [](std::size_t length) {
    std::string text = "[{}";
    for (std::size_t i = 1; i < length; ++i) text += ",{}";
    return text + "]";
  };
  // Each read takes two answers, "[]" for its first GET and the long list for its second: the
  // first read gets a list exactly at the cap, the second one entry more.
  transport_.Script("GET /v1/server/clusters/generic",
                    {Answered(200, "[]"), Answered(200, listOf(constants::kMaxListLength)), Answered(200, "[]"),
                     Answered(200, listOf(constants::kMaxListLength + 1))});
  Api& lists = Build(kValid);
  auto full = lists.GetLocations(LocationList::Ordinary);
  ASSERT_TRUE(full.has_value()) << full.error().Text();
  EXPECT_EQ(full->size(), constants::kMaxListLength);
  auto over = lists.GetLocations(LocationList::Ordinary);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().Text(), "the answer to /v1/server/clusters/generic lists more than 200000 entries");
}

// The text breaks off after one complete entry. That entry is dropped too, so a caller gets the
// whole list or an empty one, and no error, unlike the single records in UnusableAnswer.
TEST_F(AccountApi, ALocationListThatIsNotJsonReadsAsEmpty) {
  transport_.Script("GET /v1/server/clusters/generic", {Answered(200, "[]"), Answered(200, R"([{"id":"a"},{"id")")});
  auto locations = Build(kValid).GetLocations(LocationList::Ordinary);
  ASSERT_TRUE(locations.has_value()) << locations.error().Text();
  EXPECT_TRUE(locations->empty());
}

TEST_F(AccountApi, TheSuggestionAndTheArchiveAreRead) {
  // The length is given because the bytes include zeros, at which a plain C string would end: 6
  // bytes up to the second zero and 14 of text make 20.
  const std::string archiveBytes("PK\x03\x04\0\0 archive bytes", 20);
  transport_.Script(kSuggest, Answered(200, kSuggestedAnswer));
  transport_.Script("GET /v1/server/configurations/de-fra", Answered(200, archiveBytes));
  Api& account = Build(kValid);
  auto suggested = account.GetSuggestedLocation();
  ASSERT_TRUE(suggested.has_value()) << suggested.error().Text();
  EXPECT_EQ(suggested->connectionName, "de-fra");
  auto archive = account.DownloadConfiguration(*suggested);
  ASSERT_TRUE(archive.has_value()) << archive.error().Text();
  EXPECT_EQ(*archive, archiveBytes);
  // Two reads with two GETs each.
  EXPECT_EQ(transport_.sent.size(), 4u);
  EXPECT_EQ(transport_.sent.back().Line(), "GET /v1/server/configurations/de-fra");
}

TEST_F(AccountApi, AnArchiveCutShortIsNeverHandedOn) {
  BlockTheProbe();
  // The transport reports a body cut short as a failed exchange.
  transport_.Script("GET /v1/server/configurations/de-fra", {Answered(200, "PK"), kNoAnswer});
  Location location;
  location.id = "de-fra";
  auto archive = Build(kValid).DownloadConfiguration(location);
  ASSERT_FALSE(archive.has_value());
}

struct UnusableRecord {
  const char* name;
  const char* request;
  // The reads return different record types, so a plain function that reduces them to a Status
  // lets one table hold both.
  Status (*read)(Api& account);
  std::string body;
  std::string error;
};

// Only whether a read failed, and why.
template <class Record>
Status OutcomeOf(const Result<Record>& read) {
  if (!read) return std::unexpected(read.error());
  return {};
}
Status ReadAccount(Api& account) { return OutcomeOf(account.GetMe()); }
Status ReadSuggestion(Api& account) { return OutcomeOf(account.GetSuggestedLocation()); }

// GoogleTest finds this overload through the namespace of the type and prints the case by name in
// place of its raw bytes.
void PrintTo(const UnusableRecord& record, std::ostream* out) { *out << record.name; }

class UnusableAnswer : public AccountApi, public testing::WithParamInterface<UnusableRecord> {};

// Taken as read, such an answer would have the sign-in store empty service
// credentials, or the download ask for no location.
TEST_P(UnusableAnswer, IsAFailedRead) {
  // A single scripted answer serves both GETs of the read.
  transport_.Script(GetParam().request, Answered(200, GetParam().body));
  auto read = GetParam().read(Build(kValid));
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().Text(), GetParam().error);
  EXPECT_EQ(read.error().Kind(), ErrorKind::TextHidden);
}

// Both errors start with the path asked, followed by ": " and the parse error, or by what the
// parsed record lacks.
const std::string kAccountAnswer = "the answer to /v1/account/users/me";
const std::string kSuggestionAnswer = "the answer to /v1/server/suggest";

// Three grades of unusable answer. Text that does not parse gives "invalid JSON", with a text of
// its own for an empty body. JSON that parses but lacks what is needed gives "holds no ...": null
// does, and so does an empty username, which counts as missing. The id inside a list does not
// count either, because the record itself must be the object.
INSTANTIATE_TEST_SUITE_P(
    Answers, UnusableAnswer,
    testing::Values(
        UnusableRecord{"AccountNotJson", kMe, ReadAccount, "<html>", kAccountAnswer + ": invalid JSON"},
        UnusableRecord{"AccountEmpty", kMe, ReadAccount, "", kAccountAnswer + ": unexpected end of JSON input"},
        UnusableRecord{"AccountNull", kMe, ReadAccount, "null", kAccountAnswer + " holds no service credentials"},
        UnusableRecord{"AccountWithoutPassword", kMe, ReadAccount,
                       R"({"email":"demo@example.com","serviceCredentials":{"username":"svc-demo"}})",
                       kAccountAnswer + " holds no service credentials"},
        UnusableRecord{"AccountWithoutUsername", kMe, ReadAccount,
                       R"({"serviceCredentials":{"password":"svc-secret","username":""}})",
                       kAccountAnswer + " holds no service credentials"},
        UnusableRecord{"SuggestionNotJson", kSuggest, ReadSuggestion, R"({"id":"de-fra")",
                       kSuggestionAnswer + ": invalid JSON"},
        UnusableRecord{"SuggestionWithoutId", kSuggest, ReadSuggestion,
                       R"({"connectionName":"de-fra","country":"Germany"})",
                       kSuggestionAnswer + " holds no location id"},
        UnusableRecord{"SuggestionList", kSuggest, ReadSuggestion, R"([{"id":"de-fra"}])",
                       kSuggestionAnswer + " holds no location id"}),
    [](const auto& testCase) { return testCase.param.name; });

// restricted is expected both in the answer returned and in the recorded state; countryCode is the
// one the state holds afterwards.
struct StatusAnswer {
  const char* name;
  std::string body;
  bool restricted;
  std::string countryCode;
};

class ConnectionStatus : public AccountApi, public testing::WithParamInterface<StatusAnswer> {};

TEST_P(ConnectionStatus, RecordsOnlyARestrictedNetwork) {
  transport_.Script(kStatusCheck, Answered(200, GetParam().body));
  // The earlier country makes the outcomes distinct: OLD means left alone, an empty text means
  // overwritten.
  StartWith(R"({"countryCode":"OLD"})");
  Api& account = Build(kValid);
  auto info = account.CheckConnectionStatus();
  ASSERT_TRUE(info.has_value()) << info.error().Text();
  EXPECT_EQ(info->restricted, GetParam().restricted);
  EXPECT_EQ(State().restricted, GetParam().restricted);
  EXPECT_EQ(State().countryCode, GetParam().countryCode);
  EXPECT_THAT(transport_.SentLines(), ElementsAre(kStatusCheck));
  // Although a valid pair is stored, the status request carries no token, and it is sent once,
  // without the double GET of the authorized reads.
  EXPECT_EQ(transport_.sent[0].token, "");
}

// A restricted answer replaces the country even when it names none, so OLD becomes empty. An
// unrestricted one changes nothing, although it names DE. Text that does not parse, such as the
// object lacking its closing brace, still makes the call succeed and reads as not restricted.
INSTANTIATE_TEST_SUITE_P(
    Answers, ConnectionStatus,
    testing::Values(StatusAnswer{"RestrictedWithCountry", R"({"restricted":true,"countryCode":"DE"})", true, "DE"},
                    StatusAnswer{"RestrictedWithoutCountry", R"({"restricted":true})", true, ""},
                    StatusAnswer{"NotRestricted", R"({"restricted":false,"countryCode":"DE"})", false, "OLD"},
                    StatusAnswer{"NotJson", "<html>", false, "OLD"},
                    StatusAnswer{"RestrictedCutShort", R"({"restricted":true,"countryCode":"DE")", false, "OLD"}),
    [](const auto& testCase) { return testCase.param.name; });

TEST_F(AccountApi, AFailedStatusRequestIsTheContextError) {
  BlockTheProbe();
  transport_.Script(kStatusCheck, kNoAnswer);
  auto info = Build().CheckConnectionStatus();
  ASSERT_FALSE(info.has_value());
  // The discovery's own error is replaced by this text, whereas the sign-in returns the discovery
  // error as it is.
  EXPECT_EQ(info.error().Text(), "Trouble getting connection status");
  EXPECT_EQ(info.error().Kind(), ErrorKind::StatusUnavailable);
}

TEST_F(AccountApi, StatusChecksFollowSignInRenewalAndReadsWhileOnAndNotRestricted) {
  transport_.Script(kLogin, Answered(200, kTokensAnswer));
  transport_.Script(kRenew, Answered(200, kTokensAnswer));
  transport_.Script(kMe, Answered(200, kMeAnswer));
  // This answer has no restricted key, so the network stays unrestricted and the later calls go on
  // checking.
  transport_.Script(kStatusCheck, Answered(200, kConnectionStatusAnswer));
  StartWith(R"({"on":true})");
  Api& account = Build();
  ASSERT_TRUE(account.Login("demo@example.com", "demo-password"));
  ASSERT_TRUE(account.RenewTokens());
  ASSERT_TRUE(account.GetMe());
  // One check follows each call, not each request: the two GETs of the account read share the last
  // one.
  EXPECT_THAT(transport_.SentLines(), ElementsAre(kLogin, kStatusCheck, kRenew, kStatusCheck, kMe, kMe, kStatusCheck));
}

// The connection status tells which way this machine's traffic goes now: a
// connection opened earlier, before a tunnel came up say, may go another.
TEST_F(AccountApi, OnlyTheConnectionStatusIsAskedOnANewConnection) {
  transport_.Script(kLogin, Answered(200, kTokensAnswer));
  transport_.Script(kMe, Answered(200, kMeAnswer));
  transport_.Script(kStatusCheck, Answered(200, kConnectionStatusAnswer));
  StartWith(R"({"on":true})");
  Api& account = Build();
  ASSERT_TRUE(account.Login("demo@example.com", "demo-password"));
  ASSERT_TRUE(account.GetMe());
  ASSERT_TRUE(account.CheckConnectionStatus());
  EXPECT_THAT(transport_.SentLines(), ElementsAre(kLogin, kStatusCheck, kMe, kMe, kStatusCheck, kStatusCheck));
  // The entries match the lines above in order: the three status checks, at positions 2, 5 and 6,
  // ask for a new connection, while the sign-in and the two account GETs do not.
  EXPECT_THAT(FreshConnections(), ElementsAre(false, true, false, false, true, true));
}

// The renewal ends with a check of its own before the second GET, and the read adds another at its
// end, so a single read leads to two.
TEST_F(AccountApi, ARenewalInsideAReadChecksTwice) {
  transport_.Script(kSuggest, {Answered(401, kUnauthorizedAnswer), Answered(200, kSuggestedAnswer)});
  transport_.Script(kRenew, Answered(200, kTokensAnswer));
  transport_.Script(kStatusCheck, Answered(200, kConnectionStatusAnswer));
  StartWith(R"({"on":true})");
  Api& account = Build(kExpired);
  ASSERT_TRUE(account.GetSuggestedLocation());
  EXPECT_THAT(transport_.SentLines(), ElementsAre(kSuggest, kRenew, kStatusCheck, kSuggest, kStatusCheck));
}

TEST_F(AccountApi, NoStatusCheckOnceRestrictedOrWhileOff) {
  transport_.Script(kStatusCheck, Answered(200, R"({"restricted":true,"countryCode":"DE"})"));
  // The second read's first request looks blocked: discovery turns the
  // fallback on.
  transport_.Script(kMe, {Answered(200, kMeAnswer), Answered(200, kMeAnswer), Answered(503), Answered(200, kMeAnswer)});
  Api& account = Build(kValid);
  // Takes the first two scripted answers. The 503 is thus met by the next read, and the last
  // answer serves the requests after it.
  ASSERT_TRUE(account.GetMe());  // off: no check
  ASSERT_TRUE(account.GetMe());  // on: one check, which reports restricted
  ASSERT_TRUE(account.GetMe());  // restricted: no check
  EXPECT_TRUE(State().restricted);
  EXPECT_EQ(State().countryCode, "DE");
  // The first read sends two GETs. The second sends three, as the one answered 503 is repeated,
  // and then the check. The third sends two, and no check follows now that restricted is set.
  EXPECT_THAT(transport_.SentLines(), ElementsAre(kMe, kMe, kMe, kMe, kMe, kStatusCheck, kMe, kMe));
}

TEST_F(AccountApi, TheDiscoveryInsideARequestTurnsTheChecksOn) {
  // The 503 makes discovery find another address, where the same sign-in is sent again and gets
  // its pair.
  transport_.Script(kLogin, {Answered(503), Answered(200, R"({"token":"t","renewToken":"r"})")});
  transport_.Script(kStatusCheck, Answered(200, kConnectionStatusAnswer));
  ASSERT_TRUE(Build().Login("demo@example.com", "demo-password"));
  // The fallback was off when the call began. The check at its end looks at the state as it is
  // then, so it is sent, and to the discovered address.
  EXPECT_TRUE(State().on);
  EXPECT_FALSE(State().restricted);
  EXPECT_THAT(transport_.SentLines(), ElementsAre(kLogin, kLogin, kStatusCheck));
  EXPECT_EQ(Hosts().back(), kDiscoveredBaseUrl);
  EXPECT_EQ(ReadFile(TokensFile()), "t\nr\n");
}

}  // namespace
}  // namespace vanectl
