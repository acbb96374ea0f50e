// Unpacks a ZIP archive into one directory, entry by entry in archive order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "host/confined_directory.hpp"

struct zip;  // the reader's archive handle, zip_t

namespace vanectl {

// The paths extracted so far, and the error that stopped the extraction.
struct ExtractionResult {
  std::vector<std::string> paths;
  std::optional<Error> error;
};

class ArchiveExtractor {
 public:
  // `destination` is the directory every entry must land strictly inside.
  explicit ArchiveExtractor(const std::string& destination);

  // Each entry's destination is the directory joined with the entry's name
  // and cleaned lexically; one that does not lie below the directory stops
  // the extraction with "<destination>: illegal file path". A destination is
  // listed before anything is written for it, so after a failure the list
  // ends with the entry that failed (unless it failed the test). Entries
  // already written stay on disk; a failed copy leaves its file partly
  // written.
  ExtractionResult Extract(const std::string& archivePath) const;

 private:
  Status ExtractEntry(zip* archive, std::uint64_t index, std::vector<std::string>& paths) const;

  std::string destination_;
  ConfinedDirectory directory_;
};

}  // namespace vanectl
