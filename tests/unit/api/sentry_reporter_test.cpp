#include "api/sentry_reporter.hpp"

#include <gtest/gtest.h>

#include "common/json_codec.hpp"
#include "support/files.hpp"
#include "support/child_service.hpp"
#include "support/temp_dir.hpp"

namespace vanectl {
namespace {

using testing_support::ChildService;
using testing_support::ReadFile;
using testing_support::TempDir;

TEST(ReportDsn, KeepsThePublicKeyAndDropsTheSecret) {
  auto destination = ParseDsn(
      "https://0123456789abcdef0123456789abcdef:fedcba9876543210fedcba9876543210@errors.ostrevane.com/42");
  ASSERT_TRUE(destination.has_value());
  EXPECT_EQ(destination->envelopeUrl, "https://errors.ostrevane.com/api/42/envelope/");
  EXPECT_EQ(destination->publicKey, "0123456789abcdef0123456789abcdef");
  for (const char* bad : {"", "http://k@h/1", "https://h/1", "https://k@h", "https://k@/1"}) {
    EXPECT_FALSE(ParseDsn(bad).has_value()) << bad;
  }
}

TEST(ReportEnvelope, HoldsOneEventWithTheErrorTextAndRelease) {
  std::string envelope = BuildEnvelope("abc", "2026-01-01T00:00:00Z", "vanectl@1.1.0", "Bad \"credentials\"\n");
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = envelope.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(envelope.substr(start, end - start));
  }
  ASSERT_EQ(lines.size(), 3u);
  Json item = Json::parse(lines[1]);
  Json event = Json::parse(lines[2]);
  EXPECT_EQ(item["type"], "event");
  EXPECT_EQ(item["length"], lines[2].size());
  EXPECT_EQ(event["message"], "Bad \"credentials\"\n");
  EXPECT_EQ(event["release"], "vanectl@1.1.0");
  EXPECT_EQ(event["event_id"], "abc");
}

class ReportDelivery : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(std::system(("'" VANECTL_SOURCE_DIR "/tests/support/make-test-ca' '" + ca.path() +
                           "' localhost 127.0.0.1 >/dev/null")
                              .c_str()),
              0);
    collector = std::make_unique<ChildService>(
        std::vector<std::string>{"/usr/bin/python3", VANECTL_SOURCE_DIR "/tests/service/collector.py", "--port", "0",
                                 "--cert", ca / "server.crt", "--key", ca / "server.key", "--state-dir",
                                 state.path()},
        state / "collector.ready", state / "collector.log");
  }
  static TransportSettings Trusting(const std::string& caFile) {
    TransportSettings trust;
    trust.caFile = caFile;
    return trust;
  }
  std::string Dsn() const {
    return "https://0123456789abcdef0123456789abcdef:fedcba9876543210fedcba9876543210@127.0.0.1:" +
           collector->ReadyText() + "/42";
  }

  TempDir ca;
  TempDir state;
  std::unique_ptr<ChildService> collector;
};

TEST_F(ReportDelivery, SendsOneEnvelopeAuthenticatedByThePublicKeyOnly) {
  SentryReporter reporter(Trusting(ca / "ca.crt"));
  reporter.Send("before configuration");  // not configured: nothing goes out
  reporter.Configure({.release = "vanectl@1.1.0", .dsn = Dsn()});
  reporter.Send("Bad credentials");
  std::string log = ReadFile(state / "events.jsonl");
  ASSERT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  Json record = Json::parse(log.substr(0, log.find('\n')));
  EXPECT_EQ(record["project"], "42");
  EXPECT_EQ(record["event"]["message"], "Bad credentials");
  EXPECT_EQ(record["event"]["release"], "vanectl@1.1.0");
  std::string auth = record["auth"];
  EXPECT_NE(auth.find("sentry_key=0123456789abcdef0123456789abcdef"), std::string::npos);
  EXPECT_EQ(log.find("fedcba9876543210fedcba9876543210"), std::string::npos);
}

TEST_F(ReportDelivery, UntrustedCollectorGetsNothingAndNothingIsShown) {
  TempDir otherCa;
  ASSERT_EQ(std::system(("'" VANECTL_SOURCE_DIR "/tests/support/make-test-ca' '" + otherCa.path() +
                         "' localhost >/dev/null").c_str()),
            0);
  SentryReporter reporter(Trusting(otherCa / "ca.crt"));
  reporter.Configure({.release = "vanectl@1.1.0", .dsn = Dsn()});
  testing::internal::CaptureStdout();
  reporter.Send("Bad credentials");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(ReadFile(state / "events.jsonl"), "");
}

}  // namespace
}  // namespace vanectl
