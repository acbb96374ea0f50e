// The question whether error reports may be sent, asked until answered.
#pragma once

#include "common/error.hpp"
#include "host/console.hpp"
#include "host/data_directory.hpp"
#include "host/report_consent.hpp"

namespace vanectl {

// The consent this run goes by: `stored`, the record earlier runs left, when
// it holds an answer; otherwise the question is asked and the answer stored.
// Only the exact word "no", in any letter case, turns reports off. Fails when
// standard input has no answer to give: nothing is stored and the next run
// asks again.
Result<ReportConsent> AskReportConsent(Console& console, const DataDirectory& dataDirectory,
                                       const ReportConsent& stored);

}  // namespace vanectl
