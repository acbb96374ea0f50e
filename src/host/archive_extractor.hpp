// Unpacks a ZIP archive, held in memory, into one directory, entry by entry
// in archive order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "host/confined_directory.hpp"
#include "host/unpacking_budget.hpp"

struct zip;  // the reader's archive handle, zip_t

namespace vanectl {

// The paths extracted so far, and the error that stopped the extraction.
struct ExtractionResult {
  std::vector<std::string> paths;
  std::optional<Error> error;
};

class ArchiveExtractor {
 public:
  // `destination` is the directory every entry must land strictly inside;
  // `bounds` limit what the archive may unpack to there.
  explicit ArchiveExtractor(const std::string& destination, UnpackingBounds bounds = {});

  // Each entry's destination is the directory joined with the entry's name
  // and cleaned lexically; one that does not lie below the directory stops
  // the extraction with "<destination>: illegal file path". A destination is
  // listed before anything is written for it, so after a failure the list
  // ends with the entry that failed (unless it failed the test). An archive
  // of more entries than the bounds allow unpacks nothing; past the bounds
  // on unpacked bytes the extraction stops before writing the bytes that
  // passed them. Entries already written stay on disk; a failed copy leaves
  // its file partly written. `archiveName` names the archive in errors: the
  // path of the file it is stored in, as the reader's errors are read.
  ExtractionResult Extract(std::string_view archiveBytes, const std::string& archiveName) const;

 private:
  Status ExtractEntry(zip* archive, std::uint64_t index, std::vector<std::string>& paths,
                      UnpackingBudget& budget) const;

  std::string destination_;
  ConfinedDirectory directory_;
  UnpackingBounds bounds_;
};

}  // namespace vanectl
