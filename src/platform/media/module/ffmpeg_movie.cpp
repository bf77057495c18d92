// The movie decoder of the media module, on FFmpeg's libraries: MovieDecoder's work (see
// platform/media/movie.h), reached through the module's table.
#include "platform/media/module/module_parts.h"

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
#include <cstdarg>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/media/audio.h"
#include "platform/media/movie.h"

namespace quox {

namespace {

using media_module::SoundLog;
using media_module::SoundLogEnabled;

// av_strerror fills the zeroed buffer even for a code it does not know, so the result is a
// terminated string either way.
std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// FFmpeg's own messages (warnings and errors) go to the developer log's sound channel.
void FfmpegLogLine(void* avcl, int level, const char* format, va_list args) {
  // FFmpeg's levels grow with verbosity, so a level above AV_LOG_WARNING is informational or debug
  // output. The host is asked before any formatting is done.
  if (level > AV_LOG_WARNING || !SoundLogEnabled()) return;
  // Remembers between calls whether the last message ended its line, so a message sent in pieces
  // gets one prefix. It is kept per thread because decoding may log from several.
  thread_local int printPrefix = 1;
  char line[1024];
  av_log_format_line2(avcl, level, format, args, line, sizeof line, &printPrefix);
  size_t n = std::strlen(line);
  while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = '\0';
  if (n > 0) SoundLog("ffmpeg: %s", line);
}

// The callback is global to the process, so opening further movies must not install it again.
void InstallFfmpegLog() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_callback(FfmpegLogLine); });
}

// Gives an opened decoder that the caller owns, or null, also for a null codec. A context that was
// allocated but could not be opened is freed here.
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

// A stream that states no start time counts from 0, so the subtraction in ReceiveVideo still
// works.
int64_t StartOf(const AVStream* s) { return s->start_time == AV_NOPTS_VALUE ? 0 : s->start_time; }

}  // namespace

// All that one open movie holds. MovieStep fills two queues, pictures and audioOut, and the
// Convert, Drop and Take calls empty them. Nothing in here locks, so the calls for one movie must
// not overlap.
struct MediaMovie {
  AVFormatContext* format = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;

  int videoIndex = -1;
  AVCodecContext* video = nullptr;
  AVRational videoTimeBase{1, 1};
  int64_t videoStart = 0;
  int width = 0, height = 0;
  SwsContext* sws = nullptr;
  // Starts at -1 so that a first picture without a timestamp lands on 0 ms.
  int64_t lastPictureMs = -1;
  // Position in ms and picture, oldest first. The queue owns its frames: whoever pops one must
  // free it.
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
  // Counts stereo frames, not samples, so the first unread sample is at audioHead * 2.
  size_t audioHead = 0;

  bool endOfFile = false;
  bool finished = false;

  // Also runs for a movie whose opening failed halfway. The FFmpeg free functions used here accept
  // null, so members that were never set need no checks.
  ~MediaMovie() {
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

  // Makes swr fit the frame's rate, sample format and channel layout, and keeps the present one if
  // it already does. On false swr is null, and AppendAudio then does nothing.
  bool SetUpResampler(const AVFrame* f) {
    if (swr && f->sample_rate == swrRate && f->format == swrFormat &&
        av_channel_layout_compare(&f->ch_layout, &swrLayout) == 0) {
      return true;
    }
    swr_free(&swr);
    av_channel_layout_uninit(&swrLayout);
    AVChannelLayout in{};
    // A frame may give only a channel count. The usual layout for that count is assumed, stereo
    // for 2, and a count of 0 is taken as mono.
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
    // The plain copy hands over whatever the layout owns, so in is released only on the failure
    // path and swrLayout is released at the next set-up or in the destructor.
    swrLayout = in;
    swrRate = f->sample_rate;
    swrFormat = f->format;
    return true;
  }

  // Resamples a frame (null: the resampler's tail) and appends it as stereo.
  void AppendAudio(const AVFrame* f) {
    // There is no resampler until a sound frame has been decoded, so draining a track that gave
    // none ends here.
    if (!swr) return;
    const int inSamples = f ? f->nb_samples : 0;
    // An upper bound that includes samples the resampler still holds. 1024 samples at 48000 Hz
    // make about 941 at 44100 Hz; the real count is what swr_convert returns.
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
      // n counts samples per channel, so the interleaved stereo data is 2 * n values long; the
      // rest of converted is unused room.
      audioOut.insert(audioOut.end(), converted.begin(), converted.begin() + 2 * n);
    }
  }

  // Takes frames until the decoder has no more to give. A frame the resampler cannot be set up for
  // is left out, and the sound goes on with the next.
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
      // With a time base of 1/90000 and a start of 90000, a timestamp of 93600 gives 3600 ticks,
      // or 40 ms. A picture without a timestamp is put 1 ms after the one before it, and a picture
      // before the start is moved to 0.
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
      // Moves the picture's buffers without copying pixels and leaves frame blank for the next
      // receive.
      av_frame_move_ref(kept, frame);
      pictures.emplace_back(ms, kept);
    }
  }
};

