// Sound speed: 32 voices mixed into 10 s of output at distinct volumes (half of them mono
// panned centre, a quarter resampled from 22,050 Hz), against a memcpy of the same output;
// the Ogg Vorbis decode of 10 s of stereo; and 10 s of a 16-channel MIDI piece synthesised
// in 1,024-frame blocks. Prints real-time factors and the ratios to the memcpy.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_util.h"
#include "platform/media/audio.h"
#include "platform/media/midi.h"
#include "sound/engine/wave_segment.h"
#include "support/midi_writer.h"
#include "support/sound_writers.h"

namespace {

constexpr uint32_t kSeconds = 10;
// Frames, not samples: the buffers below hold two int16_t values for each one, left and right.
constexpr uint32_t kOutputFrames = kSeconds * quox::kMixRate;

// Owns the playing buffers; they stay in the mix for as long as this object holds them.
struct Voices {
  std::vector<std::unique_ptr<quox::AudioBuffer>> buffers;
  Voices() {
    quox::OpenPullAudioDevice();
    for (int i = 0; i < 32; ++i) {
      // Even voices are mono and odd ones stereo. The 22,050 Hz voices are 1, 5, 9 and so on up to
      // 29: eight, all of them stereo.
      const uint16_t channels = i % 2 == 0 ? 1 : 2;
      const uint32_t rate = i % 4 == 1 ? 22050 : 44100;
      const quox::AudioFormat f{channels, rate, 16, static_cast<uint16_t>(channels * 2)};
      // Passing the rate as the frame count gives each voice one second of sound. Voice 0 is
      // 44,100 mono frames of 2 bytes, 88,200 bytes; voice 1 is 22,050 stereo frames of 4 bytes,
      // also 88,200. The pitches run from 110 Hz to 3,520 Hz.
      const std::vector<uint8_t> pcm = quox::test::SamplesToBytes(
          quox::test::SineSamples(rate, channels, rate, 110.0 * (i + 1), 3000.0));
      auto b = quox::AudioBuffer::Create(f, static_cast<uint32_t>(pcm.size()));
      b->Write(0, pcm.data(), static_cast<uint32_t>(pcm.size()));
      // 0 for the first voice down to -1240 for the last, so no two share a volume.
      b->SetVolume(-40 * i);
      b->Play(true);
      buffers.push_back(std::move(b));
    }
  }
};

// 16 channels on 16 programs, each playing a four-note chord that changes every half
// second, the piece ending (and repeating) after 10 s.
std::vector<uint8_t> SixteenChannelPiece() {
  quox::test::MidiTrack t;
  // 500,000 microseconds to a quarter note, so a beat lasts half a second and the 20 beats below
  // last 10 s.
  t.events.push_back(quox::test::Tempo(0, 500000));
  for (uint8_t ch = 0; ch < 16; ++ch)
    t.events.push_back(quox::test::ProgramChange(0, ch, uint8_t(ch * 8)));
  for (uint32_t beat = 0; beat < 20; ++beat) {
    // A chord ends 10 ticks before the next begins: beat 1 sounds from tick 480 to 950, and beat 2
    // starts at 960.
    const uint32_t on = beat * 480, off = on + 470;
    for (uint8_t ch = 0; ch < 16; ++ch) {
      for (uint8_t k = 0; k < 4; ++k) {
        // Stays within 36..83. Channel 15, k 3, beat 19 gives 45 + 12 + 19 = 76, which wraps to 28
        // and so to note 64. The four notes of a chord lie at most 12 apart before wrapping, so
        // they never coincide.
        const uint8_t note = uint8_t(36 + (ch * 3 + k * 4 + beat) % 48);
        t.events.push_back(quox::test::NoteOn(on, ch, note, 90));
      }
    }
    // A second pass over the channels, so that the events stay in ascending tick order.
    for (uint8_t ch = 0; ch < 16; ++ch) {
      for (uint8_t k = 0; k < 4; ++k) {
        // Must be the same formula as for the note-on, or the note-off would miss its note and
        // leave it sounding.
        const uint8_t note = uint8_t(36 + (ch * 3 + k * 4 + beat) % 48);
        t.events.push_back(quox::test::NoteOff(off, ch, note));
      }
    }
  }
  // Tick 9,600, 10 ticks after the last note-off, so the final beat keeps its full length.
  t.endTick = 20 * 480;
  return quox::test::BuildMidiFile({t});
}

void BM_Midi16Channels(benchmark::State& state) {
  quox::OpenPullAudioDevice();
  const std::vector<uint8_t> piece = SixteenChannelPiece();
  std::string reason;
  // Started once, outside the timed loop: each iteration pulls the next 10 s of the same playback.
  if (!quox::MidiSynthPlay(piece, &reason)) {
    state.SkipWithError(reason.c_str());
    return;
  }
  std::vector<int16_t> out(size_t{kOutputFrames} * 2);
  for (auto _ : state) {
    for (uint32_t done = 0; done < kOutputFrames; done += quox::kMixBufferFrames) {
      // The last block may be short: 441,000 frames in blocks of 1,024 leave 680 for the end.
      const uint32_t n = std::min(quox::kMixBufferFrames, kOutputFrames - done);
      quox::PullAudioFrames(out.data() + size_t{done} * 2, n);
    }
    benchmark::DoNotOptimize(out.data());
  }
  // Otherwise the synthesiser would go on sounding in whatever is pulled next, such as the voice
  // mix.
  quox::MidiSynthStop();
  state.counters["rtf"] =
      benchmark::Counter(double(state.iterations()) * kSeconds, benchmark::Counter::kIsRate);
}
// Registered ahead of the voice mix, since benchmarks run in registration order and the voices go
// on playing once made; run after them, this one would be timed with 32 voices in its output.
BENCHMARK(BM_Midi16Channels)->Unit(benchmark::kMillisecond);

void BM_Mix32Voices(benchmark::State& state) {
  // Static because the library may call this function several times while it settles the iteration
  // count; a second set would double the voices.
  static Voices voices;
  std::vector<int16_t> out(size_t{kOutputFrames} * 2);
  for (auto _ : state) {
    for (uint32_t done = 0; done < kOutputFrames; done += quox::kMixBufferFrames) {
      const uint32_t n = std::min(quox::kMixBufferFrames, kOutputFrames - done);
      quox::PullAudioFrames(out.data() + size_t{done} * 2, n);
    }
    benchmark::DoNotOptimize(out.data());
  }
  // Seconds of sound made over seconds measured: 50 iterations in 2 s give 500 / 2 = 250.
  state.counters["rtf"] =
      benchmark::Counter(double(state.iterations()) * kSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Mix32Voices)->Unit(benchmark::kMillisecond);

void BM_MemcpyOutput(benchmark::State& state) {
  // Filled with a nonzero value; source and destination each have the size of the pulled output.
  std::vector<int16_t> src(size_t{kOutputFrames} * 2, 7), dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size() * 2);
    benchmark::DoNotOptimize(dst.data());
  }
  state.counters["rtf"] =
      benchmark::Counter(double(state.iterations()) * kSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MemcpyOutput)->Unit(benchmark::kMillisecond);

void BM_OggDecode(benchmark::State& state) {
  // Encoded once, on the first call, and outside the timing.
  static const std::vector<uint8_t> ogg =
      quox::test::BuildOgg(quox::test::SineSamples(kOutputFrames, 2, 44100, 440.0), 2, 44100, 0.4f);
  uint32_t size = 0;
  for (auto _ : state) {
    // A new segment each time, so nothing kept by an earlier pass can shorten this one.
    quox::WaveSegment s("bench.ogg");
    s.SetFileBytes(ogg);
    s.GetWholePcm(nullptr, &size);
    benchmark::DoNotOptimize(size);
  }
  state.counters["pcm_bytes"] = size;
  state.counters["rtf"] =
      benchmark::Counter(double(state.iterations()) * kSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OggDecode)->Unit(benchmark::kMillisecond);

// Prints the usual table, keeps each run's real-time factor, and prints them at the end.
class RatioReporter : public quox::bench::CounterReporter {
 public:
  // The base class files each run's "rtf" under the benchmark's name, so the names looked up in
  // Summary must match the registered functions.
  RatioReporter() : CounterReporter("rtf") {}
  void Summary() const {
    auto get = [&](const char* name) { return Value(name); };
    const double mix = get("BM_Mix32Voices"), copy = get("BM_MemcpyOutput");
    std::printf("\nReal-time factors (seconds of sound per second of work):\n");
    std::printf("  %-44s %12.1f\n", "32 voices mixed", mix);
    std::printf("  %-44s %12.1f\n", "memcpy of the same output", copy);
    std::printf("  %-44s %12.1f\n", "Ogg Vorbis decode, 44,100 Hz stereo", get("BM_OggDecode"));
    const double midi = get("BM_Midi16Channels");
    std::printf("  %-44s %12.1f\n", "16-channel MIDI synthesised", midi);
    // A command-line filter can leave the memcpy out; its factor is then 0 and the ratio prints as
    // 0 instead of dividing by it.
    std::printf("Ratios:\n  %-44s %12.4f\n", "mixing / memcpy", copy > 0 ? mix / copy : 0.0);
    std::printf("  %-44s %12.4f\n", "MIDI / memcpy", copy > 0 ? midi / copy : 0.0);
  }
};

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter;
  const int rc = quox::bench::RunBenchmarks(argc, argv, reporter, [&] { reporter.Summary(); });
  // A nonzero code means the arguments were refused before any benchmark ran, so there is no audio
  // to shut down.
  if (rc == 0) {
    quox::MidiSynthShutdown();
    quox::CloseAudioDevice();
  }
  return rc;
}
