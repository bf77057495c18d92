/*
 * Wraps the media module's decoder and plays a movie from it on a thread of its own. That thread
 * loops: it shows the picture that is due, moves sound into a ring, decodes one packet if the
 * queues run low, and sleeps briefly if there was nothing to do. The mixer empties the ring, and
 * the count of frames it took is the clock that picks the next picture. Ring, clock, picture and
 * run state each have a mutex, and no two are held together. The decoder has none, because once
 * the thread runs only that thread uses it.
 */
#include "platform/media/movie.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/media/audio.h"
#include "platform/media/media_module.h"
#include "platform/window/window.h"

namespace quox {

// ---------------------------------------------------------------------------------------
// Decoder: the media module's movie, one call through its table per operation.

struct MovieDecoder::State {
  const MediaModuleTable* module = nullptr;
  MediaMovie* movie = nullptr;
  // Closing goes through the table, so module must be set whenever movie is.
  ~State() {
    if (movie) module->movieClose(movie);
  }
};

MovieDecoder::MovieDecoder(std::unique_ptr<State> s) : s_(std::move(s)) {}
// Defined here because State is incomplete in the header and unique_ptr needs the whole type to
// delete it.
MovieDecoder::~MovieDecoder() = default;

std::unique_ptr<MovieDecoder> MovieDecoder::Open(const std::string& path, bool wantAudio,
                                                 std::string* reason) {
  std::string why;
  const MediaModuleTable* module = MediaModule(&why);
  if (!module) {
    if (reason) *reason = "the movie decoder cannot be started: " + why;
    return nullptr;
  }
  // The module writes its reason into this buffer, cut to 511 bytes, so no std::string crosses the
  // table.
  char text[512] = {};
  MediaMovie* movie = module->movieOpen(path.c_str(), wantAudio, text, sizeof text);
  if (!movie) {
    if (reason) *reason = text;
    return nullptr;
  }
  auto s = std::make_unique<State>();
  s->module = module;
  s->movie = movie;
  return std::unique_ptr<MovieDecoder>(new MovieDecoder(std::move(s)));
}

int MovieDecoder::Width() const { return s_->module->movieWidth(s_->movie); }
int MovieDecoder::Height() const { return s_->module->movieHeight(s_->movie); }
bool MovieDecoder::HasAudio() const { return s_->module->movieHasAudio(s_->movie); }
bool MovieDecoder::Step() { return s_->module->movieStep(s_->movie); }
bool MovieDecoder::Finished() const { return s_->module->movieFinished(s_->movie); }
size_t MovieDecoder::QueuedPictures() const { return s_->module->movieQueuedPictures(s_->movie); }
int64_t MovieDecoder::PictureMs(size_t index) const {
  return s_->module->moviePictureMs(s_->movie, index);
}
bool MovieDecoder::ConvertNextPicture(uint32_t* out) {
  return s_->module->movieConvertNextPicture(s_->movie, out);
}
void MovieDecoder::DropNextPicture() { s_->module->movieDropNextPicture(s_->movie); }
size_t MovieDecoder::QueuedAudioFrames() const {
  return s_->module->movieQueuedAudioFrames(s_->movie);
}
// A null out discards the frames; the player uses this for sound nobody will hear.
size_t MovieDecoder::TakeAudio(int16_t* out, size_t frames) {
  return s_->module->movieTakeAudio(s_->movie, out, frames);
}

// ---------------------------------------------------------------------------------------
// Player

namespace {

using SteadyClock = std::chrono::steady_clock;

// A clock in ms that runs only while started.
class PausableClock {
 public:
  // Sets the reading to baseMs, and counts on from there if running is true.
  void Reset(int64_t baseMs, bool running) {
    base_ = baseMs;
    running_ = running;
    since_ = SteadyClock::now();
  }
  void Start() {
    // A second Start must not move since_, or the time run so far would be lost.
    if (running_) return;
    since_ = SteadyClock::now();
    running_ = true;
  }
  void Pause() {
    if (!running_) return;
    // Ms() has to be read while running_ is still true. With a base of 1000 and 250 ms run, the
    // new base is 1250.
    base_ = Ms();
    running_ = false;
  }
  int64_t Ms() const {
    if (!running_) return base_;
    return base_ +
           std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - since_)
               .count();
  }

