#include "common/json_codec.hpp"

#include "common/json.hpp"

namespace vanectl {

void ReadMember(JsonValue value, std::string& member, int /*depth*/) {
  if (auto text = value.String()) member.assign(*text);
}

void ReadMember(JsonValue value, bool& member, int /*depth*/) {
  if (auto flag = value.Bool()) member = *flag;
}

void ReadMember(JsonValue value, std::optional<JsonText>& member, int /*depth*/) {
  if (value.IsNull()) {
    member.reset();
  } else {
    member = value.Text();
  }
}

void ReadMember(JsonValue value, JsonPresence& member, int /*depth*/) { member.present = !value.IsNull(); }

void JsonObjectWriter::Put(std::string_view key, bool omittedWhenEmpty, const std::string& value) {
  if (!(omittedWhenEmpty && value.empty())) members_.emplace_back(key, value);
}

void JsonObjectWriter::Put(std::string_view key, bool omittedWhenEmpty, bool value) {
  if (!omittedWhenEmpty || value) members_.emplace_back(key, value);
}

std::string JsonObjectWriter::Text() const {
  Json object = Json::object();
  for (const auto& [key, value] : members_) {
    std::visit([&, &name = key](const auto& member) { object[name] = member; }, value);
  }
  return DumpJson(object);
}

std::string DumpJson(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace vanectl
