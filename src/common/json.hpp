// The JSON document type, and the error for text that is not JSON.
#pragma once

#include <nlohmann/json.hpp>

#include "common/error.hpp"

namespace vanectl {

// Objects keep their keys in the order they were read or put.
using Json = nlohmann::ordered_json;

// `emptyText`: there was no text at all, as opposed to text that is wrong.
Error JsonSyntaxError(bool emptyText);

}  // namespace vanectl
