/*
 * Builds sound files in memory: a RIFF/WAVE image whose stored sizes can be made to disagree with
 * its data, and an Ogg Vorbis stream encoded by libvorbis. SineSamples makes interleaved 16-bit
 * samples that go straight to BuildOgg, or through SamplesToBytes into the data of a WavFixture.
 */
#include "support/sound_writers.h"

#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstring>

#include "platform/bytes.h"

namespace quox::test {

namespace {

// The stored size leaves out the pad byte: 3 bytes of content store size 3 but take 12 bytes in
// the file. The id must hold four characters, as four are copied.
void Chunk(ByteWriter& w, const std::string& id, const std::vector<uint8_t>& bytes) {
  w.Bytes(id.data(), 4);
  w.U32(static_cast<uint32_t>(bytes.size()));
  w.Bytes(bytes);
  if (bytes.size() & 1) w.U8(0);
}

}  // namespace

std::vector<uint8_t> BuildWav(const WavFixture& f) {
  ByteWriter w;
  w.Bytes("RIFF", 4);
  // A placeholder, patched at offset 4 once the whole length is known.
  w.U32(0);
  w.Bytes("WAVE", 4);
  for (const auto& [id, bytes] : f.before) Chunk(w, id, bytes);

  ByteWriter fmt;
  // Bytes per frame: 2 channels of 16 bits give 4, and at 44100 frames a second a byte rate of
  // 176400.
  const uint16_t blockAlign = static_cast<uint16_t>(f.channels * (f.bitsPerSample / 8));
  fmt.U16(f.formatTag);
  fmt.U16(f.channels);
  fmt.U32(f.samplesPerSec);
  fmt.U32(f.samplesPerSec * blockAlign);
  fmt.U16(blockAlign);
  fmt.U16(f.bitsPerSample);
  std::vector<uint8_t> fmtBytes = fmt.Take();
  // Cuts or zero-fills the 16 bytes written above; a size of 14, for example, drops bitsPerSample.
  fmtBytes.resize(f.formatChunkSize, 0);
  Chunk(w, "fmt ", fmtBytes);

  for (const auto& [id, bytes] : f.between) Chunk(w, id, bytes);
  w.Bytes("data", 4);
  // An override changes only the stored number; the bytes that follow are still all of f.data.
  w.U32(f.dataSizeOverride >= 0 ? static_cast<uint32_t>(f.dataSizeOverride)
                                : static_cast<uint32_t>(f.data.size()));
  w.Bytes(f.data);
  // With an overridden size no pad byte is added, so the file ends exactly where the data does.
  if (f.dataSizeOverride < 0 && (f.data.size() & 1)) w.U8(0);
  // The RIFF size does not count its own 8-byte head: a 16-byte format chunk and 4 data bytes make
  // a 48-byte file that stores 40.
  const uint32_t riff = f.riffSizeOverride >= 0 ? static_cast<uint32_t>(f.riffSizeOverride)
                                                : static_cast<uint32_t>(w.size() - 8);
  w.PatchU32(4, riff);
  return w.Take();
}

std::vector<uint8_t> BuildOgg(const std::vector<int16_t>& samples, int channels, long rate,
                              float quality) {
  std::vector<uint8_t> out;
  vorbis_info vi;
  vorbis_info_init(&vi);
  // Settings the encoder does not accept give an empty vector instead of a file.
  if (vorbis_encode_init_vbr(&vi, channels, rate, quality) != 0) {
    vorbis_info_clear(&vi);
    return out;
  }
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 12345);  // a fixed serial keeps the bytes reproducible

  auto put = [&out](const ogg_page& page) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
  };
  ogg_packet header, comments, code;
  vorbis_analysis_headerout(&vd, &vc, &header, &comments, &code);
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &comments);
  ogg_stream_packetin(&os, &code);
  // Flushing here closes the page after the three header packets, so that audio starts on a fresh
  // page, as Vorbis in Ogg requires.
  ogg_page page;
  while (ogg_stream_flush(&os, &page) != 0) put(page);

  const size_t frames = samples.size() / static_cast<size_t>(channels);
  size_t done = 0;
  bool eos = false;
  while (!eos) {
    // 2500 frames go in as 1024, 1024 and 452; the next round gets 0, which tells libvorbis that
    // the input has ended. The last packet then carries the end-of-stream mark, and its page ends
    // the loop.
    const size_t chunk = std::min<size_t>(1024, frames - done);
    if (chunk == 0) {
      vorbis_analysis_wrote(&vd, 0);
    } else {
      // libvorbis takes one float array per channel in the range -1 to 1, so the samples are
      // de-interleaved and scaled: 16384 becomes 0.5.
      float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(chunk));
      for (size_t i = 0; i < chunk; ++i)
        for (int c = 0; c < channels; ++c)
          buffer[c][i] = samples[(done + i) * channels + c] / 32768.0f;
      vorbis_analysis_wrote(&vd, static_cast<int>(chunk));
      done += chunk;
    }
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&vd, &packet)) {
        ogg_stream_packetin(&os, &packet);
        while (ogg_stream_pageout(&os, &page) != 0) {
          put(page);
          if (ogg_page_eos(&page)) eos = true;
        }
      }
    }
  }
  // The info structure goes last because the encoder state still refers to it.
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

std::vector<int16_t> SineSamples(uint32_t frames, int channels, long rate, double hz,
                                 double amplitude) {
  std::vector<int16_t> s(static_cast<size_t>(frames) * channels);
  for (uint32_t i = 0; i < frames; ++i) {
    // The amplitude must fit 16 bits. At a quarter of the rate (11025 Hz at 44100) the default
    // gives 0, 12000, 0, -12000.
    const auto v =
        static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * hz * i / rate)));
    for (int c = 0; c < channels; ++c) s[static_cast<size_t>(i) * channels + c] = v;
  }
  return s;
}

std::vector<uint8_t> SamplesToBytes(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> b(samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i)
    StoreU16LE(b.data() + 2 * i, static_cast<uint16_t>(samples[i]));
  return b;
}

}  // namespace quox::test
