#include "common/json_document_reader.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace vanectl {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void AppendUtf8(std::string& out, unsigned codePoint) {
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (codePoint >> 18));
    out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

// Whole numbers are kept as integers while they fit, like the JSON library
// does; anything else is a double, and one beyond the double range is refused.
template <class Integer>
bool StoreInteger(std::string_view token, Json& out) {
  Integer value{};
  auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (ec != std::errc() || end != token.data() + token.size()) return false;
  out = value;
  return true;
}

bool StoreNumber(std::string_view token, bool whole, Json& out) {
  if (whole && (token.front() == '-' ? StoreInteger<std::int64_t>(token, out)
                                     : StoreInteger<std::uint64_t>(token, out))) {
    return true;
  }
  const std::string text(token);  // strtod needs the terminating NUL
  const double value = std::strtod(text.c_str(), nullptr);
  if (!std::isfinite(value)) return false;
  out = value;
  return true;
}

}  // namespace

std::optional<Json> JsonDocumentReader::Read(std::string_view text) {
  if (text.starts_with(kJsonByteOrderMark)) text.remove_prefix(kJsonByteOrderMark.size());
  return ReadValue(text);
}

std::optional<Json> JsonDocumentReader::ReadValue(std::string_view text) {
  at_ = text.data();
  end_ = text.data() + text.size();
  depth_ = 0;
  Json root;
  if (!value(root)) return std::nullopt;
  skipSpace();
  if (at_ != end_) return std::nullopt;
  return root;
}

// Iterative, so that deep nesting costs heap, not stack: each completed
// value goes into the innermost open container, which may then close too.
bool JsonDocumentReader::value(Json& root) {
  Json done;
  for (;;) {
    skipSpace();
    if (at_ == end_) return false;
    if (*at_ == '{' || *at_ == '[') {
      const bool isObject = *at_++ == '{';
      Open& container = beginContainer(isObject);
      skipSpace();
      if (!next(isObject ? '}' : ']')) {
        if (isObject && !memberKey(container)) return false;
        continue;  // read its first value
      }
      done = endContainer();
    } else if (!scalar(done)) {
      return false;
    }
    for (;;) {
      if (depth_ == 0) {
        root = std::move(done);
        return true;
      }
      Open& container = open_[depth_ - 1];
      if (container.isObject) {
        container.members.emplace_back(std::move(container.key), std::move(done));
      } else {
        container.items.push_back(std::move(done));
      }
      skipSpace();
      if (next(',')) {
        if (container.isObject && !memberKey(container)) return false;
        break;
      }
      if (!next(container.isObject ? '}' : ']')) return false;
      done = endContainer();
    }
  }
}

JsonDocumentReader::Open& JsonDocumentReader::beginContainer(bool isObject) {
  if (depth_ == open_.size()) open_.emplace_back();
  Open& container = open_[depth_++];
  container.isObject = isObject;
  container.members.clear();
  container.items.clear();
  return container;
}

Json JsonDocumentReader::endContainer() {
  Open& container = open_[--depth_];
  if (!container.isObject) {
    Json array = Json::array();
    array.get_ref<Json::array_t&>().assign(std::make_move_iterator(container.items.begin()),
                                           std::make_move_iterator(container.items.end()));
    return array;
  }
  Json object = Json::object();
  auto& members = object.get_ref<Json::object_t&>();
  members.reserve(container.members.size());
  // A repeated key keeps its first place and takes its last value.
  for (auto& [key, member] : container.members) {
    auto [at, added] = members.emplace(key, std::move(member));
    if (!added) at->second = std::move(member);
  }
  return object;
}

bool JsonDocumentReader::memberKey(Open& container) {
  skipSpace();
  if (at_ == end_ || *at_ != '"') return false;
  container.key.clear();
  if (!string(container.key)) return false;
  skipSpace();
  return next(':');
}

bool JsonDocumentReader::scalar(Json& out) {
  switch (*at_) {
    case '"': {
      std::string text;
      if (!string(text)) return false;
      out = std::move(text);
      return true;
    }
    case 't':
      out = true;
      return literal("true");
    case 'f':
      out = false;
      return literal("false");
    case 'n':
      out = nullptr;
      return literal("null");
    default:
      return number(out);
  }
}

