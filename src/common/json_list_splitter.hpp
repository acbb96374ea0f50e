// Cuts a JSON list that arrives in pieces into its elements, and hands over
// each as a document as soon as its last byte is in: a long list is held
// neither whole as text nor as one document.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/json_document_reader.hpp"

namespace vanectl {

class JsonListSplitter {
 public:
  using ElementHandler = std::function<void(Json&& element)>;

  explicit JsonListSplitter(ElementHandler onElement) : onElement_(std::move(onElement)) {}

  // After the first fault in the text, the rest is ignored.
  void Feed(std::string_view piece);
  // The text has ended: true when it was a list, false when it was JSON of
  // another kind, an error when it was not JSON (elements may have been
  // handed over before the fault showed).
  Result<bool> Finish();
  // Forgets the text fed so far, to take a new one.
  void Restart();

 private:
  enum class State { Start, ByteOrderMark, FirstElement, NextElement, InElement, AfterElement, End, NotAList, Failed };
  enum class Kind { Container, String, Bare };

  bool between(char c);
  void beginElement(char first);
  std::size_t scanElement(std::string_view piece, std::size_t at);
  void emit(std::string_view elementText);

  ElementHandler onElement_;
  JsonDocumentReader reader_;
  State state_ = State::Start;
  bool atTextStart_ = true;
  std::size_t markAt_ = 0;  // bytes of the byte-order mark seen
  // The element being cut out.
  Kind kind_ = Kind::Bare;
  int depth_ = 0;
  bool inString_ = false;
  bool escaped_ = false;
  std::string element_;  // its bytes from earlier pieces
  std::string notAList_;  // JSON of another kind, kept to be checked whole
};

}  // namespace vanectl
