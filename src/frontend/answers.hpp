// Answers read from standard input. On a terminal the end of the input is
// taken as each prompt has always taken it; without one nobody can type the
// answer any more, so the run ends at once and says how else to give it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/error.hpp"
#include "host/console.hpp"

namespace vanectl {

// A prompt's answer as its failure names it: what was asked, and how a run
// without a terminal can give it.
struct Question {
  std::string_view what;
  std::string_view remedy;
};

inline constexpr Question kConsentQuestion{
    "the answer to the error-report question",
    "Answer it on standard input: an empty line allows error reports, NO refuses them (echo NO | vanectl ...)."};
inline constexpr Question kEmailQuestion{"the account's e-mail address",
                                         "Give the e-mail address, the password and, when the account asks for "
                                         "one, the one-time code on standard input, one per line; the "
                                         "password may come from a file instead: vanectl login --password-file "
                                         "FILE."};
inline constexpr Question kPasswordQuestion{"the account's password", kEmailQuestion.remedy};
inline constexpr Question kCodeQuestion{"the one-time code", kEmailQuestion.remedy};
inline constexpr Question kMultiHopNoticeQuestion{"the line the MultiHop notice waits for",
                                                  "Give an empty line on standard input."};
inline constexpr Question kPageQuestion{"the line the next page of locations waits for",
                                        "Give one empty line per location listed, then the location's number."};
inline constexpr Question kLocationQuestion{
    "a location", "Give the location's number on standard input, after one empty line per location listed."};
inline constexpr Question kConnectionTypeQuestion{"the connection type",
                                                  "Give it on standard input: an empty line for UDP, 0 for TCP."};

// The failure of a run that needs `question` answered past the end of its
// input (on standard error, exit status 2).
Error Unanswered(const Question& question);

// The next line of standard input, or nullopt at its end on a terminal.
Result<std::optional<std::string>> ReadAnswer(Console& console, const Question& question);

// The same for the password, which a terminal does not echo.
Result<std::optional<std::string>> ReadSecretAnswer(Console& console, const Question& question);

}  // namespace vanectl
