// The words after the command word, read by the options the command takes.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.hpp"

namespace vanectl {

// An option of a command, as the help, the manual page and the completions
// name it.
struct CommandOption {
  std::string_view name;   // "--tcp"
  std::string_view value;  // what follows it ("FILE"); empty for a flag
};

struct Arguments {
  std::vector<std::string> operands;                              // the words that are no options, in order
  std::vector<std::pair<std::string_view, std::string>> options;  // name and value (empty for a flag)

  bool Has(std::string_view name) const;
  std::optional<std::string> ValueOf(std::string_view name) const;
  // The first operand; nullopt when there is none.
  std::optional<std::string> FirstOperand() const;
};

// `words` read by `options`: "--name VALUE" and "--name=VALUE" both give a
// value. A command that takes no options ignores its words, as it always
// has; one that takes some refuses a word starting with "-" that is none of
// them, and an option without its value.
Result<Arguments> ReadArguments(std::span<const CommandOption> options, std::span<const std::string> words);

}  // namespace vanectl
