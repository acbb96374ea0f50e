// What the harnesses share: a failed property stops the run (libFuzzer then
// keeps the input as a crash), and inputs become files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/unique_fd.hpp"

namespace vanectl::fuzzing {

// The fuzzer's bytes as text.
inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Aborts with `property` on standard error unless it holds.
void Require(bool holds, std::string_view property);

// A private directory for this process, removed when it exits normally.
const std::string& RunDirectory();

// Replaces the file with a new one, 0600, holding `bytes`.
void WriteFileBytes(const std::string& path, std::string_view bytes);

// An anonymous file in memory holding `bytes`, read from its start.
UniqueFd MemoryFile(std::string_view bytes);

// The lines of a text file by the rules every reader of ours states: a line
// ends at "\n", which is not part of it, and loses one "\r" at its end; text
// after the last "\n" is one more line.
std::vector<std::string> TextLines(std::string_view bytes);

}  // namespace vanectl::fuzzing
