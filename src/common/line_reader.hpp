// The one reader of lines, for text files, text read whole and the terminal
// alike: a line ends at "\n", text after the last "\n" is one more line when
// not empty. Files and text also drop one "\r" before the "\n" and limit a
// line's length.
#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.hpp"
#include "common/unique_fd.hpp"

namespace vanectl {

class LineReader {
 public:
  // A text file: `limit` is the longest line accepted, its "\n" included;
  // a longer line, or a failed read, is an error named after `what`.
  LineReader(int fd, std::size_t limit, std::string what);

  // The file at `path`, opened here and kept open by the reader; errors name
  // the path.
  static Result<LineReader> ForFile(const std::string& path, std::size_t limit);

  // Text already read whole, split as a file holding it would be.
  static LineReader ForText(std::string_view text, std::size_t limit, std::string what);

  // Standard input as prompts read it: no limit, a "\r" stays part of the
  // line, and a failed read just ends the input.
  static LineReader ForTerminal(int fd);

  // The next line without its "\n"; nullopt at the end of the input.
  Result<std::optional<std::string>> Next();

  // Byte by byte, through the same buffer; nullopt at the end of the input.
  std::optional<char> Peek();
  std::optional<char> Get();

 private:
  LineReader(int fd, std::size_t limit, std::string what, bool terminal);

  bool Fill();
  std::optional<std::string> Take(std::size_t length, std::size_t terminator);

  UniqueFd owned_;  // the file ForFile opened; none otherwise
  int fd_;
  std::size_t limit_;
  std::string what_;
  bool terminal_;
  std::string buffer_;
  std::size_t pos_ = 0;
  bool eof_ = false;
  int readErrno_ = 0;
};

// What a line visitor asks for: the next line, or no more.
enum class LineFlow { Continue, Stop };
using LineVisitor = std::function<Result<LineFlow>(std::string line)>;

// Hands `visit` each line in turn until it stops or the lines end. The first
// error, of the reader or of `visit`, ends the reading and is returned.
Status ForEachLine(LineReader& reader, const LineVisitor& visit);

// The same over the file at `path` (see LineReader::ForFile).
Status ForEachLine(const std::string& path, std::size_t limit, const LineVisitor& visit);

// The first line of a file (limit kLineLimit). Only opening can fail: a first
// line over the limit, or an unreadable one, reads as empty.
Result<std::string> ReadFirstLine(const std::string& path);

}  // namespace vanectl
