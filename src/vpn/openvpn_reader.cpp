#include "vpn/openvpn_reader.hpp"

#include <algorithm>
#include <optional>

#include "common/constants.hpp"
#include "common/line_reader.hpp"
#include "common/text.hpp"

namespace vanectl {

namespace {

// OpenVPN reads at most this many words of a line and ignores the rest.
constexpr std::size_t kWordsRead = 16;
// The longest line, newline excluded, that OpenVPN reads in one piece. It
// refuses a longer line outside inline blocks; inside one it reads the line in
// pieces and closes the block at a piece that begins with the closing tag,
// reading the pieces after it as lines of their own. No configuration of ours
// comes near it, so longer lines are refused everywhere.
constexpr std::size_t kLongestLine = 254;

// One line as OpenVPN's option parser splits it into words: at white space
// (of the "C" locale, which OpenVPN never leaves); a word that opens with " or
// ' runs to the matching quote; outside single quotes a backslash escapes a
// backslash, a " or white space, and OpenVPN refuses the line when anything
// else follows it; # or ; where a word would begin (escaped or not) starts a
// comment. A line end (the newline and any "\r" before it) escaped into a
// word is refused as well: our DNS hooks end every line they write in one
// "\n", so the word would end in "\n" or "\r" depending on whether OpenVPN
// reads the file they wrote or the file as it came, and no real configuration
// has one.
class WordSplitter {
 public:
  // False when OpenVPN refuses the line at this character.
  bool Take(char c) {
    if (escaped_) return TakeEscaped(c);
    if (c == '\\' && state_ != State::SingleQuoted) {
      escaped_ = true;
      return true;
    }
    switch (state_) {
      case State::Between: StartWord(c); break;
      case State::Plain: IsSpace(c) ? EndWord() : word_.push_back(c); break;
      case State::DoubleQuoted: c == '"' ? EndWord() : word_.push_back(c); break;
      case State::SingleQuoted: c == '\'' ? EndWord() : word_.push_back(c); break;
      case State::Comment: break;
    }
    return true;
  }

  // Takes a part of the line's end, after the rest of the line; false when a
  // backslash escapes it into a word.
  bool TakeLineEnd(std::string_view end) {
    if (Done() || end.empty()) return true;
    if (escaped_ && state_ != State::Between) return false;
    return std::ranges::all_of(end, [&](char c) { return Done() || Take(c); });
  }

  // Whether OpenVPN ignores the rest of the line.
  bool Done() const { return state_ == State::Comment || words_.size() == kWordsRead; }

  // The words once the line has ended; nullopt when OpenVPN refuses it. The
  // end ends a plain word unless a backslash escapes it: OpenVPN then finds
  // the word unfinished, as it does an open quote.
  std::optional<std::vector<std::string>> Finish() {
    if (state_ == State::Plain && !escaped_) EndWord();
    if (state_ != State::Between && state_ != State::Comment) return std::nullopt;
    return std::move(words_);
  }

 private:
  enum class State { Between, Plain, DoubleQuoted, SingleQuoted, Comment };

  void StartWord(char c) {
    if (IsSpace(c)) return;
    if (c == '#' || c == ';') {
      state_ = State::Comment;
    } else if (c == '"') {
      state_ = State::DoubleQuoted;
    } else if (c == '\'') {
      state_ = State::SingleQuoted;
    } else {
      state_ = State::Plain;
      word_.push_back(c);
    }
  }

  bool TakeEscaped(char c) {
    escaped_ = false;
    if (state_ == State::Between) {
      if (IsSpace(c)) return true;
      if (c == '#' || c == ';') {
        state_ = State::Comment;
        return true;
      }
      state_ = State::Plain;
    }
    if (c != '\\' && c != '"' && !IsSpace(c)) return false;
    word_.push_back(c);
    return true;
  }

  void EndWord() {
    words_.push_back(std::move(word_));
    word_.clear();
    state_ = State::Between;
  }

