#include "common/json_codec.hpp"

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

void PutMember(Json& object, std::string_view key, bool omittedWhenEmpty, const std::string& value) {
  if (!(omittedWhenEmpty && value.empty())) object[std::string(key)] = value;
}

void PutMember(Json& object, std::string_view key, bool omittedWhenEmpty, bool value) {
  if (!omittedWhenEmpty || value) object[std::string(key)] = value;
}

std::string DumpJson(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace vanectl
