// A list answer (the locations, JsonListDecoder<Location>) as the transport
// hands it over: in pieces cut anywhere, each element decoded as soon as it
// has arrived, perhaps after a restart, with an element cap.
// Property: any cut of the same bytes, after a restart or not, gives the
// outcome and the records of the whole text fed at once, and that outcome
// is simdjson's reading of the whole text as one document: a text that is no
// JSON is an error and JSON of another kind a success, both leaving the
// list as it was; a list gives one record per element, its element decoded
// alone, up to the cap, and overflows exactly when it holds more.
#include <simdjson.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "api/records.hpp"
#include "common/constants.hpp"
#include "support/harness.hpp"
#include "support/json_oracle.hpp"

namespace vanectl::fuzzing {
namespace {

// What a decoder came to: "" or the error's text, the list passed to
// Finish as it is afterwards, and whether elements went past the cap.
struct Outcome {
  std::string error;
  std::string list;
  bool overflowed = false;
  bool operator==(const Outcome&) const = default;
};

// The list a caller held before the answer came.
RecordList<Location> Previous() {
  Location previous;
  previous.id = "previous";
  return {previous};
}

Outcome Decode(std::size_t cap, std::string_view text, std::span<const std::size_t> cuts, bool restarted) {
  JsonListDecoder<Location> decoder(cap);
  if (restarted) {
    // What an earlier attempt delivered before it broke off.
    decoder.Feed(text.substr(0, cuts.empty() ? text.size() : cuts.front()));
    decoder.Restart();
  }
  std::size_t at = 0;
  for (const std::size_t cut : cuts) {
    decoder.Feed(text.substr(at, cut - at));
    at = cut;
  }
  decoder.Feed(text.substr(at));
  RecordList<Location> list = Previous();
  const Status finished = decoder.Finish(list);
  return {finished ? "" : finished.error().Text(), Describe(list), decoder.Overflowed()};
}

enum class Kind { NotJson, Other, List };

struct Reading {
  Kind kind = Kind::NotJson;
  RecordList<Location> records;  // up to the cap
  std::size_t elements = 0;
};

// The whole text read as one document, without the byte-order mark that
// may open it.
Reading WholeTextReading(std::string_view text, std::size_t cap) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  static simdjson::dom::parser parser;
  simdjson::dom::element root;
  Reading reading;
  if (text.empty() || parser.parse(text.data(), text.size()).get(root) != simdjson::SUCCESS) return reading;
  simdjson::dom::array array;
  if (root.get_array().get(array) != simdjson::SUCCESS) {
    reading.kind = Kind::Other;
    return reading;
  }
  reading.kind = Kind::List;
  for (const simdjson::dom::element element : array) {
    if (++reading.elements > cap) continue;
    DecodeRecord(JsonValue(element), reading.records.emplace_back());
  }
  return reading;
}

}  // namespace
}  // namespace vanectl::fuzzing

// Byte 0: the cap (low four bits: 0 for the real one, otherwise one less
// than their value) and whether an earlier attempt restarts (bit 4).
// Byte 1: how many cuts (up to seven), then two bytes for each cut's place,
// little-endian, taken modulo the text's length plus one. The rest is the
// answer.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vanectl;
  using namespace vanectl::fuzzing;
  if (size < 2) return 0;
  const std::size_t capBits = data[0] & 0x0FU;
  const std::size_t cap = capBits == 0 ? constants::kMaxListLength : capBits - 1;
  const bool restarted = (data[0] & 0x10U) != 0;
  const std::size_t cutCount = data[1] & 0x07U;
  // Two bytes of settings, then two bytes per cut, then the text.
  const std::size_t header = 2 + (2 * cutCount);
  if (size < header) return 0;
  const std::string_view text = AsText(data + header, size - header);
  std::vector<std::size_t> cuts;
  for (const std::uint8_t* cut = data + 2; cut < data + header; cut += 2) {
    const std::size_t low = cut[0];
    const std::size_t high = cut[1];
    cuts.push_back((low | high << 8) % (text.size() + 1));
  }
  std::ranges::sort(cuts);

  const Outcome whole = Decode(cap, text, {}, false);
  Require(Decode(cap, text, cuts, restarted) == whole, "any cut of the answer decodes as the whole answer does");

  const Reading reading = WholeTextReading(text, cap);
  const std::string previous = Describe(Previous());
  switch (reading.kind) {
    case Kind::NotJson:
      Require(!whole.error.empty(), "an answer that is no JSON is an error");
      Require(whole.list == previous, "an answer that is no JSON leaves the list as it was");
      break;
    case Kind::Other:
      Require(whole.error.empty(), "JSON of another kind is no error");
      Require(whole.list == previous, "JSON of another kind leaves the list as it was");
      Require(!whole.overflowed, "JSON of another kind has no elements to overflow");
      break;
    case Kind::List:
      Require(whole.error.empty(), "a list is no error");
      Require(whole.list == Describe(reading.records), "a list gives its elements' records, up to the cap");
      Require(whole.overflowed == (reading.elements > cap), "a list overflows exactly when it is longer than the cap");
      break;
  }
  return 0;
}
