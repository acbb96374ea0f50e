// The location list at scale: a list answer of N locations decoded as it
// arrives, in the pieces libcurl hands over, the unrestricted locations
// kept while the fallback is on, and the paged list (50 rows, every page
// prompt answered) shown into a file. Run one size per process
// (bench/location_list_bench.sh does) for a clean memory figure.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <utility>

#include "api/api_fallback.hpp"
#include "bench_host.hpp"
#include "common/file_io.hpp"
#include "common/json_codec.hpp"
#include "common/unique_fd.hpp"
#include "frontend/location_list.hpp"
#include "vpn/location_filter.hpp"

namespace vanectl::bench {
namespace {

constexpr int kRows = 50;
constexpr std::size_t kPieceSize = std::size_t{16} * 1024;  // the most libcurl hands over at once

// Every other location is marked unrestricted, half of those with false.
// Written location by location, so the whole text never sits in memory.
void WriteListAnswer(const std::string& path, std::int64_t count) {
  std::ofstream out(path, std::ios::binary);
  out << '[';
  for (std::int64_t i = 0; i < count; ++i) {
    if (i > 0) out << ',';
    out << R"({"connectionName":"loc-)" << i << R"(","country":"Country )" << i % 200
        << R"(","countryCode":"CC","flagUrl":"https://flags.example/cc.png","id":")" << i << R"(","location":"City )"
        << i << R"(","region":"Region","regionCode":"rg","type":"generic")";
    if (i % 2 == 0) out << (i % 4 == 0 ? R"(,"unrestricted":true)" : R"(,"unrestricted":false)");
    out << '}';
  }
  out << ']';
}

RecordList<Location> DecodeAsItArrives(const std::string& answerPath) {
  JsonListDecoder<Location> decoder;
  UniqueFd fd(::open(answerPath.c_str(), O_RDONLY));
  std::vector<char> piece(kPieceSize);
  for (ssize_t n; (n = ::read(fd.get(), piece.data(), piece.size())) > 0;) {
    decoder.Feed(std::string_view(piece.data(), static_cast<std::size_t>(n)));
  }
  RecordList<Location> locations;
  (void)decoder.Finish(locations);
  return locations;
}

void BM_LocationList(benchmark::State& state) {
  BenchHome home;
  const std::string answer = home.Path("answer");
  WriteListAnswer(answer, state.range(0));
  const ApiFallback fallback{
      .on = true, .restricted = false, .domain = "https://api.example", .countryCode = ""};  // on: filtered

  // One answer line per page prompt, read from a file like piped input.
  const std::string input = home.Path("enter");
  {
    UniqueFd fd(::open(input.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    std::string enters(static_cast<std::size_t>((state.range(0) / kRows) + 1) * 4, '\n');
    (void)WriteAll(fd.get(), enters, input);
  }
  // The memory figure is the process's peak after the first pass of this
  // size, as in one vanectl run: later passes find an allocator that earlier
  // ones left warm (glibc raises its mmap threshold as large blocks are
  // freed), which says more about the benchmark than about a run. Smaller
  // sizes run before in the same process leave a little warmth too.
  // The first pass's time is reported beside the mean for the same reason.
  static std::int64_t measuredSize = 0;
  static double firstPassPeakKiB = 0;
  static double firstPassMs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    RecordList<Location> shown = FilterLocations(DecodeAsItArrives(answer), fallback);
    UniqueFd in(::open(input.c_str(), O_RDONLY));
    UniqueFd out(::open(home.Path("list").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    Console console(in.get(), out.get());
    (void)ShowLocationList(console, shown, kRows);
    benchmark::DoNotOptimize(shown.size());
    if (std::exchange(measuredSize, state.range(0)) != state.range(0)) {
      firstPassMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      firstPassPeakKiB = PeakRssKiB();
    }
  }
  state.SetComplexityN(state.range(0));
  state.counters["first_pass_ms"] = firstPassMs;
  state.counters["first_pass_peak_rss_MiB"] = firstPassPeakKiB / 1024;
}

BENCHMARK(BM_LocationList)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
}  // namespace vanectl::bench
