/*
 * Plays one MIDI piece at a time by letting the media module's synthesiser render into a mixer
 * source. The synthesiser is opened by the first play and kept from piece to piece, while the
 * source is replaced each time. The source's render function holds a bare pointer to the
 * synthesiser, so the source is stopped before a piece is dropped and freed before the synthesiser
 * is closed.
 */
#include "platform/media/midi.h"

#include <memory>

#include "platform/media/audio.h"
#include "platform/media/media_module.h"

namespace quox {

namespace {

struct MidiSynthState {
  std::string soundFontPath = kDefaultSoundFontPath;
  const MediaModuleTable* module = nullptr;
  MediaSynth* synth = nullptr;
  bool piece = false;
  // Made anew for each piece: a source from a device that has closed since is dead.
  std::unique_ptr<AudioRenderSource> source;
};

MidiSynthState& State() {
  static MidiSynthState state;
  return state;
}

void DropPlayer(MidiSynthState& s) {
  if (s.source) s.source->Stop();  // the audio thread renders no more after this
  // A synth implies a module, as only the module's synthOpen sets it.
  if (s.synth) s.module->synthStopPiece(s.synth);
  s.piece = false;
}

void DropSynth(MidiSynthState& s) {
  DropPlayer(s);
  s.source.reset();
  if (s.synth) s.module->synthClose(s.synth);
  s.synth = nullptr;
}

bool EnsureSynth(MidiSynthState& s, std::string* reason) {
  // A failed open leaves synth null, so the next play tries the SoundFont again.
  if (s.synth) return true;
  std::string why;
  s.module = MediaModule(&why);
  if (!s.module) {
    if (reason) *reason = "the MIDI synthesiser cannot be started: " + why;
    return false;
  }
  char text[512] = {};
  s.synth = s.module->synthOpen(s.soundFontPath.c_str(), text, sizeof text);
  if (s.synth) return true;
  if (reason) *reason = text;
  return false;
}

}  // namespace

void SetMidiSoundFontPath(const std::string& path) {
  MidiSynthState& s = State();
  if (path == s.soundFontPath) return;
  // Any piece stops here; the new path is used when the next play opens a synth.
  DropSynth(s);
  s.soundFontPath = path;
}

bool MidiSynthPlay(std::span<const uint8_t> smf, std::string* reason) {
  MidiSynthState& s = State();
  DropPlayer(s);
  s.source.reset();
  if (!AudioDeviceOpen()) {
    if (reason) *reason = "no audio device";
    return false;
  }
  if (!EnsureSynth(s, reason)) return false;
  const MediaModuleTable* module = s.module;
  MediaSynth* synth = s.synth;
  s.source = AudioRenderSource::Create(
      [module, synth](int16_t* out, uint32_t frames) { module->synthRender(synth, out, frames); });
  // The piece is handed over before Start, so the first frames rendered already belong to it.
  if (!s.source || !module->synthPlay(synth, smf.data(), smf.size())) {
    if (reason) *reason = "the MIDI player refused the file";
    DropPlayer(s);
    s.source.reset();
    return false;
  }
  s.piece = true;
  s.source->Start();
  return true;
}

void MidiSynthStop() { DropPlayer(State()); }

bool MidiSynthPlaying() {
  MidiSynthState& s = State();
  // The flag alone would miss a device closed in the meantime, which stops the source but leaves
  // piece true.
  return s.piece && s.source && s.source->IsPlaying();
}

void MidiSynthShutdown() { DropSynth(State()); }

}  // namespace quox