 private:
  int64_t base_ = 0;
  bool running_ = false;
  SteadyClock::time_point since_{};
};

// Pictures decoded ahead of the clock, and sound waiting beyond the ring.
constexpr size_t kPicturesAhead = 8;
// The higher limit applies while sound is short: in a file that stores its sound far behind its
// pictures, decoding may go on up to 48 pictures to reach it.
constexpr size_t kPicturesMost = 48;
constexpr size_t kAudioAheadFrames = kMixRate / 4;
constexpr size_t kAudioMostFrames = kMixRate * 10;
// Half a second, 22050 stereo frames at 44100 Hz; the vector holds twice as many samples.
constexpr size_t kRingFrames = kMixRate / 2;

class FfmpegMoviePlayer final : public MoviePlayer {
 public:
  explicit FfmpegMoviePlayer(std::unique_ptr<MovieDecoder> decoder)
      : decoder_(std::move(decoder)),
        width_(decoder_->Width()),
        height_(decoder_->Height()),
        scratch_(static_cast<size_t>(width_) * height_) {
    // Without sound source_ stays null, which the other methods take as the sign to use the own
    // clock.
    if (decoder_->HasAudio()) {
      ring_.assign(kRingFrames * 2, 0);
      source_ =
          AudioRenderSource::Create([this](int16_t* out, uint32_t frames) { Render(out, frames); });
    }
    // Started last, when every member that Run uses is ready.
    thread_ = std::thread([this] { Run(); });
  }
  ~FfmpegMoviePlayer() override { Release(); }

  bool Play() override {
    {
      std::lock_guard<std::mutex> g(clockMutex_);
      playing_ = true;
      // The own clock is started with sound as well. That does no harm: its reading is used only
      // after PositionMs has reset it.
      ownClock_.Start();
    }
    if (source_) source_->Start();
    return true;
  }

  bool Pause() override {
    if (source_) source_->Stop();
    std::lock_guard<std::mutex> g(clockMutex_);
    playing_ = false;
    ownClock_.Pause();
    return true;
  }

  void Stop() override {
    {
      std::lock_guard<std::mutex> g(stateMutex_);
      // Set under the mutex so that a thread about to wait cannot miss the wake-up.
      stop_ = true;
    }
    stateChanged_.notify_all();
  }

  // Reads the ring's state and releases that mutex before taking the clock's. 66150 frames taken
  // at 44100 Hz give 1500 ms.
  int64_t PositionMs() override {
    if (source_) {
      uint64_t taken = 0;
      bool drained = false;
      {
        std::lock_guard<std::mutex> g(ringMutex_);
        taken = taken_;
        drained = audioDone_ && ringCount_ == 0;
      }
      const int64_t audioMs = static_cast<int64_t>(taken * 1000 / kMixRate);
      if (!drained) return audioMs;
      // The sound has ended before the pictures: the own clock goes on from there.
      std::lock_guard<std::mutex> g(clockMutex_);
      // Done once, at the first call after the sound has drained. Using playing_ keeps a paused
      // movie paused.
      if (!tailClock_) {
        tailClock_ = true;
        ownClock_.Reset(audioMs, playing_);
      }
      return ownClock_.Ms();
    }
    std::lock_guard<std::mutex> g(clockMutex_);
    return ownClock_.Ms();
  }

  bool SetVolume(int32_t hundredths) override {
    if (hundredths < kAudioVolumeMin || hundredths > kAudioVolumeMax) return false;
    // The source is asked first, so a refusal leaves the old volume in place.
    if (source_ && !source_->SetVolume(hundredths)) return false;
    volume_ = hundredths;
    return true;
  }
  int32_t Volume() override { return volume_.load(); }

  bool Show(WindowHandle window) override {
    std::lock_guard<std::mutex> g(pictureMutex_);
    shownIn_ = window;
    // Hands over the current picture at once, so a paused movie appears without waiting for the
    // next one.
    if (havePicture_ && window) SetWindowMoviePicture(window, picture_.data(), width_, height_);
    return window != nullptr;
  }

