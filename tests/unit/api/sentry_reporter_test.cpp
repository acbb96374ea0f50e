/*
 * Checks how an error text is reported to a Sentry collector: the DSN is parsed into a URL and a
 * public key, the text is wrapped in a three-line envelope, and the envelope is posted. The parser
 * and the builder are tested by themselves first, then SentryReporter as a whole over a scripted
 * transport whose requests are logged. Two rules run through the delivery tests: the secret half
 * of the DSN never leaves the program, and a report that cannot be sent stays silent.
 */
#include "api/sentry_reporter.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "api/support/api_fixture.hpp"
#include "common/json.hpp"
#include "common/json_codec.hpp"
#include "support/fake_transport.hpp"

namespace vanectl {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing_support::FakeTransport;
using testing_support::RequestLog;

// The two keys differ, so a search for the secret one cannot hit the public one by chance.
const std::string kPublicKey = "0123456789abcdef0123456789abcdef";
const std::string kSecretKey = "fedcba9876543210fedcba9876543210";
const std::string kDsn = "https://" + kPublicKey + ":" + kSecretKey + "@errors.ostrevane.com/42";

// Returns the pieces that end in a line break and drops anything after the last one: "a\nb\n"
// gives a and b, "a\nb" gives only a. An envelope without its final line break would thus come out
// a line short.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// The project number 42 moves from the end of the DSN into the middle of the envelope URL. The
// refused texts lack, in turn, everything, the https scheme, the key, the project and the host.
TEST(ReportDsn, KeepsThePublicKeyAndDropsTheSecret) {
  auto destination = ParseDsn(kDsn);
  ASSERT_TRUE(destination.has_value());
  EXPECT_EQ(destination->envelopeUrl, "https://errors.ostrevane.com/api/42/envelope/");
  EXPECT_EQ(destination->publicKey, kPublicKey);
  for (const char* bad : {"", "http://k@h/1", "https://h/1", "https://k@h", "https://k@/1",
                          // A second "@": URL readers take the text before it as part of the secret.
                          "https://pub:s@cret@h/1", "https://pubAsec@eexample:8ec@eexamp443/relay/6"}) {
    EXPECT_FALSE(ParseDsn(bad).has_value()) << bad;
  }
}

// An envelope is a header line, an item line and the event itself. The message ends in a line
// break on purpose: JSON must escape it, or the event would spread over two lines and the count of
// three would fail.
TEST(ReportEnvelope, HoldsOneEventWithTheErrorTextAndRelease) {
  std::string envelope = BuildEnvelope("abc", "2026-01-01T00:00:00Z", "vanectl@1.1.0", "Bad \"credentials\"\n");
  std::vector<std::string> lines = Lines(envelope);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(envelope.back(), '\n');
  Json header = Json::parse(lines[0]);
  Json item = Json::parse(lines[1]);
  Json event = Json::parse(lines[2]);
  EXPECT_EQ(header["event_id"], "abc");
  EXPECT_EQ(header["sent_at"], "2026-01-01T00:00:00Z");
  EXPECT_EQ(item["type"], "event");
  // The length covers the bytes of the event line without its line break.
  EXPECT_EQ(item["length"], lines[2].size());
  EXPECT_EQ(event["message"], "Bad \"credentials\"\n");
  EXPECT_EQ(event["release"], "vanectl@1.1.0");
  EXPECT_EQ(event["event_id"], "abc");
  EXPECT_EQ(event["level"], "error");
}

class ReportDelivery : public testing::Test {
 protected:
  ReportDelivery() {
    transport_.Script("POST https://errors.ostrevane.com/api/42/envelope/", testing_support::Answered(200));
  }

