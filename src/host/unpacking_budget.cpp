#include "host/unpacking_budget.hpp"

#include <limits>
#include <string>

namespace vanectl {

UnpackingBudget::UnpackingBudget(UnpackingBounds bounds) : bounds_(bounds) {}

Status UnpackingBudget::CheckEntryCount(std::uint64_t entries) const {
  if (entries <= bounds_.entries) return {};
  return Fail("it holds " + std::to_string(entries) + " entries, more than " + std::to_string(bounds_.entries));
}

void UnpackingBudget::StartEntry(std::uint64_t packedBytes) {
  entry_ = 0;
  packed_ = packedBytes;
}

Status UnpackingBudget::Take(std::uint64_t bytes) {
  total_ += bytes;
  entry_ += bytes;
  if (total_ > bounds_.totalBytes) {
    return Fail("the archive unpacks to more than " + std::to_string(bounds_.totalBytes) + " bytes");
  }
  const bool ratioHolds = packed_ <= std::numeric_limits<std::uint64_t>::max() / bounds_.ratio;
  if (entry_ > bounds_.ratioFreeBytes && ratioHolds && entry_ > packed_ * bounds_.ratio) {
    return Fail("unpacks to more than " + std::to_string(bounds_.ratio) + " times its packed size of " +
                std::to_string(packed_) + " bytes");
  }
  return {};
}

}  // namespace vanectl
