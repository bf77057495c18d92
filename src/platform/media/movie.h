// Movies from plain files, decoded with FFmpeg's libraries in the media module
// (platform/media/media_module.h), loaded at the first movie if not before. The decoder reads one
// file (through the "file" protocol only), the best video stream (a file without one that decodes
// does not open) and the best audio stream if any; it converts pictures to 32-bit 0x00RRGGBB,
// top-down, at the movie's size, and sound to 44100 Hz 16-bit stereo (a mono track on both sides at
// full level). Positions count from each stream's start.
//
// The player runs a decoder on a thread of its own, which takes no engine lock. Its
// sound goes through a bounded ring into the mixer as a render source, under the
// player's own small lock. Its clock is the movie frames the mixer has taken (silence
// padded on an underrun does not count), or a clock of its own when the movie has no
// sound or no audio device is open. Each picture is shown when the clock reaches it; late
// ones are dropped. While shown, pictures go to a display window as its movie picture.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quox {

using WindowHandle = void*;

constexpr int kMaxMovieSide = 16384;

// One movie file, decoded step by step on the caller's thread.
class MovieDecoder {
 public:
  // The real path of a file. Null, with the reason, for a file that cannot be opened, is
  // no movie, has no video stream that decodes, or pictures above kMaxMovieSide.
  // Without wantAudio the sound is not decoded.
  static std::unique_ptr<MovieDecoder> Open(const std::string& path, bool wantAudio,
                                            std::string* reason);
  ~MovieDecoder();
  MovieDecoder(const MovieDecoder&) = delete;
  MovieDecoder& operator=(const MovieDecoder&) = delete;

  int Width() const;
  int Height() const;
  bool HasAudio() const;

  // Reads and decodes the next packet; at the end of the file (or at a read error, as in a
  // truncated file) drains the decoders. False once everything has been decoded.
  bool Step();
  bool Finished() const;

  // Decoded pictures waiting, oldest first, and the position of picture i in ms (-1
  // without one).
  size_t QueuedPictures() const;
  int64_t PictureMs(size_t index) const;
  // Converts the oldest waiting picture into out (Width() x Height() pixels) and drops it.
  bool ConvertNextPicture(uint32_t* out);
  void DropNextPicture();

  // Decoded sound waiting, in stereo frames; Take moves at most `frames` of it to out.
  size_t QueuedAudioFrames() const;
  size_t TakeAudio(int16_t* out, size_t frames);

 private:
  struct State;
  explicit MovieDecoder(std::unique_ptr<State> s);
  std::unique_ptr<State> s_;
};

// What the movie commands drive: one opened movie. Every operation may be called from
// any thread; Release and the destructor join the decode thread.
class MoviePlayer {
 public:
  virtual ~MoviePlayer() = default;
  virtual bool Play() = 0;
  virtual bool Pause() = 0;
  // Asks the decode thread to end; returns at once.
  virtual void Stop() = 0;
  // The clock in ms from the start of the movie.
  virtual int64_t PositionMs() = 0;
  // Hundredths of a decibel; refused (false, the old volume kept) outside -10000..0.
  virtual bool SetVolume(int32_t hundredths) = 0;
  virtual int32_t Volume() = 0;
  // Shows the pictures as the window's movie picture (from the current one on), or ends
  // that. Hide is false when the picture could not be taken away.
  virtual bool Show(WindowHandle window) = 0;
  virtual bool Hide() = 0;
  // Waits at most timeoutMs for the end of the movie (or of a stop); true once ended.
  virtual bool WaitForCompletion(uint32_t timeoutMs) = 0;
  // A copy of the picture last shown (top-down); false before the first.
  virtual bool LastPicture(std::vector<uint32_t>& pixels, int& width, int& height) = 0;
  virtual void Release() = 0;
};

// Opens a movie for playing (paused, at its start). Null, with the reason, as
// MovieDecoder::Open. The sound plays through the mixer when an audio device is open.
std::unique_ptr<MoviePlayer> OpenMoviePlayer(const std::string& path, std::string* reason);

}  // namespace quox
