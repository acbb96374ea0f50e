// JSON records: every record type T provides
//   void DecodeJson(const Json& value, T& record);   // fills what it can
//   Json EncodeJson(const T& record);                 // keys in field order
// Decoding matches a key exactly first and otherwise without regard to
// letter case, ignores unknown keys and leaves a field whose value has the
// wrong type as it was.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "common/json.hpp"
#include "common/json_list_splitter.hpp"

namespace vanectl {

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

// Decodes a list element by element as its text arrives in pieces, so a
// long list is never held whole, neither as text nor as a document.
template <class Record>
class JsonListDecoder {
 public:
  JsonListDecoder()
      : splitter_([this](Json&& element) {
          Record record{};
          DecodeJson(element, record);
          decoded_.push_back(std::move(record));
        }) {}
  JsonListDecoder(const JsonListDecoder&) = delete;
  JsonListDecoder& operator=(const JsonListDecoder&) = delete;

  void Feed(std::string_view piece) { splitter_.Feed(piece); }
  // Forgets the text fed so far, to take a new one.
  void Restart() {
    splitter_.Restart();
    decoded_.clear();
  }
  // Ends the text. A list replaces `list`; JSON of another kind leaves it as
  // it was, and so does text that is not JSON, which is an error.
  Status Finish(std::vector<Record>& list) {
    auto isList = splitter_.Finish();
    if (!isList) return std::unexpected(isList.error());
    if (*isList) list = std::move(decoded_);
    return {};
  }

 private:
  std::vector<Record> decoded_;
  JsonListSplitter splitter_;
};

template <class Record>
Status DecodeJsonText(std::string_view text, std::vector<Record>& list) {
  JsonListDecoder<Record> decoder;
  decoder.Feed(text);
  return decoder.Finish(list);
}

template <class Record>
std::string EncodeJsonText(const Record& record) {
  return DumpJson(EncodeJson(record));
}

}  // namespace vanectl
