// Archive index loading and member lookup over nine archives of 100,000 members each,
// built in a temporary directory at start.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/archive.h"
#include "platform/bytes.h"
#include "platform/files.h"

namespace {

// Times three costs of the archive code: loading indexes, finding names, and reading the members
// found. main writes the nine archives into a fresh temporary directory and makes that the working
// directory, because every archive is named by a relative path. The benchmarks then query them,
// either through the library's shared archive set or through Archive objects of their own. Files
// must exist before the benchmarks run, and the shared set is reset before the directory is
// deleted.
constexpr int kArchives = 9;
constexpr int kMembers = 100000;
constexpr int kLookups = 100000;

std::string MemberName(int archive, int member) {
  char name[64];
  std::snprintf(name, sizeof(name), "Arc%d\\Graphic\\file%06d.bmp", archive + 1, member);
  return name;
}

std::vector<uint8_t> BuildArchive(int archive) {
  quox::ByteWriter w;
  // The header takes 24 bytes: 16 zero bytes, the index offset at byte 16 (a placeholder until the
  // names are written) and the index size at byte 20, here 100,000 * 20 = 2,000,000. The shared
  // data therefore starts at offset 24 and the first name at 40.
  w.Zeros(16);
  w.U32(0);
  w.U32(kMembers * 20);
  std::vector<uint32_t> nameOffsets(kMembers);
  const uint32_t dataOffset = static_cast<uint32_t>(w.size());
  for (uint32_t k = 0; k < 4; ++k) w.U32(0x01020304u * (k + 1));  // 16 bytes all members share
  for (int i = 0; i < kMembers; ++i) {
    nameOffsets[i] = static_cast<uint32_t>(w.size());
    std::string n = MemberName(archive, i);
    // The extra byte is the terminating NUL, which the length in the index entry below counts too.
    w.Bytes(n.data(), n.size() + 1);
  }
  // Only now is the index offset known. A name such as Arc1\Graphic\file000000.bmp takes 28 bytes
  // with its NUL, so the index starts at 40 + 2,800,000 = 2,800,040.
  w.PatchU32(16, static_cast<uint32_t>(w.size()));
  // Each entry is five 32-bit words, 20 bytes, which must agree with the size in the header.
  // Entries follow the order of nameOffsets, and all point at the same 16 data bytes.
  for (int i = 0; i < kMembers; ++i) {
    w.U32(nameOffsets[i]);
    w.U32(static_cast<uint32_t>(MemberName(archive, i).size() + 1));
    w.U32(dataOffset);
    w.U32(16);
    w.U32(0);
  }
  return w.Take();
}

// Lookup names in another case than stored, spread over all nine archives, a few missing.
std::vector<std::string> LookupNames() {
  std::vector<std::string> names;
  names.reserve(kLookups);
  uint32_t x = 12345;
  for (int i = 0; i < kLookups; ++i) {
    // A linear congruential generator with a fixed seed, wrapping modulo 2^32, so each run looks
    // up the same names in the same order. The shifts below drop the lowest bits, which repeat
    // with short periods.
    x = x * 1103515245u + 12345u;
    int archive = int((x >> 8) % kArchives);
    // The range is 101,000 while members end at 99,999, so 1,000 of the 101,000 possible numbers
    // name nothing.
    int member = int((x >> 12) % (kMembers + kMembers / 100));  // about 1% misses
    std::string n = MemberName(archive, member);
    for (char& c : n) {
      if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    }
    names.push_back(std::move(n));
  }
  return names;
}

void BM_LoadNineIndexes(benchmark::State& state) {
  for (auto _ : state) {
    // The reset sits inside the timed loop so that each pass has to load the indexes again; its
    // own cost is counted as well.
    quox::ResetArchives();
    // The first lookup of a name held only by data01.qxc loads all nine indexes.
    bool found = quox::ReadArchiveFile(MemberName(0, 0).c_str(), nullptr, nullptr);
    benchmark::DoNotOptimize(found);
  }
  state.counters["members/s"] = benchmark::Counter(double(kArchives) * kMembers,
                                                   benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LoadNineIndexes)->Unit(benchmark::kMillisecond);

void BM_LookupExists(benchmark::State& state) {
  // The library may call this function several times while it settles the iteration count; the
  // static keeps the names from being built again each time.
  static const std::vector<std::string> names = LookupNames();
  quox::ReadArchiveFile(names[0].c_str(), nullptr, nullptr);  // indexes loaded
  int64_t found = 0;
  for (auto _ : state) {
    // Null outputs ask only whether the member exists. Each hit adds 1 to found, whose use after
    // the loop keeps the results from being optimised away.
    for (const auto& n : names) found += quox::ReadArchiveFile(n.c_str(), nullptr, nullptr);
  }
  benchmark::DoNotOptimize(found);
  state.counters["lookups/s"] =
      benchmark::Counter(double(kLookups), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LookupExists)->Unit(benchmark::kMillisecond);

void BM_LookupAndRead(benchmark::State& state) {
  static const std::vector<std::string> names = LookupNames();
  std::vector<uint8_t> out;
  // One read before the loop keeps the index loading out of the timing, even when this benchmark
  // is the only one selected.
  quox::ReadArchiveFileToVector(names[0].c_str(), out);
  int64_t found = 0;
  for (auto _ : state) {
    for (const auto& n : names) found += quox::ReadArchiveFileToVector(n.c_str(), out);
  }
  benchmark::DoNotOptimize(found);
  state.counters["lookups/s"] =
      benchmark::Counter(double(kLookups), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LookupAndRead)->Unit(benchmark::kMillisecond);

// The index search alone (no file opened): nine archive objects searched newest first.
void BM_IndexSearchOnly(benchmark::State& state) {
  static const std::vector<std::string> names = LookupNames();
  static quox::Archive archives[kArchives];
  for (int a = 0; a < kArchives; ++a) {
    char name[16];
    std::snprintf(name, sizeof(name), "data%02d.qxc", a + 1);
    archives[a].SetFileName(name);
    archives[a].FindEntry("");  // loads the index outside the timing
  }
  int64_t found = 0;
  for (auto _ : state) {
    for (const auto& n : names) {
      // A member of data09 is found on the first search, one of data01 on the ninth, and a missing
      // name costs all nine.
      for (int a = kArchives - 1; a >= 0; --a) {
        if (archives[a].FindEntry(n)) {
          ++found;
          break;
        }
      }
    }
  }
  benchmark::DoNotOptimize(found);
  state.counters["lookups/s"] =
      benchmark::Counter(double(kLookups), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_IndexSearchOnly)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Checked before anything is created, so a mistyped option leaves no directory behind.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  std::string templ = quox::TempDirectory() + "quox-bench-archive-XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable, NUL-terminated copy; afterwards dir
  // holds the real path, which the cleanup uses.
  std::vector<char> dir(templ.begin(), templ.end());
  dir.push_back('\0');
  if (mkdtemp(dir.data()) == nullptr || chdir(dir.data()) != 0) {
    std::fprintf(stderr, "cannot make a temporary directory\n");
    return 1;
  }
  for (int a = 0; a < kArchives; ++a) {
    char name[16];
    std::snprintf(name, sizeof(name), "data%02d.qxc", a + 1);
    if (!quox::AtomicWriteFile(name, BuildArchive(a))) {
      std::fprintf(stderr, "cannot write %s\n", name);
      return 1;
    }
  }

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  quox::ResetArchives();
  std::error_code ec;
  // The process leaves the directory before deleting it. The error_code overloads report a failure
  // without throwing, so failed cleanup does not change the exit status.
  std::filesystem::current_path("/", ec);
  std::filesystem::remove_all(dir.data(), ec);
  return 0;
}
