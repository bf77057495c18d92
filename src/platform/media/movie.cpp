#include "platform/media/movie.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/dev_log.h"
#include "platform/media/audio.h"
#include "platform/window/window.h"

namespace quox {

namespace {

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// FFmpeg's own messages (warnings and errors) go to the developer log's sound channel.
void FfmpegLogLine(void* avcl, int level, const char* format, va_list args) {
  if (level > AV_LOG_WARNING || !LogEnabled(LogChannel::kSound)) return;
  thread_local int printPrefix = 1;
  char line[1024];
  av_log_format_line2(avcl, level, format, args, line, sizeof line, &printPrefix);
  size_t n = std::strlen(line);
  while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = '\0';
  if (n > 0) Log(LogChannel::kSound, "ffmpeg: %s", line);
}

void InstallFfmpegLog() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_callback(FfmpegLogLine); });
}

AVCodecContext* OpenCodec(const AVStream* stream, const AVCodec* codec) {
  if (!codec) return nullptr;
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  if (!ctx) return nullptr;
  if (avcodec_parameters_to_context(ctx, stream->codecpar) < 0 ||
      avcodec_open2(ctx, codec, nullptr) < 0) {
    avcodec_free_context(&ctx);
    return nullptr;
  }
  return ctx;
}

int64_t StartOf(const AVStream* s) { return s->start_time == AV_NOPTS_VALUE ? 0 : s->start_time; }

}  // namespace

// ---------------------------------------------------------------------------------------
// Decoder

struct MovieDecoder::State {
  AVFormatContext* format = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;

  int videoIndex = -1;
  AVCodecContext* video = nullptr;
  AVRational videoTimeBase{1, 1};
  int64_t videoStart = 0;
  int width = 0, height = 0;
  SwsContext* sws = nullptr;
  int64_t lastPictureMs = -1;
  std::deque<std::pair<int64_t, AVFrame*>> pictures;

  int audioIndex = -1;
  AVCodecContext* audio = nullptr;
  SwrContext* swr = nullptr;
  // What the resampler was set up for; it is set up again when a frame differs.
  int swrRate = 0, swrFormat = -1;
  AVChannelLayout swrLayout{};
  bool monoOut = false;
  std::vector<int16_t> converted;  // scratch for one frame
  std::vector<int16_t> audioOut;   // stereo frames, from audioHead on
  size_t audioHead = 0;

  bool endOfFile = false;
  bool finished = false;

  ~State() {
    for (auto& p : pictures) av_frame_free(&p.second);
    sws_freeContext(sws);
    swr_free(&swr);
    av_channel_layout_uninit(&swrLayout);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avformat_close_input(&format);
  }

  bool SetUpResampler(const AVFrame* f) {
    if (swr && f->sample_rate == swrRate && f->format == swrFormat &&
        av_channel_layout_compare(&f->ch_layout, &swrLayout) == 0) {
      return true;
    }
    swr_free(&swr);
    av_channel_layout_uninit(&swrLayout);
    AVChannelLayout in{};
    if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || f->ch_layout.nb_channels <= 0) {
      av_channel_layout_default(&in, std::max(f->ch_layout.nb_channels, 1));
    } else if (av_channel_layout_copy(&in, &f->ch_layout) < 0) {
      return false;
    }
    // A mono track is resampled as mono and copied to both sides at full level (a
    // stereo upmix would lower it by 3 dB).
    monoOut = in.nb_channels == 1;
    AVChannelLayout out{};
    av_channel_layout_default(&out, monoOut ? 1 : 2);
    const int r =
        swr_alloc_set_opts2(&swr, &out, AV_SAMPLE_FMT_S16, kMixRate, &in,
                            static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&out);
    if (r < 0 || !swr || swr_init(swr) < 0) {
      swr_free(&swr);
      av_channel_layout_uninit(&in);
      return false;
    }
    swrLayout = in;
    swrRate = f->sample_rate;
    swrFormat = f->format;
    return true;
  }

  // Resamples a frame (null: the resampler's tail) and appends it as stereo.
  void AppendAudio(const AVFrame* f) {
    if (!swr) return;
    const int inSamples = f ? f->nb_samples : 0;
    const int outSamples = swr_get_out_samples(swr, inSamples);
    if (outSamples <= 0) return;
    const int channels = monoOut ? 1 : 2;
    converted.resize(static_cast<size_t>(outSamples) * channels);
    uint8_t* dst = reinterpret_cast<uint8_t*>(converted.data());
    const int n =
        swr_convert(swr, &dst, outSamples,
                    f ? const_cast<const uint8_t**>(f->extended_data) : nullptr, inSamples);
    if (n <= 0) return;
    if (monoOut) {
      for (int i = 0; i < n; ++i) {
        audioOut.push_back(converted[i]);
        audioOut.push_back(converted[i]);
      }
    } else {
      audioOut.insert(audioOut.end(), converted.begin(), converted.begin() + 2 * n);
    }
  }

  void ReceiveAudio() {
    while (avcodec_receive_frame(audio, frame) == 0) {
      if (SetUpResampler(frame)) AppendAudio(frame);
      av_frame_unref(frame);
    }
  }

  void ReceiveVideo() {
    while (avcodec_receive_frame(video, frame) == 0) {
      // Pictures of another size than the stream's are not shown.
      if (frame->width != width || frame->height != height) {
        av_frame_unref(frame);
        continue;
      }
      const int64_t pts = frame->best_effort_timestamp;
      int64_t ms = lastPictureMs + 1;
      if (pts != AV_NOPTS_VALUE) {
        ms = av_rescale_q(pts - videoStart, videoTimeBase, AVRational{1, 1000});
      }
      ms = std::max<int64_t>(ms, 0);
      lastPictureMs = ms;
      AVFrame* kept = av_frame_alloc();
      if (!kept) {
        av_frame_unref(frame);
        continue;
      }
      av_frame_move_ref(kept, frame);
      pictures.emplace_back(ms, kept);
    }
  }
};