  State state_ = State::Between;
  bool escaped_ = false;
  std::string word_;
  std::vector<std::string> words_;
};

// The words of `line`, which ends with `newline` where OpenVPN reads one.
// The "\r"s before it end the line as much as the newline does.
std::optional<std::vector<std::string>> SplitWords(std::string_view line, std::string_view newline) {
  const std::size_t endStart = line.find_last_not_of('\r') + 1;  // 0 for a line of "\r" alone
  WordSplitter splitter;
  for (char c : line.substr(0, endStart)) {
    if (splitter.Done()) break;
    if (!splitter.Take(c)) return std::nullopt;
  }
  if (!splitter.TakeLineEnd(line.substr(endStart)) || !splitter.TakeLineEnd(newline)) return std::nullopt;
  return splitter.Finish();
}

// A line and its number in the file, for messages.
struct Line {
  std::size_t number;
  std::string text;
};
using NextLine = std::function<Result<std::optional<Line>>()>;

// The lines of the file, refusing any that OpenVPN would cut otherwise.
class FileLines {
 public:
  FileLines(const LinesRead& lines, const std::string& path) : lines_(lines), path_(path) {}

  Result<std::optional<Line>> Next() {
    if (number_ == lines_.lines.size()) {
      if (!lines_.whole) return std::unexpected(lines_.whole.error());
      return std::optional<Line>();
    }
    Line line{number_ + 1, lines_.lines[number_]};
    ++number_;
    if (line.text.size() > kLongestLine) return RefuseConfiguration(path_, Where(line) + " is too long");
    // OpenVPN reads a line in pieces of fixed size but stops reading a piece
    // at a NUL, so the text after it is lost or read as a line of its own.
    if (line.text.find('\0') != std::string::npos) {
      return RefuseConfiguration(path_, Where(line) + " holds a NUL character");
    }
    if (line.number == 1 && line.text.starts_with(constants::kByteOrderMark)) {
      line.text.erase(0, constants::kByteOrderMark.size());
    }
    return line;
  }

 private:
  static std::string Where(const Line& line) { return "line " + std::to_string(line.number); }

  const LinesRead& lines_;
  const std::string& path_;
  std::size_t number_ = 0;
};

using SpanVisitor = std::function<void(const LineSpan&)>;

// Reads the directives of a file, or of a <connection> block, and hands each
// to the visitor.
class DirectiveReader {
 public:
  DirectiveReader(const std::string& path, const DirectiveVisitor& visit) : path_(path), visit_(visit) {}

  // Reads directives from `next` to its end, and hands the lines each
  // directive or block takes to `spans`, when given. OpenVPN parses the
  // lines of the file with their newline, those of a <connection> block
  // without.
  Status ReadText(const NextLine& next, std::string_view newline, const SpanVisitor* spans) const {
    for (;;) {
      auto line = next();
      if (!line) return std::unexpected(line.error());
      if (!*line) return {};
      const std::size_t number = (*line)->number;
      auto words = SplitWords((*line)->text, newline);
      if (!words) return RefuseConfiguration(path_, "OpenVPN cannot read line " + std::to_string(number));
      if (words->empty()) continue;
      // OpenVPN drops the "--" before it looks for an inline block.
      words->front() = std::string(DirectiveName(words->front()));
      std::size_t last = number;
      if (auto tag = OpenedTag(*words)) {
        auto closing = ReadBlock(next, *tag, number);
        if (!closing) return std::unexpected(closing.error());
        last = *closing;
      } else if (auto visited = visit_(ConfigurationDirective{.words = std::move(*words), .isInline = false});
                 !visited) {
        return visited;
      }
      if (spans != nullptr) (*spans)(LineSpan{.first = number, .last = last});
    }
  }

 private:
  // OpenVPN opens an inline block only for a line of one word in angle brackets.
  static std::optional<std::string> OpenedTag(const std::vector<std::string>& words) {
    if (words.size() != 1) return std::nullopt;
    std::string_view word = words[0];
    if (word.size() < 2 || !word.starts_with('<') || !word.ends_with('>')) return std::nullopt;
    return std::string(word.substr(1, word.size() - 2));
  }

