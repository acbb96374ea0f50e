// Reading JSON: simdjson parses every text vanectl reads, strictly as RFC
// 8259 has it and UTF-8 checked, and refuses nesting deeper than 1024
// levels. Decoders see its values through JsonValue, so that only
// json_reader.cpp includes the parser's large header.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/constants.hpp"
#include "common/error.hpp"
#include "common/text.hpp"

// simdjson's own names, declared here so that this header need not include
// the parser's.
namespace simdjson::dom {
class element;  // NOLINT(readability-identifier-naming): simdjson's name
class parser;   // NOLINT(readability-identifier-naming): simdjson's name
}  // namespace simdjson::dom

namespace vanectl {

// The deepest nesting a text may have, a list or an object being one level:
// simdjson's own limit.
inline constexpr int kMaxJsonDepth = 1024;

// A byte-order mark (constants::kByteOrderMark) may open a whole text, and
// nowhere else.
std::string_view WithoutByteOrderMark(std::string_view text);

// `emptyText`: there was no text at all, as opposed to text that is wrong.
Error JsonSyntaxError(bool emptyText);

constexpr bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// A value of any JSON type, kept as its compact text: a record holding one
// holds no document, and copying the record walks no tree.
struct JsonText {
  std::string text;
  bool operator==(const JsonText&) const = default;
};

// The most keys one object lookup takes: their matching state lives on the
// stack.
inline constexpr std::size_t kMaxJsonKeys = 16;

// One value of a text being read. A text's root is valid until its reader
// reads again; a member or an element only during the call it is handed to.
class JsonValue {
 public:
  using Visit = std::function<void(JsonValue value)>;
  using VisitKey = std::function<void(std::size_t key, JsonValue value)>;

  explicit JsonValue(const simdjson::dom::element& element) : element_(&element) {}

  bool IsNull() const;
  bool IsObject() const;
  // The string's bytes, a NUL written as \u0000 included.
  std::optional<std::string_view> String() const;
  std::optional<bool> Bool() const;
  JsonText Text() const;

  // Hands over every element, in order; false when this is not a list.
  bool ForEachElement(const Visit& visit) const;
  // Hands over, for each of `keys` (distinct without regard to letter case,
  // at most kMaxJsonKeys) that this object holds, the value stored under
  // it: the exact key's when present, else that of the last key equal to
  // it without regard to ASCII letter case. A repeated key counts where it
  // first occurs, with the value it last has. False when this is not an
  // object.
  bool ForEachKey(std::span<const std::string_view> keys, const VisitKey& visit) const;

 private:
  const simdjson::dom::element* element_;
};

// Parses texts one after another with one parser, whose buffers grow to the
// longest text and are then reused.
class JsonReader {
 public:
  // A text longer than `maxTextBytes` is refused unread.
  explicit JsonReader(std::size_t maxTextBytes = constants::kMaxJsonTextBytes);
  ~JsonReader();
  JsonReader(const JsonReader&) = delete;
  JsonReader& operator=(const JsonReader&) = delete;

  // Hands `text`'s value to `visit`. The text must be exactly one JSON value
  // with optional whitespace around it; anything else is an error, and then
  // nothing is handed over.
  Status Read(std::string_view text, const JsonValue::Visit& visit);
  std::size_t MaxTextBytes() const { return maxTextBytes_; }

 private:
  std::size_t maxTextBytes_;
  std::unique_ptr<simdjson::dom::parser> parser_;
};

}  // namespace vanectl
