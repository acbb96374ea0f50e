#include "frontend/arguments.hpp"

#include <algorithm>

#include "common/text.hpp"

namespace vanectl {

namespace {

std::unexpected<Error> Misuse(std::string text) { return Fail(std::move(text), ErrorKind::Usage); }

}  // namespace

bool Arguments::Has(std::string_view name) const { return ValueOf(name).has_value(); }

std::optional<std::string> Arguments::ValueOf(std::string_view name) const {
  const auto found = std::ranges::find(options, name, &std::pair<std::string_view, std::string>::first);
  if (found == options.end()) return std::nullopt;
  return found->second;
}

std::optional<std::string> Arguments::FirstOperand() const {
  if (operands.empty()) return std::nullopt;
  return operands.front();
}

Result<Arguments> ReadArguments(std::span<const CommandOption> options, std::span<const std::string> words) {
  Arguments read;
  if (options.empty()) return read;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (!word.starts_with('-') || word == "-") {
      read.operands.push_back(word);
      continue;
    }
    const std::string_view name = std::string_view(word).substr(0, word.find('='));
    const auto known = std::ranges::find(options, name, &CommandOption::name);
    if (known == options.end()) return Misuse("Unknown option: " + Printable(name));
    if (known->value.empty()) {
      if (name.size() != word.size()) return Misuse("The option " + std::string(name) + " takes no value");
      read.options.emplace_back(known->name, "");
    } else if (name.size() != word.size()) {
      read.options.emplace_back(known->name, word.substr(name.size() + 1));
    } else if (i + 1 < words.size()) {
      read.options.emplace_back(known->name, words[++i]);
    } else {
      return Misuse("The option " + std::string(name) + " needs a value: " + std::string(name) + " " +
                    std::string(known->value));
    }
  }
  return read;
}

}  // namespace vanectl