MovieDecoder::MovieDecoder(std::unique_ptr<State> s) : s_(std::move(s)) {}
MovieDecoder::~MovieDecoder() = default;

std::unique_ptr<MovieDecoder> MovieDecoder::Open(const std::string& path, bool wantAudio,
                                                 std::string* reason) {
  InstallFfmpegLog();
  auto fail = [reason](std::string why) {
    if (reason) *reason = std::move(why);
    return nullptr;
  };
  auto s = std::make_unique<State>();
  AVDictionary* options = nullptr;
  // Plain files only: no network, no pipes, whatever the file names inside it.
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  const std::string url = "file:" + path;
  int r = avformat_open_input(&s->format, url.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (r < 0) return fail(AvError(r));
  r = avformat_find_stream_info(s->format, nullptr);
  if (r < 0) return fail(AvError(r));

  const AVCodec* videoCodec = nullptr;
  s->videoIndex = av_find_best_stream(s->format, AVMEDIA_TYPE_VIDEO, -1, -1, &videoCodec, 0);
  if (s->videoIndex < 0) return fail("no video stream that decodes");
  const AVStream* vs = s->format->streams[s->videoIndex];
  s->video = OpenCodec(vs, videoCodec);
  if (!s->video) return fail("no video stream that decodes");
  s->width = s->video->width;
  s->height = s->video->height;
  if (s->width <= 0 || s->height <= 0 || s->width > kMaxMovieSide || s->height > kMaxMovieSide)
    return fail("picture size out of range");
  s->videoTimeBase = vs->time_base;
  s->videoStart = StartOf(vs);

  if (wantAudio) {
    const AVCodec* audioCodec = nullptr;
    const int ai =
        av_find_best_stream(s->format, AVMEDIA_TYPE_AUDIO, -1, s->videoIndex, &audioCodec, 0);
    if (ai >= 0) {
      s->audio = OpenCodec(s->format->streams[ai], audioCodec);
      if (s->audio) s->audioIndex = ai;
    }
  }
  s->packet = av_packet_alloc();
  s->frame = av_frame_alloc();
  if (!s->packet || !s->frame) return fail("out of memory");
  return std::unique_ptr<MovieDecoder>(new MovieDecoder(std::move(s)));
}

int MovieDecoder::Width() const { return s_->width; }
int MovieDecoder::Height() const { return s_->height; }
bool MovieDecoder::HasAudio() const { return s_->audio != nullptr; }
bool MovieDecoder::Finished() const { return s_->finished; }

bool MovieDecoder::Step() {
  State& s = *s_;
  if (s.finished) return false;
  const int r = av_read_frame(s.format, s.packet);
  if (r < 0) {
    // The end, or a read error (a truncated file): what was read is decoded to the end.
    s.endOfFile = true;
    avcodec_send_packet(s.video, nullptr);
    s.ReceiveVideo();
    if (s.audio) {
      avcodec_send_packet(s.audio, nullptr);
      s.ReceiveAudio();
      s.AppendAudio(nullptr);
    }
    s.finished = true;
    return true;
  }
  if (s.packet->stream_index == s.videoIndex) {
    // A broken packet is skipped; the decoder goes on with the next.
    if (avcodec_send_packet(s.video, s.packet) == 0) s.ReceiveVideo();
  } else if (s.audio && s.packet->stream_index == s.audioIndex) {
    if (avcodec_send_packet(s.audio, s.packet) == 0) s.ReceiveAudio();
  }
  av_packet_unref(s.packet);
  return true;
}

size_t MovieDecoder::QueuedPictures() const { return s_->pictures.size(); }

int64_t MovieDecoder::PictureMs(size_t index) const {
  return index < s_->pictures.size() ? s_->pictures[index].first : -1;
}

bool MovieDecoder::ConvertNextPicture(uint32_t* out) {
  State& s = *s_;
  if (s.pictures.empty()) return false;
  AVFrame* f = s.pictures.front().second;
  s.sws =
      sws_getCachedContext(s.sws, s.width, s.height, static_cast<AVPixelFormat>(f->format), s.width,
                           s.height, AV_PIX_FMT_0RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr);
  bool ok = false;
  if (s.sws) {
    uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(out), nullptr, nullptr, nullptr};
    int dstStride[4] = {s.width * 4, 0, 0, 0};
    ok = sws_scale(s.sws, f->data, f->linesize, 0, s.height, dst, dstStride) == s.height;
  }
  DropNextPicture();
  return ok;
}

