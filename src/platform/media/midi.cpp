#include "platform/media/midi.h"

#include <fluidsynth.h>

#include <memory>

#include "platform/dev_log.h"
#include "platform/media/audio.h"

namespace quox {

namespace {

struct MidiSynthState {
  std::string soundFontPath = kDefaultSoundFontPath;
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;
  fluid_player_t* player = nullptr;
  // Made anew for each piece: a source from a device that has closed since is dead.
  std::unique_ptr<AudioRenderSource> source;
};

MidiSynthState& State() {
  static MidiSynthState state;
  return state;
}

void LogFluid(int level, const char* message, void*) {
  Log(LogChannel::kSound, "FluidSynth%s: %s", level <= FLUID_ERR ? " error" : "",
      message ? message : "");
}

void InstallLogFunctions() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
    fluid_set_log_function(level, LogFluid, nullptr);
}

void DropPlayer(MidiSynthState& s) {
  if (s.source) s.source->Stop();  // the audio thread renders no more after this
  if (s.player) {
    fluid_player_stop(s.player);
    delete_fluid_player(s.player);
    s.player = nullptr;
  }
  if (s.synth) fluid_synth_all_sounds_off(s.synth, -1);
}

void DropSynth(MidiSynthState& s) {
  DropPlayer(s);
  s.source.reset();
  if (s.synth) delete_fluid_synth(s.synth);
  if (s.settings) delete_fluid_settings(s.settings);
  s.synth = nullptr;
  s.settings = nullptr;
}

bool EnsureSynth(MidiSynthState& s, std::string* reason) {
  if (s.synth) return true;
  InstallLogFunctions();
  s.settings = new_fluid_settings();
  if (s.settings) {
    fluid_settings_setnum(s.settings, "synth.sample-rate", double(kMixRate));
    // The piece moves on with the frames we render, not with a clock of its own.
    fluid_settings_setstr(s.settings, "player.timing-source", "sample");
    s.synth = new_fluid_synth(s.settings);
  }
  if (s.synth && fluid_synth_sfload(s.synth, s.soundFontPath.c_str(), 1) != FLUID_FAILED)
    return true;
  if (reason) *reason = "no SoundFont could be loaded from " + s.soundFontPath;
  DropSynth(s);
  return false;
}

}  // namespace

void SetMidiSoundFontPath(const std::string& path) {
  MidiSynthState& s = State();
  if (path == s.soundFontPath) return;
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
  fluid_synth_t* synth = s.synth;
  s.source = AudioRenderSource::Create([synth](int16_t* out, uint32_t frames) {
    fluid_synth_write_s16(synth, int(frames), out, 0, 2, out, 1, 2);
  });
  s.player = new_fluid_player(synth);
  if (!s.source || !s.player ||
      fluid_player_add_mem(s.player, smf.data(), smf.size()) != FLUID_OK ||
      fluid_player_set_loop(s.player, -1) != FLUID_OK || fluid_player_play(s.player) != FLUID_OK) {
    if (reason) *reason = "the MIDI player refused the file";
    DropPlayer(s);
    s.source.reset();
    return false;
  }
  s.source->Start();
  return true;
}

void MidiSynthStop() { DropPlayer(State()); }

bool MidiSynthPlaying() {
  MidiSynthState& s = State();
  return s.player && s.source && s.source->IsPlaying();
}

void MidiSynthShutdown() { DropSynth(State()); }

}  // namespace quox
