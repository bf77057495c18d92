/*
 * Turns the bytes of a sound file, RIFF/WAVE or Ogg Vorbis, into PCM. LoadFile or SetFileBytes
 * supplies the bytes, Prepare recognises them and sets the format and length, and then the sound
 * is taken either whole through GetWholePcm or piecewise through Read and Rewind. RIFF data is
 * copied out once, while Ogg data is decoded on demand by vorbisfile through callbacks that read
 * from memory. Both ways of taking Ogg data share one decoder and its position.
 */
#include "sound/engine/wave_segment.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#include "core/archive.h"
#include "platform/bytes.h"
#include "platform/dev_log.h"
#include "sound/engine/sound_lock.h"

namespace quox {

struct OggDecoderState {
  OggVorbis_File file{};
  // Points into file's own data, so it is valid only until ov_clear.
  vorbis_info* info = nullptr;
};

namespace {

// Works like fread and hands out whole items only: with 10 bytes left, a request for 5 items of 4
// bytes copies 8 and returns 2. The position may lie past the end after a seek, which also returns
// 0.
size_t OggMemoryRead(void* destination, size_t size, size_t count, void* source) {
  auto* s = static_cast<OggMemorySource*>(source);
  if (size == 0 || s->position >= s->size) return 0;
  const size_t left = s->size - s->position;
  const size_t items = std::min(count, left / size);
  const size_t n = items * size;
  if (n) std::memcpy(destination, s->data + s->position, n);
  s->position += static_cast<uint32_t>(n);
  return items;
}

int OggMemorySeek(void* source, ogg_int64_t offset, int origin) {
  auto* s = static_cast<OggMemorySource*>(source);
  int64_t base = 0;
  switch (origin) {
    case SEEK_SET:
      base = 0;
      break;
    case SEEK_CUR:
      base = s->position;
      break;
    case SEEK_END:
      base = s->size;
      break;
    default:
      return -1;
  }
  // Limiting the offset to 32 bits keeps the addition below from overflowing. A target past the
  // end of the data is accepted, and reads there return nothing.
  if (offset > INT32_MAX || offset < INT32_MIN) return -1;
  const int64_t target = base + offset;
  if (target < 0 || target > UINT32_MAX) return -1;
  s->position = static_cast<uint32_t>(target);
  return 0;
}

// The bytes belong to whoever called Open, so there is nothing to release.
int OggMemoryClose(void*) { return 0; }

long OggMemoryTell(void* source) {
  return static_cast<long>(static_cast<OggMemorySource*>(source)->position);
}

const ov_callbacks kOggMemoryCallbacks = {OggMemoryRead, OggMemorySeek, OggMemoryClose,
                                          OggMemoryTell};

bool IdIs(std::span<const uint8_t> file, uint64_t at, const char* id) {
  return at + 4 <= file.size() && std::memcmp(file.data() + at, id, 4) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Ogg Vorbis

OggStream::OggStream() : source(std::make_unique<OggMemorySource>()) {}

OggStream::~OggStream() { Close(); }

// Only the pointer is kept: the bytes must stay in place and unchanged until Close.
bool OggStream::Open(const uint8_t* data, uint32_t size) {
  Close();
  *source = OggMemorySource{data, 0, size};
  state = std::make_unique<OggDecoderState>();
  if (ov_open_callbacks(source.get(), &state->file, nullptr, 0, kOggMemoryCallbacks) < 0) {
    // A failed open has released what it made.
    state.reset();
    return false;
  }
  state->info = ov_info(&state->file, -1);
  if (!state->info || state->info->channels < 1 || state->info->rate < 1) {
    // Close skips a stream not marked open, so the decoder has to be cleared here.
    ov_clear(&state->file);
    state.reset();
    return false;
  }
  open = 1;
  return true;
}

void OggStream::Close() {
  if (open && state) ov_clear(&state->file);
  state.reset();
  open = 0;
}

uint32_t OggStream::Decode(uint8_t* destination, uint32_t count) {
  if (!open) return 0;
  uint32_t done = 0;
  // One ov_read call usually returns far less than asked, hence the loop. It ends at the end of
  // the data (0) or at an error (negative). The arguments ask for little-endian, signed 16-bit
  // samples.
  while (done < count) {
    const uint32_t want = std::min<uint32_t>(count - done, 1u << 30);
    int link = 0;
    const long n = ov_read(&state->file, reinterpret_cast<char*>(destination + done),
                           static_cast<int>(want), 0, 2, 1, &link);
    if (n <= 0) break;
    done += static_cast<uint32_t>(std::min<long>(n, want));
  }
  return done;
}

bool OggStream::SeekRaw(int64_t position) {
  return open && ov_raw_seek(&state->file, static_cast<ogg_int64_t>(position)) == 0;
}

uint32_t OggStream::Channels() const {
  return open && state->info ? static_cast<uint32_t>(state->info->channels) : 0;
}

uint32_t OggStream::Rate() const {
  return open && state->info ? static_cast<uint32_t>(state->info->rate) : 0;
}

double OggStream::TimeTotal() const {
  return open ? ov_time_total(&state->file, -1) : std::nan("");
}

// ---------------------------------------------------------------------------------------
// RIFF/WAVE

bool ParseRiffWave(std::span<const uint8_t> file, WaveFormat& format, std::vector<uint8_t>& pcm) {
  // Both outputs start empty, and format is filled only once a complete data chunk is found. A
  // short data chunk leaves its partial bytes in pcm with format still zero.
  format = WaveFormat{};
  pcm.clear();
  // Finding WAVE at offset 8 proves that 12 bytes exist, so the size at offset 4 can be read.
  if (!IdIs(file, 0, "RIFF") || !IdIs(file, 8, "WAVE")) return false;
  // Chunks are walked inside the RIFF size and the file.
  const uint64_t formEnd =
      std::min<uint64_t>(8 + uint64_t{LoadU32LE(file.data() + 4)}, file.size());
  uint64_t pos = 12;

  // The first chunk of the form is the format chunk.
  if (pos + 8 > formEnd || !IdIs(file, pos, "fmt ")) return false;
  const uint32_t fmtSize = LoadU32LE(file.data() + pos + 4);
  if (fmtSize < 16 || pos + 8 + fmtSize > formEnd) return false;
  ByteReader r(file.subspan(static_cast<size_t>(pos + 8), 16));
  WaveFormat read;
  read.formatTag = r.U16();
  read.channels = r.U16();
  read.samplesPerSec = r.U32();
  read.avgBytesPerSec = r.U32();
  read.blockAlign = r.U16();
  read.bitsPerSample = r.U16();
  if (read.formatTag != kWaveFormatPcm) return false;
  // Chunks are padded to even length, and any format bytes after the first 16 are skipped: a size
  // of 18 moves from 12 to 38.
  pos += 8 + uint64_t{fmtSize} + (fmtSize & 1);

  while (pos + 8 <= formEnd) {
    const uint32_t size = LoadU32LE(file.data() + pos + 4);
    if (IdIs(file, pos, "data")) {
      const uint64_t start = pos + 8;
      const uint64_t present = std::min<uint64_t>(size, formEnd - start);
      pcm.assign(file.begin() + static_cast<ptrdiff_t>(start),
                 file.begin() + static_cast<ptrdiff_t>(start + present));
      if (present != size) return false;
      format = read;
      return true;
    }
    // An unknown chunk of 5 bytes advances by 8 + 5 + 1 = 14. The 64-bit position cannot wrap on a
    // huge size.
    pos += 8 + uint64_t{size} + (size & 1);
  }
  return false;
}

// ---------------------------------------------------------------------------------------
// Segments

bool WaveSegment::LoadFile() {
  // Bytes already loaded count as success and are not read again; a segment without a name has
  // nothing to load.
  if (name.empty() || !fileBytes.empty()) return !fileBytes.empty();
  assert(!HoldsSoundLock());
  std::vector<uint8_t> bytes;
  // Sizes and positions are 32-bit from here on, so larger files are refused.
  if (!ReadGameFile(name.c_str(), bytes) || bytes.empty() || bytes.size() > UINT32_MAX) {
    LogRefused("it cannot be read");
    return false;
  }
  fileBytes = std::move(bytes);
  return true;
}

void WaveSegment::SetFileBytes(std::vector<uint8_t> bytes) {
  if (bytes.size() > UINT32_MAX) bytes.clear();
  fileBytes = std::move(bytes);
}

void WaveSegment::LogRefused(const char* reason) {
  // Prepare tries a refused file again on every call, so without this flag the log would repeat.
  if (refusalLogged) return;
  refusalLogged = 1;
  LogRefusedFile("sound", name, reason);
}

SegmentKind WaveSegment::Kind() const {
  if (fileBytes.size() >= 4 && std::memcmp(fileBytes.data(), "RIFF", 4) == 0)
    return SegmentKind::kRiff;
  if (fileBytes.size() >= 3 && std::memcmp(fileBytes.data(), "Ogg", 3) == 0)
    return SegmentKind::kOgg;
  return SegmentKind::kNone;
}

bool WaveSegment::Prepare() {
  // The file is read when the entry is loaded, never here (this runs under the SoundLock).
  if (fileBytes.empty()) return false;
  // The result says only that bytes are present: a refused or unrecognised file still returns
  // true. The pcm and IsOpen tests keep finished work from being repeated.
  switch (Kind()) {
    case SegmentKind::kRiff:
      if (pcm.empty()) {
        if (!ParseRiffWave(fileBytes, format, pcm))
          LogRefused("no PCM format chunk first, or a short data chunk");
        totalPcmBytes = format.formatTag ? static_cast<uint32_t>(pcm.size()) : 0;
      }
      break;
    case SegmentKind::kOgg:
      if (!ogg.IsOpen()) {
        if (!ogg.Open(fileBytes.data(), static_cast<uint32_t>(fileBytes.size()))) {
          LogRefused("the Ogg Vorbis decoder refused it");
          break;
        }
        const uint32_t channels = ogg.Channels();
        const uint32_t rate = ogg.Rate();
        format = WaveFormat{};
        format.formatTag = kWaveFormatPcm;
        format.channels = static_cast<uint16_t>(std::min<uint32_t>(channels, 0xFFFF));
        format.samplesPerSec = rate;
        format.blockAlign = static_cast<uint16_t>(std::min<uint32_t>(channels * 2, 0xFFFF));
        format.avgBytesPerSec =
            static_cast<uint32_t>(std::min<uint64_t>(uint64_t{rate} * channels * 2, UINT32_MAX));
        format.bitsPerSample = 16;
        // The stream's length, clamped before converting (NaN or negative gives 0).
        double samples = std::trunc(ogg.TimeTotal() * rate * channels);
        if (!(samples > 0.0)) samples = 0.0;
        if (samples > double(UINT32_MAX / 2)) samples = double(UINT32_MAX / 2);
        // 2.5 seconds of 44100 Hz stereo are 220500 samples, so 441000 bytes. The clamp to half
        // the range keeps this doubling from overflowing.
        totalPcmBytes = static_cast<uint32_t>(samples) * 2;
      }
      break;
    case SegmentKind::kNone:
      format = WaveFormat{};
      totalPcmBytes = 0;
      break;
  }
  return true;
}

bool WaveSegment::GetFormat(WaveFormat* out) {
  const bool ok = Prepare();
  if (out) *out = format;
  return ok;
}

bool WaveSegment::GetWholePcm(const uint8_t** data, uint32_t* size) {
  if (data) *data = nullptr;
  if (size) *size = 0;
  if (!Prepare()) return false;
  if (Kind() == SegmentKind::kOgg && ogg.IsOpen() && !wholeDecoded) {
    // Set before decoding, so that a failed or empty result is not tried again.
    wholeDecoded = 1;
    // Grows as it decodes, up to the stated total and never beyond the cap.
    const uint32_t limit = std::min(totalPcmBytes, kMaxOggWholePcm);
    pcm.clear();
    uint32_t done = 0;
    while (done < limit) {
      const uint32_t chunk = std::min<uint32_t>(limit - done, 1u << 16);
      pcm.resize(done + chunk);
      const uint32_t n = ogg.Decode(pcm.data() + done, chunk);
      done += n;
      // A short chunk means the stream ended or failed. With a limit of 100000 and 70000 bytes
      // present, 65536 arrive, then 4464 of the 34464 asked for, and the buffer is cut to 70000.
      if (n < chunk) break;
    }
    pcm.resize(done);
    pcm.shrink_to_fit();
  }
  if (pcm.empty() || Kind() == SegmentKind::kNone) return false;
  // The pointer leads into this segment's own buffer and must not outlive it.
  if (data) *data = pcm.data();
  if (size) *size = static_cast<uint32_t>(pcm.size());
  return true;
}

// Does not call Prepare: until that has run, there is no PCM or open decoder and the result is 0.
uint32_t WaveSegment::Read(uint8_t* destination, uint32_t count) {
  switch (Kind()) {
    case SegmentKind::kRiff: {
      // Also protects the subtraction below from wrapping.
      if (readPosition >= pcm.size()) return 0;
      const uint32_t n =
          std::min<uint32_t>(count, static_cast<uint32_t>(pcm.size()) - readPosition);
      std::memcpy(destination, pcm.data() + readPosition, n);
      readPosition += n;
      return n;
    }
    case SegmentKind::kOgg: {
      const uint32_t n = ogg.Decode(destination, count);
      readPosition += n;
      return n;
    }
    case SegmentKind::kNone:
      break;
  }
  return 0;
}

bool WaveSegment::Rewind() {
  readPosition = 0;
  // The decoder keeps its own position, so resetting readPosition alone would not restart an Ogg
  // sound.
  if (Kind() == SegmentKind::kOgg && ogg.IsOpen()) return ogg.SeekRaw(0);
  return true;
}

}  // namespace quox
