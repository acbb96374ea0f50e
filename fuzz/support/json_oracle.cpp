#include "support/json_oracle.hpp"

#include <algorithm>
#include <cstdio>

namespace vanectl::fuzzing {

namespace {

// What the library accepts and our reader does not, found while the library
// parses: an integer beyond 64 bits, which the library takes as a double,
// and nesting deeper than our reader's 1024 levels.
class ReaderLimits : public nlohmann::json_sax<Json> {
 public:
  bool Within() const { return !wide_ && deepest_ <= 1024; }

  bool number_float(number_float_t /*value*/, const string_t& token) override {
    wide_ = wide_ || token.find_first_of(".eE") == std::string::npos;
    return true;
  }
  bool null() override { return true; }
  bool boolean(bool /*value*/) override { return true; }
  bool number_integer(number_integer_t /*value*/) override { return true; }
  bool number_unsigned(number_unsigned_t /*value*/) override { return true; }
  bool string(string_t& /*value*/) override { return true; }
  bool binary(binary_t& /*value*/) override { return true; }
  bool start_object(std::size_t /*size*/) override { return Open(); }
  bool key(string_t& /*value*/) override { return true; }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t /*size*/) override { return Open(); }
  bool end_array() override { return Close(); }
  bool parse_error(std::size_t /*at*/, const std::string& /*token*/, const Json::exception& /*error*/) override {
    return false;
  }

 private:
  bool Open() {
    deepest_ = std::max(deepest_, ++depth_);
    return true;
  }
  bool Close() {
    --depth_;
    return true;
  }

  bool wide_ = false;
  int depth_ = 0;
  int deepest_ = 0;
};

}  // namespace

std::optional<Json> LibraryReading(std::string_view text) {
  // The library takes a NUL for the end of the text, where our reader sees
  // a byte that no JSON text holds outside a string, nor inside one.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  ReaderLimits limits;
  // The library skips one byte-order mark at the start, as DecodeJsonText
  // does, and a second one is an error to both.
  if (!Json::sax_parse(text, &limits) || !limits.Within()) return std::nullopt;
  return Json::parse(text);
}

bool SameKeyIgnoringCase(std::string_view a, std::string_view b) {
  auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c | 0x20U : c; };
  return std::ranges::equal(
      a, b, [&](char x, char y) { return fold(static_cast<unsigned char>(x)) == fold(static_cast<unsigned char>(y)); });
}

namespace oracle_detail {

void Put(std::string& out, const std::string& value) {
  out += '"';
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F || c == '"' || c == '\\') {
      char escaped[5];
      (void)std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  out += '"';
}

void Put(std::string& out, bool value) { out += value ? "true" : "false"; }

void Put(std::string& out, JsonPresence value) { out += value.present ? "present" : "absent"; }

void Put(std::string& out, const std::optional<JsonText>& value) {
  if (!value) {
    out += "absent";
    return;
  }
  const Json parsed = Json::parse(value->text, nullptr, /*allow_exceptions=*/false);
  out += parsed.is_discarded() ? "unreadable " + value->text : parsed.dump();
}

}  // namespace oracle_detail

}  // namespace vanectl::fuzzing
