// Wave segments: one sound file of a sound entry, read whole into memory, recognised by
// its first bytes as RIFF/WAVE PCM or Ogg Vorbis and decoded to PCM, either whole or
// sequentially for a stream. Files are outside input: every chunk size and every length
// the decoder reports is bounded by the bytes present.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "sound/engine/sound_output.h"

namespace quox {

// At most this many PCM bytes come from one Ogg file's whole decode (a little over 25
// minutes of 44100 Hz stereo).
constexpr uint32_t kMaxOggWholePcm = 1u << 28;

// The decoder's view of a file in memory.
struct OggMemorySource {
  const uint8_t* data = nullptr;
  uint32_t position = 0;
  uint32_t size = 0;
};

struct OggDecoderState;

class OggStream {
 public:
  OggStream();
  ~OggStream();
  OggStream(const OggStream&) = delete;
  OggStream& operator=(const OggStream&) = delete;

  // Closes, then opens the decoder over the bytes (which must outlive the stream).
  bool Open(const uint8_t* data, uint32_t size);
  void Close();
  bool IsOpen() const { return open != 0; }
  // Decodes up to count bytes of 16-bit little-endian signed PCM; what was decoded.
  uint32_t Decode(uint8_t* destination, uint32_t count);
  bool SeekRaw(int64_t position);
  // Channels and rate of the current link (0 when not open).
  uint32_t Channels() const;
  uint32_t Rate() const;
  // ov_time_total of all links (seconds); NaN when unknown.
  double TimeTotal() const;

  uint8_t open = 0;
  std::unique_ptr<OggMemorySource> source;
  std::unique_ptr<OggDecoderState> state;
};

// Parses a RIFF/WAVE file: form type "WAVE", its first chunk the format chunk (16 bytes or
// more, PCM), the "data" chunk searched for. True with the format and PCM when all was
// there; false with a zero format otherwise (pcm keeps the bytes of a short data chunk).
bool ParseRiffWave(std::span<const uint8_t> file, WaveFormat& format, std::vector<uint8_t>& pcm);

enum class SegmentKind : uint8_t { kNone, kRiff, kOgg };

class WaveSegment {
 public:
  explicit WaveSegment(std::string fileName) : name(std::move(fileName)) {}
  WaveSegment(const WaveSegment&) = delete;
  WaveSegment& operator=(const WaveSegment&) = delete;

  // Reads the whole file (archives first, then disk) when not held yet. Never called with
  // the SoundLock held.
  bool LoadFile();
  // Hands over file bytes read elsewhere (a segment built without reading).
  void SetFileBytes(std::vector<uint8_t> bytes);
  SegmentKind Kind() const;
  // False without file bytes; else the format and total once, true also for a file of
  // neither kind.
  bool Prepare();
  bool GetFormat(WaveFormat* out);
  // Ogg: decodes the whole stream once. True when PCM bytes are held.
  bool GetWholePcm(const uint8_t** data, uint32_t* size);
  uint32_t Read(uint8_t* destination, uint32_t count);
  bool Rewind();

  std::string name;
  std::vector<uint8_t> pcm;
  std::vector<uint8_t> fileBytes;
  uint32_t readPosition = 0;
  WaveFormat format;
  uint32_t totalPcmBytes = 0;
  OggStream ogg;
  uint8_t wholeDecoded = 0;
  uint8_t refusalLogged = 0;  // the developer log names a refused file once

 private:
  void LogRefused(const char* reason);
};

}  // namespace quox