namespace media_module {

MediaMovie* MovieOpen(const char* path, bool wantAudio, char* reason, size_t reasonSize) {
  InstallFfmpegLog();
  // Returning through this also destroys s, which frees everything opened so far.
  auto fail = [reason, reasonSize](const std::string& why) -> MediaMovie* {
    CopyReason(why, reason, reasonSize);
    return nullptr;
  };
  auto s = std::make_unique<MediaMovie>();
  AVDictionary* options = nullptr;
  // Plain files only: no network, no pipes, whatever the file names inside it.
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  // The explicit prefix keeps a path with a colon in it from being read as the name of another
  // protocol.
  const std::string url = std::string("file:") + path;
  int r = avformat_open_input(&s->format, url.c_str(), nullptr, &options);
  // The open call leaves the options it did not use in the dictionary, so it is freed on success
  // as well as on failure.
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
  // The limit also keeps later sums small: at 16384 pixels a row takes 65536 bytes, well within
  // int.
  if (s->width <= 0 || s->height <= 0 || s->width > kMaxMovieSide || s->height > kMaxMovieSide)
    return fail("picture size out of range");
  s->videoTimeBase = vs->time_base;
  s->videoStart = StartOf(vs);

  if (wantAudio) {
    const AVCodec* audioCodec = nullptr;
    // Passing the video stream makes FFmpeg prefer sound that belongs to the same programme in a
    // file with several.
    const int ai =
        av_find_best_stream(s->format, AVMEDIA_TYPE_AUDIO, -1, s->videoIndex, &audioCodec, 0);
    if (ai >= 0) {
      // A sound track that does not open is no failure: audio stays null, audioIndex stays -1 and
      // the movie plays silent.
      s->audio = OpenCodec(s->format->streams[ai], audioCodec);
      if (s->audio) s->audioIndex = ai;
    }
  }
  s->packet = av_packet_alloc();
  s->frame = av_frame_alloc();
  if (!s->packet || !s->frame) return fail("out of memory");
  return s.release();
}

void MovieClose(MediaMovie* m) { std::unique_ptr<MediaMovie> gone(m); }
int MovieWidth(const MediaMovie* m) { return m->width; }
int MovieHeight(const MediaMovie* m) { return m->height; }
bool MovieHasAudio(const MediaMovie* m) { return m->audio != nullptr; }
bool MovieFinished(const MediaMovie* m) { return m->finished; }

// Handles one packet, which may yield no picture or several. The call that drains the decoders
// still returns true; only calls after it return false.
bool MovieStep(MediaMovie* m) {
  MediaMovie& s = *m;
  if (s.finished) return false;
  const int r = av_read_frame(s.format, s.packet);
  if (r < 0) {
    // The end, or a read error (a truncated file): what was read is decoded to the end.
    s.endOfFile = true;
    // A null packet tells the decoder that no more input comes, so it gives out the pictures it
    // was holding back for reordering.
    avcodec_send_packet(s.video, nullptr);
    s.ReceiveVideo();
    if (s.audio) {
      avcodec_send_packet(s.audio, nullptr);
      s.ReceiveAudio();
      // Must follow ReceiveAudio: the tail is complete only once the last decoded frames have gone
      // through the resampler.
      s.AppendAudio(nullptr);
    }
    s.finished = true;
    return true;
  }
  if (s.packet->stream_index == s.videoIndex) {
    // A broken packet is skipped; the decoder goes on with the next.
    if (avcodec_send_packet(s.video, s.packet) == 0) s.ReceiveVideo();
  } else if (s.audio && s.packet->stream_index == s.audioIndex) {
    // Each successful send is followed by receiving until the decoder is empty, so it has room for
    // the next packet.
    if (avcodec_send_packet(s.audio, s.packet) == 0) s.ReceiveAudio();
  }
  // The packet holds a reference to its data that av_read_frame does not release, so this runs for
  // packets of other streams too.
  av_packet_unref(s.packet);
  return true;
}

size_t MovieQueuedPictures(const MediaMovie* m) { return m->pictures.size(); }

int64_t MoviePictureMs(const MediaMovie* m, size_t index) {
  return index < m->pictures.size() ? m->pictures[index].first : -1;
}

bool MovieConvertNextPicture(MediaMovie* m, uint32_t* out) {
  MediaMovie& s = *m;
  if (s.pictures.empty()) return false;
  AVFrame* f = s.pictures.front().second;
  // Reuses the scaler while size and pixel format stay the same and replaces it when a picture
  // comes in another format.
  s.sws =
      sws_getCachedContext(s.sws, s.width, s.height, static_cast<AVPixelFormat>(f->format), s.width,
                           s.height, AV_PIX_FMT_0RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr);
  bool ok = false;
  if (s.sws) {
    uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(out), nullptr, nullptr, nullptr};
    // Rows are packed without padding, so out must hold width * height pixels; a row of 640 takes
    // 2560 bytes.
    int dstStride[4] = {s.width * 4, 0, 0, 0};
    ok = sws_scale(s.sws, f->data, f->linesize, 0, s.height, dst, dstStride) == s.height;
  }
  // The picture goes even if the conversion failed, so that one bad picture cannot block the
  // queue.
  MovieDropNextPicture(m);
  return ok;
}

void MovieDropNextPicture(MediaMovie* m) {
  MediaMovie& s = *m;
  if (s.pictures.empty()) return;
  av_frame_free(&s.pictures.front().second);
  s.pictures.pop_front();
}

// With 1000 samples stored and audioHead at 100, (1000 - 200) / 2 = 400 frames are waiting.
size_t MovieQueuedAudioFrames(const MediaMovie* m) {
  return (m->audioOut.size() - m->audioHead * 2) / 2;
}

// Returns how many frames were taken, which may be fewer than asked for. A null out discards them.
size_t MovieTakeAudio(MediaMovie* m, int16_t* out, size_t frames) {
  MediaMovie& s = *m;
  const size_t n = std::min(frames, MovieQueuedAudioFrames(m));
  if (n > 0 && out) std::memcpy(out, s.audioOut.data() + s.audioHead * 2, n * 4);
  s.audioHead += n;
  // Taking only advances audioHead. The space is reclaimed when everything has been read, or once
  // more than 65536 read frames lie in front, so the remaining samples are not shifted on each
  // call.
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

}  // namespace media_module
}  // namespace quox
