// The MIDI synthesiser of the media module: one FluidSynth synth at the mixer's rate with a
// SoundFont, and the player of one piece, rendered by the program's mixer.
#include <fluidsynth.h>

#include <memory>

#include "platform/media/audio.h"
#include "platform/media/module/module_parts.h"

namespace quox {

struct MediaSynth {
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;
  fluid_player_t* player = nullptr;

  ~MediaSynth() {
    media_module::SynthStopPiece(this);
    if (synth) delete_fluid_synth(synth);
    if (settings) delete_fluid_settings(settings);
  }
};

namespace media_module {

namespace {

void LogFluid(int level, const char* message, void*) {
  SoundLog("FluidSynth%s: %s", level <= FLUID_ERR ? " error" : "", message ? message : "");
}

void InstallLogFunctions() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
    fluid_set_log_function(level, LogFluid, nullptr);
}

}  // namespace

MediaSynth* SynthOpen(const char* soundFontPath, char* reason, size_t reasonSize) {
  InstallLogFunctions();
  // No audio driver of FluidSynth's own: our mixer renders it. Registering none also keeps
  // its settings from probing the audio devices.
  static const char* noDrivers[] = {nullptr};
  fluid_audio_driver_register(noDrivers);
  auto s = std::make_unique<MediaSynth>();
  s->settings = new_fluid_settings();
  if (s->settings) {
    fluid_settings_setnum(s->settings, "synth.sample-rate", double(kMixRate));
    // The piece moves on with the frames we render, not with a clock of its own.
    fluid_settings_setstr(s->settings, "player.timing-source", "sample");
    s->synth = new_fluid_synth(s->settings);
  }
  if (s->synth && fluid_synth_sfload(s->synth, soundFontPath, 1) != FLUID_FAILED)
    return s.release();
  CopyReason(std::string("no SoundFont could be loaded from ") + soundFontPath, reason, reasonSize);
  return nullptr;
}

void SynthClose(MediaSynth* s) { std::unique_ptr<MediaSynth> gone(s); }

bool SynthPlay(MediaSynth* s, const uint8_t* smf, size_t size) {
  SynthStopPiece(s);
  s->player = new_fluid_player(s->synth);
  return s->player && fluid_player_add_mem(s->player, smf, size) == FLUID_OK &&
         fluid_player_set_loop(s->player, -1) == FLUID_OK &&
         fluid_player_play(s->player) == FLUID_OK;
}

void SynthStopPiece(MediaSynth* s) {
  if (s->player) {
    fluid_player_stop(s->player);
    delete_fluid_player(s->player);
    s->player = nullptr;
  }
  if (s->synth) fluid_synth_all_sounds_off(s->synth, -1);
}

void SynthRender(MediaSynth* s, int16_t* out, uint32_t frames) {
  fluid_synth_write_s16(s->synth, int(frames), out, 0, 2, out, 1, 2);
}

}  // namespace media_module
}  // namespace quox
