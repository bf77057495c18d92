/*
 * Turns tracks of absolute-tick events into the bytes of a Standard MIDI File. BuildMidiFile
 * writes the big-endian header, then encodes each track in its own buffer, since the chunk length
 * must come before the data. The event helpers return finished status and data bytes, which go in
 * unchanged.
 */
#include "support/midi_writer.h"

#include <algorithm>

namespace quox::test {

namespace {

void PutBE(std::vector<uint8_t>& out, uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
}

// Seven bits a byte, highest group first, with 0x80 on each byte but the last: 480 splits into
// 0x60 and 0x03 and is written 83 60. Zero still writes one byte.
void PutVarLen(std::vector<uint8_t>& out, uint32_t v) {
  uint8_t groups[5];
  int n = 0;
  do {
    groups[n++] = uint8_t(v & 0x7F);
    v >>= 7;
  } while (v != 0);
  while (n-- > 0) out.push_back(uint8_t(groups[n] | (n > 0 ? 0x80 : 0)));
}

}  // namespace

std::vector<uint8_t> BuildMidiFile(const std::vector<MidiTrack>& tracks, uint16_t division) {
  std::vector<uint8_t> out = {'M', 'T', 'h', 'd'};
  PutBE(out, 6, 4);
  PutBE(out, tracks.size() == 1 ? 0 : 1, 2);
  PutBE(out, uint32_t(tracks.size()), 2);
  PutBE(out, division, 2);
  for (const MidiTrack& t : tracks) {
    std::vector<uint8_t> body;
    uint32_t at = 0;
    for (const MidiEvent& e : t.events) {
      // An event earlier than the one before it gets delta 0 instead of a wrapped unsigned
      // difference.
      PutVarLen(body, e.tick - std::min(at, e.tick));
      at = std::max(at, e.tick);
      body.insert(body.end(), e.bytes.begin(), e.bytes.end());
    }
    PutVarLen(body, t.endTick - std::min(at, t.endTick));
    body.insert(body.end(), {0xFF, 0x2F, 0x00});
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    PutBE(out, uint32_t(body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
  }
  return out;
}

MidiEvent NoteOn(uint32_t tick, uint8_t channel, uint8_t note, uint8_t velocity) {
  return {tick, {uint8_t(0x90 | (channel & 15)), note, velocity}};
}

MidiEvent NoteOff(uint32_t tick, uint8_t channel, uint8_t note) {
  return {tick, {uint8_t(0x80 | (channel & 15)), note, 0}};
}

MidiEvent ProgramChange(uint32_t tick, uint8_t channel, uint8_t program) {
  return {tick, {uint8_t(0xC0 | (channel & 15)), program}};
}

MidiEvent Tempo(uint32_t tick, uint32_t us) {
  // Only the low 24 bits are kept: 500,000 is stored as 07 A1 20.
  return {tick, {0xFF, 0x51, 0x03, uint8_t(us >> 16), uint8_t(us >> 8), uint8_t(us)}};
}

}  // namespace quox::test
