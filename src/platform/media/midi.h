// The MIDI synthesiser: one FluidSynth synth (in the media module,
// platform/media/media_module.h) at 44100 Hz with a General MIDI SoundFont (loaded at the
// first play), rendered by our mixer through a render source; the piece's
// player moves on as frames are rendered and repeats the piece without end. The caller
// serialises every call (one lock of its own); the audio thread only renders.
#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace quox {

constexpr const char* kDefaultSoundFontPath = "/usr/share/sounds/sf2/default-GM.sf2";

// The SoundFont to load (tests name another); a change drops the synth, so the next play
// loads it.
void SetMidiSoundFontPath(const std::string& path);

// Stops what plays, then plays the Standard MIDI File bytes from their start, repeating.
// False, with nothing playing and the reason set, without an open audio device, without the
// media module, without a loadable SoundFont or when the player refuses the bytes.
bool MidiSynthPlay(std::span<const uint8_t> smf, std::string* reason);
// Silence at once: the source stops, then every channel's sounds are cut and the piece is
// dropped.
void MidiSynthStop();
bool MidiSynthPlaying();
// Stops and frees the synth and its SoundFont (program exit).
void MidiSynthShutdown();

}  // namespace quox
