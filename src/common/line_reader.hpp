// Line-by-line reading with a length limit, the one rule for every text file
// and prompt: a line ends at "\n", one "\r" before it is dropped, text after
// the last "\n" is one more line when not empty.
#pragma once

#include <optional>
#include <string>

#include "common/error.hpp"

namespace vanectl {

class LineReader {
 public:
  // `limit` is the longest line accepted, its "\n" included.
  LineReader(int fd, std::size_t limit, std::string what);

  // The next line; nullopt at the end of the input. A line over the limit,
  // or a read failure, is an error.
  Result<std::optional<std::string>> Next();

 private:
  bool fill();
  std::optional<std::string> take(std::size_t length, std::size_t terminator);

  int fd_;
  std::size_t limit_;
  std::string what_;
  std::string buffer_;
  std::size_t pos_ = 0;
  bool eof_ = false;
  int readErrno_ = 0;
};

// The first line of a file (limit kLineLimit). Only opening can fail: a first
// line over the limit, or an unreadable one, reads as empty.
Result<std::string> ReadFirstLine(const std::string& path);

}  // namespace vanectl
