// The location list at scale: decoding a list answer of N locations,
// keeping the unrestricted ones while the fallback is on, and showing the
// paged list (50 rows, every page prompt answered) into a file.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include "api/anyroute.hpp"
#include "api/api.hpp"
#include "bench_host.hpp"
#include "common/json_codec.hpp"
#include "common/unique_fd.hpp"
#include "frontend/location_list.hpp"
#include "vpn/vpn_manager.hpp"

namespace vanectl::bench {
namespace {

constexpr int kRows = 50;

// Every other location is marked unrestricted, half of those with false.
// Written as text directly, so no document of it raises the peak measured.
std::string ListAnswer(std::int64_t count) {
  std::string text = "[";
  for (std::int64_t i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    if (i > 0) text += ',';
    text += R"({"connectionName":"loc-)" + n + R"(","country":"Country )" + std::to_string(i % 200) +
            R"(","countryCode":"CC","flagUrl":"https://flags.example/cc.png","id":")" + n +
            R"(","location":"City )" + n + R"(","region":"Region","regionCode":"rg","type":"generic")";
    if (i % 2 == 0) text += i % 4 == 0 ? R"(,"unrestricted":true)" : R"(,"unrestricted":false)";
    text += '}';
  }
  return text + "]";
}

void BM_LocationList(benchmark::State& state) {
  BenchHost host;
  const std::string answer = ListAnswer(state.range(0));
  auto anyRoute = NewAnyRoute(*host.os);
  anyRoute->GetStatus().On = true;
  auto api = NewAPI(*host.os, *anyRoute);
  VPNProfile profile;
  VPNManager manager(*host.os, *api, profile, anyRoute.get());

  // One answer line per page prompt, read from a file like piped input.
  const std::string input = host.Path("enter");
  {
    UniqueFd fd(::open(input.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    std::string enters(static_cast<std::size_t>(state.range(0) / kRows + 1) * 4, '\n');
    (void)::write(fd.get(), enters.data(), enters.size());
  }
  for (auto _ : state) {
    std::vector<Cluster> clusters;
    (void)DecodeJsonText(answer, clusters);
    std::vector<Cluster> shown = manager.ValidateClusters(std::move(clusters));
    UniqueFd in(::open(input.c_str(), O_RDONLY));
    UniqueFd out(::open(host.Path("list").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    Console console(in.get(), out.get());
    ShowLocationList(console, shown, kRows);
    benchmark::DoNotOptimize(shown.data());
  }
  state.SetComplexityN(state.range(0));
  state.counters["peak_rss_MiB"] = PeakRssKiB() / 1024;
}

BENCHMARK(BM_LocationList)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
}  // namespace vanectl::bench
