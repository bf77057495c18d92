// MIDI music: one piece at a time, read from a file on disk beside the game and repeated
// until it is stopped, another piece starts or the program ends. A piece that cannot play
// (missing, not a MIDI file, no SoundFont, no audio device) is silent and written to the
// developer log once. The state has a lock of its own, never held with the SoundLock, so
// the UI thread's shutdown may stop it while an engine thread is still about.
#pragma once
#include <string>
#include <string_view>

namespace quox {

bool PlayMidi(std::string_view file);
void StopMidi();
// At program exit.
void ShutdownMidi();
// The SoundFont the synth loads (tests name another); takes effect at the next play.
void SetMidiSoundFont(const std::string& path);
// The name of the piece playing; empty when none.
std::string PlayingMidiName();

}  // namespace quox
