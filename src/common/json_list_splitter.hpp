// Cuts a JSON list that arrives in pieces into its elements, and hands over
// each, read by one reused reader, as soon as its last byte is in: a long
// list is held neither whole as text nor as one document.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "common/constants.hpp"
#include "common/error.hpp"
#include "common/json_reader.hpp"

namespace vanectl {

class JsonListSplitter {
 public:
  // An element, or a text that is not a list, longer than `maxTextBytes` is
  // a fault, found before more than that is held.
  explicit JsonListSplitter(JsonValue::Visit onElement, std::size_t maxTextBytes = constants::kMaxJsonTextBytes)
      : onElement_(std::move(onElement)), reader_(maxTextBytes) {}

  // After the first fault in the text, the rest is ignored.
  void Feed(std::string_view piece);
  // The text has ended: true when it was a list, false when it was JSON of
  // another kind, an error when it was not JSON (elements may have been
  // handed over before the fault showed).
  Result<bool> Finish();
  // Forgets the text fed so far, to take a new one.
  void Restart();

 private:
  enum class State { Start, FirstElement, NextElement, InElement, AfterElement, End, NotAList, Failed };
  enum class Kind { Container, String, Bare };

  void TakeOpening();
  void Scan(std::string_view text);
  bool Between(char c);
  void BeginElement(char first);
  std::size_t ScanElement(std::string_view piece, std::size_t at);
  bool ScanStringByte(char c);
  void TakePart(std::string_view part, bool complete);
  void Emit(std::string_view elementText);
  // Keeps `part` of the text to be read whole later, unless that makes `kept`
  // too long to read.
  void Hold(std::string& kept, std::string_view part);

  JsonValue::Visit onElement_;
  JsonReader reader_;
  State state_ = State::Start;
  // The text's first bytes, held back until they show whether they are a
  // byte-order mark.
  std::string opening_;
  bool openingTaken_ = false;
  // The element being cut out.
  Kind kind_ = Kind::Bare;
  int depth_ = 0;
  bool inString_ = false;
  bool escaped_ = false;
  std::string element_;   // its bytes from earlier pieces
  std::string notAList_;  // JSON of another kind, kept to be checked whole
};

}  // namespace vanectl
