// Our own strict JSON reader: list answers run to tens of megabytes, and
// reading them must cost little more than one pass over the text. It takes
// exactly what RFC 8259 allows, UTF-8 checked, after an optional byte-order
// mark, and builds the same document the JSON library would. Nesting is
// bounded by memory only, never by the stack.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.hpp"

namespace vanectl {

// A byte-order mark may open a whole text, and nowhere else.
inline constexpr std::string_view kJsonByteOrderMark = "\xEF\xBB\xBF";

inline bool IsJsonSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

class JsonDocumentReader {
 public:
  // The document of a whole text, which may open with a byte-order mark.
  // One reader may read many texts, reusing its buffers.
  std::optional<Json> Read(std::string_view text);
  // The document of `text`; nullopt unless the text is exactly one JSON
  // value with optional whitespace around it.
  std::optional<Json> ReadValue(std::string_view text);

 private:
  // A container still open: the members or items read so far.
  struct Open {
    bool isObject = false;
    std::string key;  // of the member whose value is being read
    std::vector<std::pair<std::string, Json>> members;
    std::vector<Json> items;
  };

  bool value(Json& root);
  Open& beginContainer(bool isObject);
  Json endContainer();
  bool memberKey(Open& container);
  bool scalar(Json& out);
  bool string(std::string& out);
  bool escape(std::string& out);
  bool hexQuad(unsigned& codePoint);
  bool utf8Sequence(std::string& out);
  bool number(Json& out);
  bool literal(std::string_view word);
  void skipSpace();
  bool next(char expected);

  const char* at_ = nullptr;
  const char* end_ = nullptr;
  // Open containers, innermost at depth_ - 1; entries beyond depth_ are kept
  // for their buffers.
  std::vector<Open> open_;
  std::size_t depth_ = 0;
};

}  // namespace vanectl
