// A JSON record kept as one line in a file.
#pragma once

#include <fcntl.h>

#include <string>

#include "common/file_io.hpp"
#include "common/json_codec.hpp"
#include "common/line_reader.hpp"

namespace vanectl {

// Decodes the first line of the file into the record. A missing file, or a
// first line that is not JSON, is an error and leaves the record as it was.
template <class Record>
Status ReadJsonRecord(const std::string& path, Record& record) {
  auto line = ReadFirstLine(path);
  if (!line) return std::unexpected(line.error());
  return DecodeJsonText(*line, record);
}

// Replaces the file whole with the record as compact JSON, without a
// newline (a new file gets 0666 reduced by the umask, an old one's mode
// stays).
Status WriteJsonText(const std::string& path, const std::string& text);

template <class Record>
Status SaveJsonRecord(const std::string& path, const Record& record) {
  return WriteJsonText(path, EncodeJsonText(record));
}

}  // namespace vanectl
