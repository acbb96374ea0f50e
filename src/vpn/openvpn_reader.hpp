// OpenVPN 2.6's own reading of a configuration file: lines (and their
// limits), words (quotes, escapes, comments) and inline blocks, as its
// option parser takes them. The guard judges what this reader hands it, and
// any difference from OpenVPN's reading would be a way past the guard, so a
// line that OpenVPN would read otherwise, or not at all, is an error here.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"

namespace vanectl {

// One directive as OpenVPN applies it: its words, the first without a
// leading "--". An inline block is one directive whose only word is its tag,
// except a <connection> block, whose own directives come one by one.
struct ConfigurationDirective {
  std::vector<std::string> words;
  bool isInline = false;

  bool operator==(const ConfigurationDirective&) const = default;
};

using DirectiveVisitor = std::function<Status(const ConfigurationDirective&)>;

// The lines of a text, as the one line reader splits a file (common/
// line_reader.hpp): without their "\n" and one "\r" before it, up to the
// first line over the line limit (kLineLimit), whose error `whole` holds.
struct LinesRead {
  std::vector<std::string> lines;
  Status whole;
};

// Reads `text`, the content of the file at `path`, as OpenVPN 2.6 reads that
// file and hands every directive to `visit` in file order, stopping at the
// first error it returns. A line that OpenVPN would not read as this reader
// does is an error too. `path` only names the file in errors.
Status ReadConfigurationDirectives(std::string_view text, const std::string& path, const DirectiveVisitor& visit);

// The lines of the file, counted from 1, that one of its elements takes: a
// directive's line, or an inline block's, a <connection> block's included,
// from its opening tag to its closing one.
struct LineSpan {
  std::size_t first = 0;
  std::size_t last = 0;

  bool operator==(const LineSpan&) const = default;
};

// One reading of a configuration file, which the guard, the choice of the
// IPv6 lines and the hook block's place all take, so that none of them
// reads the file otherwise, or again. Up to where it stops, it holds what
// ReadConfigurationDirectives hands on: a text read whole, or the part
// before the error that `read` holds.
struct ConfigurationReading {
  std::string path;  // only names the file in errors
  LinesRead lines{};
  std::vector<ConfigurationDirective> directives{};
  // Where the directives and blocks stand in the file, in file order. Empty
  // lines and comments belong to no element, except inside a block.
  std::vector<LineSpan> layout{};
  Status read{};  // fails where OpenVPN would read the text otherwise than this reading, or not at all
};

ConfigurationReading ReadConfiguration(std::string_view text, std::string path);

// A directive's name without the "--" that OpenVPN also accepts in files.
std::string_view DirectiveName(std::string_view word);

// The words that OpenVPN applies as a directive. "setenv opt" makes it apply
// what follows (and only warn when it does not know it), once: a second one
// is a plain setenv of the variable "opt". The guard also reads through a
// "--" after it, which OpenVPN 2.6 does not, as judging a line that OpenVPN
// would ignore costs nothing.
std::span<const std::string> AppliedWords(std::span<const std::string> words);

// The refusal of the configuration at `path`, saying why.
std::unexpected<Error> RefuseConfiguration(const std::string& path, const std::string& why);

}  // namespace vanectl
