// Standard MIDI Files built in tests: tracks of events at absolute ticks, written with
// their delta times and an end-of-track event at a chosen tick.
#pragma once
#include <cstdint>
#include <vector>

namespace quox::test {

struct MidiEvent {
  uint32_t tick = 0;           // absolute
  std::vector<uint8_t> bytes;  // status and data, or FF type length data
};

struct MidiTrack {
  std::vector<MidiEvent> events;  // in tick order
  uint32_t endTick = 0;           // the end-of-track event (at least the last event's tick)
};

// Format 0 for one track, else 1; `division` ticks a quarter note.
std::vector<uint8_t> BuildMidiFile(const std::vector<MidiTrack>& tracks, uint16_t division = 480);

// Events of channel `channel`.
MidiEvent NoteOn(uint32_t tick, uint8_t channel, uint8_t note, uint8_t velocity = 100);
MidiEvent NoteOff(uint32_t tick, uint8_t channel, uint8_t note);
MidiEvent ProgramChange(uint32_t tick, uint8_t channel, uint8_t program);
// The tempo meta event: microseconds a quarter note (500,000 is 120 bpm).
MidiEvent Tempo(uint32_t tick, uint32_t microsecondsPerQuarter);

}  // namespace quox::test
