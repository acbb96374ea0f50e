// What one archive may unpack to, counted as its bytes are unpacked rather
// than taken from the sizes its directory claims: those are the archive
// maker's word, and a lying one must not get a byte further.
#pragma once

#include <cstdint>

#include "common/constants.hpp"
#include "common/error.hpp"

namespace vanectl {

struct UnpackingBounds {
  std::uint64_t entries = constants::kMaxArchiveEntries;
  std::uint64_t totalBytes = constants::kMaxUnpackedBytes;
  std::uint64_t ratio = constants::kMaxUnpackRatio;                // unpacked bytes per packed byte of an entry
  std::uint64_t ratioFreeBytes = constants::kRatioFreeEntryBytes;  // an entry's first bytes, before the ratio holds
};

class UnpackingBudget {
 public:
  explicit UnpackingBudget(UnpackingBounds bounds = {});

  // Fails for an archive of more entries than the bounds allow.
  Status CheckEntryCount(std::uint64_t entries) const;

  // Starts counting the next entry, which the archive holds in `packedBytes`.
  void StartEntry(std::uint64_t packedBytes);

  // Counts `bytes` more of the entry, before they are written; fails once
  // the entry or the archive has passed a bound, saying which.
  Status Take(std::uint64_t bytes);

 private:
  UnpackingBounds bounds_;
  std::uint64_t total_ = 0;
  std::uint64_t entry_ = 0;
  std::uint64_t packed_ = 0;
};

}  // namespace vanectl
