// The JSON document type vanectl writes with: request bodies and stored
// records are built as documents and written compactly. Reading goes
// through common/json_reader.hpp.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace vanectl {

// Objects keep their keys in the order they were put.
using Json = nlohmann::ordered_json;

// Compact JSON text; invalid UTF-8 is replaced rather than refused.
std::string DumpJson(const Json& value);

}  // namespace vanectl
