// A data directory for benchmarks in a private temporary directory, removed
// afterwards.
#pragma once

#include <stdlib.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>

#include "host/data_directory.hpp"

namespace vanectl::bench {

class BenchHome {
 public:
  BenchHome() : dir_(MakeTemporaryDirectory()), dataDirectory(dir_) {
    if (!dataDirectory.CreateDirectories()) std::abort();
  }
  ~BenchHome() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  BenchHome(const BenchHome&) = delete;
  BenchHome& operator=(const BenchHome&) = delete;

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

 private:
  static std::string MakeTemporaryDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vanectl-bench-XXXXXX").string();
    return ::mkdtemp(pattern.data());
  }

  std::string dir_;

 public:
  DataDirectory dataDirectory;
};

// The process's peak resident set so far, in KiB.
inline double PeakRssKiB() {
  struct rusage usage;
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss);
}

}  // namespace vanectl::bench
