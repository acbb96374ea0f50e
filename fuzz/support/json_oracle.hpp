// A second reading of JSON records, by the JSON library vanectl writes with
// instead of the parser it reads with, to judge what the codec decodes:
// the same field tables, taken through code that shares nothing with
// common/json_codec.* and common/json_reader.* but the tables themselves.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "common/constants.hpp"
#include "common/json.hpp"
#include "common/json_codec.hpp"

namespace vanectl::fuzzing {

// The JSON library's reading of a whole text, held to the limits our reader
// keeps and the library does not: nothing after a NUL, integers within 64
// bits, nesting at most 1024 deep. nullopt when the text is no JSON by those
// rules. A byte-order mark may open the text.
std::optional<Json> LibraryReading(std::string_view text);

// Letter case folded for ASCII only, as the codec promises.
bool SameKeyIgnoringCase(std::string_view a, std::string_view b);

namespace oracle_detail {

template <class Field>
struct MemberOf;
template <class Record, class Member>
struct MemberOf<JsonField<Record, Member>> {
  using Type = Member;
};

template <class Field>
using MemberType = typename MemberOf<std::remove_cvref_t<Field>>::Type;

// The value a field takes from an object: the exact key's, else that of the
// last key equal to it but for ASCII case. The library keeps a repeated key
// once, where it first occurs, with the value it last has.
inline const Json* FieldValue(const Json& object, std::string_view key) {
  if (auto exact = object.find(std::string(key)); exact != object.end()) return &*exact;
  const Json* folded = nullptr;
  for (const auto& [name, value] : object.items()) {
    if (SameKeyIgnoringCase(name, key)) folded = &value;
  }
  return folded;
}

template <class Record>
void Decode(const Json& value, Record& record, int depth);

inline void DecodeMember(const Json& value, std::string& member, int /*depth*/) {
  if (value.is_string()) member = value.get<std::string>();
}

inline void DecodeMember(const Json& value, bool& member, int /*depth*/) {
  if (value.is_boolean()) member = value.get<bool>();
}

inline void DecodeMember(const Json& value, std::optional<JsonText>& member, int /*depth*/) {
  if (value.is_null()) {
    member.reset();
  } else {
    member = JsonText{value.dump()};
  }
}

inline void DecodeMember(const Json& value, JsonPresence& member, int /*depth*/) { member.present = !value.is_null(); }

template <class Record>
void DecodeMember(const Json& value, Record& member, int depth) {
  Decode(value, member, depth + 1);
}

template <class Record>
void DecodeMember(const Json& value, std::vector<Record>& member, int depth) {
  if (!value.is_array()) return;
  member.clear();
  for (const Json& element : value) Decode(element, member.emplace_back(), depth + 1);
}

template <class Record>
void DecodeMember(const Json& value, std::shared_ptr<const Record>& member, int depth) {
  if (value.is_null()) {
    member.reset();
  } else if (value.is_object() && depth < constants::kMaxTransitDepth) {
    auto linked = std::make_shared<Record>();
    Decode(value, *linked, depth + 1);
    member = std::move(linked);
  }
}

template <class Record>
void Decode(const Json& value, Record& record, int depth) {
  if (!value.is_object()) return;
  std::apply(
      [&](const auto&... field) {
        auto one = [&](const auto& each) {
          if (const Json* found = FieldValue(value, each.key)) DecodeMember(*found, record.*each.member, depth);
        };
        (one(field), ...);
      },
      kJsonFields<Record>);
}

// A record as text that two equal records share and two different ones do
// not: every byte of a string shown, a value of any type in the library's
// compact form, so that the same value written two ways compares equal.
void Put(std::string& out, const std::string& value);
void Put(std::string& out, bool value);
void Put(std::string& out, const std::optional<JsonText>& value);
void Put(std::string& out, JsonPresence value);
template <class Record>
void Put(std::string& out, const Record& record);
template <class Record>
void Put(std::string& out, const std::vector<Record>& list);
template <class Record>
void Put(std::string& out, const RecordList<Record>& list);
template <class Record>
void Put(std::string& out, const std::shared_ptr<const Record>& link);

template <class Record>
void Put(std::string& out, const Record& record) {
  out += '{';
  std::apply(
      [&](const auto&... field) {
        auto one = [&](const auto& each) {
          out.append(each.key).append(":");
          Put(out, record.*each.member);
          out += ' ';
        };
        (one(field), ...);
      },
      kJsonFields<Record>);
  out += '}';
}

template <class List>
void PutList(std::string& out, const List& list) {
  out += '[';
  for (const auto& element : list) Put(out, element);
  out += ']';
}

template <class Record>
void Put(std::string& out, const std::vector<Record>& list) {
  PutList(out, list);
}

template <class Record>
void Put(std::string& out, const RecordList<Record>& list) {
  PutList(out, list);
}

template <class Record>
void Put(std::string& out, const std::shared_ptr<const Record>& link) {
  if (link) {
    Put(out, *link);
  } else {
    out += "none";
  }
}

// What a record held before a text was read into it: a value in every field
// (a chain of two links), so that a field the text must leave alone shows
// when it changes.
template <class Record>
Record Filled(int depth);

inline void Fill(std::string& member, int /*depth*/) { member = "previous"; }
inline void Fill(bool& member, int /*depth*/) { member = true; }
inline void Fill(std::optional<JsonText>& member, int /*depth*/) { member = JsonText{R"("previous")"}; }
inline void Fill(JsonPresence& member, int /*depth*/) { member.present = true; }

template <class Record>
void Fill(Record& member, int depth) {
  member = Filled<Record>(depth + 1);
}

template <class Record>
void Fill(std::vector<Record>& member, int depth) {
  member = {Filled<Record>(depth + 1)};
}

template <class Record>
void Fill(std::shared_ptr<const Record>& member, int depth) {
  if (depth < 2) member = std::make_shared<const Record>(Filled<Record>(depth + 1));
}

template <class Record>
Record Filled(int depth) {
  Record record{};
  std::apply([&](const auto&... field) { (Fill(record.*field.member, depth), ...); }, kJsonFields<Record>);
  return record;
}

}  // namespace oracle_detail

// Reads `value` into `record` by the codec's rules (json_codec.hpp),
// through the JSON library's document.
template <class Record>
void LibraryDecode(const Json& value, Record& record) {
  oracle_detail::Decode(value, record, 0);
}

template <class Record>
std::string Describe(const Record& record) {
  std::string out;
  oracle_detail::Put(out, record);
  return out;
}

template <class Record>
Record FilledRecord() {
  return oracle_detail::Filled<Record>(0);
}

// Whether the record holds strings and bools only: the records vanectl
// writes, the only ones EncodeJsonText takes.
template <class Record>
inline constexpr bool kWritable = std::apply(
    [](const auto&... field) {
      return ((std::is_same_v<oracle_detail::MemberType<decltype(field)>, std::string> ||
               std::is_same_v<oracle_detail::MemberType<decltype(field)>, bool>) &&
              ...);
    },
    kJsonFields<Record>);

}  // namespace vanectl::fuzzing
