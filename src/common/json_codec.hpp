// The JSON form of records. Each record lists its fields once, as
// kJsonFields<Record>: a tuple of JsonField (the key, the member, whether
// writing leaves the key out when the value is empty). That one table
// drives both reading and writing.
//
// Reading fills what it can: keys match as JsonValue::ForEachKey says,
// unknown keys are ignored, and a value of the wrong type leaves its field
// as it was. A member is one of
//   std::string, bool               a string; true or false
//   std::optional<JsonText>         any value; null empties it
//   JsonPresence                    whether the key holds any value but
//                                   null, the value itself not kept
//   a record with a table           an object, read into the member
//   std::vector<Record>             a list, which replaces the member: each
//                                   element read into a fresh record (one
//                                   that is no object stays empty)
//   std::shared_ptr<const Record>   an object, or null for none; followed
//                                   only kMaxTransitDepth records deep, so a
//                                   hostile answer cannot exhaust the stack
// Writing takes strings and bools, the only fields of the records vanectl
// writes, and puts the keys in table order.
#pragma once

#include <array>
#include <cstddef>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "common/constants.hpp"
#include "common/error.hpp"
#include "common/json_list_splitter.hpp"
#include "common/json_reader.hpp"

namespace vanectl {

inline constexpr bool kOmittedWhenEmpty = true;

// An "any value" field of which only its presence matters: a long list of
// records keeps one flag where a JsonText would take forty bytes.
struct JsonPresence {
  bool present = false;
};

template <class Record, class Member>
struct JsonField {
  std::string_view key;
  Member Record::* member;
  bool omittedWhenEmpty = false;
};

// Each record specialises kJsonFields with the tuple of its fields; reading
// or writing a type without one fails to compile on this incomplete type.
template <class Record>
struct NoJsonFieldTable;

template <class Record>
inline constexpr NoJsonFieldTable<Record> kJsonFields{};

namespace json_codec_detail {

template <class Record>
constexpr auto KeysOf() {
  return std::apply([](const auto&... field) { return std::array<std::string_view, sizeof...(field)>{field.key...}; },
                    kJsonFields<Record>);
}

template <std::size_t N>
constexpr bool DistinctIgnoringCase(const std::array<std::string_view, N>& keys) {
  for (std::size_t i = 0; i < N; ++i) {
    for (std::size_t j = i + 1; j < N; ++j) {
      if (EqualIgnoringAsciiCase(keys[i], keys[j])) return false;
    }
  }
  return true;
}

}  // namespace json_codec_detail

template <class Record>
void DecodeRecord(JsonValue value, Record& record, int depth = 0);

void ReadMember(JsonValue value, std::string& member, int depth);
void ReadMember(JsonValue value, bool& member, int depth);
void ReadMember(JsonValue value, std::optional<JsonText>& member, int depth);
void ReadMember(JsonValue value, JsonPresence& member, int depth);

template <class Record>
void ReadMember(JsonValue value, Record& member, int depth) {
  DecodeRecord(value, member, depth + 1);
}

template <class Record>
void ReadMember(JsonValue value, std::vector<Record>& member, int depth) {
  std::vector<Record> list;
  auto decode = [&list, depth](JsonValue element) { DecodeRecord(element, list.emplace_back(), depth + 1); };
  if (value.ForEachElement(decode)) member = std::move(list);
}

template <class Record>
void ReadMember(JsonValue value, std::shared_ptr<const Record>& member, int depth) {
  if (value.IsNull()) {
    member.reset();
  } else if (value.IsObject() && depth < constants::kMaxTransitDepth) {
    auto linked = std::make_shared<Record>();
    DecodeRecord(value, *linked, depth + 1);
    member = std::move(linked);
  }
}

namespace json_codec_detail {

template <class Record, std::size_t... I>
void ReadField(std::size_t field, JsonValue value, Record& record, int depth, std::index_sequence<I...> /*fields*/) {
  ((field == I ? ReadMember(value, record.*std::get<I>(kJsonFields<Record>).member, depth) : void()), ...);
}

}  // namespace json_codec_detail

// Reads an object into `record`; any other value leaves it as it was.
// `depth`: how many records this one lies within.
template <class Record>
void DecodeRecord(JsonValue value, Record& record, int depth) {
  static constexpr auto kKeys = json_codec_detail::KeysOf<Record>();
  static_assert(kKeys.size() <= kMaxJsonKeys && json_codec_detail::DistinctIgnoringCase(kKeys));
  value.ForEachKey(kKeys, [&record, depth](std::size_t field, JsonValue member) {
    json_codec_detail::ReadField(field, member, record, depth, std::make_index_sequence<kKeys.size()>());
  });
}

// Decodes a whole text, which may open with a byte-order mark, into a
// record; the record keeps what it held when the text is not JSON or not an
// object. Text that is not JSON is an error.
template <class Record>
Status DecodeJsonText(std::string_view text, Record& record) {
  JsonReader reader;
  return reader.Read(WithoutByteOrderMark(text), [&record](JsonValue value) { DecodeRecord(value, record); });
}

// The records of a list answer. A deque grows by whole blocks without
// moving what it holds: a vector of a hundred thousand records would, by
// its doublings, copy them into twice their memory, every page of it new.
template <class Record>
using RecordList = std::deque<Record>;

// Decodes a list element by element as its text arrives in pieces, so a
// long list is never held whole, neither as text nor as a document.
template <class Record>
class JsonListDecoder {
 public:
  // Elements past `maxElements` are not decoded: the list has overflowed.
  explicit JsonListDecoder(std::size_t maxElements = std::numeric_limits<std::size_t>::max())
      : maxElements_(maxElements), splitter_([this](JsonValue element) { Take(element); }) {}
  JsonListDecoder(const JsonListDecoder&) = delete;
  JsonListDecoder& operator=(const JsonListDecoder&) = delete;

  void Feed(std::string_view piece) { splitter_.Feed(piece); }
  // Forgets the text fed so far, to take a new one.
  void Restart() {
    splitter_.Restart();
    decoded_.clear();
    overflowed_ = false;
  }
  bool Overflowed() const { return overflowed_; }
  // Ends the text. A list replaces `list`; JSON of another kind leaves it as
  // it was, and so does text that is not JSON, which is an error.
  Status Finish(RecordList<Record>& list) {
    auto isList = splitter_.Finish();
    if (!isList) return std::unexpected(isList.error());
    if (*isList) list = std::move(decoded_);
    return {};
  }

 private:
  void Take(JsonValue element) {
    if (decoded_.size() == maxElements_) {
      overflowed_ = true;
      return;
    }
    DecodeRecord(element, decoded_.emplace_back());
  }

  std::size_t maxElements_;
  bool overflowed_ = false;
  RecordList<Record> decoded_;
  JsonListSplitter splitter_;
};

// The members of one flat object, written compactly in the order they were
// put (invalid UTF-8 replaced rather than refused). The writing library
// stays behind this class: no user of a record sees it.
class JsonObjectWriter {
 public:
  void Put(std::string_view key, bool omittedWhenEmpty, const std::string& value);
  void Put(std::string_view key, bool omittedWhenEmpty, bool value);
  std::string Text() const;

 private:
  std::vector<std::pair<std::string, std::variant<std::string, bool>>> members_;
};

// The record as one compact object, keys in table order.
template <class Record>
std::string EncodeJsonText(const Record& record) {
  JsonObjectWriter object;
  std::apply([&](const auto&... field) { (object.Put(field.key, field.omittedWhenEmpty, record.*field.member), ...); },
             kJsonFields<Record>);
  return object.Text();
}

}  // namespace vanectl
