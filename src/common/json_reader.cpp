#include "common/json_reader.hpp"

#include <simdjson.h>

#include <array>
#include <cassert>

namespace vanectl {

static_assert(static_cast<std::size_t>(kMaxJsonDepth) == simdjson::DEFAULT_MAX_DEPTH);

namespace {

bool OccursBefore(const simdjson::dom::object& object, std::string_view key, std::size_t position) {
  std::size_t at = 0;
  for (const simdjson::dom::key_value_pair member : object) {
    if (at++ == position) return false;
    if (member.key == key) return true;
  }
  return false;
}

// The value found for one key so far. The members are seen in order, so
// the last exact one wins, and among those equal but for letter case the
// spelling that first occurs last, with its last value.
struct KeyMatch {
  bool exact = false;
  bool folded = false;
  std::string_view foldedSpelling;
  simdjson::dom::element value;
};

void MatchMember(const simdjson::dom::object& object, const simdjson::dom::key_value_pair& member, std::size_t position,
                 std::span<const std::string_view> keys, std::span<KeyMatch> matches) {
  for (std::size_t key = 0; key < keys.size(); ++key) {
    KeyMatch& match = matches[key];
    if (member.key == keys[key]) {
      match.exact = true;
      match.value = member.value;
      return;
    }
    if (EqualIgnoringAsciiCase(member.key, keys[key])) {
      if (!match.exact && (member.key == match.foldedSpelling || !OccursBefore(object, member.key, position))) {
        match.folded = true;
        match.foldedSpelling = member.key;
        match.value = member.value;
      }
      return;
    }
  }
}

}  // namespace

std::string_view WithoutByteOrderMark(std::string_view text) {
  if (text.starts_with(constants::kByteOrderMark)) text.remove_prefix(constants::kByteOrderMark.size());
  return text;
}

Error JsonSyntaxError(bool emptyText) { return Error(emptyText ? "unexpected end of JSON input" : "invalid JSON"); }

bool JsonValue::IsNull() const { return element_->is_null(); }

bool JsonValue::IsObject() const { return element_->is_object(); }

std::optional<std::string_view> JsonValue::String() const {
  std::string_view text;
  if (element_->get_string().get(text) != simdjson::SUCCESS) return std::nullopt;
  return text;
}

std::optional<bool> JsonValue::Bool() const {
  bool value = false;
  if (element_->get_bool().get(value) != simdjson::SUCCESS) return std::nullopt;
  return value;
}

// simdjson writes nested values iteratively, recursing once per sixteen
// levels, so the parser's depth limit bounds the stack this takes.
JsonText JsonValue::Text() const { return JsonText{simdjson::minify(*element_)}; }

bool JsonValue::ForEachElement(const Visit& visit) const {
  simdjson::dom::array array;
  if (element_->get_array().get(array) != simdjson::SUCCESS) return false;
  for (const simdjson::dom::element element : array) visit(JsonValue(element));
  return true;
}

bool JsonValue::ForEachKey(std::span<const std::string_view> keys, const VisitKey& visit) const {
  assert(keys.size() <= kMaxJsonKeys);
  simdjson::dom::object object;
  if (element_->get_object().get(object) != simdjson::SUCCESS) return false;
  std::array<KeyMatch, kMaxJsonKeys> matchStore{};
  const std::span<KeyMatch> matches(matchStore.data(), keys.size());
  std::size_t position = 0;
  for (const simdjson::dom::key_value_pair member : object) MatchMember(object, member, position++, keys, matches);
  for (std::size_t key = 0; key < keys.size(); ++key) {
    if (matches[key].exact || matches[key].folded) visit(key, JsonValue(matches[key].value));
  }
  return true;
}

JsonReader::JsonReader(std::size_t maxTextBytes)
    : maxTextBytes_(maxTextBytes), parser_(std::make_unique<simdjson::dom::parser>()) {}

JsonReader::~JsonReader() = default;

Status JsonReader::Read(std::string_view text, const JsonValue::Visit& visit) {
  if (text.size() > maxTextBytes_) {
    return Fail("JSON text of " + std::to_string(text.size()) + " bytes, more than " + std::to_string(maxTextBytes_));
  }
  simdjson::dom::element root;
  // The parser copies the text into its own padded buffer, which simdjson
  // needs to read past the end.
  if (text.empty() || parser_->parse(text.data(), text.size()).get(root) != simdjson::SUCCESS) {
    return std::unexpected(JsonSyntaxError(text.empty()));
  }
  visit(JsonValue(root));
  return {};
}

}  // namespace vanectl
