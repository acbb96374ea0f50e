#include "api/sntp_probe.hpp"

#include <gtest/gtest.h>

#include "api/support/sntp_responder.hpp"

namespace vanectl {
namespace {

using testing_support::SntpResponder;
using Answer = SntpResponder::Answer;

TimeProbeSettings Local(unsigned short port) {
  return TimeProbeSettings{.host = "127.0.0.1", .port = port, .timeout = std::chrono::milliseconds(300)};
}

TEST(TimeProbe, AcceptsASynchronisedServerAndAsksAsAVersion4Client) {
  SntpResponder server(Answer::Valid);
  auto probe = SntpProbe(Local(server.Port())).Query();
  EXPECT_TRUE(probe.has_value()) << probe.error().Text();
  EXPECT_EQ(server.Queries(), 1);
  EXPECT_EQ(server.LastHeader(), (0 << 6) | (4 << 3) | 3);
}

struct RefusedCase {
  Answer answer;
  std::string error;
};

class RefusedAnswer : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedAnswer, IsAnError) {
  SntpResponder server(GetParam().answer);
  auto probe = SntpProbe(Local(server.Port())).Query();
  ASSERT_FALSE(probe.has_value());
  EXPECT_EQ(probe.error().Text(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(Answers, RefusedAnswer,
                         testing::Values(RefusedCase{Answer::Unsynchronised,
                                                     "ntp: server not synchronised (leap indicator alarm)"},
                                         RefusedCase{Answer::ClientMode, "ntp: invalid mode in reply"},
                                         RefusedCase{Answer::StratumZero, "ntp: server not synchronised (stratum 0)"},
                                         RefusedCase{Answer::WrongOrigin, "ntp: reply does not answer our query"},
                                         RefusedCase{Answer::ZeroTransmit, "ntp: reply carries no transmit time"}));

TEST(TimeProbe, SilenceEndsWithTheTimeOut) {
  SntpResponder server(Answer::Silence);
  auto probe = SntpProbe(Local(server.Port())).Query();
  ASSERT_FALSE(probe.has_value());
  EXPECT_EQ(probe.error().Text(), "ntp: read 127.0.0.1:" + std::to_string(server.Port()) + ": i/o timeout");
}

TEST(TimeProbe, AReplyFromAnotherAddressIsNeverRead) {
  SntpResponder server(Answer::FromElsewhere);
  auto probe = SntpProbe(Local(server.Port())).Query();
  ASSERT_FALSE(probe.has_value());
  EXPECT_EQ(probe.error().Text(), "ntp: read 127.0.0.1:" + std::to_string(server.Port()) + ": i/o timeout");
  EXPECT_EQ(server.Queries(), 1);
}

TEST(TimeProbe, AClosedPortIsRefused) {
  unsigned short port;
  {
    SntpResponder gone(Answer::Silence);
    port = gone.Port();
  }
  auto probe = SntpProbe(Local(port)).Query();
  ASSERT_FALSE(probe.has_value());
  EXPECT_EQ(probe.error().Text(), "ntp: read 127.0.0.1:" + std::to_string(port) + ": Connection refused");
}

}  // namespace
}  // namespace vanectl