void MovieDecoder::DropNextPicture() {
  State& s = *s_;
  if (s.pictures.empty()) return;
  av_frame_free(&s.pictures.front().second);
  s.pictures.pop_front();
}

size_t MovieDecoder::QueuedAudioFrames() const {
  return (s_->audioOut.size() - s_->audioHead * 2) / 2;
}

size_t MovieDecoder::TakeAudio(int16_t* out, size_t frames) {
  State& s = *s_;
  const size_t n = std::min(frames, QueuedAudioFrames());
  if (n > 0 && out) std::memcpy(out, s.audioOut.data() + s.audioHead * 2, n * 4);
  s.audioHead += n;
  if (s.audioHead * 2 == s.audioOut.size()) {
    s.audioOut.clear();
    s.audioHead = 0;
  } else if (s.audioHead > 65536) {
    s.audioOut.erase(s.audioOut.begin(),
                     s.audioOut.begin() + static_cast<ptrdiff_t>(s.audioHead * 2));
    s.audioHead = 0;
  }
  return n;
}

// ---------------------------------------------------------------------------------------
// Player

namespace {

using SteadyClock = std::chrono::steady_clock;

// A clock in ms that runs only while started.
class PausableClock {
 public:
  void Reset(int64_t baseMs, bool running) {
    base_ = baseMs;
    running_ = running;
    since_ = SteadyClock::now();
  }
  void Start() {
    if (running_) return;
    since_ = SteadyClock::now();
    running_ = true;
  }
  void Pause() {
    if (!running_) return;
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
constexpr size_t kPicturesMost = 48;
constexpr size_t kAudioAheadFrames = kMixRate / 4;
constexpr size_t kAudioMostFrames = kMixRate * 10;
constexpr size_t kRingFrames = kMixRate / 2;

class FfmpegMoviePlayer final : public MoviePlayer {
 public:
  explicit FfmpegMoviePlayer(std::unique_ptr<MovieDecoder> decoder)
      : decoder_(std::move(decoder)),
        width_(decoder_->Width()),
        height_(decoder_->Height()),
        scratch_(static_cast<size_t>(width_) * height_) {
    if (decoder_->HasAudio()) {
      ring_.assign(kRingFrames * 2, 0);
      source_ =
          AudioRenderSource::Create([this](int16_t* out, uint32_t frames) { Render(out, frames); });
    }
    thread_ = std::thread([this] { Run(); });
  }
  ~FfmpegMoviePlayer() override { Release(); }

  bool Play() override {
    {
      std::lock_guard<std::mutex> g(clockMutex_);
      playing_ = true;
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
      stop_ = true;
    }
    stateChanged_.notify_all();
  }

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
    if (source_ && !source_->SetVolume(hundredths)) return false;
    volume_ = hundredths;
    return true;
  }
  int32_t Volume() override { return volume_.load(); }

  bool Show(WindowHandle window) override {
    std::lock_guard<std::mutex> g(pictureMutex_);
    shownIn_ = window;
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
    size_t room = std::min(kRingFrames - ringCount_, decoder_->QueuedAudioFrames());
    if (room == 0) return false;
    while (room > 0) {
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
    while (decoder_->QueuedPictures() > 1 && decoder_->PictureMs(1) <= clock)
      decoder_->DropNextPicture();
    if (!decoder_->ConvertNextPicture(scratch_.data())) return true;
    shownAny_ = true;
    std::lock_guard<std::mutex> g(pictureMutex_);
    picture_ = scratch_;
    havePicture_ = true;
    if (shownIn_) SetWindowMoviePicture(shownIn_, picture_.data(), width_, height_);
    return true;
  }

  bool NeedMore() {
    const size_t pictures = decoder_->QueuedPictures();
    const size_t audio = source_ ? decoder_->QueuedAudioFrames() : 0;
    if (pictures < kPicturesAhead && audio < kAudioMostFrames) return true;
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
      if (decoder_->Finished() && source_ && decoder_->QueuedAudioFrames() == 0) MarkAudioDone();
      if (decoder_->Finished() && decoder_->QueuedPictures() == 0 && AudioDrained()) break;
      if (!worked) {
        std::unique_lock<std::mutex> l(stateMutex_);
        stateChanged_.wait_for(l, std::chrono::milliseconds(4), [&] { return stop_; });
      }
    }
    {
      std::lock_guard<std::mutex> g(stateMutex_);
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
  size_t ringRead_ = 0, ringCount_ = 0;
  uint64_t taken_ = 0;
  bool audioDone_ = false;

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

std::unique_ptr<MoviePlayer> OpenMoviePlayer(const std::string& path, std::string* reason) {
  auto decoder = MovieDecoder::Open(path, AudioDeviceOpen(), reason);
  if (!decoder) return nullptr;
  return std::make_unique<FfmpegMoviePlayer>(std::move(decoder));
}

}  // namespace quox