bool JsonDocumentReader::string(std::string& out) {
  ++at_;  // the opening quote
  for (;;) {
    const char* run = at_;
    while (at_ != end_) {
      const auto byte = static_cast<unsigned char>(*at_);
      if (byte == '"' || byte == '\\' || byte < 0x20 || byte >= 0x80) break;
      ++at_;
    }
    out.append(run, at_);
    if (at_ == end_) return false;
    const auto byte = static_cast<unsigned char>(*at_);
    if (byte == '"') {
      ++at_;
      return true;
    }
    if (byte < 0x20) return false;
    if (!(byte == '\\' ? escape(out) : utf8Sequence(out))) return false;
  }
}

bool JsonDocumentReader::escape(std::string& out) {
  if (++at_ == end_) return false;
  const char kind = *at_++;
  switch (kind) {
    case '"': case '\\': case '/': out += kind; return true;
    case 'b': out += '\b'; return true;
    case 'f': out += '\f'; return true;
    case 'n': out += '\n'; return true;
    case 'r': out += '\r'; return true;
    case 't': out += '\t'; return true;
    case 'u': break;
    default: return false;
  }
  unsigned codePoint = 0;
  if (!hexQuad(codePoint)) return false;
  if (codePoint >= 0xDC00 && codePoint <= 0xDFFF) return false;  // a low surrogate alone
  if (codePoint >= 0xD800 && codePoint <= 0xDBFF) {
    unsigned low = 0;
    if (end_ - at_ < 2 || at_[0] != '\\' || at_[1] != 'u') return false;
    at_ += 2;
    if (!hexQuad(low) || low < 0xDC00 || low > 0xDFFF) return false;
    codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (low - 0xDC00);
  }
  AppendUtf8(out, codePoint);
  return true;
}

bool JsonDocumentReader::hexQuad(unsigned& codePoint) {
  if (end_ - at_ < 4) return false;
  codePoint = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = HexValue(*at_++);
    if (digit < 0) return false;
    codePoint = codePoint << 4 | static_cast<unsigned>(digit);
  }
  return true;
}

// Well-formed UTF-8 only (RFC 3629): no overlong forms, no surrogates,
// nothing beyond U+10FFFF.
bool JsonDocumentReader::utf8Sequence(std::string& out) {
  const auto lead = static_cast<unsigned char>(*at_);
  int length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return false;
  }
  if (end_ - at_ < length) return false;
  for (int i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(at_[i]);
    if (byte < (i == 1 ? low : 0x80) || byte > (i == 1 ? high : 0xBF)) return false;
  }
  out.append(at_, static_cast<std::size_t>(length));
  at_ += length;
  return true;
}

bool JsonDocumentReader::number(Json& out) {
  const char* start = at_;
  auto digits = [this] {
    const char* first = at_;
    while (at_ != end_ && IsDigit(*at_)) ++at_;
    return at_ != first;
  };
  next('-');
  if (next('0')) {
    // a leading zero stands alone
  } else if (at_ == end_ || *at_ < '1' || *at_ > '9' || !digits()) {
    return false;
  }
  bool whole = true;
  if (next('.')) {
    whole = false;
    if (!digits()) return false;
  }
  if (next('e') || next('E')) {
    whole = false;
    if (!next('+')) next('-');
    if (!digits()) return false;
  }
  return StoreNumber(std::string_view(start, static_cast<std::size_t>(at_ - start)), whole, out);
}

bool JsonDocumentReader::literal(std::string_view word) {
  if (std::string_view(at_, static_cast<std::size_t>(end_ - at_)).substr(0, word.size()) != word) return false;
  at_ += word.size();
  return true;
}

void JsonDocumentReader::skipSpace() {
  while (at_ != end_ && IsJsonSpace(*at_)) ++at_;
}

bool JsonDocumentReader::next(char expected) {
  if (at_ == end_ || *at_ != expected) return false;
  ++at_;
  return true;
}

}  // namespace vanectl