  // The block is the argument of the directive its tag names; a <connection>
  // block holds directives of its own. The number of its closing line.
  Result<std::size_t> ReadBlock(const NextLine& next, const std::string& tag, std::size_t opening) const {
    std::vector<Line> lines;
    auto closing = BlockLines(next, tag, opening, lines);
    if (!closing) return closing;
    Status read;
    if (tag != "connection") {
      read = visit_(ConfigurationDirective{.words = {tag}, .isInline = true});
    } else {
      std::size_t index = 0;
      read = ReadText(
          [&]() -> Result<std::optional<Line>> {
            if (index == lines.size()) return std::optional<Line>();
            return lines[index++];
          },
          "", nullptr);
    }
    if (!read) return std::unexpected(read.error());
    return closing;
  }

  // Collects the lines of a block up to its closing line: the first line
  // that begins with the closing tag after white space, whatever follows it.
  // Returns that line's number.
  Result<std::size_t> BlockLines(const NextLine& next, const std::string& tag, std::size_t opening,
                                 std::vector<Line>& lines) const {
    const std::string closing = "</" + tag + ">";
    for (;;) {
      auto line = next();
      if (!line) return std::unexpected(line.error());
      if (!*line) {
        return RefuseConfiguration(path_, "the block opened on line " + std::to_string(opening) + " is never closed");
      }
      std::string_view text = (*line)->text;
      text.remove_prefix(static_cast<std::size_t>(std::ranges::find_if_not(text, IsSpace) - text.begin()));
      if (text.starts_with(closing)) return (*line)->number;
      lines.push_back(std::move(**line));
    }
  }

  const std::string& path_;
  const DirectiveVisitor& visit_;
};

}  // namespace

std::unexpected<Error> RefuseConfiguration(const std::string& path, const std::string& why) {
  return Fail("refusing OpenVPN configuration " + path + ": " + why);
}

std::string_view DirectiveName(std::string_view word) {
  if (word.size() >= 3 && word.starts_with("--")) word.remove_prefix(2);
  return word;
}

std::span<const std::string> AppliedWords(std::span<const std::string> words) {
  if (words.size() >= 2 && DirectiveName(words[0]) == "setenv" && words[1] == "opt") words = words.subspan(2);
  return words;
}

namespace {

// `text`, the content of the file at `path`, split into lines; errors name
// `path`.
LinesRead SplitLines(std::string_view text, const std::string& path) {
  LinesRead split;
  LineReader reader = LineReader::ForText(text, constants::kLineLimit, path);
  split.whole = ForEachLine(reader, [&](std::string line) -> Result<LineFlow> {
    split.lines.push_back(std::move(line));
    return LineFlow::Continue;
  });
  return split;
}

Status ReadFileElements(const LinesRead& text, const std::string& path, const DirectiveVisitor& visit,
                        const SpanVisitor* spans) {
  FileLines lines(text, path);
  // Lines come without their "\n" and a "\r" before it, both white space to
  // OpenVPN. They are read with a newline, as OpenVPN reads them once our DNS
  // hooks have rewritten the file; a last line without one reads the same to
  // OpenVPN, or not at all.
  return DirectiveReader(path, visit).ReadText([&] { return lines.Next(); }, "\n", spans);
}

}  // namespace

Status ReadConfigurationDirectives(std::string_view text, const std::string& path, const DirectiveVisitor& visit) {
  return ReadFileElements(SplitLines(text, path), path, visit, nullptr);
}

ConfigurationReading ReadConfiguration(std::string_view text, std::string path) {
  ConfigurationReading reading{.path = std::move(path)};
  reading.lines = SplitLines(text, reading.path);
  const DirectiveVisitor keep = [&](const ConfigurationDirective& directive) {
    reading.directives.push_back(directive);
    return Status{};
  };
  const SpanVisitor place = [&](const LineSpan& span) { reading.layout.push_back(span); };
  reading.read = ReadFileElements(reading.lines, reading.path, keep, &place);
  return reading;
}

}  // namespace vanectl
