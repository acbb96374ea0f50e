// JSON records: every record type T provides
//   void DecodeJson(const Json& value, T& record);   // fills what it can
//   Json EncodeJson(const T& record);                 // keys in field order
// Decoding matches a key exactly first and otherwise without regard to
// letter case, ignores unknown keys and leaves a field whose value has the
// wrong type as it was.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"

namespace vanectl {

using Json = nlohmann::ordered_json;

// Reads the fields of one JSON object. A value that is not an object reads
// as an object without keys.
class JsonFields {
 public:
  explicit JsonFields(const Json& value) : value_(value) {}

  // The value stored under `key`: the exact key when present, else the last
  // key equal to it without regard to ASCII letter case; nullptr when none.
  const Json* Find(std::string_view key) const;

  void Read(std::string_view key, std::string& field) const;
  void Read(std::string_view key, bool& field) const;
  // A value of any JSON type; null counts as no value.
  void Read(std::string_view key, std::optional<Json>& field) const;

  template <class Record>
  void Read(std::string_view key, Record& field) const {
    if (const Json* value = Find(key); value != nullptr && value->is_object()) DecodeJson(*value, field);
  }
  template <class Record>
  void Read(std::string_view key, std::vector<Record>& field) const {
    if (const Json* value = Find(key); value != nullptr && value->is_array()) DecodeJson(*value, field);
  }

 private:
  const Json& value_;
};

// A list of records: every element decoded into a fresh record.
template <class Record>
void DecodeJson(const Json& value, std::vector<Record>& list) {
  if (!value.is_array()) return;
  list.clear();
  for (const Json& element : value) {
    Record record{};
    DecodeJson(element, record);
    list.push_back(std::move(record));
  }
}

// Builds one JSON object, keys in the order they are put.
class JsonObjectBuilder {
 public:
  JsonObjectBuilder& Put(std::string_view key, const std::string& value, bool omitEmpty);
  JsonObjectBuilder& Put(std::string_view key, bool value, bool omitEmpty);
  JsonObjectBuilder& Put(std::string_view key, Json value);
  Json Build() { return std::move(object_); }

 private:
  Json object_ = Json::object();
};

// The error for text that does not parse as JSON.
Error JsonSyntaxError(std::string_view text);

// Parses text as JSON. Text that is not JSON (the empty text included) is
// an error.
Result<Json> ParseJson(std::string_view text);

// Compact JSON text; invalid UTF-8 is replaced rather than refused.
std::string DumpJson(const Json& value);

// Decodes text into a record; the record keeps what it held when the text is
// not JSON or not an object.
template <class Record>
Status DecodeJsonText(std::string_view text, Record& record) {
  auto value = ParseJson(text);
  if (!value) return std::unexpected(value.error());
  DecodeJson(*value, record);
  return {};
}

// Decodes a list answer element by element as the parser completes each,
// so a long list is never held whole as a document beside its records. Text
// that is JSON but not a list leaves the list as it was.
template <class Record>
Status DecodeJsonText(std::string_view text, std::vector<Record>& list) {
  using Event = Json::parse_event_t;
  std::vector<Record> decoded;
  bool isList = false;
  auto onEvent = [&](int depth, Event event, Json& parsed) {
    if (depth == 0) {
      isList = isList || event == Event::array_start;
      return true;
    }
    const bool elementDone = event == Event::object_end || event == Event::array_end || event == Event::value;
    if (depth != 1 || !isList || !elementDone) return true;
    Record record{};
    DecodeJson(parsed, record);
    decoded.push_back(std::move(record));
    return false;  // the element is decoded: drop it from the document
  };
  if (Json::parse(text, onEvent, /*allow_exceptions=*/false).is_discarded()) {
    return std::unexpected(JsonSyntaxError(text));
  }
  if (isList) list = std::move(decoded);
  return {};
}

template <class Record>
std::string EncodeJsonText(const Record& record) {
  return DumpJson(EncodeJson(record));
}

}  // namespace vanectl
