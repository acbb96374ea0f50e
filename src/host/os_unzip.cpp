// Configuration archive extraction.
#include "host/archive_extractor.hpp"
#include "host/os.hpp"

namespace vanectl {

ExtractionResult OS::Unzip(const std::string& archivePath) const {
  return ArchiveExtractor(configPath).Extract(archivePath);
}

}  // namespace vanectl
