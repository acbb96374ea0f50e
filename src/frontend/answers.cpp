#include "frontend/answers.hpp"

namespace vanectl {

namespace {

Result<std::optional<std::string>> Answered(const Console& console, std::optional<std::string> line,
                                            const Question& question) {
  if (!line && !console.IsTerminal()) return std::unexpected(Unanswered(question));
  return line;
}

}  // namespace

Error Unanswered(const Question& question) {
  return Error(
      "Standard input has ended before " + std::string(question.what) + " was given.\n" + std::string(question.remedy),
      ErrorKind::Usage);
}

Result<std::optional<std::string>> ReadAnswer(Console& console, const Question& question) {
  return Answered(console, console.ReadLine(), question);
}

Result<std::optional<std::string>> ReadSecretAnswer(Console& console, const Question& question) {
  return Answered(console, console.ReadPassword(), question);
}

}  // namespace vanectl
