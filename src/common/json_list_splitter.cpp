#include "common/json_list_splitter.hpp"

#include <cstring>
#include <utility>

namespace vanectl {

namespace {

// Where the string text from `at` on next needs a look: its closing quote or
// a backslash, or the end of the piece. Most of a list's bytes are string
// text, and memchr passes over them far faster than a byte-by-byte loop.
std::size_t PlainRunEnd(std::string_view piece, std::size_t at) {
  const char* from = piece.data() + at;
  const auto rest = piece.size() - at;
  const void* quote = std::memchr(from, '"', rest);
  const std::size_t runEnd = quote != nullptr ? static_cast<std::size_t>(static_cast<const char*>(quote) - from) : rest;
  const void* backslash = std::memchr(from, '\\', runEnd);
  return at + (backslash != nullptr ? static_cast<std::size_t>(static_cast<const char*>(backslash) - from) : runEnd);
}

}  // namespace

void JsonListSplitter::Feed(std::string_view piece) {
  std::size_t at = 0;
  while (at < piece.size()) {
    switch (state_) {
      case State::Failed:
        return;
      case State::NotAList:
        notAList_.append(piece.substr(at));
        return;
      case State::InElement:
        at = scanElement(piece, at);
        break;
      default:
        if (between(piece[at])) ++at;
        break;
    }
  }
}

// The brackets, commas and whitespace of the list itself. False when the
// byte was not taken: it starts an element or a text that is not a list.
bool JsonListSplitter::between(char c) {
  const bool first = std::exchange(atTextStart_, false);
  if (state_ == State::ByteOrderMark) {
    if (c != kJsonByteOrderMark[markAt_]) {
      state_ = State::Failed;
    } else if (++markAt_ == kJsonByteOrderMark.size()) {
      state_ = State::Start;
    }
    return true;
  }
  if (IsJsonSpace(c)) return true;
  switch (state_) {
    case State::Start:
      if (first && c == kJsonByteOrderMark[0]) {
        state_ = State::ByteOrderMark;
        markAt_ = 1;
        return true;
      }
      if (c == '[') {
        state_ = State::FirstElement;
        return true;
      }
      state_ = State::NotAList;
      return false;
    case State::FirstElement:
      if (c == ']') {
        state_ = State::End;
        return true;
      }
      beginElement(c);
      return false;
    case State::NextElement:
      if (c == ']') break;  // a comma before the end
      beginElement(c);
      return false;
    case State::AfterElement:
      if (c == ',' || c == ']') {
        state_ = c == ',' ? State::NextElement : State::End;
        return true;
      }
      break;
    default:
      break;
  }
  state_ = State::Failed;
  return true;
}

void JsonListSplitter::beginElement(char first) {
  state_ = State::InElement;
  kind_ = first == '{' || first == '[' ? Kind::Container : first == '"' ? Kind::String : Kind::Bare;
  depth_ = 0;
  inString_ = false;
  escaped_ = false;
  element_.clear();
}

// Finds where the element ends: at the bracket that closes its first one,
// at the quote that closes it, or, for a number or a word, just before the
// byte that separates. The document reader then judges what lies between.
std::size_t JsonListSplitter::scanElement(std::string_view piece, std::size_t at) {
  const std::size_t start = at;
  bool complete = false;
  for (; at < piece.size() && !complete; ++at) {
    if (inString_ && !escaped_) at = PlainRunEnd(piece, at);
    if (at == piece.size()) break;
    const char c = piece[at];
    if (inString_) {
      if (escaped_) {
        escaped_ = false;
      } else if (c == '\\') {
        escaped_ = true;
      } else if (c == '"') {
        inString_ = false;
        complete = kind_ == Kind::String;
      }
    } else if (kind_ == Kind::Bare) {
      if (IsJsonSpace(c) || c == ',' || c == ']') {
        complete = true;
        break;  // the separator is the list's, not the element's
      }
    } else if (c == '"') {
      inString_ = true;
    } else if (c == '{' || c == '[') {
      ++depth_;
    } else if (c == '}' || c == ']') {
      complete = --depth_ == 0;
    }
  }
  const std::string_view part = piece.substr(start, at - start);
  if (!complete) {
    element_.append(part);
  } else if (element_.empty()) {
    emit(part);
  } else {
    element_.append(part);
    emit(element_);
    element_.clear();
  }
  return at;
}

void JsonListSplitter::emit(std::string_view elementText) {
  std::optional<Json> element = reader_.ReadValue(elementText);
  if (!element) {
    state_ = State::Failed;
    return;
  }
  state_ = State::AfterElement;
  onElement_(std::move(*element));
}

Result<bool> JsonListSplitter::Finish() {
  if (state_ == State::End) return true;
  if (state_ == State::NotAList && reader_.ReadValue(notAList_)) return false;
  return std::unexpected(JsonSyntaxError(atTextStart_));
}

void JsonListSplitter::Restart() {
  state_ = State::Start;
  atTextStart_ = true;
  element_.clear();
  notAList_.clear();
}

}  // namespace vanectl
