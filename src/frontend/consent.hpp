// The question whether error reports may be sent, asked until answered.
#pragma once

#include "common/error.hpp"
#include "frontend/session.hpp"

namespace vanectl {

// Asks unless answered before and stores the answer; only the exact word
// "no", in any letter case, turns reports off. Fails when standard input has
// no answer to give: nothing is stored and the next run asks again.
Status AskReportConsent(Session& session);

}  // namespace vanectl
