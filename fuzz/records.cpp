// Every JSON record vanectl reads, the service's answers and the stored
// records alike, decoded from any text (DecodeJsonText), and those it
// writes encoded again (EncodeJsonText).
// Property: decoding never fails open. Text that is no JSON is an error and
// leaves the record as it was; otherwise the record is what a second reading
// of the text by the JSON library gives by the codec's rules (a value that
// is no object changes nothing, keys match exactly first and then ignoring
// ASCII case, a field of the wrong type keeps its value). A record of
// strings and bools, encoded and decoded again, is the same record.
#include <array>
#include <string>

#include "api/api_fallback.hpp"
#include "api/records.hpp"
#include "host/report_consent.hpp"
#include "support/harness.hpp"
#include "support/json_oracle.hpp"

namespace vanectl::fuzzing {
namespace {

template <class Record>
void CheckRecord(std::string_view text, bool startFilled) {
  const Record start = startFilled ? FilledRecord<Record>() : Record{};
  Record decoded = start;
  const bool read = DecodeJsonText(text, decoded).has_value();
  const std::optional<Json> reading = LibraryReading(text);
  Require(read == reading.has_value(), "a text is read exactly when it is JSON");
  if (!reading || !reading->is_object()) {
    Require(Describe(decoded) == Describe(start), "a text that is no JSON object leaves the record as it was");
    return;
  }
  Record expected = start;
  LibraryDecode(*reading, expected);
  Require(Describe(decoded) == Describe(expected), "each field holds what the second reading gives it");

  if constexpr (kWritable<Record>) {
    const std::string written = EncodeJsonText(decoded);
    Record again{};
    Require(DecodeJsonText(written, again).has_value(), "an encoded record is JSON");
    Require(Describe(again) == Describe(decoded), "an encoded record decodes to the same record");
  }
}

using Check = void (*)(std::string_view text, bool startFilled);

constexpr std::array<Check, 10> kChecks = {
    &CheckRecord<Tokens>,        &CheckRecord<LoginPayload>, &CheckRecord<OtpPayload>, &CheckRecord<ServiceCredentials>,
    &CheckRecord<UserService>,   &CheckRecord<Me>,           &CheckRecord<Location>,   &CheckRecord<UserInfo>,
    &CheckRecord<ReportConsent>, &CheckRecord<ApiFallback>,
};

}  // namespace
}  // namespace vanectl::fuzzing

// The first byte picks the record (its low four bits) and whether it starts
// empty or with a value in every field (bit 4); the rest is the text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vanectl::fuzzing;
  if (size == 0) return 0;
  const Check check = kChecks[(data[0] & 0x0FU) % kChecks.size()];
  check(AsText(data + 1, size - 1), (data[0] & 0x10U) != 0);
  return 0;
}
