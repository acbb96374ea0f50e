#include "host/text_file.hpp"

#include "common/constants.hpp"
#include "common/file_io.hpp"

namespace vanectl {

Status ReplaceFileContent(const std::string& path, std::string_view content) {
  return ReplaceFile(path, content, constants::kRewrittenConfigMode, ReplacedMode::KeepExisting);
}

}  // namespace vanectl
