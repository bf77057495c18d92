// What several benchmark programs share: the time of a memcpy of a frame's bytes (the
// yardstick of the "x_memcpy" counters), a console reporter that keeps one counter of each
// run for a summary printed after the table, and a main that runs the benchmarks through
// a given reporter.
#pragma once
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace quox::bench {

// Seconds per memcpy of `bytes` bytes, measured now over `reps` copies.
inline double MemcpySeconds(size_t bytes, int reps = 100) {
  std::vector<uint8_t> a(bytes, 1), b(bytes);
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < reps; ++i) {
    std::memcpy(b.data(), a.data(), bytes);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / reps;
}

// Prints the usual table and keeps the named counter of each run.
class CounterReporter : public benchmark::ConsoleReporter {
 public:
  explicit CounterReporter(std::string counter) : counter_(std::move(counter)) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      auto it = run.counters.find(counter_);
      if (it != run.counters.end() && run.run_type == Run::RT_Iteration)
        values_[run.benchmark_name()] = it->second.value;
    }
  }
  // The counter of the run of that name, or 0 when it did not run.
  double Value(const std::string& name) const {
    auto it = values_.find(name);
    return it == values_.end() ? 0.0 : it->second;
  }

 private:
  std::string counter_;
  std::map<std::string, double> values_;
};

// Runs the benchmarks the command line selects through the reporter, then afterRuns
// (before the library shuts down). 1 for an unknown argument, else 0.
inline int RunBenchmarks(int argc, char** argv, benchmark::BenchmarkReporter& reporter,
                         const std::function<void()>& afterRuns = {}) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (afterRuns) afterRuns();
  benchmark::Shutdown();
  return 0;
}

}  // namespace quox::bench
