#include "common/line_reader.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/constants.hpp"
#include "common/file_io.hpp"
#include "common/retry_on_interrupt.hpp"

namespace vanectl {

LineReader::LineReader(int fd, std::size_t limit, std::string what) : LineReader(fd, limit, std::move(what), false) {}

LineReader::LineReader(int fd, std::size_t limit, std::string what, bool terminal)
    : fd_(fd), limit_(limit), what_(std::move(what)), terminal_(terminal) {}

Result<LineReader> LineReader::ForFile(const std::string& path, std::size_t limit) {
  auto fd = OpenFile(path, O_RDONLY);
  if (!fd) return std::unexpected(fd.error());
  LineReader reader(fd->get(), limit, path);
  reader.owned_ = std::move(*fd);
  return reader;
}

LineReader LineReader::ForText(std::string_view text, std::size_t limit, std::string what) {
  LineReader reader(-1, limit, std::move(what), false);
  reader.buffer_ = text;
  reader.eof_ = true;  // the buffer holds all there is
  return reader;
}

LineReader LineReader::ForTerminal(int fd) {
  return LineReader(fd, std::numeric_limits<std::size_t>::max(), "standard input", true);
}

bool LineReader::Fill() {
  if (eof_ || readErrno_ != 0) return false;
  if (pos_ > 0) {
    buffer_.erase(0, pos_);
    pos_ = 0;
  }
  char chunk[16 * 1024];
  for (;;) {
    const ssize_t got = RetryOnInterrupt([&] { return ::read(fd_, chunk, sizeof chunk); });
    if (got < 0 && terminal_) eof_ = true;
    if (got < 0 && !terminal_) readErrno_ = errno;
    if (got == 0) eof_ = true;
    if (got <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(got));
    return true;
  }
}

Result<std::optional<std::string>> LineReader::Next() {
  std::size_t scannedPastPos = 0;  // bytes after pos_ known to hold no "\n"
  for (;;) {
    const std::size_t newline = buffer_.find('\n', pos_ + scannedPastPos);
    if (newline != std::string::npos) {
      if (newline - pos_ + 1 > limit_) return Fail(what_ + ": line too long");
      return Take(newline - pos_, 1);
    }
    if (buffer_.size() - pos_ >= limit_) return Fail(what_ + ": line too long");
    scannedPastPos = buffer_.size() - pos_;
    if (Fill()) continue;
    if (readErrno_ != 0) return std::unexpected(SystemError("read " + what_, readErrno_));
    if (pos_ == buffer_.size()) return std::optional<std::string>();
    return Take(buffer_.size() - pos_, 0);
  }
}

std::optional<std::string> LineReader::Take(std::size_t length, std::size_t terminator) {
  std::string line = buffer_.substr(pos_, length);
  pos_ += length + terminator;
  if (!terminal_ && line.ends_with('\r')) line.pop_back();
  return line;
}

std::optional<char> LineReader::Peek() {
  while (pos_ == buffer_.size()) {
    if (!Fill()) return std::nullopt;
  }
  return buffer_[pos_];
}

std::optional<char> LineReader::Get() {
  const std::optional<char> c = Peek();
  if (c) ++pos_;
  return c;
}

Status ForEachLine(LineReader& reader, const LineVisitor& visit) {
  for (;;) {
    auto line = reader.Next();
    if (!line) return std::unexpected(line.error());
    if (!*line) return {};
    auto flow = visit(std::move(**line));
    if (!flow) return std::unexpected(flow.error());
    if (*flow == LineFlow::Stop) return {};
  }
}

Status ForEachLine(const std::string& path, std::size_t limit, const LineVisitor& visit) {
  auto reader = LineReader::ForFile(path, limit);
  if (!reader) return std::unexpected(reader.error());
  return ForEachLine(*reader, visit);
}

Result<std::string> ReadFirstLine(const std::string& path) {
  auto reader = LineReader::ForFile(path, constants::kLineLimit);
  if (!reader) return std::unexpected(reader.error());
  auto line = reader->Next();
  if (!line || !*line) return std::string();
  return std::move(**line);
}

}  // namespace vanectl
