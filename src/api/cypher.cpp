#include "api/cypher.hpp"

#include <utility>

namespace vanectl {

namespace {

Cypher::SubTable SubTableOf(std::string_view characters) {
  Cypher::SubTable table;
  for (char digit = '0'; digit <= '9'; ++digit) {
    table.emplace(std::string(1, digit), std::string(1, characters[static_cast<std::size_t>(digit - '0')]));
  }
  return table;
}

}  // namespace

Cypher::Cypher(DigitTable digitTable, RegionTable regionTable)
    : digitTable_(std::move(digitTable)), regionTable_(std::move(regionTable)) {}

Result<std::string> Cypher::DecodeDigits(std::string_view digits) const {
  std::string text;
  for (std::size_t pos = 0; pos < digits.size();) {
    auto entry = digitTable_.find(digits.substr(pos, 1));
    if (entry == digitTable_.end()) return Fail("coded name holds a character outside the digit table");
    if (const auto* fixed = std::get_if<std::string>(&entry->second)) {
      text += *fixed;
      pos += 1;
      continue;
    }
    if (pos + 1 == digits.size()) return Fail("coded name ends inside a two-digit code");
    const auto& sub = std::get<SubTable>(entry->second);
    if (auto picked = sub.find(digits.substr(pos + 1, 1)); picked != sub.end()) text += picked->second;
    pos += 2;
  }
  return text;
}

Result<std::string> Cypher::RegionSuffix(std::string_view token) const {
  auto found = regionTable_.find(token);
  if (found == regionTable_.end()) return Fail("Undefined error.");
  return found->second;
}

Cypher LoadCypher() {
  return Cypher(
      {
          {"0", "a"},
          {"1", "e"},
          {"2", "i"},
          {"3", "o"},
          {"4", "u"},
          {"5", "n"},
          {"6", "-"},
          {"7", SubTableOf("bcdfghjklm")},
          {"8", SubTableOf("pqrstvwxyz")},
          {"9", SubTableOf("0123456789")},
      },
      {
          {"eu-west", "com"}, {"eu-east", "net"},    {"eu-north", "se"},    {"eu-south", "it"},  {"us-west", "us"},
          {"us-east", "io"},  {"us-south", "org"},   {"ca-east", "ca"},     {"ca-west", "info"}, {"sa-east", "com.br"},
          {"sa-west", "cl"},  {"af-south", "co.za"}, {"af-north", "ma"},    {"me-east", "ae"},   {"me-west", "com.tr"},
          {"ap-south", "in"}, {"ap-east", "sg"},     {"ap-north", "co.jp"}, {"ap-west", "pk"},   {"oc-south", "com.au"},
      });
}

}  // namespace vanectl
