// Movie speed: decoding and converting 5 s of a 1280 x 720, 30 fps MPEG-1 movie (made once
// by the ffmpeg tool in a temporary folder) to 32-bit pictures, as the player's decode
// thread does, without its clock. Prints the real-time factor and x_memcpy, the time per
// picture over a memcpy of the converted picture's bytes.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_util.h"
#include "platform/media/movie.h"

// Measures how fast the movie decoder turns an MPEG-1 file into 32-bit pictures. The ffmpeg tool
// makes the file on the first request for its path, before the clock starts, and later requests
// reuse it. Each pass opens a new decoder and drains it, and main prints the real-time factor and
// removes the folder once the benchmarks are done.
extern char** environ;

namespace {

constexpr int kWidth = 1280, kHeight = 720, kFps = 30, kSeconds = 5;

// The movie's path, made on first use; empty when the tool failed.
const std::string& MoviePath() {
  // The static's initialiser runs once, so a failure is remembered too: later calls return the
  // empty path without trying again.
  static const std::string path = [] {
    char dir[] = "/tmp/quox-bench-movie-XXXXXX";
    if (!mkdtemp(dir)) return std::string();
    const std::string out = std::string(dir) + "/bench.mpg";
    const std::string source = "testsrc2=s=" + std::to_string(kWidth) + "x" +
                               std::to_string(kHeight) + ":r=" + std::to_string(kFps) +
                               ":d=" + std::to_string(kSeconds);
    // The arguments go to the program directly, without a shell, so nothing needs quoting. argv
    // below points into these strings, so args must stay unchanged until the process has been
    // started.
    std::vector<std::string> args = {
        "ffmpeg", "-nostdin", "-y",         "-loglevel", "error", "-f", "lavfi", "-i",
        source,   "-c:v",     "mpeg1video", "-q:v",      "4",     "-f", "mpeg",  out};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    int status = 0;
    // The order matters: pid is valid only after a successful spawn, status only after waitpid,
    // and the exit code only if the process ended normally.
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0 ||
        waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      return std::string();
    }
    return out;
  }();
  return path;
}

void BM_MovieDecodeAndConvert(benchmark::State& state) {
  const std::string& path = MoviePath();
  if (path.empty()) {
    state.SkipWithError("the ffmpeg tool could not make the movie");
    return;
  }
  std::vector<uint32_t> picture(size_t{kWidth} * kHeight);
  int64_t pictures = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    std::string reason;
    // Opening is inside the loop, so its cost is part of every pass.
    auto decoder = quox::MovieDecoder::Open(path, false, &reason);
    if (!decoder) {
      state.SkipWithError(reason.c_str());
      return;
    }
    // Finished alone is not enough to stop, since decoded pictures may still be queued. Step runs
    // only when the queue is empty, and the pictures it yields are converted before the next step.
    while (!decoder->Finished() || decoder->QueuedPictures() > 0) {
      if (decoder->QueuedPictures() == 0) {
        decoder->Step();
        continue;
      }
      decoder->ConvertNextPicture(picture.data());
      benchmark::DoNotOptimize(picture.data());
      ++pictures;
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  state.counters["pictures"] = double(pictures) / double(state.iterations());
  // Movie seconds over measured time: 10 passes are 50 s of movie, so 2 s of work would give 25.
  state.counters["rtf"] =
      benchmark::Counter(double(state.iterations()) * kSeconds, benchmark::Counter::kIsRate);
  // Guards the division below when nothing was decoded. The memcpy compared against covers 1280 *
  // 720 * 4 = 3,686,400 bytes.
  if (pictures > 0) {
    state.counters["x_memcpy"] = seconds / double(pictures) /
                                 quox::bench::MemcpySeconds(picture.size() * sizeof(uint32_t), 50);
  }
}
BENCHMARK(BM_MovieDecodeAndConvert)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  quox::bench::CounterReporter reporter("rtf");
  const int rc = quox::bench::RunBenchmarks(argc, argv, reporter, [&] {
    std::printf("\nReal-time factor (seconds of movie per second of work): %.2f\n",
                reporter.Value("BM_MovieDecodeAndConvert"));
  });
  if (!MoviePath().empty()) {
    std::error_code ec;
    // bench.mpg sits directly in the folder made for it, so removing its parent clears everything.
    std::filesystem::remove_all(std::filesystem::path(MoviePath()).parent_path(), ec);
  }
  return rc;
}
