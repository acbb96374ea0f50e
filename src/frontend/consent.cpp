#include "frontend/consent.hpp"

#include "common/text.hpp"
#include "frontend/answers.hpp"

namespace vanectl {

Result<ReportConsent> AskReportConsent(Console& console, const DataDirectory& dataDirectory,
                                       const ReportConsent& stored) {
  if (stored.monitorAgreed) return stored;
  console.PrintLine(
      "Ostrevane would like to send error reports to Ostrevane servers to improve our service and user "
      "experience. To disable error reporting, input the word (\"NO\") and press ENTER.");
  auto read = ReadAnswer(console, kConsentQuestion);
  if (!read) return std::unexpected(read.error());
  std::optional<std::string> answer = *read;
  if (!answer) return Fail("reading the error report consent: end of input");
  if (answer->ends_with('\r')) answer->pop_back();
  // Deliberately not trimmed: only the exact word turns reports off.
  const ReportConsent consent{.monitorErrors = ToLower(*answer) != "no", .monitorAgreed = true};
  (void)dataDirectory.SaveReportConsent(consent);  // unsaved, the question just comes again
  return consent;
}

}  // namespace vanectl
