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

template <class Record>
std::string EncodeJsonText(const Record& record) {
  return DumpJson(EncodeJson(record));
}

}  // namespace vanectl
