#include "common/line_reader.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "common/constants.hpp"
#include "common/file_io.hpp"

namespace vanectl {

LineReader::LineReader(int fd, std::size_t limit, std::string what)
    : fd_(fd), limit_(limit), what_(std::move(what)) {}

bool LineReader::fill() {
  if (pos_ > 0) {
    buffer_.erase(0, pos_);
    pos_ = 0;
  }
  char chunk[16 * 1024];
  for (;;) {
    ssize_t got = ::read(fd_, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      readErrno_ = errno;
      return false;
    }
    if (got == 0) {
      eof_ = true;
      return false;
    }
    buffer_.append(chunk, static_cast<std::size_t>(got));
    return true;
  }
}

Result<std::optional<std::string>> LineReader::Next() {
  std::size_t scannedPastPos = 0;  // bytes after pos_ known to hold no "\n"
  for (;;) {
    std::size_t newline = buffer_.find('\n', pos_ + scannedPastPos);
    if (newline != std::string::npos) {
      if (newline - pos_ + 1 > limit_) return Fail(what_ + ": line too long");
      return take(newline - pos_, 1);
    }
    if (buffer_.size() - pos_ >= limit_) return Fail(what_ + ": line too long");
    scannedPastPos = buffer_.size() - pos_;
    if (!eof_ && readErrno_ == 0 && fill()) continue;
    if (readErrno_ != 0) return std::unexpected(SystemError("read " + what_, readErrno_));
    if (pos_ == buffer_.size()) return std::optional<std::string>();
    return take(buffer_.size() - pos_, 0);
  }
}

std::optional<std::string> LineReader::take(std::size_t length, std::size_t terminator) {
  std::string line = buffer_.substr(pos_, length);
  pos_ += length + terminator;
  if (line.ends_with('\r')) line.pop_back();
  return line;
}

Result<std::string> ReadFirstLine(const std::string& path) {
  auto fd = OpenFile(path, O_RDONLY);
  if (!fd) return std::unexpected(fd.error());
  LineReader reader(fd->get(), constants::kLineLimit, path);
  auto line = reader.Next();
  if (!line || !*line) return std::string();
  return std::move(**line);
}

}  // namespace vanectl
