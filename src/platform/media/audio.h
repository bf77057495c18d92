// The audio output: one device at 44100 Hz, 16-bit stereo, 1,024-frame buffers, fed by a
// mixer of our own. The mixer sums buffers (whole sounds, and rings that the sound thread
// refills) and render sources (synthesised music, movie sound), each with a volume in
// hundredths of a decibel. The device is either SDL's (opened and closed on the UI thread,
// with no format change allowed, so that SDL's "disk" driver records our mix unchanged) or
// a pull device on which tests mix frames themselves. The SDL callback takes only the
// mixer's own short lock. After the device closes, every buffer and source does nothing
// and is freed cleanly.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

namespace quox {

constexpr uint32_t kMixRate = 44100;
constexpr uint32_t kMixChannels = 2;
constexpr uint32_t kMixBufferFrames = 1024;
// The volume range of buffers and sources, in hundredths of a decibel.
constexpr int32_t kAudioVolumeMin = -10000;
constexpr int32_t kAudioVolumeMax = 0;

// PCM as a buffer holds it: 8-bit unsigned or 16-bit signed little-endian, 1 or 2 channels,
// 100 to 200,000 frames a second, blockAlign = channels x bytes per sample.
struct AudioFormat {
  uint16_t channels = 0;
  uint32_t samplesPerSec = 0;
  uint16_t bitsPerSample = 0;
  uint16_t blockAlign = 0;
};
bool AudioFormatSupported(const AudioFormat& format);

// Opens SDL's audio device (UI thread). False when SDL's audio cannot start or the device
// does not take our exact format; the mixer then stays closed.
bool OpenAudioDevice();
// Opens the mixer without SDL: output happens only through PullAudioFrames.
bool OpenPullAudioDevice();
// Closes whichever device is open; every buffer and source stops and goes dead.
void CloseAudioDevice();
bool AudioDeviceOpen();
// The pull device: mixes `frames` interleaved stereo frames into out, advancing every
// playing buffer and source as the device would. Writes silence when no pull device is open.
void PullAudioFrames(int16_t* out, uint32_t frames);

// The gain of a volume: 10^(v/2000) as a 16.16 fixed-point factor, 0 at kAudioVolumeMin.
uint32_t AudioGainQ16(int32_t hundredths);

struct AudioBufferState;
struct AudioSourceState;

// A buffer of PCM bytes in the mixer. Play and write cursors are equal and block-aligned:
// the byte offset of the next frame the mixer reads. A looping buffer wraps to its start; a
// buffer that does not loop stops at its end (its cursor goes back to 0). New buffers are
// stopped, silent data, at volume 0.
class AudioBuffer {
 public:
  // Null without an open device, for an unsupported format, or a size that is not a
  // positive multiple of the block align.
  static std::unique_ptr<AudioBuffer> Create(const AudioFormat& format, uint32_t bytes);
  ~AudioBuffer();
  AudioBuffer(const AudioBuffer&) = delete;
  AudioBuffer& operator=(const AudioBuffer&) = delete;

  uint32_t Size() const;
  // Copies count bytes at offset (modulo the size), wrapping past the end; at most the
  // buffer's size. The bytes copied; 0 once the device has closed.
  uint32_t Write(uint32_t offset, const void* data, uint32_t count);
  bool Play(bool looping);
  bool Stop();
  bool IsPlaying() const;
  bool GetPosition(uint32_t* playCursor, uint32_t* writeCursor) const;
  // Refused (false, the old volume kept) outside kAudioVolumeMin..kAudioVolumeMax.
  bool SetVolume(int32_t hundredths);
  int32_t Volume() const;

 private:
  explicit AudioBuffer(std::shared_ptr<AudioBufferState> state) : state_(std::move(state)) {}
  std::shared_ptr<AudioBufferState> state_;
};

// A source that renders 44100 Hz stereo frames itself when the mixer asks. The render
// function runs on the audio thread under the mixer's lock: it must be quick and take no
// engine lock. It writes exactly `frames` frames.
class AudioRenderSource {
 public:
  using RenderFunction = std::function<void(int16_t* out, uint32_t frames)>;
  static std::unique_ptr<AudioRenderSource> Create(RenderFunction render);
  ~AudioRenderSource();
  AudioRenderSource(const AudioRenderSource&) = delete;
  AudioRenderSource& operator=(const AudioRenderSource&) = delete;

  bool Start();
  bool Stop();
  bool IsPlaying() const;
  bool SetVolume(int32_t hundredths);
  // Frames rendered since creation (the source's clock).
  uint64_t PlayedFrames() const;

 private:
  explicit AudioRenderSource(std::shared_ptr<AudioSourceState> state) : state_(std::move(state)) {}
  std::shared_ptr<AudioSourceState> state_;
};

}  // namespace quox
