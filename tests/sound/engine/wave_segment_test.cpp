// Wave segments: the RIFF/WAVE parse over the shapes that matter, Ogg Vorbis through the
// memory callbacks, real files that nobody here wrote, and hostile bytes.
#include "sound/engine/wave_segment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/bytes.h"
#include "platform/dev_log.h"
#include "sound/sound_test_util.h"

namespace quox {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty vector, not an error; the callers' later checks are
// what notice it.
std::vector<uint8_t> FileBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

std::unique_ptr<WaveSegment> SegmentOver(std::vector<uint8_t> bytes) {
  auto s = std::make_unique<WaveSegment>("test");
  s->SetFileBytes(std::move(bytes));
  return s;
}

TEST(RiffWave, ParseTable) {
  const std::vector<uint8_t> pcm = {1, 2, 3, 4, 5, 6, 7, 8};
  struct Case {
    const char* name;
    test::WavFixture f;
    bool ok;
    size_t pcmBytes;
  };
  // Each case below starts from this good file and changes at most one thing, so a different
  // result can only come from that change.
  auto base = [&] {
    test::WavFixture f;
    f.data = pcm;
    return f;
  };
  std::vector<Case> cases;
  cases.push_back({"16-byte format chunk", base(), true, 8});
  {
    auto f = base();
    f.formatChunkSize = 18;
    cases.push_back({"18-byte format chunk", f, true, 8});
  }
  {
    auto f = base();
    // Two bytes short of a PCM format: the bits-per-sample field would lie past the chunk's end.
    f.formatChunkSize = 14;
    cases.push_back({"14-byte format chunk", f, false, 0});
  }
  {
    auto f = base();
    // The good format chunk still follows, but the parse wants the format first and does not
    // search for it.
    f.before.push_back({"LIST", {1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0}});
    cases.push_back({"a chunk before the format", f, false, 0});
  }
  {
    auto f = base();
    f.formatTag = 3;
    cases.push_back({"tag 3", f, false, 0});
  }
  {
    auto f = base();
    // Only 8 of the claimed 1000 bytes exist. They are still handed out although the parse fails
    // and the format is zeroed, so a caller must go by the return value, not by whether there are
    // bytes.
    f.dataSizeOverride = 1000;
    cases.push_back({"a data size beyond the file", f, false, 8});
  }
  {
    auto f = base();
    // RIFF pads an odd chunk to an even length, so the search for the data chunk has to step over
    // 4 bytes here, not 3.
    f.between.push_back({"fact", {9, 9, 9}});
    cases.push_back({"an odd chunk before data", f, true, 8});
  }
  {
    auto f = base();
    // 4 bytes of form type, 8 of chunk header and 16 of format make 28. Counted from offset 8, the
    // form ends at 36, just where the data chunk begins.
    f.riffSizeOverride = 4 + 24;  // the form ends after the format chunk
    cases.push_back({"data outside the RIFF size", f, false, 0});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WaveFormat fmt;
    std::vector<uint8_t> out;
    EXPECT_EQ(ParseRiffWave(test::BuildWav(c.f), fmt, out), c.ok);
    EXPECT_EQ(out.size(), c.pcmBytes);
    if (c.ok) {
      EXPECT_EQ(out, pcm);
      EXPECT_EQ(fmt.formatTag, 1);
      EXPECT_EQ(fmt.channels, 2);
      EXPECT_EQ(fmt.samplesPerSec, 44100u);
      EXPECT_EQ(fmt.avgBytesPerSec, 176400u);
      EXPECT_EQ(fmt.blockAlign, 4);
      EXPECT_EQ(fmt.bitsPerSample, 16);
    } else {
      EXPECT_EQ(fmt.formatTag, 0);
      EXPECT_EQ(fmt.avgBytesPerSec, 0u);
    }
  }
}

TEST(WaveSegment, KindsAndSequentialReads) {
  // RIFF: reads from the PCM in order, 0 at the end; a rewind starts again.
  auto riff = SegmentOver(test::ConstantWav(7, 10));
  ASSERT_TRUE(riff->Prepare());
  EXPECT_EQ(riff->Kind(), SegmentKind::kRiff);
  EXPECT_EQ(riff->totalPcmBytes, 10u);
  uint8_t buf[16] = {};
  EXPECT_EQ(riff->Read(buf, 6), 6u);
  // Only 4 of the 10 bytes are left, so the count comes back short; 0 comes on the call after
  // that.
  EXPECT_EQ(riff->Read(buf, 6), 4u);
  EXPECT_EQ(riff->Read(buf, 6), 0u);
  riff->Rewind();
  EXPECT_EQ(riff->Read(buf, 16), 10u);
  // The earlier reads wrote no further than buf[5], so a 7 here proves that this read reached the
  // last byte.
  EXPECT_EQ(buf[9], 7);

  // Neither kind: prepared, zero format, no PCM, reads nothing.
  auto other = SegmentOver({'M', 'T', 'h', 'd', 0, 0, 0, 6});
  // Success here does not mean there is sound: a caller has to look at the format tag or ask for
  // the PCM.
  EXPECT_TRUE(other->Prepare());
  WaveFormat f;
  other->GetFormat(&f);
  EXPECT_EQ(f.formatTag, 0);
  EXPECT_FALSE(other->GetWholePcm(nullptr, nullptr));
  EXPECT_EQ(other->Read(buf, 4), 0u);

  // No bytes at all: not prepared.
  WaveSegment empty("");
  EXPECT_FALSE(empty.LoadFile());
  EXPECT_FALSE(empty.Prepare());
}

TEST(WaveSegment, OggDecodesWholeAndSequentiallyToTheSameBytes) {
  const std::vector<uint8_t> ogg =
      test::BuildOgg(test::SineSamples(22050, 2, 44100, 440.0), 2, 44100);
  ASSERT_GT(ogg.size(), 100u);
  auto whole = SegmentOver(ogg);
  ASSERT_TRUE(whole->Prepare());
  EXPECT_EQ(whole->Kind(), SegmentKind::kOgg);
  EXPECT_EQ(whole->format.formatTag, 1);
  EXPECT_EQ(whole->format.channels, 2);
  EXPECT_EQ(whole->format.samplesPerSec, 44100u);
  EXPECT_EQ(whole->format.avgBytesPerSec, 176400u);
  EXPECT_EQ(whole->format.blockAlign, 4);
  // 22,050 frames of 4 bytes are 88,200; the total may be off by up to one frame.
  EXPECT_NEAR(double(whole->totalPcmBytes), 88200.0, 4.0);
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  ASSERT_TRUE(whole->GetWholePcm(&data, &size));
  EXPECT_EQ(size % 4, 0u);
  EXPECT_LE(size, whole->totalPcmBytes);
  EXPECT_GE(size + 4, whole->totalPcmBytes);

  auto seq = SegmentOver(ogg);
  ASSERT_TRUE(seq->Prepare());
  std::vector<uint8_t> read;
  // 5000 bytes are 1250 stereo frames, while Vorbis block lengths are powers of two, so the reads
  // fall across the decoder's blocks.
  uint8_t chunk[5000];
  for (uint32_t n; (n = seq->Read(chunk, sizeof chunk)) > 0;)
    read.insert(read.end(), chunk, chunk + n);
  // Sequential reads run to the decoder's real end, which may lie past the whole decode's limit.
  // Only the common part is compared, and this check keeps the comparison inside the buffer.
  ASSERT_GE(read.size(), size);
  EXPECT_TRUE(std::equal(data, data + size, read.begin()));
  // A rewind starts the decode again from the first byte.
  ASSERT_TRUE(seq->Rewind());
  EXPECT_EQ(seq->readPosition, 0u);
  ASSERT_EQ(seq->Read(chunk, 100), 100u);
  EXPECT_TRUE(std::equal(chunk, chunk + 100, data));
}

// Both tests need these system directories: the iterator throws if one is missing, and the minimum
// file counts keep a nearly empty one from passing.
constexpr const char kAlsaDir[] = "/usr/share/sounds/alsa";
constexpr const char kThemeDir[] = "/usr/share/sounds/freedesktop/stereo";

TEST(WaveSegment, RealWavFilesDecodeToTheirDataChunks) {
  int files = 0;
  for (const auto& entry : fs::directory_iterator(kAlsaDir)) {
    if (entry.path().extension() != ".wav") continue;
    SCOPED_TRACE(entry.path().string());
    ++files;
    std::vector<uint8_t> bytes = FileBytes(entry.path());
    // These files hold a 16-byte format chunk and the data chunk, nothing else.
    ASSERT_EQ(LoadU32LE(bytes.data() + 16), 16u);
    auto s = SegmentOver(bytes);
    ASSERT_TRUE(s->Prepare());
    EXPECT_EQ(s->format.formatTag, 1);
    // 12 bytes of RIFF header, 24 of format chunk and 8 of data header make 44; the data size
    // itself is stored at offset 40.
    EXPECT_EQ(s->totalPcmBytes, bytes.size() - 44);
    EXPECT_EQ(s->totalPcmBytes, LoadU32LE(bytes.data() + 40));
  }
  EXPECT_GE(files, 9);
}

TEST(WaveSegment, RealOggFilesDecodeToTheirStatedLength) {
  int files = 0;
  for (const auto& entry : fs::directory_iterator(kThemeDir)) {
    if (entry.path().extension() != ".oga") continue;
    SCOPED_TRACE(entry.path().string());
    ++files;
    auto s = SegmentOver(FileBytes(entry.path()));
    ASSERT_TRUE(s->Prepare());
    ASSERT_EQ(s->format.formatTag, 1);
    const uint32_t total = s->totalPcmBytes;
    const uint32_t frame = s->format.blockAlign;
    uint32_t size = 0;
    ASSERT_TRUE(s->GetWholePcm(nullptr, &size));
    // The whole decode keeps whole frames up to the stated total.
    EXPECT_EQ(size, total - total % frame);
    // A total that is no whole number of frames: 11774 % 4 is 2, so the decode drops 2 bytes.
    if (entry.path().filename() == "audio-volume-change.oga") {
      EXPECT_EQ(total, 11774u);
      EXPECT_EQ(size, 11772u);
    }
  }
  EXPECT_GE(files, 30);
}

// Signal-to-noise ratio in decibels over the shorter of the two, as little-endian 16-bit samples.
// The cast to int16_t restores the sign: 0xFFFF is -1, not 65535. Noise counts as at least 1, so
// equal inputs do not divide by zero.
double Snr(const std::vector<uint8_t>& reference, const std::vector<uint8_t>& coded) {
  double signal = 0, noise = 0;
  for (size_t i = 0; i + 1 < reference.size() && i + 1 < coded.size(); i += 2) {
    const double a = int16_t(LoadU16LE(reference.data() + i));
    const double b = int16_t(LoadU16LE(coded.data() + i));
    signal += a * a;
    noise += (a - b) * (a - b);
  }
  return 10.0 * std::log10(signal / std::max(noise, 1.0));
}

TEST(WaveSegment, OneRecordingAsWavAndOggAgrees) {
  auto wav = SegmentOver(FileBytes(fs::path(kAlsaDir) / "Front_Center.wav"));
  auto ogg = SegmentOver(FileBytes(fs::path(kThemeDir) / "audio-channel-front-center.oga"));
  ASSERT_TRUE(wav->Prepare());
  ASSERT_TRUE(ogg->Prepare());
  EXPECT_EQ(wav->totalPcmBytes, 137090u);
  EXPECT_EQ(ogg->totalPcmBytes, 137090u);
  EXPECT_EQ(wav->format.avgBytesPerSec, ogg->format.avgBytesPerSec);
  ASSERT_TRUE(wav->GetWholePcm(nullptr, nullptr));
  ASSERT_TRUE(ogg->GetWholePcm(nullptr, nullptr));
  EXPECT_EQ(ogg->pcm.size(), 137090u);
  // Vorbis is lossy, so the bytes cannot match. 10 dB means noise below a tenth of the signal's
  // energy, which decoding with shifted or swapped samples would hardly reach.
  EXPECT_GT(Snr(wav->pcm, ogg->pcm), 10.0);
}

TEST(WaveSegment, HostileBytesFailCleanly) {
  // The sink is global, so the last line clears it; the body uses EXPECT, not ASSERT, so that a
  // failed check cannot return before then.
  SetLogSink([](const std::string&) {});
  std::vector<std::vector<uint8_t>> inputs;
  const std::vector<uint8_t> wav = test::ConstantWav(3, 64);
  const std::vector<uint8_t> ogg =
      test::BuildOgg(test::SineSamples(4410, 1, 22050, 300.0), 1, 22050);
  // Every prefix of a WAV, and of an Ogg at a stride.
  for (size_t n = 0; n <= wav.size(); ++n) inputs.emplace_back(wav.begin(), wav.begin() + n);
  for (size_t n = 0; n <= ogg.size(); n += 97) inputs.emplace_back(ogg.begin(), ogg.begin() + n);
  // Sizes at their extremes.
  for (uint32_t v : {0u, 1u, 0x7FFFFFFFu, 0xFFFFFFF8u, 0xFFFFFFFFu}) {
    // The offsets of the RIFF, format chunk and data chunk sizes. Adding an 8-byte header to
    // 0xFFFFFFF8 wraps to 0 in 32 bits, which a bounds check made after the sum would miss.
    for (size_t at : {4u, 16u, 40u}) {
      std::vector<uint8_t> b = wav;
      StoreU32LE(b.data() + at, v);
      inputs.push_back(b);
    }
  }
  // Ogg pages with flipped bytes all through.
  for (size_t at = 0; at < ogg.size(); at += 31) {
    std::vector<uint8_t> b = ogg;
    // The mask is not zero, so the byte does change, and the page's checksum no longer fits.
    b[at] ^= 0x5A;
    inputs.push_back(b);
  }
  inputs.push_back({'O', 'g', 'g'});
  inputs.push_back({'R', 'I', 'F', 'F'});
  for (const auto& in : inputs) {
    auto s = SegmentOver(in);
    // The result is ignored on purpose: the calls after it have to cope with a refused segment
    // too.
    s->Prepare();
    uint32_t size = 0;
    s->GetWholePcm(nullptr, &size);
    EXPECT_LE(size, kMaxOggWholePcm);
    s->Rewind();
    uint8_t buf[4096];
    // The cap of 1000 reads, about 4 MB, ends the loop even if a damaged stream never reports its
    // end.
    for (int i = 0; i < 1000 && s->Read(buf, sizeof buf) > 0; ++i) {
    }
  }
  SetLogSink(nullptr);
}

}  // namespace
}  // namespace quox
