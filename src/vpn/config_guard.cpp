#include "vpn/config_guard.hpp"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "common/constants.hpp"
#include "common/file_io.hpp"
#include "common/line_reader.hpp"

namespace vanectl {

namespace {

// Directives that run a program or load code, and those that open files or
// ports beyond the ones our fixed command line names.
constexpr std::array<std::string_view, 22> kForbiddenDirectives = {
    "up",          "down",        "route-up",      "route-pre-down", "ipchange", "tls-verify",
    "auth-user-pass-verify",      "learn-address", "client-connect", "client-disconnect",
    "script-security",            "plugin",        "iproute",        "management", "writepid",
    "config",      "cd",          "chroot",        "log",            "log-append", "status",
    "replay-persist"};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The directive of a configuration line: its first word, without the
// optional "--" that OpenVPN also accepts in files.
std::string_view DirectiveOf(std::string_view line) {
  while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
  std::size_t end = 0;
  while (end < line.size() && !IsBlank(line[end])) ++end;
  std::string_view word = line.substr(0, end);
  if (word.starts_with("--")) word.remove_prefix(2);
  return word;
}

}  // namespace

Status CheckConfigurationIsSafe(const std::string& path) {
  auto fd = OpenFile(path, O_RDONLY);
  if (!fd) return std::unexpected(fd.error());
  LineReader reader(fd->get(), constants::kLineLimit, path);
  std::string inlineBlock;  // inside <ca>...</ca> and the like, lines are data
  for (;;) {
    auto line = reader.Next();
    if (!line) return std::unexpected(line.error());
    if (!*line) return {};
    std::string_view directive = DirectiveOf(**line);
    if (!inlineBlock.empty()) {
      if (directive == "</" + inlineBlock + ">") inlineBlock.clear();
      continue;
    }
    // A <connection> block holds directives of its own and is read as such.
    if (directive.starts_with('<') && directive.ends_with('>') && !directive.starts_with("</")) {
      std::string_view tag = directive.substr(1, directive.size() - 2);
      if (tag != "connection") inlineBlock = tag;
      continue;
    }
    if (std::ranges::find(kForbiddenDirectives, directive) != kForbiddenDirectives.end()) {
      return Fail("refusing OpenVPN configuration " + path + ": it holds the directive \"" +
                  std::string(directive) + "\"");
    }
  }
}

}  // namespace vanectl