  bool Hide() override {
    std::lock_guard<std::mutex> g(pictureMutex_);
    if (shownIn_) SetWindowMoviePicture(shownIn_, nullptr, 0, 0);
    shownIn_ = nullptr;
    return true;
  }

  bool WaitForCompletion(uint32_t timeoutMs) override {
    std::unique_lock<std::mutex> l(stateMutex_);
    // ended_ is never cleared, so calls after the end return true at once.
    return stateChanged_.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] { return ended_; });
  }

  bool LastPicture(std::vector<uint32_t>& pixels, int& width, int& height) override {
    std::lock_guard<std::mutex> g(pictureMutex_);
    if (!havePicture_) return false;
    pixels = picture_;
    width = width_;
    height = height_;
    return true;
  }

  // Can run again, as the destructor does after an explicit call. The thread is joined first
  // because it uses source_ and could still put a picture in the window after Hide.
  void Release() override {
    Stop();
    if (thread_.joinable()) thread_.join();
    // The mixer no longer calls Render once the source is gone.
    source_.reset();
    Hide();
  }

 private:
  // The mixer's audio thread: the ring's frames, silence after them.
  void Render(int16_t* out, uint32_t frames) {
    std::lock_guard<std::mutex> g(ringMutex_);
    const size_t n = std::min<size_t>(frames, ringCount_);
    for (size_t done = 0; done < n;) {
      // Copies up to the ring's end, then from its start: with ringRead_ at 22000, 441 frames go
      // as 50 and then 391. A stereo frame is 4 bytes.
      const size_t run = std::min(n - done, kRingFrames - ringRead_);
      std::memcpy(out + done * 2, ring_.data() + ringRead_ * 2, run * 4);
      done += run;
      ringRead_ = (ringRead_ + run) % kRingFrames;
    }
    ringCount_ -= n;
    taken_ += n;
    if (n < frames) std::memset(out + n * 2, 0, (frames - n) * 4);
  }

  // Moves decoded sound into the ring as far as it has room.
  bool FeedRing() {
    std::lock_guard<std::mutex> g(ringMutex_);
    if (audioDone_) {
      // Sound after the own clock took over comes too late to be heard.
      decoder_->TakeAudio(nullptr, decoder_->QueuedAudioFrames());
      return false;
    }
    // Limited by both free space and waiting sound, so TakeAudio below delivers the full run.
    // False when nothing moved lets Run sleep.
    size_t room = std::min(kRingFrames - ringCount_, decoder_->QueuedAudioFrames());
    if (room == 0) return false;
    while (room > 0) {
      // The write position follows from the other two: reading at 22000 with 100 frames stored, it
      // is 50.
      const size_t write = (ringRead_ + ringCount_) % kRingFrames;
      const size_t run = std::min(room, kRingFrames - write);
      decoder_->TakeAudio(ring_.data() + write * 2, run);
      ringCount_ += run;
      room -= run;
    }
    return true;
  }

  bool RingEmpty() {
    std::lock_guard<std::mutex> g(ringMutex_);
    return ringCount_ == 0;
  }

  void MarkAudioDone() {
    std::lock_guard<std::mutex> g(ringMutex_);
    audioDone_ = true;
  }

  // True without a source, so that a silent movie can end on its pictures alone.
  bool AudioDrained() {
    if (!source_) return true;
    std::lock_guard<std::mutex> g(ringMutex_);
    return audioDone_ && ringCount_ == 0;
  }

  // Shows the latest picture whose time has come (the first one at once); earlier ones
  // are dropped.
  bool ShowDuePicture() {
    if (decoder_->QueuedPictures() == 0) return false;
    const int64_t clock = PositionMs();
    if (shownAny_ && decoder_->PictureMs(0) > clock) return false;
    // With the clock at 100 and pictures at 40, 80 and 120, the one at 40 is dropped, 80 is shown
    // and 120 waits.
    while (decoder_->QueuedPictures() > 1 && decoder_->PictureMs(1) <= clock)
      decoder_->DropNextPicture();
    // A failed conversion has still used up a picture, so it counts as work done.
    if (!decoder_->ConvertNextPicture(scratch_.data())) return true;
    shownAny_ = true;
    std::lock_guard<std::mutex> g(pictureMutex_);
    // The conversion ran into scratch_ without the lock; other threads wait only for this copy and
    // the hand-over to the window.
    picture_ = scratch_;
    havePicture_ = true;
    if (shownIn_) SetWindowMoviePicture(shownIn_, picture_.data(), width_, height_);
    return true;
  }

  bool NeedMore() {
    const size_t pictures = decoder_->QueuedPictures();
    const size_t audio = source_ ? decoder_->QueuedAudioFrames() : 0;
    // Normally decoding stops at 8 waiting pictures, or at ten seconds of sound if pictures are
    // scarce.
    if (pictures < kPicturesAhead && audio < kAudioMostFrames) return true;
    // Sound below a quarter second overrides the picture limit: 20 pictures with 5000 frames
    // waiting still asks for more.
    if (source_ && !AudioDrained() && audio < kAudioAheadFrames) {
      if (pictures < kPicturesMost) return true;
      // The sound has run dry while many pictures wait for it: it has ended before the
      // pictures, and the own clock takes over.
      if (audio == 0 && RingEmpty()) MarkAudioDone();
    }
    return false;
  }

  void Run() {
    while (true) {
      {
        std::lock_guard<std::mutex> g(stateMutex_);
        if (stop_) break;
      }
      // Pictures and ring come before decoding, and at most one packet is decoded per turn, so a
      // long stretch of decoding does not hold either up.
      bool worked = ShowDuePicture();
      if (source_) {
        worked |= FeedRing();
      } else {
        decoder_->TakeAudio(nullptr, decoder_->QueuedAudioFrames());
      }
      if (!decoder_->Finished() && NeedMore()) {
        decoder_->Step();
        worked = true;
      }
      // The ring may still hold frames at this point; AudioDrained turns true only after the mixer
      // has taken them.
      if (decoder_->Finished() && source_ && decoder_->QueuedAudioFrames() == 0) MarkAudioDone();
      if (decoder_->Finished() && decoder_->QueuedPictures() == 0 && AudioDrained()) break;
      if (!worked) {
        std::unique_lock<std::mutex> l(stateMutex_);
        // Wakes at least every 4 ms to look at the clock again, and at once on Stop.
        stateChanged_.wait_for(l, std::chrono::milliseconds(4), [&] { return stop_; });
      }
    }
    {
      std::lock_guard<std::mutex> g(stateMutex_);
      // Set after a stop as well as at the real end, so WaitForCompletion returns for both.
      ended_ = true;
    }
    stateChanged_.notify_all();
  }

  std::unique_ptr<MovieDecoder> decoder_;  // the decode thread's
  const int width_, height_;
  std::vector<uint32_t> scratch_;  // the decode thread's
  bool shownAny_ = false;          // the decode thread's

  std::mutex ringMutex_;  // the ring, shared with the mixer's thread
  std::vector<int16_t> ring_;
  // ringRead_ stays below kRingFrames. The separate count tells a full ring from an empty one,
  // where read and write positions are equal.
  size_t ringRead_ = 0, ringCount_ = 0;
  uint64_t taken_ = 0;
  bool audioDone_ = false;

  // Guards the three members below it.
  std::mutex clockMutex_;
  bool playing_ = false;
  bool tailClock_ = false;
  PausableClock ownClock_;

  std::mutex pictureMutex_;
  std::vector<uint32_t> picture_;
  bool havePicture_ = false;
  WindowHandle shownIn_ = nullptr;

  std::mutex stateMutex_;
  std::condition_variable stateChanged_;
  bool stop_ = false;
  bool ended_ = false;

  std::atomic<int32_t> volume_{0};
  // Last: made after the ring and gone before it.
  std::unique_ptr<AudioRenderSource> source_;
  std::thread thread_;
};

}  // namespace

// Whether a device is open is asked once, here. Without one the sound is not decoded at all and
// the movie runs on its own clock.
std::unique_ptr<MoviePlayer> OpenMoviePlayer(const std::string& path, std::string* reason) {
  auto decoder = MovieDecoder::Open(path, AudioDeviceOpen(), reason);
  if (!decoder) return nullptr;
  return std::make_unique<FfmpegMoviePlayer>(std::move(decoder));
}

}  // namespace quox
