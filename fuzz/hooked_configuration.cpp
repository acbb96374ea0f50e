// An OpenVPN configuration as the DNS hooks rewrite it.
// Property: every original line survives, in order, and the hook block
// appears at most once: at its place after the line that follows the first
// "auth-user-pass" line, when the file has a line there, else nowhere. A
// rewrite that fails leaves the file as it was and nothing beside it.
#include <dirent.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "support/harness.hpp"
#include "vpn/dns_hooks.hpp"

namespace vanectl::fuzzing {
namespace {

using Lines = std::vector<std::string>;

const std::string& Directory() { return RunDirectory(); }
std::string InDirectory(const std::string& name) { return Directory() + "/" + name; }

std::vector<std::string> DirectoryEntries() {
  std::vector<std::string> names;
  DIR* directory = ::opendir(Directory().c_str());
  Require(directory != nullptr, "the run directory can be listed");
  for (const dirent* entry = ::readdir(directory); entry != nullptr; entry = ::readdir(directory)) {
    names.emplace_back(entry->d_name);
  }
  ::closedir(directory);
  std::ranges::sort(names);
  return names;
}

const DnsHooks& Hooks() {
  static const DnsHooks hooks = [] {
    WriteFileBytes(InDirectory("update-resolv-conf"), "#!/bin/sh\n");
    return DnsHooks(InDirectory("update-resolv-conf"), InDirectory("missing-fallback"));
  }();
  return hooks;
}

// The lines of a rewritten file exactly as written: each ended by "\n".
Lines WrittenLines(std::string_view content) {
  Lines lines;
  for (std::size_t end; (end = content.find('\n')) != std::string_view::npos; content.remove_prefix(end + 1)) {
    lines.emplace_back(content.substr(0, end));
  }
  Require(content.empty(), "every rewritten line ends with a newline");
  return lines;
}

// The block's lines, as the hooks put them between two lines of a file.
const Lines& Block() {
  static const Lines block = [] {
    const std::string path = InDirectory("learn.ovpn");
    WriteFileBytes(path, "auth-user-pass\nbefore\nafter\n");
    Require(Hooks().AddTo(path).has_value(), "the hooks go into a plain file");
    Lines lines = WrittenLines(ReadFileBytes(path));
    ::unlink(path.c_str());
    Require(lines.size() > 3 && lines[1] == "before" && lines.back() == "after", "the block goes between two lines");
    return Lines(lines.begin() + 2, lines.end() - 1);
  }();
  return block;
}

// The original lines with the block where it belongs.
Lines Expected(const Lines& original) {
  const auto match = std::ranges::find_if(
      original, [](const std::string& line) { return line.find("auth-user-pass") != std::string::npos; });
  Lines expected = original;
  const auto at = static_cast<std::size_t>(match - original.begin()) + 2;
  if (match != original.end() && at < original.size()) {
    expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(at), Block().begin(), Block().end());
  }
  return expected;
}

}  // namespace
}  // namespace vanectl::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vanectl;
  using namespace vanectl::fuzzing;
  const std::string_view bytes = AsText(data, size);
  static const std::string path = InDirectory("client.ovpn");
  static const std::vector<std::string> entries = [] {
    (void)Block();
    WriteFileBytes(path, "");
    return DirectoryEntries();
  }();
  WriteFileBytes(path, bytes);
  const auto added = Hooks().AddTo(path);
  const std::string content = ReadFileBytes(path);
  Require(DirectoryEntries() == entries, "nothing is left beside the configuration");
  if (!added) {
    Require(content == bytes, "a failed rewrite leaves the file as it was");
    return 0;
  }
  Require(WrittenLines(content) == Expected(TextLines(bytes)),
          "the original lines survive in order, with the block at most once where it belongs");
  return 0;
}
