// A list answer decoded from one whole text, as the API decodes one that
// arrives in pieces.
#pragma once

#include <string_view>

#include "common/json_codec.hpp"

namespace vanectl::testing_support {

template <class Record>
Status DecodeList(std::string_view text, RecordList<Record>& list) {
  JsonListDecoder<Record> decoder;
  decoder.Feed(text);
  return decoder.Finish(list);
}

}  // namespace vanectl::testing_support
