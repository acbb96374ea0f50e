// Configurations come from the network and OpenVPN runs them as root with
// scripts allowed, so a configuration may hold only directives known to run
// no program, load no code and open no file or socket of its own. The only
// scripts it may name are the distribution's DNS scripts, which our hook
// block runs anyway.
//
// The guard reads a file exactly as OpenVPN 2.6 reads it (words, quotes,
// escapes, comments, inline blocks), since any difference between the two
// readings is a way to slip a directive past it. What OpenVPN itself cannot
// read is refused too.
#pragma once

#include <functional>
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

// Reads `text`, the content of the file at `path`, as OpenVPN 2.6 reads that
// file and hands every directive to `visit` in file order, stopping at the
// first error it returns. A line that OpenVPN would not read as the guard
// does is an error too. `path` only names the file in errors.
Status ReadConfigurationDirectives(std::string_view text, const std::string& path, const DirectiveVisitor& visit);

// Fails naming the first directive of `text`, the content of the file at
// `path`, that is not allowed, or the first line that OpenVPN would not read
// as the guard does.
Status CheckConfigurationIsSafe(std::string_view text, const std::string& path);

}  // namespace vanectl
