#include "common/json_file.hpp"

#include "common/constants.hpp"

namespace vanectl {

Status WriteJsonText(const std::string& path, const std::string& text) {
  return ReplaceFile(path, text, constants::kCreationDefaultMode, ReplacedMode::KeepExisting);
}

}  // namespace vanectl
