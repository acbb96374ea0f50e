// The two tables that turn the published reverse name of the lookup address
// into an API host name: digits to characters, region token to suffix.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <variant>

#include "common/error.hpp"

namespace vanectl {

class Cypher {
 public:
  // One digit's entry: a fixed text, or a table picked by the next digit.
  using SubTable = std::map<std::string, std::string, std::less<>>;
  using Entry = std::variant<std::string, SubTable>;
  using DigitTable = std::map<std::string, Entry, std::less<>>;
  using RegionTable = std::map<std::string, std::string, std::less<>>;

  Cypher(DigitTable digitTable, RegionTable regionTable);

  // Decodes a digit string. A sub-table digit consumes the digit after it,
  // so a string that ends with one, or holds a character the table lacks,
  // is an error rather than a guessed name.
  Result<std::string> DecodeDigits(std::string_view digits) const;

  // The domain suffix of a region token (exact, case-sensitive); the error
  // "Undefined error." when the table lacks it.
  Result<std::string> RegionSuffix(std::string_view token) const;

 private:
  DigitTable digitTable_;
  RegionTable regionTable_;
};

// The tables the service publishes its names with.
Cypher LoadCypher();

}  // namespace vanectl
