#include "common/json_codec.hpp"

#include <algorithm>
#include <cctype>

#include "common/json_document_reader.hpp"

namespace vanectl {

namespace {

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](unsigned char x, unsigned char y) {
    return std::tolower(x) == std::tolower(y);
  });
}

}  // namespace

const Json* JsonFields::Find(std::string_view key) const {
  if (!value_.is_object()) return nullptr;
  const auto& members = value_.get_ref<const Json::object_t&>();
  for (const auto& [name, value] : members) {
    if (name == key) return &value;
  }
  for (auto member = members.rbegin(); member != members.rend(); ++member) {
    if (EqualIgnoringCase(member->first, key)) return &member->second;
  }
  return nullptr;
}

void JsonFields::Read(std::string_view key, std::string& field) const {
  if (const Json* value = Find(key); value != nullptr && value->is_string()) field = value->get<std::string>();
}

void JsonFields::Read(std::string_view key, bool& field) const {
  if (const Json* value = Find(key); value != nullptr && value->is_boolean()) field = value->get<bool>();
}

void JsonFields::Read(std::string_view key, std::optional<Json>& field) const {
  const Json* value = Find(key);
  if (value == nullptr) return;
  if (value->is_null()) {
    field.reset();
  } else {
    field = *value;
  }
}

JsonObjectBuilder& JsonObjectBuilder::Put(std::string_view key, const std::string& value, bool omitEmpty) {
  if (!(omitEmpty && value.empty())) object_[std::string(key)] = value;
  return *this;
}

JsonObjectBuilder& JsonObjectBuilder::Put(std::string_view key, bool value, bool omitEmpty) {
  if (!(omitEmpty && !value)) object_[std::string(key)] = value;
  return *this;
}

JsonObjectBuilder& JsonObjectBuilder::Put(std::string_view key, Json value) {
  object_[std::string(key)] = std::move(value);
  return *this;
}

Error JsonSyntaxError(bool emptyText) {
  return Error(emptyText ? "unexpected end of JSON input" : "invalid JSON");
}

Result<Json> ParseJson(std::string_view text) {
  std::optional<Json> value = JsonDocumentReader().Read(text);
  if (!value) return std::unexpected(JsonSyntaxError(text.empty()));
  return std::move(*value);
}

std::string DumpJson(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace vanectl
