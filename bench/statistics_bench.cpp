// Reading the traffic counters from a 100,000-line OpenVPN status file.
#include <benchmark/benchmark.h>

#include <fstream>

#include "bench_host.hpp"
#include "host/openvpn_process.hpp"

namespace vanectl::bench {
namespace {

constexpr int kLines = 100000;

// The same four counter names recur with growing values, and the stream is flushed and closed on
// return, so the file is complete before the timed loop reads it.
void WriteStatusFile(const std::string& path) {
  std::ofstream out(path);
  out << "OpenVPN STATISTICS\nUpdated,2024-05-01 10:00:00\n";
  // Two header lines come before and END after, so i runs from 2 to 99,998: 2 + 99,997 + 1 =
  // 100,000 lines.
  for (int i = 2; i < kLines - 1; ++i) {
    switch (i % 4) {
      // The last TUN/TAP pair comes from i = 99,996 and 99,997: 99,996,000 read and 199,994,000
      // written.
      case 0: out << "TUN/TAP read bytes," << i * 1000LL << '\n'; break;
      case 1: out << "TUN/TAP write bytes," << i * 2000LL << '\n'; break;
      case 2: out << "TCP/UDP read bytes," << i << '\n'; break;
      default: out << "Auth read bytes," << i << '\n'; break;
    }
  }
  out << "END\n";
}

void BM_ReadTrafficCounts(benchmark::State& state) {
  BenchHome home;
  const OpenVpnProcess process({.credentialsFile = home.dataDirectory.CredentialsFile(),
                                .pidFile = home.dataDirectory.PidFile(),
                                .managementSocket = home.dataDirectory.ManagementSocket(),
                                .tunnelDeviceFile = home.dataDirectory.TunnelDeviceFile(),
                                .statusPath = home.Path("openvpn.status")});
  WriteStatusFile(home.Path("openvpn.status"));
  // Taken after the file is written, since the peak never falls: a higher figure afterwards is
  // growth during the reads.
  const double before = PeakRssKiB();
  for (auto _ : state) {
    auto counts = process.ReadTrafficCounts(std::nullopt);
    if (!counts) state.SkipWithError(counts.error().Text().c_str());
    benchmark::DoNotOptimize(counts);
  }
  state.counters["lines"] = kLines;
  state.counters["peak_rss_before_KiB"] = before;
  state.counters["peak_rss_after_KiB"] = PeakRssKiB();
}
BENCHMARK(BM_ReadTrafficCounts)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vanectl::bench
