#include "common/json_list_splitter.hpp"

#include <algorithm>
#include <cstring>

namespace vanectl {

namespace {

bool IsJsonSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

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
  if (!openingTaken_) {
    const std::size_t missing = constants::kByteOrderMark.size() - opening_.size();
    opening_.append(piece.substr(0, missing));
    piece.remove_prefix(std::min(missing, piece.size()));
    if (opening_.size() < constants::kByteOrderMark.size()) return;
    TakeOpening();
  }
  Scan(piece);
}

// The opening goes the way of the rest of the text, less a byte-order mark:
// the one rule of whole texts.
void JsonListSplitter::TakeOpening() {
  openingTaken_ = true;
  Scan(WithoutByteOrderMark(opening_));
}

void JsonListSplitter::Scan(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    switch (state_) {
      case State::Failed: return;
      case State::NotAList: Hold(notAList_, text.substr(at)); return;
      case State::InElement: at = ScanElement(text, at); break;
      default:
        if (Between(text[at])) ++at;
        break;
    }
  }
}

// The brackets, commas and whitespace of the list itself. False when the
// byte was not taken: it starts an element or a text that is not a list.
bool JsonListSplitter::Between(char c) {
  if (IsJsonSpace(c)) return true;
  switch (state_) {
    case State::Start:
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
      BeginElement(c);
      return false;
    case State::NextElement:
      if (c == ']') break;  // a comma before the end
      BeginElement(c);
      return false;
    case State::AfterElement:
      if (c == ',' || c == ']') {
        state_ = c == ',' ? State::NextElement : State::End;
        return true;
      }
      break;
    default: break;
  }
  state_ = State::Failed;
  return true;
}

void JsonListSplitter::BeginElement(char first) {
  state_ = State::InElement;
  if (first == '{' || first == '[') {
    kind_ = Kind::Container;
  } else if (first == '"') {
    kind_ = Kind::String;
  } else {
    kind_ = Kind::Bare;
  }
  depth_ = 0;
  inString_ = false;
  escaped_ = false;
  element_.clear();
}

// Finds where the element ends: at the bracket that closes its first one,
// at the quote that closes it, or, for a number or a word, just before the
// byte that separates. The reader then judges what lies between.
std::size_t JsonListSplitter::ScanElement(std::string_view piece, std::size_t at) {
  const std::size_t start = at;
  bool complete = false;
  for (; at < piece.size() && !complete; ++at) {
    if (inString_ && !escaped_) at = PlainRunEnd(piece, at);
    if (at == piece.size()) break;
    const char c = piece[at];
    if (inString_) {
      complete = ScanStringByte(c);
    } else if (kind_ == Kind::Bare) {
      if (IsJsonSpace(c) || c == ',' || c == ']') {
        complete = true;
        break;  // the separator is the list's, not the element's
      }
    } else if (c == '"') {
      inString_ = true;
    } else if (c == '{' || c == '[') {
      // The list's bracket is a level of the text too: alone, the element
      // could nest a level deeper than the whole answer may.
      if (++depth_ == kMaxJsonDepth) {
        state_ = State::Failed;
        return piece.size();
      }
    } else if (c == '}' || c == ']') {
      complete = --depth_ == 0;
    }
  }
  TakePart(piece.substr(start, at - start), complete);
  return at;
}

// One byte inside a string: true when it is the quote that closes an element
// that is a string.
bool JsonListSplitter::ScanStringByte(char c) {
  if (escaped_) {
    escaped_ = false;
  } else if (c == '\\') {
    escaped_ = true;
  } else if (c == '"') {
    inString_ = false;
    return kind_ == Kind::String;
  }
  return false;
}

// Keeps the part of an element that goes on in the next piece, or hands the
// element over once it is complete.
void JsonListSplitter::TakePart(std::string_view part, bool complete) {
  if (!complete) {
    Hold(element_, part);
  } else if (element_.empty()) {
    Emit(part);
  } else {
    element_.append(part);
    Emit(element_);
    element_.clear();
  }
}

void JsonListSplitter::Hold(std::string& kept, std::string_view part) {
  if (part.size() > reader_.MaxTextBytes() - kept.size()) {
    state_ = State::Failed;
    kept = std::string();  // its memory goes back now, not at the next text
    return;
  }
  kept.append(part);
}

void JsonListSplitter::Emit(std::string_view elementText) {
  state_ = reader_.Read(elementText, onElement_) ? State::AfterElement : State::Failed;
}

Result<bool> JsonListSplitter::Finish() {
  if (!openingTaken_) TakeOpening();
  if (state_ == State::End) return true;
  if (state_ == State::NotAList && reader_.Read(notAList_, [](JsonValue) {})) return false;
  return std::unexpected(JsonSyntaxError(opening_.empty()));
}

void JsonListSplitter::Restart() {
  state_ = State::Start;
  opening_.clear();
  openingTaken_ = false;
  element_.clear();
  notAList_.clear();
}

}  // namespace vanectl
