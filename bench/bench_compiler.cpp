// Compiles generated text scripts of 1 MB and 10 MB. Prints the throughput of each and the
// ratio of the two times: with a cost linear in the text the ratio stays near 10.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "bench_util.h"
#include "platform/text.h"
#include "platform/widgets/msgbox.h"
#include "platform/winapi.h"
#include "script/compiler/compiler.h"

namespace {

// A script of at least bytes bytes made of the usual statements: labels, assignments with
// computed indexes, if/else blocks, text output, calls with embedded calls, jumps.
std::string GenerateScript(size_t bytes) {
  const std::string text = quox::Utf8ToCp932("「ラーメン＋餃子」を食べた。");
  std::string s;
  s.reserve(bytes + 512);
  for (int n = 0; s.size() < bytes; ++n) {
    std::string i = std::to_string(n);
    s += "L" + i + ":\r\n";
    s += "Flag[" + std::to_string(n % 1000) + "] = Flag[Flag[2] + 1] * 3 + " + i + " // step\r\n";
    s += "String[1] = \"" + text + "\" + String[2]\r\n";
    s += "if (Flag[1] > " + i + ") {\r\n\tStrOut(\"" + text +
         "\", NumberToString(Random(10) + 1))\r\n";
    s += "} else {\r\n\tGraphicLoad(1, \"bg" + i + ".png\", 0, 0)\r\n\tKeyWait()\r\n}\r\n";
    s += "ScriptJump(L" + i + ")\r\n";
  }
  return s;
}

const std::string& Script(int64_t megabytes) {
  static std::map<int64_t, std::string> scripts;
  auto it = scripts.find(megabytes);
  if (it == scripts.end())
    it = scripts.emplace(megabytes, GenerateScript(size_t(megabytes) << 20)).first;
  return it->second;
}

void BM_CompileScript(benchmark::State& state) {
  quox::SetMessageBoxHandler([](const quox::MessageBoxRequest&) { return quox::IDCANCEL; });
  const std::string& source = Script(state.range(0));
  size_t words = 0;
  uint32_t slots = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string text = source;
    quox::CompiledTables tables;
    state.ResumeTiming();
    if (!quox::CompileScript(text, tables)) state.SkipWithError("compilation failed");
    words = tables.code.size();
    slots = tables.slotCount;
    benchmark::DoNotOptimize(tables.code.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
  state.counters["code_words"] = double(words);
  state.counters["slots"] = double(slots);
  quox::SetMessageBoxHandler({});
}
BENCHMARK(BM_CompileScript)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

// Remembers the time per iteration of each run to print the ratio at the end; of several
// repetitions the fastest, which a loaded machine disturbs least.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.iterations > 0 && r.run_type == Run::RT_Iteration) {
        double seconds = r.real_accumulated_time / double(r.iterations);
        auto [it, added] = seconds_.emplace(r.benchmark_name(), seconds);
        if (!added && seconds < it->second) it->second = seconds;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    auto one = seconds_.find("BM_CompileScript/1/real_time");
    auto ten = seconds_.find("BM_CompileScript/10/real_time");
    if (one == seconds_.end() || ten == seconds_.end() || one->second <= 0) return;
    double mb1 = double(Script(1).size()) / (1 << 20), mb10 = double(Script(10).size()) / (1 << 20);
    std::printf(
        "1 MB: %.1f MB/s   10 MB: %.1f MB/s   time ratio 10 MB / 1 MB: %.2f (linear: %.2f)\n",
        mb1 / one->second, mb10 / ten->second, ten->second / one->second, mb10 / mb1);
    // The yardstick: a memcpy of the 1 MB script's bytes, measured now.
    double copy = quox::bench::MemcpySeconds(Script(1).size());
    std::printf("memcpy of 1 MB: %.0f MB/s; compiling 1 MB takes %.0f memcpys, 10 MB %.0f\n",
                mb1 / copy, one->second / copy, ten->second / (copy * mb10 / mb1));
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter;
  return quox::bench::RunBenchmarks(argc, argv, reporter);
}
