// The stored API tokens: the access token on the first line, the renewal
// token on the second.
// Property: a bad file is an error, never a wrong pair: the tokens read are
// exactly the first two lines, and a file with two lines within the limit
// is always read.
#include <string>

#include "common/constants.hpp"
#include "common/paths.hpp"
#include "host/data_directory.hpp"
#include "support/harness.hpp"

namespace vanectl::fuzzing {
namespace {

// Whether the file's first two lines exist and each, with its "\r" but
// without its "\n", stays under the token line limit.
bool HoldsTwoReadableLines(std::string_view bytes) {
  for (int line = 0; line < 2; ++line) {
    const std::size_t end = bytes.find('\n');
    const std::size_t length = end == std::string_view::npos ? bytes.size() : end;
    if (length >= constants::kTokenLineLimit) return false;
    if (end == std::string_view::npos) return line == 1 && !bytes.empty();
    bytes.remove_prefix(end + 1);
  }
  return true;
}

}  // namespace
}  // namespace vanectl::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vanectl;
  using namespace vanectl::fuzzing;
  const std::string_view bytes = AsText(data, size);
  static const DataDirectory directory = [] {
    DataDirectory made(RunDirectory());
    Require(made.CreateDirectories().has_value(), "the run's data directory is made");
    return made;
  }();
  static const std::string path =
      JoinPath({RunDirectory(), constants::kDataDirName, constants::kCredentialsDir, constants::kTokensFile});
  WriteFileBytes(path, bytes);
  const auto tokens = directory.ReadTokens();
  Require(tokens.has_value() == HoldsTwoReadableLines(bytes), "a tokens file is read exactly when it holds two lines");
  if (!tokens) return 0;
  const auto lines = TextLines(bytes);
  Require(tokens->token == lines[0], "the access token is the first line");
  Require(tokens->renewToken == lines[1], "the renewal token is the second line");
  return 0;
}
