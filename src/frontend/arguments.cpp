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

Result<Arguments> ReadArguments(std::span<const OptionSpec> options, std::span<const std::string> words) {
  Arguments read;
  if (options.empty()) return read;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (!word.starts_with('-') || word == "-") {
      read.operands.push_back(word);
      continue;
    }
    const std::string_view name = std::string_view(word).substr(0, word.find('='));
    const auto spec = std::ranges::find(options, name, &OptionSpec::name);
    if (spec == options.end()) return Misuse("Unknown option: " + Printable(name));
    if (spec->value.empty()) {
      if (name.size() != word.size()) return Misuse("The option " + std::string(name) + " takes no value");
      read.options.emplace_back(spec->name, "");
    } else if (name.size() != word.size()) {
      read.options.emplace_back(spec->name, word.substr(name.size() + 1));
    } else if (i + 1 < words.size()) {
      read.options.emplace_back(spec->name, words[++i]);
    } else {
      return Misuse("The option " + std::string(name) + " needs a value: " + std::string(name) + " " +
                    std::string(spec->value));
    }
  }
  return read;
}

}  // namespace vanectl
