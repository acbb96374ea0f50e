// Extracting configuration archives: 500 entries of 40,000 bytes (20 MB in
// all), and a single 20 MB entry. Entries are streamed to disk in fixed-size
// chunks, so the peak resident set must not grow with either.
#include <benchmark/benchmark.h>
#include <zip.h>

#include <fstream>
#include <iterator>
#include <string>

#include "bench_host.hpp"
#include "host/archive_extractor.hpp"

namespace vanectl::bench {
namespace {

constexpr std::size_t kEntrySize = 40000;
constexpr int kEntries = 500;
constexpr std::size_t kTotalSize = kEntrySize * kEntries;
// Both archives are far past what a configuration archive may unpack to;
// the bounds are raised to measure the streaming itself, the ratio kept.
constexpr UnpackingBounds kBenchBounds{.entries = kEntries, .totalBytes = kTotalSize};

// Base64-like text, as in the certificates of a configuration: it deflates
// about as well as real ones.
std::string PseudoRandomText(std::size_t size, std::uint32_t seed) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text(size, '\n');
  for (std::size_t i = 0; i < size; ++i) {
    seed = seed * 1664525u + 1013904223u;
    if (i % 65 != 64) text[i] = kAlphabet[(seed >> 24) % 64];
  }
  return text;
}

// Every entry shares one content buffer, so building the archive does not
// itself raise the peak we measure.
bool WriteManyEntries(const std::string& archivePath, const std::string& content) {
  int error = 0;
  zip_t* archive = zip_open(archivePath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) return false;
  for (int i = 0; i < kEntries; ++i) {
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    const std::string name = "configs/server" + std::to_string(i) + ".ovpn";
    if (zip_file_add(archive, name.c_str(), source, 0) < 0) {
      zip_source_free(source);
      zip_discard(archive);
      return false;
    }
  }
  return zip_close(archive) == 0;
}

// The single large entry comes from a file written in chunks.
bool WriteOneLargeEntry(const std::string& archivePath, const std::string& chunkFile, const std::string& chunk) {
  {
    std::ofstream out(chunkFile, std::ios::binary);
    for (std::size_t written = 0; written < kTotalSize; written += chunk.size()) out << chunk;
  }
  int error = 0;
  zip_t* archive = zip_open(archivePath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) return false;
  zip_source_t* source = zip_source_file(archive, chunkFile.c_str(), 0, -1);
  if (source == nullptr || zip_file_add(archive, "large.ovpn", source, 0) < 0) {
    if (source != nullptr) zip_source_free(source);
    zip_discard(archive);
    return false;
  }
  return zip_close(archive) == 0;
}

// The archive is in memory, as the service's answer is, before the peak is taken.
void RunExtraction(benchmark::State& state, BenchHome& home, const std::string& archivePath) {
  std::ifstream file(archivePath, std::ios::binary);
  const std::string archive{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  const double before = PeakRssKiB();
  for (auto _ : state) {
    auto result =
        ArchiveExtractor(home.dataDirectory.ConfigurationDirectory(), kBenchBounds).Extract(archive, archivePath);
    if (result.error) state.SkipWithError(result.error->Text().c_str());
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kTotalSize));
  state.counters["peak_rss_before_KiB"] = before;
  state.counters["peak_rss_after_KiB"] = PeakRssKiB();
}

void BM_Unzip500Entries(benchmark::State& state) {
  BenchHome home;
  const std::string archivePath = home.Path("many.zip");
  if (!WriteManyEntries(archivePath, PseudoRandomText(kEntrySize, 1))) {
    state.SkipWithError("cannot build the archive");
    return;
  }
  RunExtraction(state, home, archivePath);
}
BENCHMARK(BM_Unzip500Entries)->Unit(benchmark::kMillisecond);

void BM_UnzipOne20MBEntry(benchmark::State& state) {
  BenchHome home;
  const std::string archivePath = home.Path("large.zip");
  if (!WriteOneLargeEntry(archivePath, home.Path("large.src"), PseudoRandomText(kEntrySize, 2))) {
    state.SkipWithError("cannot build the archive");
    return;
  }
  RunExtraction(state, home, archivePath);
}
BENCHMARK(BM_UnzipOne20MBEntry)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vanectl::bench