  FakeTransport transport_;
  // The log wraps the transport and holds on to it, so it is declared second: members are built in
  // order of declaration and destroyed in reverse.
  RequestLog log_{transport_};
};

TEST_F(ReportDelivery, SendsOneEnvelopeAuthenticatedByThePublicKeyOnly) {
  SentryReporter reporter(log_, {.release = "vanectl@1.1.0", .dsn = kDsn});
  reporter.Send("Bad credentials");

  ASSERT_EQ(log_.requests.size(), 1u);
  const HttpRequest& request = log_.requests[0];
  EXPECT_EQ(request.method, HttpRequest::Method::Post);
  EXPECT_EQ(request.url, "https://errors.ostrevane.com/api/42/envelope/");
  EXPECT_EQ(request.contentType, "application/x-sentry-envelope");
  // Asserted, not merely expected, because extraHeaders[0] is read further down. The public key
  // travels in this header, and the bearer token stays empty.
  ASSERT_THAT(request.extraHeaders, ElementsAre("X-Sentry-Auth: Sentry sentry_version=7, sentry_key=" + kPublicKey +
                                                ", sentry_client=vanectl/" + std::string(constants::kVersion)));
  EXPECT_EQ(request.timeout, constants::kReportTimeout);
  EXPECT_EQ(transport_.sent.at(0).token, "");

  std::vector<std::string> lines = Lines(request.body);
  ASSERT_EQ(lines.size(), 3u) << request.body;
  Json header = Json::parse(lines[0]);
  Json event = Json::parse(lines[2]);
  EXPECT_EQ(event["message"], "Bad credentials");
  EXPECT_EQ(event["release"], "vanectl@1.1.0");
  // A fresh id and the time of sending, as the collector files events by them.
  const std::string id = event["event_id"];
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{32}"))) << id;
  // The id and the time appear in both the envelope header and the event, and the two must agree.
  EXPECT_EQ(header["event_id"], id);
  const std::string timestamp = event["timestamp"];
  EXPECT_TRUE(std::regex_match(timestamp, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"))) << timestamp;
  EXPECT_EQ(header["sent_at"], timestamp);

  // Looks for the secret key in each place where the request carries text: the URL, the body and
  // the extra header.
  for (const std::string& part : {request.url, request.body, request.extraHeaders[0]}) {
    EXPECT_THAT(part, Not(HasSubstr(kSecretKey)));
  }
}

// One reporter sends twice, so an id made once in the constructor and reused would be caught here.
TEST_F(ReportDelivery, EveryReportIsItsOwnEvent) {
  SentryReporter reporter(log_, {.release = "vanectl@1.1.0", .dsn = kDsn});
  reporter.Send("first");
  reporter.Send("second");
  ASSERT_EQ(log_.requests.size(), 2u);
  Json first = Json::parse(Lines(log_.requests[0].body).at(2));
  Json second = Json::parse(Lines(log_.requests[1].body).at(2));
  EXPECT_EQ(first["message"], "first");
  EXPECT_EQ(second["message"], "second");
  EXPECT_NE(first["event_id"], second["event_id"]);
}

// A bad DSN shows neither in the constructor nor in Send: the reporter can still be built and
// called, and no request is made.
TEST_F(ReportDelivery, ADsnThatCannotBeParsedSendsNothing) {
  for (const char* dsn : {"", "http://k@h/1"}) {
    SentryReporter reporter(log_, {.release = "vanectl@1.1.0", .dsn = dsn});
    reporter.Send("Bad credentials");
  }
  EXPECT_TRUE(log_.requests.empty());
}

TEST_F(ReportDelivery, AFailedDeliveryShowsNothing) {
  FakeTransport unreachable;  // nothing scripted: every exchange fails
  SentryReporter reporter(unreachable, {.release = "vanectl@1.1.0", .dsn = kDsn});
  // Both streams are captured around Send alone. A user who already sees the original error should
  // not get a second one about the report.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  reporter.Send("Bad credentials");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Proves that a delivery was tried and failed; a reporter that sent nothing would be just as
  // quiet.
  EXPECT_EQ(unreachable.sent.size(), 1u);
}

}  // namespace
}  // namespace vanectl
